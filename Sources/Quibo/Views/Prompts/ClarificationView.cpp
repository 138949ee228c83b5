/*
 * Mirrors the model's pending questions as a column of answer fields and sends the user's choices
 * back to the model. The clarificationChanged signal runs sync, which refreshes the count and the
 * request, rebuilds the fields when the question ids differ, and then copies in the answers.
 * Typing travels the other way: a field's text goes to the model under its question id, so
 * Continue has nothing to collect. fields_ and gapIDs_ run in parallel, index for index, and
 * rebuildFields keeps them so.
 */
#include "Views/Prompts/ClarificationView.hpp"

#include "Views/Theme/FieldLabel.hpp"
#include "Views/Theme/FocusState.hpp"
#include "Views/Theme/Label.hpp"
#include "Views/Theme/LineLimitedText.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/RTextField.hpp"
#include "Views/Theme/SectionHeader.hpp"
#include "Views/Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QShortcut>
#include <QVBoxLayout>

namespace quibo {

// The fixed parts are made first, and questions_ stays empty until rebuildFields fills it. The
// widget pointers have no initial value, so nothing may run sync before this body has set them.
ClarificationView::ClarificationView(AppModel& model, FocusState& focusedAnswer, QWidget* parent)
    : QWidget(parent), model_(model), focusedAnswer_(focusedAnswer) {
    setAccessibleName(tr("Clarification questions"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Theme::Space::lg, Theme::Space::lg, Theme::Space::lg, Theme::Space::lg);
    layout->setSpacing(Theme::Space::md);

    auto* header = new QHBoxLayout;
    header->setSpacing(Theme::Space::sm);
    header->addWidget(new SectionHeader(tr("Needs your input"), std::nullopt, this), 0, Qt::AlignBaseline);
    header->addStretch(1);
    count_ = Theme::label({}, Theme::caption(), Theme::textMuted, this);
    header->addWidget(count_, 0, Qt::AlignBaseline);
    layout->addLayout(header);

    request_ = new LineLimitedText(Theme::caption(), Theme::textSecondary, 2, this);
    request_->setToolTipShowsText(true);
    layout->addWidget(request_);

    questions_ = new QWidget(this);
    auto* questionsLayout = new QVBoxLayout(questions_);
    questionsLayout->setContentsMargins(0, 0, 0, 0);
    questionsLayout->setSpacing(Theme::Space::md);
    layout->addWidget(questions_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(Theme::Space::sm);
    back_ = new RButton(tr("Back"), {}, ButtonKind::ghost, this);
    skip_ = new RButton(tr("Skip and generate"), {}, ButtonKind::secondary, this);
    continue_ = new RButton(tr("Continue"), "arrow.right", ButtonKind::primary, this);
    buttons->addWidget(back_, 0, Qt::AlignVCenter);
    buttons->addWidget(skip_, 0, Qt::AlignVCenter);
    buttons->addStretch(1);
    buttons->addWidget(continue_, 0, Qt::AlignVCenter);
    layout->addLayout(buttons);

    layout->addWidget(Theme::label(tr("Answers are saved as a deletable workspace note when a workspace is selected."),
                                   Theme::caption(), Theme::textMuted, this, Theme::Wrap::lines));
    layout->addStretch(1);

    // The model's operations return futures the panel never waits for: what follows (the
    // questions going away, the run, a banner) comes back through the model's fields.
    connect(back_, &QAbstractButton::clicked, this, [this] { model_.cancelClarification(); });
    connect(skip_, &QAbstractButton::clicked, this, [this] { model_.skipClarification(); });
    connect(continue_, &QAbstractButton::clicked, this, [this] { model_.continueClarification(); });
    auto* submit = new QShortcut(this);
    // Qt tells the main Return key from the keypad's Enter, so both are bound.
    submit->setKeys({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    submit->setContext(Qt::WindowShortcut);
    connect(submit, &QShortcut::activated, this, [this] { model_.continueClarification(); });

    connect(&model_, &AppModel::clarificationChanged, this, &ClarificationView::sync);
    // The panel can be made while clarificationChanged is being delivered, and Qt does not call a
    // connection added during that delivery. This direct call fills the fields for the first time.
    sync();
}

// One has its own text; 0 and 2 give "0 questions" and "2 questions".
QString ClarificationView::questionCount(std::size_t count) {
    return count == 1 ? tr("1 question") : tr("%1 questions").arg(count);
}

QString ClarificationView::countText() const { return count_->text(); }

void ClarificationView::sync() {
    const auto& state = model_.clarification();
    // The composer removes the panel once the questions are closed; until then it shows the
    // last questions it had.
    if (!state) return;
    count_->setText(questionCount(state->gaps.size()));
    request_->setText(QString::fromStdString(state->requestText));

    std::vector<std::string> ids;
    // The ids and their order are what is compared: going from a, b to b, a rebuilds the fields,
    // while a changed answer does not.
    for (const auto& gap : state->gaps) ids.push_back(gap.id);
    if (ids != gapIDs_) rebuildFields(*state);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        // A question without an entry in the answers shows an empty field.
        const auto found = state->answers.find(gapIDs_[i]);
        const QString answer = found == state->answers.end() ? QString() : QString::fromStdString(found->second);
        // Only a different text is written back, so typing keeps its cursor and undo steps.
        if (fields_[i]->text() != answer) fields_[i]->setText(answer);
    }
}

void ClarificationView::rebuildFields(const AppModel::ClarificationState& state) {
    // Direct children only: deleting a block also deletes the label and field inside it, so a
    // recursive list would hold pointers already freed by the time the loop reached them. Deleting
    // a block also takes it out of the layout.
    for (QWidget* child : questions_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) delete child;
    fields_.clear();
    gapIDs_.clear();
    for (const auto& gap : state.gaps) {
        auto* block = new QWidget(questions_);
        auto* blockLayout = new QVBoxLayout(block);
        blockLayout->setContentsMargins(0, 0, 0, 0);
        blockLayout->setSpacing(Theme::Space::xs);
        blockLayout->addWidget(new FieldLabel(QString::fromStdString(gap.question), block));
        auto* field = new RTextField(tr("Your answer (optional)"), block);
        // The question's id is the field's value in the shared focus state, which is how
        // focusFirstAnswer can pick a field by id.
        field->setFocusBinding(&focusedAnswer_, QString::fromStdString(gap.id));
        blockLayout->addWidget(field);
        questions_->layout()->addWidget(block);
        // The id is captured by copy, because gap refers into the model's state, which can change
        // or go away while the field lives.
        connect(field, &RTextField::textChanged, this,
                [this, id = gap.id](const QString& text) { model_.setClarificationAnswer(id, text.toStdString()); });
        fields_.push_back(field);
        gapIDs_.push_back(gap.id);
    }
}

// The composer calls this before it clears the shared value and hides the panel.
void ClarificationView::releaseFocus() {
    for (RTextField* field : fields_) field->setFocusBinding(nullptr, QString());
}

void ClarificationView::focusFirstAnswer() {
    if (gapIDs_.empty()) focusedAnswer_.setValue(std::nullopt);
    else focusedAnswer_.setValue(QString::fromStdString(gapIDs_.front()));
}

}  // namespace quibo

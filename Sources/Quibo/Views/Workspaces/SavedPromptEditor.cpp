#include "Views/Workspaces/SavedPromptEditor.hpp"

#include "Views/Theme/ContinuousShape.hpp"
#include "Views/Theme/HairlineBorder.hpp"
#include "Views/Theme/Label.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/REditor.hpp"
#include "Views/Theme/RTextField.hpp"
#include "Views/Theme/SectionHeader.hpp"
#include "Views/Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace quibo {

namespace {

// The prompt editor's field: the input grey in a rounded hairline outline.
class PromptFrame : public QWidget {
public:
    explicit PromptFrame(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(Theme::continuousRect(rect(), Theme::Radius::md), Theme::input);
        Theme::hairlineBorder(painter, rect(), Theme::Radius::md, Theme::border);
    }
};

}  // namespace

SavedPromptEditor::SavedPromptEditor(lumeno::SavedPrompt saved, Save onSave, QWidget* parent)
    : QWidget(parent), saved_(std::move(saved)), onSave_(std::move(onSave)) {
    setFixedWidth(sheetWidth);
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(Theme::Space::lg, Theme::Space::lg, Theme::Space::lg, Theme::Space::lg);
    stack->setSpacing(Theme::Space::md);

    stack->addWidget(new SectionHeader(QStringLiteral("Edit saved prompt"), std::nullopt, this));

    title_ = new RTextField(QStringLiteral("Title"), this);
    title_->setText(QString::fromStdString(saved_.title));
    stack->addWidget(title_);

    promptFrame_ = new PromptFrame(this);
    promptFrame_->setMinimumHeight(promptMinimumHeight);
    auto* frame = new QVBoxLayout(promptFrame_);
    frame->setContentsMargins(0, 0, 0, 0);
    prompt_ = new REditor(QStringLiteral("Prompt"), Theme::prompt(), promptInset, promptFrame_);
    prompt_->setText(QString::fromStdString(saved_.prompt));
    frame->addWidget(prompt_);
    stack->addWidget(promptFrame_, 1);

    error_ = Theme::label(QString(), Theme::caption(), Theme::textSecondary, this, Theme::Wrap::lines);
    error_->hide();
    stack->addWidget(error_);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    cancel_ = new RButton(QStringLiteral("Cancel"), {}, ButtonKind::secondary, this);
    save_ = new RButton(QStringLiteral("Save"), {}, ButtonKind::primary, this);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    stack->addLayout(buttons);

    connect(title_, &RTextField::textChanged, this, [this](const QString& text) { saved_.title = text.toStdString(); });
    connect(prompt_, &REditor::textChanged, this, [this] { saved_.prompt = prompt_->text().toStdString(); });
    // Return in the title field is the sheet's default action; in the prompt it is a new line.
    connect(title_, &RTextField::submitted, this, &SavedPromptEditor::save);
    connect(cancel_, &RButton::clicked, this, &SavedPromptEditor::cancel);
    connect(save_, &RButton::clicked, this, &SavedPromptEditor::save);
}

void SavedPromptEditor::cancel() {
    // A save under way finishes on its own; the sheet no longer waits for it.
    Q_EMIT closed();
}

void SavedPromptEditor::save() {
    if (saving_) return;
    saving_ = true;
    save_->setLoading(true);
    error_->hide();
    onSave_(saved_).then(this, [this](bool stored) {
        saving_ = false;
        save_->setLoading(false);
        if (stored) Q_EMIT closed();
        else if (error_->isHidden()) setError(QStringLiteral("The changes could not be saved."));
    });
}

void SavedPromptEditor::setError(const QString& error) {
    error_->setText(error);
    error_->show();
}

}  // namespace quibo

#include "Views/Prompts/ResultView.hpp"

#include "Agents/AgentRegistry.hpp"
#include "Json/RawEnum.hpp"
#include "ViewModels/AppModel.hpp"
#include "Views/Prompts/ChipRow.hpp"
#include "Views/Prompts/PlanDetails.hpp"
#include "Views/Theme/Chip.hpp"
#include "Views/Theme/EmptyState.hpp"
#include "Views/Theme/FieldLabel.hpp"
#include "Views/Theme/Hairline.hpp"
#include "Views/Theme/HairlineBorder.hpp"
#include "Views/Theme/IconButton.hpp"
#include "Views/Theme/Label.hpp"
#include "Views/Theme/LineLimitedText.hpp"
#include "Views/Theme/LoadingState.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/REditor.hpp"
#include "Views/Theme/ScrollBars.hpp"
#include "Views/Theme/Segmented.hpp"
#include "Views/Theme/Symbols.hpp"
#include "Views/Theme/Theme.hpp"
#include "Views/Theme/ContinuousShape.hpp"

#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollArea>
#include <QShortcut>
#include <QStackedLayout>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace quibo {
namespace {

using Route = AppModel::Route;

QString fromUtf8(const std::string& text) { return QString::fromStdString(text); }

// The request, cut after its second line with an ellipsis, as wide as the label is. A label and
// not a LineLimitedText, which it shares the cut with, so that the request stays selectable.
class SelectableRequest : public QLabel {
public:
    SelectableRequest(int maximumLines, QWidget* parent) : QLabel(parent), maximumLines_(maximumLines) {
        setTextFormat(Qt::PlainText);
        setWordWrap(true);
        setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    void setFullText(const QString& text) {
        if (text == full_ && shown_) return;
        full_ = text;
        shown_ = true;
        setAccessibleName(text);
        elide();
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        elide();
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }

private:
    void elide() {
        const int width = std::max(contentsRect().width(), 1);
        const QString shown = LineLimitedText::lines(full_, font(), width, maximumLines_).join(u'\n');
        if (shown != text()) setText(shown);
    }

    int maximumLines_;
    QString full_;
    bool shown_ = false;
};

// The detail editor's field: the input grey behind it and the border grey round it.
class ContextField : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillPath(Theme::continuousRect(rect(), Theme::Radius::md), Theme::input);
        Theme::hairlineBorder(painter, rect(), Theme::Radius::md, Theme::border);
    }
};

QHBoxLayout* row(QWidget* parent, int verticalPadding, int spacing) {
    auto* layout = new QHBoxLayout(parent);
    layout->setContentsMargins(ResultView::horizontalPadding, verticalPadding, ResultView::horizontalPadding,
                               verticalPadding);
    layout->setSpacing(spacing);
    return layout;
}

// The text-only view of a prompt or its editor: plain text in the prompt type with the design's
// line spacing, scrolling by itself.
REditor* promptView(QWidget* parent) {
    auto* view = new REditor(QString(), Theme::prompt(), 0, parent);
    view->textEdit()->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return view;
}

}  // namespace

ResultView::ResultView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    pages_ = new QStackedLayout(this);
    empty_ = new EmptyState("text.append", tr("No prompt yet"), tr("Write a request and choose Optimize."),
                            tr("Open editor"), [this] { model_.setRoute(Route::compose); }, this);
    pages_->addWidget(empty_);
    content_ = buildContent();
    pages_->addWidget(content_);

    // The panel disables its content once it has collapsed; a disabled page takes no shortcuts.
    // On the plan's page, so they do nothing while the empty state shows.
    copyShortcut_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_C), content_);
    connect(copyShortcut_, &QShortcut::activated, this, &ResultView::copy);
    regenerateShortcut_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_R), content_);
    connect(regenerateShortcut_, &QShortcut::activated, this, &ResultView::regenerateOrCancel);

    connect(&model_, &AppModel::planChanged, this, &ResultView::refresh);
    connect(&model_, &AppModel::optimizingChanged, this, [this] {
        if (!model_.isOptimizing()) runButton_ = RunButton::regenerate;
        showDimming(true);
        refresh();
    });
    connect(&model_, &AppModel::agentIDChanged, this, &ResultView::showAgent);
    showAgent();
    showDimming(false);
    refresh();
}

// MARK: - Layout

QWidget* ResultView::buildContent() {
    auto* page = new QWidget(this);
    auto* column = new QVBoxLayout(page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildRequestBlock(page));
    column->addWidget(buildContextEditor(page));
    column->addWidget(new Hairline(page));
    column->addWidget(buildToolbar(page));
    column->addWidget(buildContentArea(page), 1);
    column->addWidget(new Hairline(page));
    column->addWidget(buildActions(page));
    return page;
}

QWidget* ResultView::buildRequestBlock(QWidget* parent) {
    auto* block = new QWidget(parent);
    auto* layout = row(block, requestVerticalPadding, Theme::Space::md);
    layout->setAlignment(Qt::AlignTop);

    auto* text = new QVBoxLayout;
    text->setSpacing(3);
    text->addWidget(new FieldLabel(tr("Your request"), block));
    auto* request = new SelectableRequest(requestLines, block);
    request->setFont(Theme::body());
    Theme::setLabelColor(request, Theme::textSecondary);
    request_ = request;
    text->addWidget(request_);
    layout->addLayout(text, 1);

    addContext_ = new RButton(tr("Add context"), "plus", ButtonKind::ghost, block);
    addContext_->setToolTip(tr("Add a detail and update this optimized prompt"));
    connect(addContext_, &RButton::clicked, this, &ResultView::toggleAddingContext);
    layout->addWidget(addContext_, 0, Qt::AlignTop);

    editRequest_ = new RButton(tr("Edit"), "pencil", ButtonKind::ghost, block);
    editRequest_->setToolTip(tr("Back to the editor with your text"));
    // The composer shows the model's input, which holds the request of the shown result.
    connect(editRequest_, &RButton::clicked, this, [this] { model_.setRoute(Route::compose); });
    layout->addWidget(editRequest_, 0, Qt::AlignTop);
    return block;
}

QWidget* ResultView::buildContextEditor(QWidget* parent) {
    contextBlock_ = new QWidget(parent);
    auto* layout = new QVBoxLayout(contextBlock_);
    layout->setContentsMargins(horizontalPadding, barVerticalPadding, horizontalPadding, barVerticalPadding);
    layout->setSpacing(Theme::Space::sm);
    layout->addWidget(new FieldLabel(tr("What did you remember?"), contextBlock_));

    auto* field = new ContextField(contextBlock_);
    auto* fieldLayout = new QVBoxLayout(field);
    fieldLayout->setContentsMargins(Theme::Space::xs, Theme::Space::xs, Theme::Space::xs, Theme::Space::xs);
    contextEditor_ = new REditor(tr("Add a detail to include in this prompt…"), Theme::body(), Theme::Space::sm, field);
    contextEditor_->setFixedHeight(contextEditorHeight);
    contextEditor_->textEdit()->setAccessibleName(tr("Additional prompt context"));
    fieldLayout->addWidget(contextEditor_);
    layout->addWidget(field);
    connect(contextEditor_, &REditor::textChanged, this, [this] {
        if (syncing_) return;
        additionalContext_ = contextEditor_->text();
        refresh();
    });
    connect(contextEditor_, &REditor::focusChanged, this, [this](bool focused) { contextFocused_ = focused; });

    auto* footer = new QHBoxLayout;
    footer->setSpacing(Theme::Space::sm);
    footer->addWidget(Theme::label(tr("The earlier result stays in prompt history."), Theme::caption(),
                                   Theme::textMuted, contextBlock_));
    footer->addStretch(1);
    reoptimize_ = new RButton(tr("Re-optimize"), "arrow.clockwise", ButtonKind::primary, contextBlock_);
    connect(reoptimize_, &RButton::clicked, this, &ResultView::reoptimize);
    footer->addWidget(reoptimize_);
    layout->addLayout(footer);

    contextOpacity_ = new QGraphicsOpacityEffect(contextBlock_);
    contextOpacity_->setEnabled(false);
    contextBlock_->setGraphicsEffect(contextOpacity_);
    contextAppearance_.setOnChange([this] {
        contextOpacity_->setOpacity(contextAppearance_.value());
        contextOpacity_->setEnabled(contextAppearance_.value() < 1);
    });
    contextBlock_->hide();
    return contextBlock_;
}

QWidget* ResultView::buildToolbar(QWidget* parent) {
    auto* bar = new QWidget(parent);
    auto* layout = row(bar, barVerticalPadding, Theme::Space::sm);

    tabPicker_ = new Segmented(bar);
    tabPicker_->setOptionValues({int(Tab::prompt), int(Tab::plan)}, {tabTitle(Tab::prompt), tabTitle(Tab::plan)});
    connect(tabPicker_, &Segmented::selectionChanged, this, [this] {
        tab_ = Tab(tabPicker_->selectionValue().toInt());
        refresh();
    });
    layout->addWidget(tabPicker_);

    stepPicker_ = new Segmented(bar);
    connect(stepPicker_, &Segmented::selectionChanged, this, [this] {
        stage_ = stepPicker_->selectionValue().toInt();
        refresh();
    });
    layout->addWidget(stepPicker_);

    // The chips take what the pickers leave; the row right-aligns them.
    chips_ = new ChipRow(bar);
    providerChip_ = new Chip(QString(), chips_);
    updatedChip_ = new Chip(tr("Updated"), chips_);
    taskTypeChip_ = new Chip(QString(), chips_);
    intentChip_ = new Chip(QString(), chips_);
    // Crowded, the chips give way by how much the user needs them: who built the prompt last.
    chips_->addChip(providerChip_, 3);
    chips_->addChip(updatedChip_, 0);
    chips_->addChip(taskTypeChip_, 1);
    chips_->addChip(intentChip_, 2);
    layout->addWidget(chips_, 1);
    return bar;
}

QWidget* ResultView::buildContentArea(QWidget* parent) {
    auto* area = new QWidget(parent);
    auto* layers = new QGridLayout(area);
    layers->setContentsMargins(0, 0, 0, 0);

    // The scrolling content: the prompt, its editor or the plan, one at a time.
    scrollView_ = new QWidget(area);
    contentPages_ = new QStackedLayout(scrollView_);
    // The editors set their first letter in by their own indent; the margin brings it to the padding.
    auto* textPage = new QWidget(scrollView_);
    auto* textLayout = new QVBoxLayout(textPage);
    textLayout->setContentsMargins(horizontalPadding - REditor::textIndent, 0, horizontalPadding - REditor::textIndent,
                                   Theme::Space::md);
    promptText_ = promptView(textPage);
    promptText_->textEdit()->setReadOnly(true);
    promptText_->textEdit()->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    promptEditor_ = promptView(textPage);
    promptEditor_->textEdit()->setAccessibleName(tr("Edit optimized prompt"));
    connect(promptEditor_, &REditor::textChanged, this, [this] {
        if (!syncing_) editedText_ = promptEditor_->text();
    });
    textLayout->addWidget(promptText_);
    textLayout->addWidget(promptEditor_);
    contentPages_->addWidget(textPage);

    planScroll_ = new QScrollArea(scrollView_);
    planScroll_->setFrameShape(QFrame::NoFrame);
    planScroll_->setWidgetResizable(true);
    planScroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Theme::makeSlimScrollBars(planScroll_);
    auto* planPage = new QWidget(planScroll_);
    auto* planLayout = new QVBoxLayout(planPage);
    planLayout->setContentsMargins(horizontalPadding, 0, horizontalPadding, Theme::Space::md);
    planDetails_ = new PlanDetails(planPage);
    planLayout->addWidget(planDetails_);
    planLayout->addStretch(1);
    planScroll_->setWidget(planPage);
    // setWidget() gives the page a fill of the window grey; the panel is white behind it.
    planPage->setAutoFillBackground(false);
    planScroll_->viewport()->setAutoFillBackground(false);
    contentPages_->addWidget(planScroll_);

    contentOpacity_ = new QGraphicsOpacityEffect(scrollView_);
    contentOpacity_->setOpacity(1.0);
    contentOpacity_->setEnabled(false);
    scrollView_->setGraphicsEffect(contentOpacity_);
    layers->addWidget(scrollView_, 0, 0);

    loading_ = new LoadingState(tr("Regenerating…"), area);
    // The prompt stays dimmed beneath; the label needs a ground of its own to be read over it.
    loading_->setCard(true);
    loadingOpacity_ = new QGraphicsOpacityEffect(loading_);
    loadingOpacity_->setOpacity(0.0);
    loading_->setGraphicsEffect(loadingOpacity_);
    loading_->hide();
    layers->addWidget(loading_, 0, 0);
    dim_.setOnChange([this] {
        const double dim = dim_.value();
        contentOpacity_->setOpacity(1 - (1 - dimmedOpacity) * dim);
        // A full-opacity effect only costs an extra offscreen pass.
        contentOpacity_->setEnabled(dim > 0);
        loadingOpacity_->setOpacity(dim);
        // Only while it fades: an effect left on keeps the overlay out of QWidget::render().
        loadingOpacity_->setEnabled(dim < 1);
        loading_->setVisible(dim > 0);
    });
    return area;
}

QWidget* ResultView::buildActions(QWidget* parent) {
    auto* bar = new QWidget(parent);
    auto* layout = row(bar, barVerticalPadding, Theme::Space::sm);

    copy_ = new RButton(tr("Copy"), "doc.on.doc", ButtonKind::primary, bar);
    copy_->setToolTip(tr("Copy the prompt (%1)").arg(QStringLiteral("Ctrl+Shift+C")));
    connect(copy_, &RButton::clicked, this, &ResultView::copy);
    save_ = new RButton(tr("Save"), "bookmark", ButtonKind::secondary, bar);
    connect(save_, &RButton::clicked, this, [this] { model_.savePrompt(); });
    editOutput_ = new RButton(tr("Edit output"), "pencil", ButtonKind::secondary, bar);
    connect(editOutput_, &RButton::clicked, this, &ResultView::toggleEditing);
    regenerate_ = new RButton(tr("Regenerate"), "arrow.clockwise", ButtonKind::secondary, bar);
    regenerate_->setToolTip(tr("Build the prompt again (%1)").arg(QStringLiteral("Ctrl+Shift+R")));
    connect(regenerate_, &RButton::clicked, this, &ResultView::regenerateOrCancel);
    for (RButton* button : {copy_, save_, editOutput_, regenerate_}) layout->addWidget(button);
    layout->addStretch(1);

    agentButton_ = new QToolButton(bar);
    agentButton_->setAutoRaise(true);
    agentButton_->setPopupMode(QToolButton::InstantPopup);
    agentButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    agentButton_->setFont(Theme::caption());
    agentButton_->setToolTip(tr("Where you'll paste the prompt"));
    agentButton_->setCursor(Qt::PointingHandCursor);
    // A borderless label: no frame, no fill, no menu arrow.
    agentButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 0; "
                                               "color: %1; } QToolButton::menu-indicator { image: none; width: 0; }")
                                    .arg(Theme::textSecondary.name()));
    agentMenu_ = new QMenu(agentButton_);
    agentButton_->setMenu(agentMenu_);
    layout->addWidget(agentButton_);

    newPrompt_ = new IconButton("plus", tr("New prompt"), bar);
    connect(newPrompt_, &IconButton::clicked, this, &ResultView::newPrompt);
    layout->addWidget(newPrompt_);
    return bar;
}

// MARK: - State to screen

const std::string& ResultView::currentText(const lumeno::PromptPlan& plan) const {
    return quibo::currentText(plan, tab_, stage_);
}

void ResultView::refresh() {
    const auto& plan = model_.plan();
    if (!plan) {
        // The stack that followed the plan's id goes with it: the next plan is a first display.
        shownPlanID_.reset();
        pages_->setCurrentWidget(empty_);
        return;
    }
    if (shownPlanID_ && *shownPlanID_ != plan->id) resetForNewPlan();
    shownPlanID_ = plan->id;
    pages_->setCurrentWidget(content_);

    const bool optimizing = model_.isOptimizing();
    const bool onPrompt = tab_ == Tab::prompt;
    syncing_ = true;

    static_cast<SelectableRequest*>(request_)->setFullText(fromUtf8(plan->originalPrompt));
    addContext_->setTitle(isAddingContext_ ? tr("Cancel") : tr("Add context"));
    addContext_->setSymbol(isAddingContext_ ? "xmark" : "plus");
    setEnabledQuietly(addContext_, !optimizing);

    if (isAddingContext_ && contextBlock_->isHidden()) {
        contextAppearance_.set(0.0);
        contextOpacity_->setOpacity(0.0);
        contextOpacity_->setEnabled(true);
        contextBlock_->show();
        contextAppearance_.show(1.0, true, stateFade);
    } else if (!isAddingContext_ && !contextBlock_->isHidden()) {
        contextBlock_->hide();
    }
    contextEditor_->setText(additionalContext_);
    setEnabledQuietly(contextEditor_, !optimizing);
    // One Cancel stops the run: on the button that started it; the other waits, disabled.
    const bool cancelHere = optimizing && runButton_ == RunButton::reoptimize;
    reoptimize_->setTitle(cancelHere ? tr("Cancel") : tr("Re-optimize"));
    reoptimize_->setSymbol(cancelHere ? "xmark" : "arrow.clockwise");
    reoptimize_->setEnabled(optimizing ? cancelHere : !additionalContext_.trimmed().isEmpty());

    tabPicker_->setSelectionValue(int(tab_));
    const std::vector<int> steps = stepOptions(*plan);
    if (steps != shownStepOptions_) {
        QVariantList values;
        QStringList titles;
        for (int step : steps) {
            values << step;
            titles << stepTitle(step);
        }
        stepPicker_->setOptionValues(values, titles);
        shownStepOptions_ = steps;
    }
    stepPicker_->setSelectionValue(stage_);
    stepPicker_->setVisible(onPrompt && !steps.empty());

    providerChip_->setText(providerLabel(plan->provider));
    chips_->setChipShown(updatedChip_, plan->revisionOf.has_value());
    taskTypeChip_->setText(fromUtf8(lumeno::rawValue(plan->taskType)));
    const auto intent = quibo::intentChip(plan->validation);
    chips_->setChipShown(intentChip_, intent.has_value());
    if (intent) {
        intentChip_->setText(intent->title);
        intentChip_->setToolTip(intent->help);
    }
    chips_->relayout();

    if (!onPrompt) {
        // Rebuilt only for another plan (or an edit of it), so a selection in it survives typing elsewhere.
        if (detailsPlan_ != plan) {
            planDetails_->setPlan(*plan);
            detailsPlan_ = plan;
        }
        contentPages_->setCurrentWidget(planScroll_);
    } else {
        contentPages_->setCurrentIndex(0);
        promptText_->setVisible(!isEditing_);
        promptEditor_->setVisible(isEditing_);
        promptText_->setText(fromUtf8(currentText(*plan)));
        promptEditor_->setText(editedText_);
    }

    editOutput_->setTitle(isEditing_ ? tr("Done") : tr("Edit output"));
    editOutput_->setSymbol(isEditing_ ? "checkmark" : "pencil");
    setEnabledQuietly(editOutput_, !optimizing && onPrompt);
    const bool cancelBelow = optimizing && runButton_ == RunButton::regenerate;
    regenerate_->setTitle(cancelBelow ? tr("Cancel") : tr("Regenerate"));
    regenerate_->setSymbol(cancelBelow ? "xmark" : "arrow.clockwise");
    // Its shortcut still cancels whichever run it is.
    setEnabledQuietly(regenerate_, !optimizing || cancelBelow);
    syncing_ = false;
}

// Qt hands the focus of a control being disabled on as if by Tab, which rings the next button
// for no key the user pressed; the page takes it quietly instead.
void ResultView::setEnabledQuietly(QWidget* control, bool enabled) {
    if (!enabled && control->hasFocus()) content_->setFocus(Qt::OtherFocusReason);
    control->setEnabled(enabled);
}

void ResultView::showDimming(bool animate) { dim_.show(model_.isOptimizing() ? 1.0 : 0.0, animate, stateFade); }

void ResultView::showAgent() {
    agentButton_->setText(agentMenuTitle(model_.agentID()));
    agentMenu_->clear();
    for (const auto& agent : lumeno::AgentRegistry::all()) {
        QAction* item = agentMenu_->addAction(fromUtf8(agent.displayName));
        if (agent.id == model_.agentID()) item->setIcon(Theme::symbolIcon("checkmark", 16, Theme::text));
        connect(item, &QAction::triggered, this, [this, id = agent.id] { model_.setAgentID(id); });
    }
}

// A new plan starts from the prompt tab and the full prompt; an edit in progress is dropped.
void ResultView::resetForNewPlan() {
    stage_ = fullPromptStage;
    tab_ = Tab::prompt;
    isEditing_ = false;
    editedText_.clear();
    additionalContext_.clear();
    isAddingContext_ = false;
    contextFocused_ = false;
    contextEditor_->setFocused(false);
}

// MARK: - Actions

void ResultView::toggleAddingContext() {
    isAddingContext_ = !isAddingContext_;
    if (isAddingContext_) {
        tab_ = Tab::prompt;
        stage_ = fullPromptStage;
        isEditing_ = false;  // the edit is left unsaved; its text stays for the next Edit output
        // Once the editor is on screen, so typing goes into the detail.
        QTimer::singleShot(contextFocusDelay, this, [this] {
            if (!isAddingContext_ || !contextEditor_->isEnabled()) return;
            contextFocused_ = true;
            contextEditor_->setFocused(true);
        });
    } else {
        additionalContext_.clear();
        contextFocused_ = false;
        contextEditor_->setFocused(false);
    }
    refresh();
}

void ResultView::reoptimize() {
    if (model_.isOptimizing()) {
        model_.cancelOptimization();
        return;
    }
    const auto& plan = model_.plan();
    if (!plan) return;
    const lumeno::UUID remembered = plan->id;
    runButton_ = RunButton::reoptimize;
    model_.reoptimizeAddingContext(additionalContext_.toStdString()).then(this, [this, remembered] {
        const auto& now = model_.plan();
        // The same plan: nothing came of it (a failure, a cancel), so the detail stays for another try.
        if (now && now->id == remembered) return;
        additionalContext_.clear();
        isAddingContext_ = false;
        contextFocused_ = false;
        refresh();
    });
}

void ResultView::toggleEditing() {
    if (isEditing_) {
        saveEditedText();
        return;
    }
    const auto& plan = model_.plan();
    if (!plan) return;
    editedText_ = fromUtf8(currentText(*plan));
    isEditing_ = true;
    refresh();
    // The keys typed next go into the editor, on from the end of the prompt.
    QTextEdit* edit = promptEditor_->textEdit();
    edit->moveCursor(QTextCursor::End);
    promptEditor_->setFocused(true);
}

void ResultView::saveEditedText() {
    auto plan = model_.plan();
    if (!plan) return;
    // The step is read now: a step chosen while editing takes the text.
    if (stage_ >= 0 && std::size_t(stage_) < plan->chainedPrompts.size())
        plan->chainedPrompts[std::size_t(stage_)] = editedText_.toStdString();
    else
        plan->optimizedPrompt = editedText_.toStdString();
    // In memory only, with the same id: history keeps the generated text and the view keeps its state.
    model_.setPlan(std::move(plan));
    isEditing_ = false;
    refresh();
}

void ResultView::copy() {
    if (const auto& plan = model_.plan()) model_.copy(currentText(*plan));
}

void ResultView::regenerateOrCancel() {
    if (model_.isOptimizing()) {
        model_.cancelOptimization();
        return;
    }
    runButton_ = RunButton::regenerate;
    model_.optimize(true);
}

void ResultView::newPrompt() {
    // A banner about the prompt left behind (its notice, a failed save) does not belong to the new one.
    model_.setBanner(std::nullopt);
    model_.setInput({});
    model_.setPlan(std::nullopt);
    model_.setRoute(Route::compose);
}

}  // namespace quibo

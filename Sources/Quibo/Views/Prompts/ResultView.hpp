#pragma once

// The result page: the request a plan was made from, the composed prompt (or one of its chained
// step prompts, or the plan's details), the chips that say who built it and whether the request's
// intent was kept, and the actions on it: copy, save, edit in place, regenerate or cancel, the
// target agent, a new prompt, and re-optimizing with one more remembered detail.
//
// The page keeps only view state (tab, step, the editing buffers, whether the add-context editor
// is open). Everything else is the model's: the page follows `plan`, `isOptimizing` and `agentID`
// and acts through the model's operations, whose outcomes come back as fields and banners. A
// new plan (a new id) puts the view state back to its start; an edit of the shown plan keeps it.
//
// How the panel hosts it: `new ResultView(model, parent)` for each visit of the result route.

#include "PromptPlan.hpp"
#include "Views/Prompts/ResultText.hpp"
#include "Views/Theme/MotionValue.hpp"

#include <QString>
#include <QWidget>

#include <optional>

class QGraphicsOpacityEffect;
class QLabel;
class QMenu;
class QScrollArea;
class QShortcut;
class QStackedLayout;
class QToolButton;

namespace quibo {

class AppModel;
class Chip;
class ChipRow;
class EmptyState;
class IconButton;
class LoadingState;
class PlanDetails;
class RButton;
class REditor;
class Segmented;

class ResultView : public QWidget {
    Q_OBJECT

public:
    using Tab = ResultTab;

    static constexpr int horizontalPadding = 18;
    static constexpr int requestVerticalPadding = 12;
    static constexpr int barVerticalPadding = 10;  // the toolbar, the actions row, the add-context editor
    static constexpr int requestLines = 2;
    static constexpr int contextEditorHeight = 62;
    static constexpr double dimmedOpacity = 0.35;  // the prompt while it is being regenerated
    static constexpr double stateFade = 0.2;       // seconds
    static constexpr int contextFocusDelay = 80;   // milliseconds, once the add-context editor opens

    explicit ResultView(AppModel& model, QWidget* parent = nullptr);

    // The view state.
    Tab tab() const { return tab_; }
    int stage() const { return stage_; }
    bool isEditing() const { return isEditing_; }
    const QString& editedText() const { return editedText_; }
    bool isAddingContext() const { return isAddingContext_; }
    const QString& additionalContext() const { return additionalContext_; }
    bool contextFocused() const { return contextFocused_; }

    // What the prompt tab shows and Copy takes, for the shown plan.
    const std::string& currentText(const lumeno::PromptPlan& plan) const;
    // Done: writes the editor's text into the shown plan in memory (the chosen step, or the full
    // prompt); the store keeps the generated text.
    void saveEditedText();

    // The controls, for the shell's tests and the screen's own.
    EmptyState* emptyState() const { return empty_; }
    QLabel* requestLabel() const { return request_; }
    RButton* addContextButton() const { return addContext_; }
    RButton* editRequestButton() const { return editRequest_; }
    REditor* contextEditor() const { return contextEditor_; }
    RButton* reoptimizeButton() const { return reoptimize_; }
    Segmented* tabPicker() const { return tabPicker_; }
    Segmented* stepPicker() const { return stepPicker_; }
    ChipRow* chips() const { return chips_; }
    Chip* providerChip() const { return providerChip_; }
    Chip* updatedChip() const { return updatedChip_; }
    Chip* taskTypeChip() const { return taskTypeChip_; }
    Chip* intentChip() const { return intentChip_; }
    REditor* promptText() const { return promptText_; }
    REditor* promptEditor() const { return promptEditor_; }
    PlanDetails* planDetails() const { return planDetails_; }
    LoadingState* loadingOverlay() const { return loading_; }
    RButton* copyButton() const { return copy_; }
    RButton* saveButton() const { return save_; }
    RButton* editOutputButton() const { return editOutput_; }
    RButton* regenerateButton() const { return regenerate_; }
    QToolButton* agentMenuButton() const { return agentButton_; }
    QMenu* agentMenu() const { return agentMenu_; }
    IconButton* newPromptButton() const { return newPrompt_; }
    QShortcut* copyShortcut() const { return copyShortcut_; }
    QShortcut* regenerateShortcut() const { return regenerateShortcut_; }
    // How far the content is dimmed for a regeneration: 0 not at all, 1 fully.
    double dimming() const { return dim_.value(); }

private:
    QWidget* buildContent();
    QWidget* buildRequestBlock(QWidget* parent);
    QWidget* buildContextEditor(QWidget* parent);
    QWidget* buildToolbar(QWidget* parent);
    QWidget* buildContentArea(QWidget* parent);
    QWidget* buildActions(QWidget* parent);

    void refresh();
    void resetForNewPlan();
    void toggleAddingContext();
    void reoptimize();
    void toggleEditing();
    void copy();
    void regenerateOrCancel();
    void newPrompt();
    void showAgent();
    void showDimming(bool animate);
    void setEnabledQuietly(QWidget* control, bool enabled);

    AppModel& model_;

    Tab tab_ = Tab::prompt;
    int stage_ = fullPromptStage;
    bool isEditing_ = false;
    QString editedText_;
    bool isAddingContext_ = false;
    QString additionalContext_;
    bool contextFocused_ = false;
    // The plan id the page last showed, to tell a new plan from an edit of the same one.
    std::optional<lumeno::UUID> shownPlanID_;
    // The plan the details were last built for.
    std::optional<lumeno::PromptPlan> detailsPlan_;
    // Blocks the view's own writes into the editors from being read back as typing.
    bool syncing_ = false;
    // Which button started the run on show: it alone reads Cancel.
    enum class RunButton { regenerate, reoptimize };
    RunButton runButton_ = RunButton::regenerate;

    QStackedLayout* pages_ = nullptr;
    EmptyState* empty_ = nullptr;
    QWidget* content_ = nullptr;
    QLabel* request_ = nullptr;
    RButton* addContext_ = nullptr;
    RButton* editRequest_ = nullptr;
    QWidget* contextBlock_ = nullptr;
    REditor* contextEditor_ = nullptr;
    RButton* reoptimize_ = nullptr;
    Segmented* tabPicker_ = nullptr;
    Segmented* stepPicker_ = nullptr;
    std::vector<int> shownStepOptions_;
    ChipRow* chips_ = nullptr;
    Chip* providerChip_ = nullptr;
    Chip* updatedChip_ = nullptr;
    Chip* taskTypeChip_ = nullptr;
    Chip* intentChip_ = nullptr;
    QStackedLayout* contentPages_ = nullptr;
    QWidget* scrollView_ = nullptr;
    REditor* promptText_ = nullptr;
    REditor* promptEditor_ = nullptr;
    QScrollArea* planScroll_ = nullptr;
    PlanDetails* planDetails_ = nullptr;
    LoadingState* loading_ = nullptr;
    QGraphicsOpacityEffect* contentOpacity_ = nullptr;
    QGraphicsOpacityEffect* loadingOpacity_ = nullptr;
    QGraphicsOpacityEffect* contextOpacity_ = nullptr;
    RButton* copy_ = nullptr;
    RButton* save_ = nullptr;
    RButton* editOutput_ = nullptr;
    RButton* regenerate_ = nullptr;
    QToolButton* agentButton_ = nullptr;
    QMenu* agentMenu_ = nullptr;
    IconButton* newPrompt_ = nullptr;
    QShortcut* copyShortcut_ = nullptr;
    QShortcut* regenerateShortcut_ = nullptr;

    MotionValue<double> dim_{this, 0.0};
    MotionValue<double> contextAppearance_{this, 0.0};
};

}  // namespace quibo

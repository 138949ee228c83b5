#pragma once

// The composer page: the request editor with the dictation status over it, the controls row
// (dictation, prompt mode, techniques, Optimize or Cancel) and the footer (a dictation failure,
// the workspace line, the hot keys). While the model holds clarification questions they take
// the whole page (ClarificationView). Everything shown lives in the application model; the page
// keeps only the editor's focus, the focused answer and whether the technique picker is open.
//
// Keys: Ctrl+Return optimizes, or cancels the run; with questions pending it continues. Escape
// closes pending questions and is then taken by the page; without questions it is left to the
// panel (which collapses).
//
// How the panel hosts it:
//     auto* composer = new ComposerView(model, pageHost);

#include "PromptTypes.hpp"
#include "ViewModels/Shortcut.hpp"
#include "ViewModels/VoiceController.hpp"

#include <QWidget>

#include <optional>
#include <string>

class QLabel;

namespace quibo {

class AnchoredPopover;
class AppModel;
class ClarificationView;
class DictationCapsule;
class FocusState;
class IconButton;
class KeyHint;
class LineLimitedText;
class PlainTextButton;
class RButton;
class REditor;
class Segmented;
class TechniquePicker;

class ComposerView : public QWidget {
    Q_OBJECT

public:
    static constexpr int editorInset = 14;
    static constexpr int editorSidePadding = 6;
    static constexpr int controlsHorizontalPadding = 14;
    static constexpr int controlsVerticalPadding = 10;
    static constexpr int footerHorizontalPadding = 16;
    static constexpr int footerBottomPadding = 10;
    // The second focus request after the panel's own activation has settled.
    static constexpr int focusRetryMilliseconds = 120;

    explicit ComposerView(AppModel& model, QWidget* parent = nullptr);

    // The texts of the page, from the state they depend on.
    static QString modeTitle(lumeno::PromptMode mode);
    static QString modeHelp(lumeno::PromptMode mode);
    // A chord is the keys that work now, none when none do.
    static QString dictationHelp(const VoiceController::State& state, const std::optional<std::string>& pushToTalk);
    static QString shortcutHint(const std::optional<std::string>& toggle, const std::optional<std::string>& pushToTalk);
    static QString componentsInContext(std::size_t count);
    // The keys of the hot keys that work now: what the desktop or the grabs hold, or before
    // either has answered the stored chords (their defaults where none is stored or it cannot
    // be read).
    std::optional<std::string> toggleKeys() const;
    std::optional<std::string> pushToTalkKeys() const;

    // The request is not blank.
    bool canOptimize() const;
    bool showTechniques() const { return showTechniques_; }
    void setShowTechniques(bool show);
    // Gives the editor the focus, unless the panel is collapsed or questions are pending.
    void focusEditor();

    // The page's parts, for the panel and the page's tests.
    REditor* editor() const { return editor_; }
    DictationCapsule* dictationCapsule() const { return capsule_; }
    IconButton* dictationButton() const { return dictation_; }
    Segmented* modeControl() const { return mode_; }
    IconButton* techniquesButton() const { return techniques_; }
    QWidget* runningIndicator() const { return running_; }
    RButton* primaryButton() const { return primary_; }
    QWidget* dictationFailure() const { return failure_; }
    PlainTextButton* dismissButton() const { return dismiss_; }
    PlainTextButton* chooseWorkspaceButton() const { return chooseWorkspace_; }
    QLabel* componentsLabel() const { return components_; }
    QLabel* shortcutHintLabel() const { return hint_; }
    // Present only while questions are pending.
    ClarificationView* clarificationView() const { return clarification_; }
    // Made when the picker first opens.
    AnchoredPopover* techniquePopover() const { return popover_; }
    TechniquePicker* techniquePicker() const { return picker_; }
    FocusState& focusedAnswer() const { return *focusedAnswer_; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeEditorArea();
    QWidget* makeControls();
    QWidget* makeFooter();

    void optimizeOrCancel();
    void chooseWorkspace();

    void syncClarification();
    void syncInput();
    void syncMode();
    void syncOptimizing();
    void syncVoice(bool animate);
    void syncDictationButton();
    void syncFooter();

    AppModel& model_;
    FocusState* focusedAnswer_;
    bool showTechniques_ = false;
    bool appeared_ = false;

    QWidget* compose_ = nullptr;
    REditor* editor_ = nullptr;
    DictationCapsule* capsule_ = nullptr;
    IconButton* dictation_ = nullptr;
    Segmented* mode_ = nullptr;
    IconButton* techniques_ = nullptr;
    QWidget* running_ = nullptr;
    KeyHint* keyHint_ = nullptr;
    RButton* primary_ = nullptr;
    QWidget* failure_ = nullptr;
    LineLimitedText* failureMessage_ = nullptr;
    PlainTextButton* dismiss_ = nullptr;
    PlainTextButton* chooseWorkspace_ = nullptr;
    QLabel* components_ = nullptr;
    QLabel* hint_ = nullptr;
    ClarificationView* clarification_ = nullptr;
    AnchoredPopover* popover_ = nullptr;
    TechniquePicker* picker_ = nullptr;
};

}  // namespace quibo

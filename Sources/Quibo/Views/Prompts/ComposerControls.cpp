// The composer's controls row: dictation, prompt mode, the technique picker and the primary
// action.

#include "Views/Prompts/ComposerView.hpp"

#include "ViewModels/AppModel.hpp"
#include "ViewModels/Preferences.hpp"
#include "Views/Prompts/TechniquePicker.hpp"
#include "Views/Theme/AnchoredPopover.hpp"
#include "Views/Theme/IconButton.hpp"
#include "Views/Theme/KeyHint.hpp"
#include "Views/Theme/Label.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/Segmented.hpp"
#include "Views/Theme/Spinner.hpp"
#include "Views/Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QKeySequence>
#include <QShortcut>

namespace quibo {

using lumeno::PromptMode;
using State = VoiceController::State;

// The mode's raw value doubles as its title in the picker, so changing that value changes what the
// user reads.
QString ComposerView::modeTitle(PromptMode mode) { return QString::fromStdString(lumeno::rawValue(mode)); }

// The switch has no default, so a compiler that checks enum switches can point out a mode added
// without a text. The empty string after it covers a value outside the four cases.
QString ComposerView::modeHelp(PromptMode mode) {
    switch (mode) {
    case PromptMode::auto_: return tr("Quibo chooses how much detail your request needs.");
    case PromptMode::basic: return tr("Make your request clearer and keep it concise.");
    case PromptMode::advanced: return tr("Add steps, requirements, and checks for larger tasks.");
    case PromptMode::custom: return tr("Choose what Quibo adds to your prompt.");
    }
    return {};
}

// Recording is tested first, since the button then stops dictation whatever keys are in force.
// Otherwise keys of "F9" give "Dictate (or hold F9)", and no keys give plain "Dictate".
QString ComposerView::dictationHelp(const State& state, const std::optional<std::string>& pushToTalk) {
    if (state.kind == State::Kind::recording) return tr("Stop dictation");
    if (!pushToTalk) return tr("Dictate");
    return tr("Dictate (or hold %1)").arg(QString::fromStdString(*pushToTalk));
}

// Asked anew on each call and not kept, so the texts built from it are right only as of the last
// sync. The ShortcutBindings::changed signal runs syncFooter for that reason.
std::optional<std::string> ComposerView::toggleKeys() const {
    return model_.shortcutBindings().toggle().keysInForce(Preferences::toggleShortcut().display());
}

std::optional<std::string> ComposerView::pushToTalkKeys() const {
    return model_.shortcutBindings().pushToTalk().keysInForce(Preferences::pushToTalkShortcut().display());
}

// Builds the row and sets the members that syncMode, syncOptimizing and syncDictationButton write
// to, so it has to run before them. What is visible, enabled or selected is left to those methods.
QWidget* ComposerView::makeControls() {
    auto* controls = new QWidget(this);
    auto* row = new QHBoxLayout(controls);
    row->setContentsMargins(controlsHorizontalPadding, controlsVerticalPadding, controlsHorizontalPadding,
                            controlsVerticalPadding);
    row->setSpacing(Theme::Space::sm);

    dictation_ = new IconButton("mic", {}, controls);
    connect(dictation_, &QAbstractButton::clicked, this, [this] { model_.voice().toggle(); });
    row->addWidget(dictation_, 0, Qt::AlignVCenter);

    mode_ = new Segmented(controls);
    mode_->setOptions<PromptMode>(lumeno::allCases<PromptMode>(), [](const PromptMode& mode) { return modeTitle(mode); });
    connect(mode_, &Segmented::selectionChanged, this, [this] {
        // The choice goes to the model, and its modeChanged signal brings the rest of the row in
        // line through syncMode. With no selection the model keeps its mode.
        if (auto mode = mode_->selection<PromptMode>()) model_.setMode(*mode);
    });
    row->addWidget(mode_, 0, Qt::AlignVCenter);

    techniques_ = new IconButton("slider.horizontal.3", tr("Customize how Quibo improves your prompt"), controls);
    connect(techniques_, &QAbstractButton::clicked, this, [this] { setShowTechniques(!showTechniques_); });
    row->addWidget(techniques_, 0, Qt::AlignVCenter);

    row->addSpacing(Theme::Space::sm);
    // The stretch keeps dictation, mode and techniques at the left and pushes the run indicator,
    // key hint and primary button to the right edge.
    row->addStretch(1);

    running_ = new QWidget(controls);
    auto* running = new QHBoxLayout(running_);
    running->setContentsMargins(0, 0, 0, 0);
    running->setSpacing(Theme::Space::xs);
    running->addWidget(new Spinner(Spinner::small, Theme::text, running_), 0, Qt::AlignVCenter);
    running->addWidget(Theme::label(tr("Running locally"), Theme::caption(), Theme::textSecondary, running_), 0,
                       Qt::AlignVCenter);
    row->addWidget(running_, 0, Qt::AlignVCenter);

    keyHint_ = new KeyHint(tr("Ctrl+Return"), controls);
    row->addWidget(keyHint_, 0, Qt::AlignVCenter);

    primary_ = new RButton(tr("Optimize"), {}, ButtonKind::primary, controls);
    connect(primary_, &QAbstractButton::clicked, this, &ComposerView::optimizeOrCancel);
    // Bound to the button, so it does nothing while the button is disabled (a blank request).
    auto* submit = new QShortcut(primary_);
    submit->setKeys({QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)});
    submit->setContext(Qt::WindowShortcut);
    connect(submit, &QShortcut::activated, this, &ComposerView::optimizeOrCancel);
    row->addWidget(primary_, 0, Qt::AlignVCenter);
    return controls;
}

// Shared by the button and its shortcut. The blank check is made here as well, so starting a run
// does not depend on the button's enabled state being up to date.
void ComposerView::optimizeOrCancel() {
    // The state at the moment of the action decides, not the title that was drawn.
    if (model_.isOptimizing()) {
        // The run ends with the cancellation error, which shows no banner.
        model_.cancelOptimization();
        return;
    }
    if (!canOptimize()) return;
    model_.optimize(false);
}

// Also called by syncInput, because the text decides whether the button is enabled. While a run is
// on, the button stays enabled even if the request is cleared, so the run can still be cancelled;
// once it ends, the blank request disables the button.
void ComposerView::syncOptimizing() {
    const bool optimizing = model_.isOptimizing();
    running_->setVisible(optimizing);
    primary_->setTitle(optimizing ? tr("Cancel") : tr("Optimize"));
    primary_->setSymbol(optimizing ? "xmark" : "");
    primary_->setEnabled(optimizing || canOptimize());
}

void ComposerView::syncMode() {
    const PromptMode mode = model_.mode();
    mode_->setSelection(mode);
    mode_->setToolTip(modeHelp(mode));
    const bool custom = mode == PromptMode::custom;
    techniques_->setVisible(custom);
    // Leaving Custom takes the button away, and the picker with it.
    if (!custom && popover_ && popover_->isVisible()) popover_->dismiss();
}

// Recording turns the button into a stop button. Transcribing disables it, while a failed state
// leaves it enabled so that dictation can be tried again.
void ComposerView::syncDictationButton() {
    const auto& state = model_.voice().state();
    const bool recording = state.kind == State::Kind::recording;
    dictation_->setSymbol(recording ? "stop.fill" : "mic");
    dictation_->setHelp(dictationHelp(state, pushToTalkKeys()));
    dictation_->setActive(recording);
    dictation_->setEnabled(state.kind != State::Kind::transcribing);
}

// Both the button and the popover's dismissed signal end here. The flag is set before the popover
// is presented or dismissed, so a dismissed signal raised from within the call finds the flag
// already false and returns at the first line.
void ComposerView::setShowTechniques(bool show) {
    if (show == showTechniques_) return;
    showTechniques_ = show;
    techniques_->setActive(show);
    if (show) {
        // The popover and picker are made on the first opening and then reused, so the dismissed
        // connection is made once and does not pile up.
        if (!popover_) {
            popover_ = new AnchoredPopover(techniques_, AnchoredPopover::Edge::bottom, this);
            picker_ = new TechniquePicker(model_);
            popover_->setContent(picker_);
            // Closed by a click outside or Escape: the button shows it closed.
            connect(popover_, &AnchoredPopover::dismissed, this, [this] { setShowTechniques(false); });
        }
        // When a click outside has already hidden the popover, the visibility test below skips a
        // second dismiss.
        popover_->present();
    } else if (popover_ && popover_->isVisible()) {
        popover_->dismiss();
    }
}

}  // namespace quibo

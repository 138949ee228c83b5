/*
 * Lays out the request editor, controls and footer, and swaps them for the question panel while
 * the model has questions pending. User actions go to the model, and its change signals come back
 * to the sync methods, which read the model again and update the widgets. The constructor makes
 * the parts, connects the signals and then runs the syncs once, since they use widgets that must
 * exist by then. The editor and the model feed each other, and syncInput ends that loop by writing
 * only text that differs.
 */
#include "Views/Prompts/ComposerView.hpp"

#include "ViewModels/AppModel.hpp"
#include "Views/Prompts/ClarificationView.hpp"
#include "Views/Prompts/DictationCapsule.hpp"
#include "Views/Theme/FocusState.hpp"
#include "Views/Theme/Hairline.hpp"
#include "Views/Theme/REditor.hpp"
#include "Views/Theme/Theme.hpp"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace quibo {

// focusedAnswer_ is a child of the page, so it outlives each question panel, which holds a
// reference to it.
ComposerView::ComposerView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model), focusedAnswer_(new FocusState(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    compose_ = new QWidget(this);
    auto* composeLayout = new QVBoxLayout(compose_);
    composeLayout->setContentsMargins(0, 0, 0, 0);
    composeLayout->setSpacing(0);
    composeLayout->addWidget(makeEditorArea(), 1);
    composeLayout->addWidget(new Hairline(compose_));
    composeLayout->addWidget(makeControls());
    composeLayout->addWidget(makeFooter());
    layout->addWidget(compose_);

    connect(&model_, &AppModel::clarificationChanged, this, &ComposerView::syncClarification);
    connect(&model_, &AppModel::inputChanged, this, &ComposerView::syncInput);
    connect(&model_, &AppModel::modeChanged, this, &ComposerView::syncMode);
    connect(&model_, &AppModel::optimizingChanged, this, &ComposerView::syncOptimizing);
    connect(&model_, &AppModel::currentChanged, this, &ComposerView::syncFooter);
    connect(&model_, &AppModel::workspaceGraphChanged, this, &ComposerView::syncFooter);
    connect(&model_.shortcutBindings(), &ShortcutBindings::changed, this, &ComposerView::syncFooter);
    // The capsule's display takes the expanded flag, so it is brought up to date along with the
    // voice state. Opening the panel also returns the focus to the request.
    connect(&model_, &AppModel::expandedChanged, this, [this] {
        syncVoice(true);
        syncFooter();
        if (model_.isExpanded()) focusEditor();
    });
    connect(&model_.voice(), &VoiceController::stateChanged, this, [this] {
        syncVoice(true);
        syncFooter();
    });
    // Levels go straight to the capsule, without refreshing the footer and the dictation button
    // for each new reading.
    connect(&model_.voice(), &VoiceController::levelsChanged, this,
            [this] { capsule_->setLevels(model_.voice().levels()); });

    // The first voice state is set without animation, as nothing was on screen before it.
    // Questions come last: if some are already pending, the finished compose part is hidden in
    // their favour.
    syncInput();
    syncMode();
    syncOptimizing();
    syncVoice(false);
    syncFooter();
    syncClarification();
}

// MARK: - Editor

QWidget* ComposerView::makeEditorArea() {
    auto* area = new QWidget(this);
    // Both holders sit in the same grid cell and so overlap. The capsule's holder is made second,
    // which places it above the editor.
    auto* layers = new QGridLayout(area);
    layers->setContentsMargins(0, 0, 0, 0);

    auto* editorHolder = new QWidget(area);
    auto* editorLayout = new QVBoxLayout(editorHolder);
    editorLayout->setContentsMargins(editorSidePadding, 0, editorSidePadding, 0);
    editor_ = new REditor(tr("What are you working on?"), Theme::editor(), editorInset, editorHolder);
    editor_->setAccessibleName(tr("Prompt"));
    editor_->textEdit()->setAccessibleName(tr("Prompt"));
    editor_->setToolTip(tr("Type your request here. Use Ctrl+C to copy and Ctrl+V to paste selected text."));
    editorLayout->addWidget(editor_);
    layers->addWidget(editorHolder, 0, 0);

    // The capsule floats over the editor's bottom-right corner and lets clicks through.
    auto* capsuleHolder = new QWidget(area);
    // The attribute covers the holder's children too, so the capsule inside it takes no mouse
    // events either.
    capsuleHolder->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* capsuleLayout = new QVBoxLayout(capsuleHolder);
    capsuleLayout->setContentsMargins(Theme::Space::md, Theme::Space::md, Theme::Space::md, Theme::Space::md);
    capsule_ = new DictationCapsule(capsuleHolder);
    capsuleLayout->addWidget(capsule_);
    layers->addWidget(capsuleHolder, 0, 0, Qt::AlignRight | Qt::AlignBottom);

    connect(editor_, &REditor::textChanged, this, [this] { model_.setInput(editor_->text().toStdString()); });
    return area;
}

void ComposerView::syncInput() {
    const QString input = QString::fromStdString(model_.input());
    if (editor_->text() != input) {
        editor_->setText(input);
        // A request put here by the model (a reused prompt, a transcript) is continued at its end.
        editor_->textEdit()->moveCursor(QTextCursor::End);
    }
    // The text may have become blank or stopped being blank, which changes whether Optimize is
    // enabled.
    syncOptimizing();
}

// Trimming strips white space at both ends: a request of spaces and line breaks counts as blank,
// while " a " does not.
bool ComposerView::canOptimize() const { return !QString::fromStdString(model_.input()).trimmed().isEmpty(); }

void ComposerView::focusEditor() {
    if (!model_.isExpanded() || model_.clarification()) return;
    editor_->setFocused(true);
    // Asked again once the panel has become the key window, which can take the focus away.
    QTimer::singleShot(focusRetryMilliseconds, this, [this] {
        // Questions may have arrived during the 120 ms wait, and their answer field must keep the
        // focus. The timer is tied to the page, so it does not fire after the page is gone.
        if (!model_.clarification()) editor_->setFocused(true);
    });
}

void ComposerView::syncVoice(bool animate) {
    const auto& state = model_.voice().state();
    capsule_->setLevels(model_.voice().levels());
    capsule_->setState(state, model_.isExpanded(), animate);
    syncDictationButton();
}

// MARK: - Clarification questions

void ComposerView::syncClarification() {
    const bool pending = model_.clarification().has_value();
    // If questions are pending and the panel already exists, neither branch runs: the panel
    // follows changed questions through its own connection.
    if (pending && !clarification_) {
        clarification_ = new ClarificationView(model_, *focusedAnswer_, this);
        // Hiding the compose part also silences the primary button's Ctrl+Return, as Qt ignores
        // shortcuts of hidden widgets. Otherwise it would clash with the panel's own.
        compose_->hide();
        layout()->addWidget(clarification_);
        // A child added to a parent already on screen stays hidden until shown, and the first
        // field should be visible when it is given the focus.
        clarification_->show();
        clarification_->focusFirstAnswer();
    } else if (!pending && clarification_) {
        // The focus would leave with the answer fields and land nowhere, where no key reaches the
        // panel (Escape among them); it goes on to the request, which is back on the page.
        QWidget* focus = QApplication::focusWidget();
        // Read before the panel is hidden, because hiding it moves the focus away. isAncestorOf
        // does not count the widget itself, hence the separate comparison.
        const bool focusInQuestions = focus && (focus == clarification_ || clarification_->isAncestorOf(focus));
        clarification_->releaseFocus();
        focusedAnswer_->setValue(std::nullopt);
        compose_->show();
        clarification_->hide();
        // This can run inside a click on the panel's own Back button, so the panel is deleted
        // later and not under its sender. Clearing the pointer at once lets new questions build a
        // fresh panel while the old one waits.
        clarification_->deleteLater();
        clarification_ = nullptr;
        if (focusInQuestions) editor_->setFocused(true);
    }
}

// Escape closes pending questions, whichever part of the page has the focus. The page claims
// the key only then, so that without questions the panel's own Escape (collapse) still works.
bool ComposerView::event(QEvent* event) {
    // Qt sends ShortcutOverride before it matches shortcuts. Accepting it makes Escape arrive as
    // an ordinary key press, which keyPressEvent then handles.
    if (event->type() == QEvent::ShortcutOverride) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier && model_.clarification()) {
            event->accept();
            return true;
        }
    }
    return QWidget::event(event);
}

void ComposerView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Read before the cancel, which may clear the questions. With none pending the key goes on
        // to the base class, which passes it up to the parent.
        const bool pending = model_.clarification().has_value();
        model_.cancelClarification();
        if (pending) {
            event->accept();
            return;
        }
    }
    QWidget::keyPressEvent(event);
}

void ComposerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The footer is refreshed at each showing, but the focus is requested here just for the first
    // one; after that, expandedChanged asks for it.
    syncFooter();
    if (appeared_) return;
    appeared_ = true;
    focusEditor();
}

}  // namespace quibo

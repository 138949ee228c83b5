// The composer's footer: a dictation failure, or the workspace line, and the hot keys.

#include "Views/Prompts/ComposerView.hpp"

#include "App/AppActions.hpp"
#include "ViewModels/AppModel.hpp"
#include "Views/Prompts/PlainTextButton.hpp"
#include "Views/Theme/Label.hpp"
#include "Views/Theme/LineLimitedText.hpp"
#include "Views/Theme/Symbols.hpp"
#include "Views/Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QLabel>

namespace quibo {

using State = VoiceController::State;

QString ComposerView::shortcutHint(const std::optional<std::string>& toggle,
                                   const std::optional<std::string>& pushToTalk) {
    const QString opening = toggle ? tr("%1 toggle").arg(QString::fromStdString(*toggle)) : tr("No toggle shortcut");
    const QString dictation =
        pushToTalk ? tr("hold %1 to dictate").arg(QString::fromStdString(*pushToTalk)) : tr("no dictation shortcut");
    return opening + " · " + dictation;
}

QString ComposerView::componentsInContext(std::size_t count) { return tr("%1 components in context").arg(count); }

QWidget* ComposerView::makeFooter() {
    auto* footer = new QWidget(this);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(footerHorizontalPadding, 0, footerHorizontalPadding, footerBottomPadding);
    row->setSpacing(Theme::Space::md);

    failure_ = new QWidget(footer);
    auto* failure = new QHBoxLayout(failure_);
    failure->setContentsMargins(0, 0, 0, 0);
    failure->setSpacing(Theme::Space::md);
    auto* message = new QHBoxLayout;
    message->setSpacing(Theme::Space::xs + 2);
    auto* symbol = new QLabel(Theme::symbol("mic.slash"), failure_);
    symbol->setFont(Theme::symbolFont(Theme::caption().pointSizeF()));
    Theme::setLabelColor(symbol, Theme::textSecondary);
    message->addWidget(symbol, 0, Qt::AlignTop);
    failureMessage_ = new LineLimitedText(Theme::caption(), Theme::textSecondary, 2, failure_);
    failureMessage_->setToolTipShowsText(true);
    // No wider than its text, so "Dismiss" stays beside it.
    failureMessage_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    message->addWidget(failureMessage_, 1);
    failure->addLayout(message, 1);
    dismiss_ = new PlainTextButton(tr("Dismiss"), Theme::caption(), Theme::text, failure_);
    connect(dismiss_, &QAbstractButton::clicked, this, [this] { model_.voice().clearError(); });
    failure->addWidget(dismiss_, 0, Qt::AlignVCenter);
    row->addWidget(failure_, 1);

    chooseWorkspace_ =
        new PlainTextButton(tr("Choose a workspace for context"), Theme::caption(), Theme::textSecondary, footer);
    connect(chooseWorkspace_, &QAbstractButton::clicked, this, &ComposerView::chooseWorkspace);
    row->addWidget(chooseWorkspace_, 0, Qt::AlignVCenter);

    components_ = Theme::label({}, Theme::caption(), Theme::textMuted, footer);
    components_->setToolTip(tr("Context comes from local workspace analysis."));
    row->addWidget(components_, 0, Qt::AlignVCenter);

    // The failure takes the room first: a spacer with a share of its own squeezed a short
    // message onto two cut lines beside empty space.
    row->addStretch(0);
    hint_ = Theme::label({}, Theme::caption(), Theme::textMuted, footer);
    row->addWidget(hint_, 0, Qt::AlignVCenter);
    return footer;
}

void ComposerView::syncFooter() {
    const auto& state = model_.voice().state();
    const bool failed = state.kind == State::Kind::failed;
    failure_->setVisible(failed);
    if (failed) failureMessage_->setText(QString::fromStdString(state.message));
    chooseWorkspace_->setVisible(!failed && !model_.current());
    const bool graph = !failed && model_.current() && model_.workspaceGraph();
    components_->setVisible(graph);
    if (graph) components_->setText(componentsInContext(model_.workspaceGraph()->nodes.size()));
    // The keys that work, which need not be the chords stored: the desktop may hold others, or
    // none.
    hint_->setText(shortcutHint(toggleKeys(), pushToTalkKeys()));
    syncDictationButton();
}

void ComposerView::chooseWorkspace() {
    // A modal chooser: the panel stays open while it runs.
    if (auto folder = AppActions::chooseFolder()) model_.addWorkspace(*folder);
}

}  // namespace quibo

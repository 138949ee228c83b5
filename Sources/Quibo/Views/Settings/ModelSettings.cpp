#include "Views/Settings/ModelSettings.hpp"

#include "Services/Inference/LocalModelManager.hpp"
#include "ViewModels/AppModel.hpp"
#include "ViewModels/Preferences.hpp"
#include "Views/Settings/ProgressDisplay.hpp"
#include "Views/Settings/SettingsSection.hpp"
#include "Views/Settings/WhenFinished.hpp"
#include "Views/Theme/Label.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/RToggle.hpp"
#include "Views/Theme/SettingsRow.hpp"
#include "Views/Theme/StatusIndicator.hpp"
#include "Views/Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <exception>

namespace quibo {

namespace {

constexpr const char* mainFootnoteBundled =
    "Qwen3 4B, 4-bit quantized · included with this release · Apache 2.0. Inference runs locally and works offline.";
constexpr const char* mainFootnoteDownload =
    "Qwen3 4B, 4-bit quantized · about 2.5 GB · Apache 2.0. Download once; inference then runs locally and works "
    "offline.";
constexpr const char* fastFootnote =
    "Qwen3 1.7B, 4-bit · about 1.3 GB download. Answers everyday requests in a few seconds instead of about ten. "
    "Without it, the main model handles everything, just more slowly. Complex requests always use the main model.";
constexpr const char* promptsFootnote =
    "Quibo asks for missing task details before local optimization. You can skip questions and generate with open "
    "questions instead.";

// The padding of the lines a card holds besides its rows, as the rows pad themselves.
constexpr int cardLinePadding = SettingsRow::horizontalPadding;

// A selectable message line inside a card.
QLabel* messageLabel(QWidget* parent) {
    auto* label = Theme::label(QString(), Theme::caption(), Theme::textSecondary, parent, Theme::Wrap::lines);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    label->setContentsMargins(cardLinePadding, 0, cardLinePadding, cardLinePadding);
    label->hide();
    return label;
}

void showMessage(QLabel* label, const std::optional<std::string>& message) {
    label->setText(message ? QString::fromStdString(*message) : QString());
    label->setVisible(message.has_value());
}

ModelDiskState diskState(const LocalModelManager& manager) {
    return {manager.isBundled(), manager.availableModelRepository().has_value()};
}

}  // namespace

// MARK: - One model row

ModelRowView::ModelRowView(const QString& title, bool divider, SettingsSection* section) {
    auto* card = section->group();
    auto* status = new QWidget;
    auto* statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    progress_ = new ProgressDisplay(ProgressDisplay::modelBarWidth, status);
    status_ = new StatusIndicator(StatusKind::idle, QString(), status, Theme::text, Theme::textMuted);
    statusLayout->addWidget(progress_);
    statusLayout->addWidget(status_);
    row_ = new SettingsRow(title, QString(), divider, status, card);
    card->addRow(row_);

    auto* buttonRow = new QWidget(card);
    auto* buttons = new QHBoxLayout(buttonRow);
    buttons->setContentsMargins(cardLinePadding, cardLinePadding, cardLinePadding, cardLinePadding);
    buttons->setSpacing(Theme::Space::sm);
    for (int index = 0; index < 2; ++index) {
        auto* button = new RButton(QString(), std::string(), ButtonKind::secondary, buttonRow);
        // The action is looked up at the click: the row may have changed since it was drawn.
        connect(button, &RButton::clicked, this, [this, index] {
            if (index < int(look_.buttons.size())) Q_EMIT actionTriggered(look_.buttons[index].action);
        });
        buttons->addWidget(button);
        slots_.push_back(button);
    }
    buttons->addStretch(1);
    card->addRow(buttonRow);

    failure_ = messageLabel(card);
    card->addRow(failure_);
}

void ModelRowView::show(const ModelRowLook& look) {
    look_ = look;
    row_->detailLabel()->setText(QString::fromStdString(look.detail));
    progress_->setVisible(look.progress.has_value());
    status_->setVisible(!look.progress.has_value());
    if (look.progress) progress_->setFraction(*look.progress);
    status_->setKind(look.statusKind);
    status_->setLabel(QString::fromStdString(look.statusLabel));
    for (std::size_t index = 0; index < slots_.size(); ++index) {
        RButton* button = slots_[index];
        const bool shown = index < look.buttons.size();
        button->setVisible(shown);
        if (!shown) continue;
        const ModelButtonLook& item = look.buttons[index];
        button->setTitle(QString::fromStdString(item.title));
        button->setKind(item.kind);
        button->setSymbol(item.symbol);
    }
    showMessage(failure_, look.failure);
}

std::vector<RButton*> ModelRowView::buttons() const {
    std::vector<RButton*> shown;
    for (std::size_t index = 0; index < look_.buttons.size() && index < slots_.size(); ++index)
        shown.push_back(slots_[index]);
    return shown;
}

// MARK: - The page

ModelSettings::ModelSettings(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Theme::Space::xl);

    mainSection_ = new SettingsSection(tr("On-device model"), QString(mainFootnoteDownload), this);
    mainRow_ = new ModelRowView(tr("Qwen3 4B · 4-bit"), true, mainSection_);
    managementError_ = messageLabel(mainSection_->group());
    mainSection_->group()->addRow(managementError_);
    layout->addWidget(mainSection_);

    auto* fastSection = new SettingsSection(tr("Fast model (optional)"), QString(fastFootnote), this);
    fastRow_ = new ModelRowView(tr("Qwen3 1.7B · 4-bit"), false, fastSection);
    layout->addWidget(fastSection);

    auto* prompts = new SettingsSection(tr("Prompts"), QString(promptsFootnote), this);
    ask_ = new RToggle(tr("Ask before optimizing"), nullptr, Preferences::askForMissingInformation());
    prompts->group()->addRow(new SettingsRow(tr("Ask for missing information"),
                                             tr("Clarify vague requests before generation."), true, ask_));
    notifications_ = new RToggle(tr("Notify me when ready"), nullptr, Preferences::completionNotificationsEnabled());
    notificationsRow_ = new SettingsRow(tr("Completion notifications"), QString(notificationsDetail), true, notifications_);
    prompts->group()->addRow(notificationsRow_);
    iterations_ = new QSpinBox;
    iterations_->setRange(minimumIterations, maximumIterations);
    iterations_->setSingleStep(1);
    // A hand-edited value outside the range shows at the nearest end and is stored only once stepped.
    iterations_->setValue(Preferences::iterationLimit());
    iterations_->setFont(Theme::body());
    iterations_->setAlignment(Qt::AlignRight);
    iterations_->setAccessibleName(tr("Fix-loop attempts"));
    prompts->group()->addRow(new SettingsRow(tr("Fix-loop attempts"),
                                             tr("How many times an agent may retry before stopping."), false,
                                             iterations_));
    layout->addWidget(prompts);
    layout->addStretch(1);

    connect(ask_, &RToggle::toggled, this, [](bool ask) { Preferences::setAskForMissingInformation(ask); });
    connect(notifications_, &RToggle::toggled, this, &ModelSettings::changeNotifications);
    connect(iterations_, &QSpinBox::valueChanged, this, [](int limit) { Preferences::setIterationLimit(limit); });

    for (LocalModelManager* manager : {&model_.localModel(), &model_.fastModel()})
        connect(manager, &LocalModelManager::stateChanged, this, &ModelSettings::refresh);
    connect(mainRow_, &ModelRowView::actionTriggered, this,
            [this](ModelAction action) { perform(model_.localModel(), action); });
    connect(fastRow_, &ModelRowView::actionTriggered, this,
            [this](ModelAction action) { perform(model_.fastModel(), action); });
    refresh();
}

ModelRowLook ModelSettings::mainLook() const {
    return ModelRows::mainLook(model_.localModel().state(), diskState(model_.localModel()));
}

ModelRowLook ModelSettings::fastLook() const {
    // The fast model is never offered as shipped.
    return ModelRows::fastLook(model_.fastModel().state(), {false, model_.fastModel().availableModelRepository().has_value()});
}

void ModelSettings::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The disk may have changed while the window was closed.
    refresh();
}

void ModelSettings::refresh() {
    mainSection_->setFootnote(model_.localModel().isBundled() ? mainFootnoteBundled : mainFootnoteDownload);
    mainRow_->show(mainLook());
    fastRow_->show(fastLook());
}

void ModelSettings::perform(LocalModelManager& manager, ModelAction action) {
    switch (action) {
    case ModelAction::cancel: manager.cancel(); break;
    case ModelAction::cancelGeneration:
        // The panel's Cancel: the generations stop, a download started here goes on.
        model_.cancelOptimization();
        model_.localModel().cancelGeneration();
        model_.fastModel().cancelGeneration();
        break;
    case ModelAction::unload: manager.unload(); break;
    case ModelAction::load:
    case ModelAction::download:
        // Runs on with the page gone; the rows follow the manager's state.
        manager.install();
        break;
    case ModelAction::remove:
        try {
            manager.removeDownloadedModel();
            setManagementError(std::nullopt);
        } catch (const std::exception& error) {
            setManagementError(QString::fromUtf8(error.what()));
        }
        break;
    }
    // Removing a model that was not loaded changes the disk but not the state.
    refresh();
}

void ModelSettings::setManagementError(std::optional<QString> error) {
    managementError_->setText(error.value_or(QString()));
    managementError_->setVisible(error.has_value());
}

void ModelSettings::changeNotifications(bool enabled) {
    whenFinished(this, model_.setCompletionNotificationsEnabled(enabled), [this](const QFuture<NotificationPermission>& done) {
        const NotificationPermission answer =
            done.isValid() && done.resultCount() > 0 ? done.result() : NotificationPermission::noService;
        {
            // The stored value shows again; that is no change of the user's.
            const QSignalBlocker quiet(notifications_);
            notifications_->setChecked(Preferences::completionNotificationsEnabled());
        }
        notificationsRow_->detailLabel()->setText(answer == NotificationPermission::granted   ? notificationsDetail
                                                  : answer == NotificationPermission::refused ? notificationsBlocked
                                                                                              : notificationsUnavailable);
    });
}

}  // namespace quibo

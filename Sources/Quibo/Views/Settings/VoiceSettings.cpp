#include "Views/Settings/VoiceSettings.hpp"

#include "Services/Transcription/SpeechTranscriber.hpp"
#include "ViewModels/VoiceController.hpp"
#include "Views/Settings/ProgressDisplay.hpp"
#include "Views/Settings/SettingsSection.hpp"
#include "Views/Settings/WhenFinished.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/Segmented.hpp"
#include "Views/Theme/SettingsRow.hpp"
#include "Views/Theme/StatusIndicator.hpp"
#include "Views/Theme/Symbols.hpp"
#include "Views/Theme/Theme.hpp"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace quibo {

namespace {

constexpr SpeechModel allModels[] = {SpeechModel::tiny, SpeechModel::base, SpeechModel::small};
constexpr VoiceMode allModes[] = {VoiceMode::transcribe, VoiceMode::clean, VoiceMode::optimize};
constexpr int menuChevronSize = 12;

}  // namespace

VoiceSettings::Roots VoiceSettings::Roots::program() {
    return {SpeechTranscriber::supportRoot(), SpeechTranscriber::bundledRoot()};
}

QString VoiceSettings::title(SpeechModel model) {
    switch (model) {
    case SpeechModel::tiny: return tr("Tiny (English, ~75 MB, fastest)");
    case SpeechModel::base: return tr("Base (English, ~145 MB)");
    case SpeechModel::small: return tr("Small (English, ~480 MB, most accurate)");
    }
    return {};
}

QString VoiceSettings::label(VoiceMode mode) {
    switch (mode) {
    case VoiceMode::transcribe: return tr("Transcribe");
    case VoiceMode::clean: return tr("Clean");
    case VoiceMode::optimize: return tr("Optimize");
    }
    return {};
}

QString VoiceSettings::detail(VoiceMode mode) {
    switch (mode) {
    case VoiceMode::transcribe: return tr("Insert exactly what was heard.");
    case VoiceMode::clean: return tr("Remove filler words, keep every technical term.");
    case VoiceMode::optimize:
        return tr("Clean, then build a local prompt draft. Nothing is sent to a model until you choose Optimize.");
    }
    return {};
}

VoiceSettings::VoiceSettings(VoiceController& voice, QWidget* parent) : VoiceSettings(voice, Roots::program(), parent) {}

VoiceSettings::VoiceSettings(VoiceController& voice, Roots roots, QWidget* parent)
    : QWidget(parent),
      voice_(voice),
      roots_(std::move(roots)),
      mode_(Preferences::voiceMode()),
      speechModel_(Preferences::speechModel()) {
    for (SpeechModel model : allModels) {
        const auto folder = SpeechTranscriber::modelFolder(model, roots_.support, roots_.bundled);
        if (!folder) continue;
        if (auto reason = SpeechTranscriber::refusal(SpeechTranscriber::modelFile(*folder, model)))
            refused_[model] = *reason;
        else
            downloaded_.insert(model);
    }

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(Theme::Space::xl);

    auto* dictation = new SettingsSection(
        tr("Dictation"),
        tr("Recording starts only when you press the shortcut or the microphone button. Speech is transcribed on this "
           "computer and never sent to a model automatically."),
        this);
    modeControl_ = new Segmented;
    modeControl_->setOptions<VoiceMode>({std::begin(allModes), std::end(allModes)}, &VoiceSettings::label);
    modeControl_->setSelection(mode_);
    modeRow_ = new SettingsRow(tr("After dictation"), detail(mode_), false, modeControl_);
    dictation->group()->addRow(modeRow_);
    layout->addWidget(dictation);

    auto* speech = new SettingsSection(
        tr("Local speech model"),
        tr("Speech recognition runs entirely on this computer. Larger models are more accurate and slower."), this);
    modelMenu_ = new QToolButton;
    modelMenu_->setAutoRaise(true);
    modelMenu_->setPopupMode(QToolButton::InstantPopup);
    // The borderless menu of the design: the title, then a small up-down chevron on its right.
    modelMenu_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    modelMenu_->setLayoutDirection(Qt::RightToLeft);
    modelMenu_->setIcon(Theme::symbolIcon("chevron.up.chevron.down", menuChevronSize, Theme::textSecondary));
    modelMenu_->setIconSize(QSize(menuChevronSize, menuChevronSize));
    modelMenu_->setStyleSheet(QStringLiteral("QToolButton { border: none; background: transparent; padding: 2px 0; }"
                                             "QToolButton::menu-indicator { image: none; width: 0; }"));
    modelMenu_->setFont(Theme::body());
    QPalette text = modelMenu_->palette();
    text.setColor(QPalette::ButtonText, Theme::text);
    modelMenu_->setPalette(text);
    modelMenu_->setCursor(Qt::PointingHandCursor);
    modelMenu_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    auto* menu = new QMenu(modelMenu_);
    for (SpeechModel model : allModels) {
        QAction* item = menu->addAction(title(model));
        connect(item, &QAction::triggered, this, [this, model] { chooseSpeechModel(model); });
    }
    modelMenu_->setMenu(menu);
    speech->group()->addRow(new SettingsRow(tr("Model"), std::nullopt, true, modelMenu_));

    auto* trailing = new QWidget;
    auto* trailingLayout = new QHBoxLayout(trailing);
    trailingLayout->setContentsMargins(0, 0, 0, 0);
    progress_ = new ProgressDisplay(ProgressDisplay::speechBarWidth, trailing);
    status_ = new StatusIndicator(StatusKind::ready, QString(), trailing, Theme::text, Theme::textMuted);
    downloadButton_ = new RButton(tr("Download"), "arrow.down.circle", ButtonKind::secondary, trailing);
    for (QWidget* part : {static_cast<QWidget*>(progress_), static_cast<QWidget*>(status_),
                          static_cast<QWidget*>(downloadButton_)})
        trailingLayout->addWidget(part);
    statusRow_ = new SettingsRow(tr("Status"), QString(), false, trailing);
    speech->group()->addRow(statusRow_);
    layout->addWidget(speech);
    layout->addStretch(1);

    connect(modeControl_, &Segmented::selectionChanged, this, [this] {
        if (auto picked = modeControl_->selection<VoiceMode>()) chooseMode(*picked);
    });
    connect(downloadButton_, &RButton::clicked, this, &VoiceSettings::download);
    connect(&voice_, &VoiceController::downloadProgressChanged, this, &VoiceSettings::refresh);
    refresh();
}

void VoiceSettings::chooseMode(VoiceMode mode) {
    if (mode == mode_) return;
    mode_ = mode;
    Preferences::setVoiceMode(mode);
    refresh();
}

void VoiceSettings::chooseSpeechModel(SpeechModel model) {
    if (model == speechModel_) return;
    speechModel_ = model;
    Preferences::setSpeechModel(model);
    refresh();
}

void VoiceSettings::download() {
    const SpeechModel model = speechModel_;
    whenFinished(this, voice_.download(model), [this, model](const QFuture<void>& done) {
        try {
            QFuture<void>(done).waitForFinished();  // rethrows the download's failure
            downloaded_.insert(model);
            refused_.erase(model);
            error_.reset();
        } catch (const std::exception& failure) {
            error_ = failure.what();
        } catch (...) {
            error_ = tr("The download failed.").toStdString();
        }
        refresh();
    });
    refresh();
}

void VoiceSettings::refresh() {
    modeControl_->setSelection(mode_);
    modeRow_->detailLabel()->setText(detail(mode_));

    modelMenu_->setText(title(speechModel_));
    const auto items = modelMenu_->menu()->actions();
    for (int index = 0; index < items.size(); ++index)
        items[index]->setIcon(allModels[index] == speechModel_ ? Theme::symbolIcon("checkmark", 16, Theme::text) : QIcon());

    auto* detail = statusRow_->detailLabel();
    const auto refused = refused_.find(speechModel_);
    const std::optional<std::string> problem =
        error_ ? error_ : refused != refused_.end() ? std::optional(refused->second) : std::nullopt;
    detail->setText(problem ? QString::fromStdString(*problem) : QString());
    detail->setVisible(problem.has_value());

    const auto& fraction = voice_.downloadProgress();
    const bool present = downloaded_.count(speechModel_) > 0;
    progress_->setVisible(fraction.has_value());
    if (fraction) progress_->setFraction(*fraction);
    status_->setVisible(!fraction && present);
    if (present)
        status_->setLabel(SpeechTranscriber::isBundled(speechModel_, roots_.bundled ? std::optional(roots_.bundled->parent_path())
                                                                                   : std::nullopt)
                              ? tr("Included with app")
                              : tr("Downloaded"));
    downloadButton_->setVisible(!fraction && !present);
}

}  // namespace quibo

#pragma once

// The Voice page of the settings window: what happens to a finished dictation (the voice
// mode), which speech model dictation uses, whether that model is on this computer, and its
// download with visible progress. Both choices are stored at each change; the dictation
// controller and the application model read them at each use.
//
// Which models are present is read from the disk when the page is made (each time its tab is
// shown) and only grows while it is shown: a finished download adds the model it downloaded,
// which need not be the one selected by then.

#include "Services/Transcription/SpeechModel.hpp"
#include "ViewModels/Preferences.hpp"

#include <QWidget>

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>

class QToolButton;

namespace quibo {

class ProgressDisplay;
class RButton;
class Segmented;
class SettingsRow;
class StatusIndicator;
class VoiceController;

class VoiceSettings : public QWidget {
    Q_OBJECT

public:
    // Where speech models are looked for: the support folder's and the resources' SpeechModels.
    struct Roots {
        std::filesystem::path support;
        std::optional<std::filesystem::path> bundled;
        static Roots program();
    };

    static QString title(SpeechModel model);
    static QString label(VoiceMode mode);
    static QString detail(VoiceMode mode);

    explicit VoiceSettings(VoiceController& voice, QWidget* parent = nullptr);
    VoiceSettings(VoiceController& voice, Roots roots, QWidget* parent = nullptr);

    VoiceMode mode() const { return mode_; }
    SpeechModel speechModel() const { return speechModel_; }
    const std::set<SpeechModel>& downloaded() const { return downloaded_; }
    const std::optional<std::string>& error() const { return error_; }

    // What the user does.
    void chooseMode(VoiceMode mode);
    void chooseSpeechModel(SpeechModel model);
    void download();

    Segmented* modeControl() const { return modeControl_; }
    SettingsRow* modeRow() const { return modeRow_; }
    QToolButton* modelMenu() const { return modelMenu_; }
    SettingsRow* statusRow() const { return statusRow_; }
    ProgressDisplay* progress() const { return progress_; }
    StatusIndicator* status() const { return status_; }
    RButton* downloadButton() const { return downloadButton_; }

private:
    void refresh();

    VoiceController& voice_;
    Roots roots_;
    VoiceMode mode_;
    SpeechModel speechModel_;
    std::set<SpeechModel> downloaded_;
    std::optional<std::string> error_;
    // Models on disk whose file the speech engine refused to load, with its reason: offered for
    // download again, their reason shown until a download replaces them.
    std::map<SpeechModel, std::string> refused_;

    Segmented* modeControl_;
    SettingsRow* modeRow_;
    QToolButton* modelMenu_;
    SettingsRow* statusRow_;
    ProgressDisplay* progress_;
    StatusIndicator* status_;
    RButton* downloadButton_;
};

}  // namespace quibo

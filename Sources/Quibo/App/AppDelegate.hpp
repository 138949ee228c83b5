#pragma once

// The spine of the program: opens the store, builds the application model and the notch panel,
// puts the icon in the tray, connects the two global hot keys, expands the panel for a click on
// the completion notification, follows the dictation state, hosts the settings window and the
// folder chooser, and stops the analysis helper before the process ends.
//
// How the program uses it: make it after the QApplication, call `launch()` once the event loop
// runs, and `quit()` for every way of quitting. Main-thread state; it owns everything it makes.

#include "App/HotKeyCenter.hpp"
#include "App/PortalHotKeys.hpp"

#include <QObject>
#include <QPointer>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QMenu;
class QSystemTrayIcon;
class QWidget;

namespace lumeno {
class WorkspaceStore;
}

namespace quibo {

class AppModel;
class DatabaseLock;
class PanelController;

class AppDelegate : public QObject {
    Q_OBJECT

public:
    static constexpr const char* databaseFailure = "Quibo could not open its database";
    static constexpr int settingsWindowSize = 560;

    explicit AppDelegate(QObject* parent = nullptr);
    ~AppDelegate() override;

    // Ends the process with an exit status: the event loop's exit unless a test replaces it.
    void setTerminate(std::function<void(int status)> terminate) { terminate_ = std::move(terminate); }

    // The launch sequence. False when the store could not be opened: the user has seen why, and
    // the program is ending.
    bool launch();

    void openPanel();
    void openSettings();
    // Quibo started again while it runs: brings forward what is showing, the settings window
    // when it is open (the panel stays hidden then), the panel otherwise. On a desktop without a
    // tray this is what shows that Quibo runs.
    void reopen();
    // Every way of quitting: the hot keys go at once, the process ends once the helper stopped.
    void quit();
    // (Re)registers both hot keys from the stored shortcuts; a refused one becomes a warning
    // banner that says why. Nothing while a shortcut recorder listens.
    void registerHotKeys();
    // The Shortcuts tab stored a recorded chord: registered again, and offered to a desktop
    // that holds the shortcuts even where it already holds other keys.
    void shortcutsRecorded();
    // A shortcut recorder of the settings started or stopped listening: the hot keys step aside
    // meanwhile, so that it can record a chord this program holds.
    void setRecordingShortcut(bool recording);
    // The workspace folder chooser; none when the user cancels.
    std::optional<std::filesystem::path> openFolderPanel();

    AppModel* model() const { return model_.get(); }
    PanelController* panel() const { return panel_.get(); }
    QSystemTrayIcon* trayIcon() const { return trayIcon_.get(); }
    QMenu* trayMenu() const { return trayMenu_.get(); }
    QWidget* settingsWindow() const { return settingsWindow_.get(); }
    HotKeyCenter& hotKeys() { return hotKeys_; }
    // On a Wayland session only.
    PortalHotKeys* portalHotKeys() const { return portalHotKeys_.get(); }

private:
    void setupTray();
    void setupHotKeys();
    void registerHotKeys(bool recorded);
    // A banner about the shortcuts, remembered so that it goes once its cause has.
    void showShortcutBanner(const std::string& text);
    void clearSettledShortcutBanner();
    void observeVoice();
    void installShortcuts(QWidget& window, bool withSettings);
    // The banner for a refused chord: what happened, and the chord that still works.
    static std::string refusedShortcutText(HotKeyCenter::Action action, const Shortcut& shortcut,
                                           HotKeyCenter::Refusal refusal, std::optional<Shortcut> stillWorking);
    void settingsWindowClosed();

    std::function<void(int)> terminate_;
    HotKeyCenter hotKeys_;
    // On a Wayland session only: the desktop's shortcut service, when it offers one.
    std::unique_ptr<PortalHotKeys> portalHotKeys_;
    // Held for as long as the program runs.
    std::unique_ptr<DatabaseLock> databaseLock_;
    std::unique_ptr<lumeno::WorkspaceStore> store_;
    std::unique_ptr<AppModel> model_;
    std::unique_ptr<PanelController> panel_;
    std::unique_ptr<QMenu> trayMenu_;
    std::unique_ptr<QSystemTrayIcon> trayIcon_;
    std::unique_ptr<QWidget> settingsWindow_;
    bool quitting_ = false;
    bool recordingShortcut_ = false;
    // A chord was recorded while the recorder listened.
    bool chordsRecorded_ = false;
    std::optional<std::string> shortcutBanner_;
    bool storeFailed_ = false;
};

}  // namespace quibo

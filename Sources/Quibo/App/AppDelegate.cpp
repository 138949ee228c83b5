#include "App/AppDelegate.hpp"

#include "App/AppActions.hpp"
#include "App/DatabaseLock.hpp"
#include "App/NotchPanel.hpp"
#include "App/PanelController.hpp"
#include "App/TextEditingMenu.hpp"
#include "App/X11Desktop.hpp"
#include "Services/CompletionNotificationService.hpp"
#include "Services/Inference/LocalModelManager.hpp"
#include "ViewModels/AppModel.hpp"
#include "ViewModels/Preferences.hpp"
#include "ViewModels/VoiceController.hpp"
#include "Views/Settings/SettingsView.hpp"
#include "Views/Workspaces/FolderChooser.hpp"
#include "Views/Theme/Symbols.hpp"
#include "Views/Theme/Theme.hpp"
#include "Workspace/AppPaths.hpp"
#include "WorkspaceStore.hpp"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <QMessageBox>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

namespace quibo {

namespace {

// The settings window tells the delegate when it closes; it is hidden, never destroyed, so it
// opens again as the user left it.
class SettingsWindow : public QWidget {
public:
    SettingsWindow(std::function<void()> onClose) : onClose_(std::move(onClose)) {}

protected:
    void closeEvent(QCloseEvent* event) override {
        QWidget::closeEvent(event);
        if (event->isAccepted()) onClose_();
    }

private:
    std::function<void()> onClose_;
};

}  // namespace

AppDelegate::AppDelegate(QObject* parent)
    : QObject(parent), terminate_([](int status) { QCoreApplication::exit(status); }) {}

AppDelegate::~AppDelegate() { AppActions::install({}); }

bool AppDelegate::launch() {
    try {
        const auto database = lumeno::AppPaths::databaseFile();
        // Taken before the store opens, so that a Quibo that could not find the running one
        // never touches the database it works on.
        databaseLock_ = std::make_unique<DatabaseLock>(database);
        store_ = std::make_unique<lumeno::WorkspaceStore>(database);
    } catch (const std::exception& error) {
        QMessageBox alert(QMessageBox::Warning, "Quibo", databaseFailure, QMessageBox::Ok);
        alert.setInformativeText(QString::fromUtf8(error.what()));
        alert.exec();
        storeFailed_ = true;
        // Nothing else of the launch runs; quitting finds no model and ends at once.
        quit();
        return false;
    }

    model_ = std::make_unique<AppModel>(*store_);
    model_->setClipboardWriter([](const std::string& text) {
        QGuiApplication::clipboard()->setText(QString::fromStdString(text));
    });
    panel_ = std::make_unique<PanelController>(*model_);
    model_->setOnExpand([self = QPointer(this)] {
        if (self) self->panel_->expand();
    });
    model_->setOnCollapse([self = QPointer(this)] {
        if (self) self->panel_->collapse(true);
    });
    AppActions::install({
        [self = QPointer(this)]() -> std::optional<std::filesystem::path> {
            return self ? self->openFolderPanel() : std::nullopt;
        },
        [self = QPointer(this)] {
            if (self) self->openSettings();
        },
    });
    installShortcuts(panel_->window(), false);
    setupTray();
    setupHotKeys();
    // A click on the completion notification opens the panel.
    connect(&model_->completionNotifications(), &CompletionNotificationService::activated, this, &AppDelegate::openPanel,
            Qt::QueuedConnection);
    observeVoice();

    // None of these is awaited: the pill and the tray icon are up before any of them ends.
    model_->load();
    model_->localModel().warmUp();
    model_->fastModel().warmUp();
    return true;
}

void AppDelegate::setupTray() {
    trayMenu_ = std::make_unique<QMenu>();
    auto* open = trayMenu_->addAction("Open Quibo");
    connect(open, &QAction::triggered, this, &AppDelegate::openPanel);
    trayMenu_->addSeparator();
    auto* settings = trayMenu_->addAction("Settings…");
    settings->setShortcut(QKeySequence("Ctrl+,"));
    connect(settings, &QAction::triggered, this, &AppDelegate::openSettings);
    trayMenu_->addSeparator();
    auto* quit = trayMenu_->addAction("Quit Quibo");
    quit->setShortcut(QKeySequence("Ctrl+Q"));
    connect(quit, &QAction::triggered, this, &AppDelegate::quit);

    trayIcon_ = std::make_unique<QSystemTrayIcon>(Theme::symbolIcon("sparkle", 64, Theme::text));
    trayIcon_->setToolTip("Quibo");
    trayIcon_->setContextMenu(trayMenu_.get());
    // A click opens the menu too; it never toggles the panel by itself.
    connect(trayIcon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger) trayMenu_->popup(QCursor::pos());
    });
    trayIcon_->show();
}

// Ctrl+, and Ctrl+Q work in the program's own windows as they are shown in the tray menu, and
// the editing commands reach the focused field. In the panel Ctrl+, is its header's own, which
// falls silent with the panel's other shortcuts while it closes; a second action on the same
// keys would make Qt run neither.
void AppDelegate::installShortcuts(QWidget& window, bool withSettings) {
    if (withSettings) {
        auto* settings = new QAction("Settings…", &window);
        settings->setShortcut(QKeySequence("Ctrl+,"));
        connect(settings, &QAction::triggered, this, &AppDelegate::openSettings);
        window.addAction(settings);
    }
    auto* quit = new QAction("Quit Quibo", &window);
    quit->setShortcut(QKeySequence("Ctrl+Q"));
    connect(quit, &QAction::triggered, this, &AppDelegate::quit);
    window.addAction(quit);
    TextEditingMenu::install(window);
}

void AppDelegate::setupHotKeys() {
    auto onPress = [self = QPointer(this)](HotKeyCenter::Action action) {
        if (!self) return;
        if (action == HotKeyCenter::Action::toggle) {
            self->panel_->toggle();
        } else {
            self->model_->voice().start();
            self->panel_->layout(true);
        }
    };
    auto onRelease = [self = QPointer(this)](HotKeyCenter::Action action) {
        if (!self || action != HotKeyCenter::Action::pushToTalk) return;
        self->model_->voice().stop();
        self->panel_->layout(true);
    };
    hotKeys_.setOnPress(onPress);
    hotKeys_.setOnRelease(onRelease);
    // A shortcut banner goes once its cause has: both chords work as the user chose them.
    connect(&model_->shortcutBindings(), &ShortcutBindings::changed, this, &AppDelegate::clearSettledShortcutBanner);
    if (PortalHotKeys::isWaylandSession()) {
        // Nothing is registered until the desktop has said whether it holds the shortcuts.
        portalHotKeys_ = std::make_unique<PortalHotKeys>(model_->shortcutBindings(), hotKeys_);
        portalHotKeys_->setOnPress(onPress);
        portalHotKeys_->setOnRelease(onRelease);
        portalHotKeys_->setOnRefused([self = QPointer(this)](const std::string& text) {
            if (self) self->showShortcutBanner(text);
        });
        portalHotKeys_->start([self = QPointer(this)] {
            if (self) self->registerHotKeys();
        });
        return;
    }
    registerHotKeys();
}

void AppDelegate::showShortcutBanner(const std::string& text) {
    shortcutBanner_ = text;
    model_->show(text, AppModel::Banner::Kind::warning);
}

void AppDelegate::clearSettledShortcutBanner() {
    if (!shortcutBanner_ || !model_->banner() || model_->banner()->text != *shortcutBanner_) return;
    const auto& bindings = model_->shortcutBindings();
    // The desktop has the last word on the keys: any keys it bound settle the shortcut. Quibo's
    // own grabs settle it with the chord chosen, not an earlier one that still works.
    const bool desktop = bindings.holder() == ShortcutBindings::Holder::desktop;
    for (const auto* binding : {&bindings.toggle(), &bindings.pushToTalk()})
        if (binding->state != ShortcutBindings::Binding::State::bound || (!desktop && binding->otherKeys)) return;
    shortcutBanner_.reset();
    model_->setBanner(std::nullopt);
}

std::string AppDelegate::refusedShortcutText(HotKeyCenter::Action action, const Shortcut& shortcut,
                                             HotKeyCenter::Refusal refusal, std::optional<Shortcut> stillWorking) {
    const bool toggle = action == HotKeyCenter::Action::toggle;
    const std::string subject = (toggle ? "The shortcut " : "The dictation shortcut ") + shortcut.display();
    std::string text;
    switch (refusal) {
    case HotKeyCenter::Refusal::takenByAnotherProgram:
        text = subject + (toggle ? " is taken by another app. Choose another in Settings."
                                 : " is taken. Choose another in Settings.");
        break;
    case HotKeyCenter::Refusal::takenByOtherAction:
        text = subject + (toggle ? " is already the dictation shortcut. Choose another in Settings."
                                 : " is already the shortcut that opens Quibo. Choose another in Settings.");
        break;
    case HotKeyCenter::Refusal::keyNotOnKeyboard:
        text = subject + " cannot work: this keyboard has no such key. Choose another in Settings.";
        break;
    case HotKeyCenter::Refusal::noDisplay:
        text = subject + " cannot work: there is no X display to take global shortcuts from.";
        break;
    }
    if (stillWorking && *stillWorking != shortcut) text += " " + stillWorking->display() + " still works.";
    return text;
}

void AppDelegate::registerHotKeys() { registerHotKeys(false); }

void AppDelegate::shortcutsRecorded() {
    // While a recorder listens the chords stay with it; they are offered when it stops.
    if (recordingShortcut_) chordsRecorded_ = true;
    else registerHotKeys(true);
}

void AppDelegate::registerHotKeys(bool recorded) {
    if (!model_ || recordingShortcut_ || quitting_) return;
    if (portalHotKeys_ && portalHotKeys_->mode() != PortalHotKeys::Mode::keyGrabs) {
        portalHotKeys_->registerShortcuts(Preferences::toggleShortcut(), Preferences::pushToTalkShortcut(), recorded);
        return;
    }
    auto registerChord = [this](HotKeyCenter::Action action, const Shortcut& shortcut) {
        const bool registered = hotKeys_.registerShortcut(action, shortcut);
        // A refused chord leaves the action's earlier one working; the banner says which.
        const auto held = hotKeys_.registered(action);
        const auto refusal = hotKeys_.refusal(action).value_or(HotKeyCenter::Refusal::takenByAnotherProgram);
        const std::string refused = registered ? std::string() : refusedShortcutText(action, shortcut, refusal, held);
        // What works, for the footer: the chord, an earlier one, or none.
        auto binding = held ? ShortcutBindings::Binding::bound(held->display(), *held != shortcut)
                            : ShortcutBindings::Binding::failed(refused);
        auto& bindings = model_->shortcutBindings();
        if (action == HotKeyCenter::Action::toggle) bindings.setToggle(std::move(binding));
        else bindings.setPushToTalk(std::move(binding));
        if (!registered) showShortcutBanner(refused);
    };
    registerChord(HotKeyCenter::Action::toggle, Preferences::toggleShortcut());
    registerChord(HotKeyCenter::Action::pushToTalk, Preferences::pushToTalkShortcut());
}

void AppDelegate::setRecordingShortcut(bool recording) {
    if (recording == recordingShortcut_) return;
    recordingShortcut_ = recording;
    const bool recorded = std::exchange(chordsRecorded_, false);
    // The grabs step aside so that the recorder hears the chords this program holds, and come
    // back, with whatever was recorded, when it stops listening. The keys the desktop holds
    // never reach this program: those stay, and a recorded chord is offered to it afterwards.
    if (portalHotKeys_ && portalHotKeys_->mode() != PortalHotKeys::Mode::keyGrabs) {
        portalHotKeys_->setRecording(recording);
        if (!recording && recorded) registerHotKeys(true);
        return;
    }
    if (recording) hotKeys_.unregisterAll();
    else registerHotKeys(recorded);
}

void AppDelegate::observeVoice() {
    // Every dictation state re-lays out the pill, which is wider while dictation is busy.
    connect(&model_->voice(), &VoiceController::stateChanged, this,
            [this] {
                if (panel_) panel_->layout(true);
            },
            Qt::QueuedConnection);
}

void AppDelegate::openPanel() {
    if (panel_) panel_->expand();
}

void AppDelegate::reopen() {
    // What the user is asked to look at first: a dialog waiting for its answer (the database
    // alert during the launch among them), then Settings while they are open, else the panel.
    QWidget* front = QApplication::activeModalWidget();
    if (!front && settingsWindow_ && settingsWindow_->isVisible()) front = settingsWindow_.get();
    if (front) {
        front->showNormal();
        front->raise();
        front->activateWindow();
        // Through the window manager as a pager asks: the request comes from no key or click of
        // this program's, which a window manager's focus-stealing rules would otherwise refuse.
        X11Desktop::activate(front->winId());
        return;
    }
    openPanel();
}

void AppDelegate::openSettings() {
    if (!model_) return;
    if (!settingsWindow_) {
        auto window = std::make_unique<SettingsWindow>([self = QPointer(this)] {
            if (self) QTimer::singleShot(0, self, [self] { self->settingsWindowClosed(); });
        });
        window->setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);
        window->setWindowTitle("Settings");
        window->setFixedSize(settingsWindowSize, settingsWindowSize);
        window->setAutoFillBackground(true);
        QPalette palette = window->palette();
        palette.setColor(QPalette::Window, Theme::background);
        window->setPalette(palette);
        auto* layout = new QVBoxLayout(window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(new SettingsView(
            *model_,
            [self = QPointer(this)] {
                if (self) self->shortcutsRecorded();
            },
            [self = QPointer(this)](bool recording) {
                if (self) self->setRecordingShortcut(recording);
            }));
        installShortcuts(*window, true);
        // Centred once; later openings find it where the user left it.
        if (auto* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            window->move(area.center() - QPoint(settingsWindowSize / 2, settingsWindowSize / 2));
        }
        settingsWindow_ = std::move(window);
    }
    panel_->prepareForSecondaryWindow();
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

void AppDelegate::settingsWindowClosed() {
    if (settingsWindow_ && !settingsWindow_->isVisible() && panel_) panel_->restoreAfterSecondaryWindow();
}

std::optional<std::filesystem::path> AppDelegate::openFolderPanel() {
    if (!panel_) return std::nullopt;
    return panel_->runWithoutAutoCollapse([] { return chooseProjectFolder(nullptr); });
}

void AppDelegate::quit() {
    hotKeys_.unregisterAll();
    if (portalHotKeys_) portalHotKeys_->unregisterAll();
    if (quitting_) return;
    quitting_ = true;
    if (!model_) {
        // The database could not be opened, or quitting came before the launch.
        terminate_(storeFailed_ ? 1 : 0);
        return;
    }
    // The helper client's stop runs off the main thread and ends once its process has been
    // reaped, by SIGKILL after its grace period if it ignores the termination signal. A stop
    // that failed ends the program all the same: a helper left over dies with it.
    model_->stopHelper().then(this, [this](const QFuture<void>&) { terminate_(0); });
}

}  // namespace quibo

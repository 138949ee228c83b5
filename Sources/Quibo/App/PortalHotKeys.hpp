#pragma once

// The two global shortcuts on a Wayland desktop. There an X key grab (HotKeyCenter, through
// XWayland) sees the keys only while an X11 window has the keyboard, so where the desktop
// offers its shortcut service (the desktop portal's global shortcuts) the chords are offered to
// it instead, as preferred triggers that the desktop may accept, change or leave unbound; its
// press and release of each shortcut reach the same two callbacks as the grabs' do. A chord the
// desktop bound no keys to, or all of them when the service failed, keeps Quibo's own grab, so
// that it works at least while an X11 window has the keyboard. Where the desktop offers no such
// service, the grabs hold both; so they do where the portal offers it but opens no session for
// it (another desktop's back end standing in, as KDE's does on GNOME when both are installed).
//
// The desktop is asked to bind only where that is needed: where its answer to the session's
// opening did not name the shortcuts, or where a chord the user just recorded is not what it
// holds. (KDE Plasma 5.27 reads them at the opening; its bind only opens its shortcut settings.)
// When the desktop closes the session, or its portal or the back end behind it is restarted or
// stops, a new session is opened and the chords are offered again (which starts a portal that
// stopped again, where D-Bus can).
//
// The keys the desktop bound stay its own while no session of Quibo's holds them: a portal that
// died leaves them with the desktop's shortcut daemon, which takes them before any X11 window
// sees them. So a grab of Quibo's never stands in for a chord the desktop last held, and nothing
// says that such a chord works until the desktop holds it for a new session.
//
// It also keeps `ShortcutBindings` up to date, so that the Shortcuts tab and the panel show
// what works, and reports a binding that failed or bound no keys through `onRefused`, with a
// text for the user's banner.
//
// How the shell uses it, on a Wayland session only: set the callbacks, `start` it, and each time
// it has decided, register through it while `mode()` is `portal` and through HotKeyCenter
// otherwise; `unregisterAll` at quit. Main-thread state.

#include "App/GlobalShortcutsPortal.hpp"
#include "App/HotKeyCenter.hpp"
#include "ViewModels/Shortcut.hpp"
#include "ViewModels/ShortcutBindings.hpp"

#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace quibo {

class PortalHotKeys : public QObject {
    Q_OBJECT

public:
    // Until the desktop has answered whether it holds shortcuts, nothing is registered.
    enum class Mode { deciding, portal, keyGrabs };

    // The ids and descriptions the desktop shows in its own shortcut settings.
    static constexpr const char* toggleID = "toggle";
    static constexpr const char* pushToTalkID = "push-to-talk";
    static constexpr const char* toggleDescription = "Open or collapse Quibo";
    static constexpr const char* pushToTalkDescription = "Hold to dictate";

    // True on a Wayland session, XWayland or not: WAYLAND_DISPLAY is set, or XDG_SESSION_TYPE
    // says "wayland".
    static bool isWaylandSession();

    // On the session bus. `bindings` and `keyGrabs` must outlive this; `keyGrabs` holds the
    // chords the desktop does not, and keeps its own callbacks.
    PortalHotKeys(ShortcutBindings& bindings, HotKeyCenter& keyGrabs, QObject* parent = nullptr);
    // On the bus at `busAddress` (tests start a private one).
    PortalHotKeys(const QString& busAddress, ShortcutBindings& bindings, HotKeyCenter& keyGrabs,
                  QObject* parent = nullptr);

    void setOnPress(HotKeyCenter::Callback callback) { onPress_ = std::move(callback); }
    void setOnRelease(HotKeyCenter::Callback callback) { onRelease_ = std::move(callback); }
    // A binding that failed or bound no keys, as the user's warning banner says it.
    void setOnRefused(std::function<void(const std::string& text)> callback) { onRefused_ = std::move(callback); }

    // Asks the desktop whether it holds global shortcuts; `decided` runs once `mode()` is known,
    // and again if it turns from `portal` to `keyGrabs`: when the desktop's portal opens no
    // session for them after all.
    void start(std::function<void()> decided);
    Mode mode() const { return mode_; }

    // Offers both chords to the desktop, replacing what was offered before. `recorded`: the
    // user has just recorded one, so the desktop is asked to bind a chord it does not hold yet.
    // Nothing while deciding: the shell registers again once decided.
    void registerShortcuts(const Shortcut& toggle, const Shortcut& pushToTalk, bool recorded = false);
    // While a shortcut recorder listens, Quibo's own grabs of chords the desktop did not bind
    // step aside, so that it hears those chords, and come back after. The desktop's keys never
    // reach it: a press of one of its shortcuts meanwhile does nothing but tell the bindings
    // (`ShortcutBindings::desktopPressed`), and neither its repeats nor its release do more.
    void setRecording(bool recording);
    // Gives the shortcuts back to the desktop; a held one is released first. Safe to call again.
    void unregisterAll();

private:
    QList<GlobalShortcutsPortal::Offer> offers() const;
    void onOpened(const std::optional<QList<GlobalShortcutsPortal::Binding>>& holds);
    void onBound(const QList<GlobalShortcutsPortal::Binding>& bindings, bool changed);
    void onRefusal(GlobalShortcutsPortal::Refusal refusal, const QString& detail);
    void onLost(GlobalShortcutsPortal::Loss loss);
    void onUnavailable();
    void reopen();
    void press(const QString& id);
    void release(const QString& id);
    void releaseAll();
    const Shortcut& chord(HotKeyCenter::Action action) const;
    const ShortcutBindings::Binding& binding(HotKeyCenter::Action action) const;
    void setBinding(HotKeyCenter::Action action, ShortcutBindings::Binding binding);
    // Holds Quibo's own grab of each chord the desktop does not bind, and of none it does or last
    // did.
    void applyKeyGrabs();
    bool desktopHolds(const Shortcut& chord) const;

    GlobalShortcutsPortal portal_;
    ShortcutBindings& bindings_;
    HotKeyCenter& keyGrabs_;
    Mode mode_ = Mode::deciding;
    std::function<void()> decided_ = [] {};
    HotKeyCenter::Callback onPress_ = [](HotKeyCenter::Action) {};
    HotKeyCenter::Callback onRelease_ = [](HotKeyCenter::Action) {};
    std::function<void(const std::string&)> onRefused_ = [](const std::string&) {};
    // The chords offered last, for the banners and the grabs.
    std::optional<Shortcut> toggle_;
    std::optional<Shortcut> pushToTalk_;
    // Chords recorded since the desktop last answered: the desktop is asked to bind them when
    // it holds other keys.
    std::set<HotKeyCenter::Action> recorded_;
    // The keys the desktop bound last to each shortcut, whether or not a session of Quibo's
    // holds them now.
    std::map<HotKeyCenter::Action, QString> desktopKeys_;
    // The keys the desktop kept in answer to a chord the user recorded, while it still keeps them.
    std::map<HotKeyCenter::Action, QString> kept_;
    bool recording_ = false;
    bool active_ = false;
    // Sessions the desktop closed in a row with no press between: one that keeps closing them
    // is not asked again and again.
    int closedInARow_ = 0;
    // Pressed and not yet released: a second press is a repeat.
    std::set<HotKeyCenter::Action> held_;
    // Pressed while a recorder listened, and not yet released: it and its repeats do nothing.
    std::set<HotKeyCenter::Action> heardWhileRecording_;
};

}  // namespace quibo

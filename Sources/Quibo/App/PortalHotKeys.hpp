#pragma once

// The two global shortcuts on a Wayland desktop. There an X key grab (HotKeyCenter, through
// XWayland) sees the keys only while an X11 window has the keyboard, so where the desktop
// offers its shortcut service (the desktop portal's global shortcuts) the chords are offered to
// it instead, as preferred triggers that the desktop may accept, change or leave unbound; its
// press and release of each shortcut reach the same two callbacks as the grabs' do. Where the
// desktop offers no such service, the grabs stay in charge.
//
// It also keeps `ShortcutBindings` up to date, so that the Shortcuts tab shows what the desktop
// really bound, and reports a binding that failed or bound no keys through `onRefused`, with a
// text for the user's banner.
//
// How the shell uses it, on a Wayland session only: set the callbacks, `start` it, and once it
// has decided, register through it while `mode()` is `portal` and through HotKeyCenter
// otherwise; `unregisterAll` at quit. Main-thread state.

#include "App/GlobalShortcutsPortal.hpp"
#include "App/HotKeyCenter.hpp"
#include "ViewModels/Shortcut.hpp"
#include "ViewModels/ShortcutBindings.hpp"

#include <QObject>

#include <functional>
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

    // On the session bus. `bindings` must outlive this.
    explicit PortalHotKeys(ShortcutBindings& bindings, QObject* parent = nullptr);
    // On a given bus (tests start a private one).
    PortalHotKeys(QDBusConnection bus, ShortcutBindings& bindings, QObject* parent = nullptr);

    void setOnPress(HotKeyCenter::Callback callback) { onPress_ = std::move(callback); }
    void setOnRelease(HotKeyCenter::Callback callback) { onRelease_ = std::move(callback); }
    // A binding that failed or bound no keys, as the user's warning banner says it.
    void setOnRefused(std::function<void(const std::string& text)> callback) { onRefused_ = std::move(callback); }

    // Asks the desktop whether it holds global shortcuts; `decided` runs once `mode()` is known.
    void start(std::function<void()> decided);
    Mode mode() const { return mode_; }

    // Offers both chords to the desktop, replacing what was bound before. Nothing while
    // deciding: the shell registers again once decided.
    void registerShortcuts(const Shortcut& toggle, const Shortcut& pushToTalk);
    // Gives the shortcuts back to the desktop; a held one is released first. Safe to call again.
    void unregisterAll();

private:
    void onBound(const QList<GlobalShortcutsPortal::Binding>& bindings, bool changed);
    void onRefusal(GlobalShortcutsPortal::Refusal refusal, const QString& detail);
    void press(const QString& id);
    void release(const QString& id);
    void releaseAll();
    void setBinding(HotKeyCenter::Action action, ShortcutBindings::Binding binding);

    GlobalShortcutsPortal portal_;
    ShortcutBindings& bindings_;
    Mode mode_ = Mode::deciding;
    HotKeyCenter::Callback onPress_ = [](HotKeyCenter::Action) {};
    HotKeyCenter::Callback onRelease_ = [](HotKeyCenter::Action) {};
    std::function<void(const std::string&)> onRefused_ = [](const std::string&) {};
    // The chords offered last, for the banners.
    Shortcut toggle_;
    Shortcut pushToTalk_;
    // Pressed and not yet released: a second press is a repeat.
    std::set<HotKeyCenter::Action> held_;
};

}  // namespace quibo

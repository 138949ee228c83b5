#pragma once

// Who holds the two global shortcuts and which keys work for each, so that the Shortcuts tab and
// the panel's footer tell the truth: on an X11 desktop Quibo's own key grabs hold them; on a
// Wayland desktop with a shortcut service (the desktop portal's global shortcuts) the desktop
// holds them, decides the keys itself and may change them in its own settings, and a chord it
// bound no keys to keeps Quibo's own grab; on a Wayland desktop without one the grabs hold them.
// Under Wayland a grab sees keys only while an X11 window (Quibo's included) has the keyboard.
//
// The shell writes it as the grabs and the desktop answer; the Shortcuts tab and the composer's
// footer read it. The shell also tells the Shortcuts tab through it when the desktop took keys
// that a shortcut recorder was listening for. Main-thread state.

#include <QObject>

#include <optional>
#include <string>

namespace quibo {

class ShortcutBindings : public QObject {
    Q_OBJECT

public:
    enum class Holder { keyGrabs, keyGrabsUnderWayland, desktop };

    // One shortcut as it stands.
    struct Binding {
        enum class State { waiting, bound, unbound, failed };
        State state = State::waiting;
        // waiting: the chord offered or being grabbed ("Ctrl+Alt+Space"), empty before anything
        // was; bound: the keys, as the desktop describes them or as grabbed; failed: why, as a
        // sentence; unbound: nothing.
        std::string text;
        // Bound to keys other than the chord chosen: by the desktop, which kept keys it gave
        // earlier when the user recorded another chord; by the grabs, which kept the earlier chord
        // when the one recorded was refused.
        bool otherKeys = false;
        // Where the desktop bound nothing (or failed): the chord, held by Quibo's own grab.
        std::optional<std::string> ownGrab;

        static Binding waiting(std::string offered) { return {State::waiting, std::move(offered)}; }
        static Binding bound(std::string keys, bool otherKeys = false) {
            return {State::bound, std::move(keys), otherKeys};
        }
        static Binding unbound() { return {State::unbound, {}}; }
        static Binding failed(std::string reason) { return {State::failed, std::move(reason)}; }
        Binding withOwnGrab(std::optional<std::string> chord) const {
            Binding binding = *this;
            binding.ownGrab = std::move(chord);
            return binding;
        }
        // The keys that work now, as the user reads them; none when no keys do, as while the
        // desktop has not answered yet. Before anything was offered or grabbed (a render of the
        // panel, a test), `chosen`, the chord the user chose.
        std::optional<std::string> keysInForce(const std::string& chosen) const;
        bool operator==(const Binding&) const = default;
    };

    // Which of the two shortcuts.
    enum class Role { toggle, pushToTalk };

    using QObject::QObject;

    Holder holder() const { return holder_; }
    void setHolder(Holder holder);
    const Binding& toggle() const { return toggle_; }
    const Binding& pushToTalk() const { return pushToTalk_; }
    void setToggle(Binding binding);
    void setPushToTalk(Binding binding);
    // The desktop pressed one of its shortcuts while a shortcut recorder listened: the user
    // pressed keys the desktop holds, which it takes before any window of Quibo's sees them.
    void reportDesktopPress(Role role) { Q_EMIT desktopPressed(role); }

Q_SIGNALS:
    void changed();
    void desktopPressed(quibo::ShortcutBindings::Role role);

private:
    Holder holder_ = Holder::keyGrabs;
    Binding toggle_;
    Binding pushToTalk_;
};

}  // namespace quibo

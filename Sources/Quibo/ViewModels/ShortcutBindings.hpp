#pragma once

// Who holds the two global shortcuts and, where the desktop holds them, what it bound each one
// to, so that the Shortcuts tab tells the truth: on an X11 desktop Quibo's own key grabs hold
// them; on a Wayland desktop with a shortcut service (the desktop portal's global shortcuts) the
// desktop holds them, decides the keys itself and may change them in its own settings; on a
// Wayland desktop without one the grabs still hold them, but see keys only while an X11 window
// (Quibo's included) has the keyboard.
//
// The shell writes it as the desktop answers; the Shortcuts tab reads it. Main-thread state.

#include <QObject>

#include <string>

namespace quibo {

class ShortcutBindings : public QObject {
    Q_OBJECT

public:
    enum class Holder { keyGrabs, keyGrabsUnderWayland, desktop };

    // One shortcut as the desktop holds it.
    struct Binding {
        enum class State { waiting, bound, unbound, failed };
        State state = State::waiting;
        // waiting: the chord offered ("Ctrl+Alt+Space"); bound: the desktop's own description of
        // its keys; failed: why, as a sentence; unbound: nothing.
        std::string text;

        static Binding waiting(std::string offered) { return {State::waiting, std::move(offered)}; }
        static Binding bound(std::string trigger) { return {State::bound, std::move(trigger)}; }
        static Binding unbound() { return {State::unbound, {}}; }
        static Binding failed(std::string reason) { return {State::failed, std::move(reason)}; }
        bool operator==(const Binding&) const = default;
    };

    using QObject::QObject;

    Holder holder() const { return holder_; }
    void setHolder(Holder holder);
    // Meaningful while the desktop holds the shortcuts.
    const Binding& toggle() const { return toggle_; }
    const Binding& pushToTalk() const { return pushToTalk_; }
    void setToggle(Binding binding);
    void setPushToTalk(Binding binding);

Q_SIGNALS:
    void changed();

private:
    Holder holder_ = Holder::keyGrabs;
    Binding toggle_;
    Binding pushToTalk_;
};

}  // namespace quibo

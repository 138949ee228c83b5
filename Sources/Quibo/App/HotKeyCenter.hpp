#pragma once

// The program's two system-wide chords: one shows or collapses the panel, the other is held
// down to dictate. On X11 (and XWayland) each chord is a key grab on the root window, made with
// and without Num Lock and Caps Lock so that neither lock disables it; every press and every
// release of a registered chord is reported once, however long the chord is held, and
// whichever window has the keyboard, this program's own included. The center keeps no
// defaults, texts or stored chords: the shell decides what to register and what to tell the
// user when a registration is refused, and why it was.
//
// Main-thread state. The grabs live on Qt's own X connection, so their events arrive through
// the main thread's event loop; the callbacks are called directly from it.

#include "ViewModels/Shortcut.hpp"

#include <QAbstractNativeEventFilter>
#include <QObject>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quibo {

class HotKeyCenter : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT

public:
    enum class Action : uint32_t { toggle = 1, pushToTalk = 2 };
    // Why a chord could not be registered.
    enum class Refusal {
        // No X display: a Wayland session without XWayland, or the offscreen platform.
        noDisplay,
        // The chord's key is not on this keyboard (or not one a chord can use).
        keyNotOnKeyboard,
        // The other action already has the chord.
        takenByOtherAction,
        // Another program holds the chord.
        takenByAnotherProgram,
    };
    using Callback = std::function<void(Action)>;

    explicit HotKeyCenter(QObject* parent = nullptr);
    // Ungrabs every chord: nothing outlives the center.
    ~HotKeyCenter() override;

    // Called when a registered chord goes down and when it comes up again.
    void setOnPress(Callback callback) { onPress_ = std::move(callback); }
    void setOnRelease(Callback callback) { onRelease_ = std::move(callback); }

    // Makes `shortcut` the action's chord. False when it cannot be grabbed, for the reason
    // `refusal` then gives. A refused chord leaves the action's earlier chord working, so the
    // user is never left with none.
    bool registerShortcut(Action action, const Shortcut& shortcut);
    // Ungrabs the action's chord, if it has one.
    void unregisterShortcut(Action action);
    // Ungrabs every chord. Safe to call again, and chords may be registered again after it.
    void unregisterAll();

    // The action's chord while it is registered.
    std::optional<Shortcut> registered(Action action) const;
    // Why the action's last registration was refused; none after one that succeeded.
    std::optional<Refusal> refusal(Action action) const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    struct Chord {
        std::vector<uint8_t> keycodes;
        uint16_t modifiers = 0;
        bool operator==(const Chord&) const = default;
    };
    struct Registration {
        Shortcut shortcut;
        Chord chord;
        // The key that went down with the chord, until it comes up again.
        std::optional<uint8_t> heldKey;
    };
    struct Display;

    bool refuse(Action action, Refusal reason);
    std::optional<Chord> chordFor(const Shortcut& shortcut) const;
    bool grab(const Chord& chord);
    void ungrab(const Chord& chord);
    // Reports the release of the held chord whose key this is; `raw` for the raw event, which
    // also comes for repeats and for keys the grab did not take.
    bool release(uint8_t keycode, bool raw);

    Callback onPress_ = [](Action) {};
    Callback onRelease_ = [](Action) {};
    std::map<Action, Registration> registrations_;
    std::map<Action, Refusal> refusals_;
    std::unique_ptr<Display> display_;
};

}  // namespace quibo

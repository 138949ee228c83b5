#include "App/HotKeyCenter.hpp"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QThread>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xinput.h>
// The XKB header names a field `explicit`, a C++ keyword.
#define explicit explicit_
#include <xcb/xkb.h>
#undef explicit

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace quibo {

namespace {

// The X keysym of each key a chord can use, by the stored (Mac) key code's Qt key: letters are
// grabbed by their lower-case keysym, digits and punctuation are their own Latin-1 keysyms.
std::optional<xcb_keysym_t> keysymOf(uint32_t keyCode) {
    auto key = Shortcut::qtKey(keyCode);
    if (!key) return std::nullopt;
    switch (*key) {
    case Qt::Key_Return: return 0xff0d;
    case Qt::Key_Tab: return 0xff09;
    case Qt::Key_Escape: return 0xff1b;
    default: break;
    }
    if (*key >= Qt::Key_F1 && *key <= Qt::Key_F12) return 0xffbe + (*key - Qt::Key_F1);
    if (*key >= Qt::Key_A && *key <= Qt::Key_Z) return 'a' + (*key - Qt::Key_A);
    if (*key >= 0x20 && *key < 0x7f) return static_cast<xcb_keysym_t>(*key);
    return std::nullopt;
}

constexpr xcb_keysym_t numLockKeysym = 0xff7f, altKeysym = 0xffe9, superKeysym = 0xffeb;

}  // namespace

// Qt's X connection with what the grabs need of it: the root window, the keyboard map and the
// modifier bits that Num Lock, Alt and Super are mapped to on this server.
struct HotKeyCenter::Display {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> symbols{nullptr, &xcb_key_symbols_free};
    uint16_t numLock = XCB_MOD_MASK_2;
    uint16_t alt = XCB_MOD_MASK_1;
    uint16_t super = XCB_MOD_MASK_4;
    // The XInput extension's opcode once its raw key releases are selected; 0 without them.
    uint8_t rawEvents = 0;

    static std::unique_ptr<Display> open() {
        auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
        if (!x11 || !x11->connection()) return nullptr;
        auto display = std::make_unique<Display>();
        display->connection = x11->connection();
        display->root = xcb_setup_roots_iterator(xcb_get_setup(display->connection)).data->root;
        display->symbols.reset(xcb_key_symbols_alloc(display->connection));
        display->readModifiers();
        display->detectRepeats();
        display->selectRawReleases();
        return display;
    }

    std::vector<uint8_t> keycodes(xcb_keysym_t keysym) const {
        std::vector<uint8_t> found;
        if (!symbols) return found;
        std::unique_ptr<xcb_keycode_t, decltype(&free)> codes(xcb_key_symbols_get_keycode(symbols.get(), keysym), &free);
        for (auto* code = codes.get(); code && *code != XCB_NO_SYMBOL; ++code) found.push_back(*code);
        return found;
    }

    // Which of Mod1 to Mod5 each key sets differs between keyboard maps; the usual bits stand
    // when the map says nothing.
    void readModifiers() {
        auto* mapping = xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
        if (!mapping) return;
        const auto* codes = xcb_get_modifier_mapping_keycodes(mapping);
        const int perModifier = mapping->keycodes_per_modifier;
        auto maskOf = [&](xcb_keysym_t keysym, uint16_t fallback) {
            for (uint8_t code : keycodes(keysym))
                for (int modifier = 3; modifier < 8; ++modifier)  // Mod1 to Mod5
                    for (int i = 0; i < perModifier; ++i)
                        if (codes[modifier * perModifier + i] == code) return static_cast<uint16_t>(1 << modifier);
            return fallback;
        };
        numLock = maskOf(numLockKeysym, numLock);
        alt = maskOf(altKeysym, alt);
        super = maskOf(superKeysym, super);
        free(mapping);
    }

    // A held key repeats; with detectable auto-repeat the server sends the repeats as presses
    // alone, without a release between them, so a press of a chord already down is a repeat.
    void detectRepeats() {
        auto* extension = xcb_xkb_use_extension_reply(
            connection, xcb_xkb_use_extension(connection, XCB_XKB_MAJOR_VERSION, XCB_XKB_MINOR_VERSION), nullptr);
        const bool supported = extension && extension->supported;
        free(extension);
        if (!supported) return;
        free(xcb_xkb_per_client_flags_reply(
            connection,
            xcb_xkb_per_client_flags(connection, XCB_XKB_ID_USE_CORE_KBD, XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT,
                                     XCB_XKB_PER_CLIENT_FLAG_DETECTABLE_AUTO_REPEAT, 0, 0, 0),
            nullptr));
    }

    // A grab reports a chord's release only while the chord's key goes up where the grab holds
    // the keyboard. A window manager that hands the keyboard to another window while the chord is
    // down (GNOME does, as the panel closes and the previous window is activated) makes the
    // server deliver the release there. Raw key events reach every client that asks for them on
    // the root window, wherever the keyboard is, so the release is seen all the same.
    void selectRawReleases() {
        const auto* extension = xcb_get_extension_data(connection, &xcb_input_id);
        if (!extension || !extension->present) return;
        // Qt has announced XInput 2.2 on this connection already; the server refuses a client
        // that announces another version, so this asks for the same one.
        std::unique_ptr<xcb_input_xi_query_version_reply_t, decltype(&free)> version(
            xcb_input_xi_query_version_reply(connection, xcb_input_xi_query_version(connection, 2, 2), nullptr), &free);
        if (version && version->major_version < 2) return;
        struct {
            xcb_input_event_mask_t header;
            uint32_t mask;
        } selection{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_KEY_RELEASE};
        if (auto* error = xcb_request_check(connection, xcb_input_xi_select_events_checked(connection, root, 1,
                                                                                           &selection.header))) {
            free(error);
            return;
        }
        rawEvents = extension->major_opcode;
    }

    // Whether the key is down now, as the server has it. A key held down repeats; where the
    // server makes each repeat a release and a new press, the key is down again by the time a
    // raw release of a repeat is looked at.
    bool isDown(uint8_t keycode) const {
        std::unique_ptr<xcb_query_keymap_reply_t, decltype(&free)> keymap(
            xcb_query_keymap_reply(connection, xcb_query_keymap(connection), nullptr), &free);
        return keymap && (keymap->keys[keycode / 8] & (1 << (keycode % 8)));
    }

    // The lock states a chord is grabbed in: neither, each, both.
    std::vector<uint16_t> lockVariants() const {
        return {0, XCB_MOD_MASK_LOCK, numLock, static_cast<uint16_t>(XCB_MOD_MASK_LOCK | numLock)};
    }
};

HotKeyCenter::HotKeyCenter(QObject* parent) : QObject(parent), display_(Display::open()) {
    if (display_) QCoreApplication::instance()->installNativeEventFilter(this);
}

HotKeyCenter::~HotKeyCenter() {
    unregisterAll();
    if (display_ && QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

std::optional<Shortcut> HotKeyCenter::registered(Action action) const {
    auto found = registrations_.find(action);
    if (found == registrations_.end()) return std::nullopt;
    return found->second.shortcut;
}

std::optional<HotKeyCenter::Refusal> HotKeyCenter::refusal(Action action) const {
    auto found = refusals_.find(action);
    if (found == refusals_.end()) return std::nullopt;
    return found->second;
}

bool HotKeyCenter::refuse(Action action, Refusal reason) {
    refusals_[action] = reason;
    return false;
}

std::optional<HotKeyCenter::Chord> HotKeyCenter::chordFor(const Shortcut& shortcut) const {
    auto keysym = keysymOf(shortcut.keyCode);
    if (!keysym) return std::nullopt;
    Chord chord{display_->keycodes(*keysym), 0};
    if (chord.keycodes.empty()) return std::nullopt;
    if (shortcut.modifiers & Shortcut::control) chord.modifiers |= XCB_MOD_MASK_CONTROL;
    if (shortcut.modifiers & Shortcut::option) chord.modifiers |= display_->alt;
    if (shortcut.modifiers & Shortcut::shift) chord.modifiers |= XCB_MOD_MASK_SHIFT;
    if (shortcut.modifiers & Shortcut::command) chord.modifiers |= display_->super;
    return chord;
}

bool HotKeyCenter::registerShortcut(Action action, const Shortcut& shortcut) {
    Q_ASSERT(QThread::currentThread() == thread());
    if (!display_) return refuse(action, Refusal::noDisplay);
    auto chord = chordFor(shortcut);
    if (!chord) return refuse(action, Refusal::keyNotOnKeyboard);
    auto existing = registrations_.find(action);
    if (existing != registrations_.end() && existing->second.chord == *chord) {
        existing->second.shortcut = shortcut;
        refusals_.erase(action);
        return true;
    }
    // X lets a client grab a chord it already holds, so the other action's chord is refused
    // here, as another program's would be by the server.
    for (const auto& [other, registration] : registrations_)
        if (other != action && registration.chord == *chord) return refuse(action, Refusal::takenByOtherAction);
    // The new chord first: when it is refused, the old one is still grabbed.
    if (!grab(*chord)) return refuse(action, Refusal::takenByAnotherProgram);
    if (existing != registrations_.end()) {
        ungrab(existing->second.chord);
        registrations_.erase(existing);
    }
    registrations_.emplace(action, Registration{shortcut, *chord, std::nullopt});
    refusals_.erase(action);
    return true;
}

void HotKeyCenter::unregisterShortcut(Action action) {
    auto found = registrations_.find(action);
    if (found == registrations_.end()) return;
    ungrab(found->second.chord);
    registrations_.erase(found);
}

void HotKeyCenter::unregisterAll() {
    for (const auto& [action, registration] : registrations_) ungrab(registration.chord);
    registrations_.clear();
}

bool HotKeyCenter::grab(const Chord& chord) {
    std::vector<std::pair<uint8_t, uint16_t>> made;
    std::vector<xcb_void_cookie_t> cookies;
    for (uint8_t code : chord.keycodes)
        for (uint16_t locks : display_->lockVariants()) {
            const uint16_t modifiers = chord.modifiers | locks;
            made.emplace_back(code, modifiers);
            // Not owner events: while the chord is down every key event goes to the root window,
            // also when one of this program's windows has the keyboard, so the chord never
            // reaches a field of the panel and its release is never reported elsewhere.
            cookies.push_back(xcb_grab_key_checked(display_->connection, 0, display_->root, modifiers, code,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
    bool refused = false;
    for (auto cookie : cookies)
        if (auto* error = xcb_request_check(display_->connection, cookie)) {
            refused = true;
            free(error);
        }
    if (!refused) return true;
    // Another client holds at least one variant: take back the ones that were made.
    for (auto [code, modifiers] : made) xcb_ungrab_key(display_->connection, code, display_->root, modifiers);
    xcb_flush(display_->connection);
    return false;
}

void HotKeyCenter::ungrab(const Chord& chord) {
    if (!display_ || !QCoreApplication::instance()) return;
    for (uint8_t code : chord.keycodes)
        for (uint16_t locks : display_->lockVariants())
            xcb_ungrab_key(display_->connection, code, display_->root, chord.modifiers | locks);
    xcb_flush(display_->connection);
}

bool HotKeyCenter::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !display_) return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    const uint8_t type = event->response_type & ~0x80;
    if (type == XCB_GE_GENERIC) {
        auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
        if (display_->rawEvents == 0 || generic->extension != display_->rawEvents ||
            generic->event_type != XCB_INPUT_RAW_KEY_RELEASE)
            return false;
        // Other clients see raw events too: never swallowed.
        release(static_cast<uint8_t>(reinterpret_cast<xcb_input_raw_key_release_event_t*>(event)->detail), true);
        return false;
    }
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE) return false;
    // Reported to the root window while the grab is active; to one of this program's windows
    // when the program itself holds the keyboard then (one of its menus is open).
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);

    if (type == XCB_KEY_PRESS) {
        const uint16_t modifiers = key->state & ~(XCB_MOD_MASK_LOCK | display_->numLock) & 0xff;
        for (auto& [action, registration] : registrations_) {
            const auto& codes = registration.chord.keycodes;
            if (registration.chord.modifiers != modifiers ||
                std::find(codes.begin(), codes.end(), key->detail) == codes.end())
                continue;
            if (registration.heldKey) return true;  // a repeat while held
            registration.heldKey = key->detail;
            auto callback = onPress_;
            callback(action);
            return true;
        }
        return false;
    }
    return release(key->detail, false);
}

// A release belongs to the chord whose key went down, whatever modifiers were let go first. The
// raw release and the grab's own one both report it; the first to arrive does.
bool HotKeyCenter::release(uint8_t keycode, bool raw) {
    for (auto& [action, registration] : registrations_) {
        if (registration.heldKey != keycode) continue;
        if (raw && display_->isDown(keycode)) return false;
        registration.heldKey.reset();
        auto callback = onRelease_;
        callback(action);
        return true;
    }
    return false;
}

}  // namespace quibo

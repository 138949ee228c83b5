#include "App/X11Desktop.hpp"

#include <QGuiApplication>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quibo::X11Desktop {

namespace {

xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t root(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    // Kept, as the server keeps them: some are asked for on every property change of a window.
    // Main-thread state, as everything here.
    static std::map<std::string, xcb_atom_t, std::less<>> known;
    if (const auto found = known.find(std::string_view(name)); found != known.end()) return found->second;
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr), &free);
    if (!reply) return XCB_NONE;
    known.emplace(name, reply->atom);
    return reply->atom;
}

// A request to the window manager about `window`, sent to the root window as the EWMH asks.
void askWindowManager(xcb_connection_t* c, xcb_window_t window, const char* type, std::initializer_list<uint32_t> data) {
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = window;
    message.type = atom(c, type);
    std::copy(data.begin(), data.end(), message.data.data32);
    xcb_send_event(c, 0, root(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
}

}  // namespace

bool available() { return connection() != nullptr; }

std::optional<WId> activeWindow() {
    auto* c = connection();
    if (!c) return std::nullopt;
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(
            c, xcb_get_property(c, 0, root(c), atom(c, "_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 0, 1), nullptr),
        &free);
    if (!reply || reply->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
    const auto window = *static_cast<xcb_window_t*>(xcb_get_property_value(reply.get()));
    if (window == XCB_NONE) return std::nullopt;
    return WId(window);
}

bool isComposited() {
    auto* c = connection();
    if (!c) return false;
    // The program's windows are on the display's first screen, as root() is.
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom(c, "_NET_WM_CM_S0")), nullptr), &free);
    return owner && owner->owner != XCB_NONE;
}

bool windowManagerIgnoresPositions() {
    auto* c = connection();
    if (!c) return false;
    auto windowProperty = [c](xcb_window_t window, const char* name, xcb_atom_t type) {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
            xcb_get_property_reply(c, xcb_get_property(c, 0, window, atom(c, name), type, 0, 64), nullptr), &free);
        return reply;
    };
    auto check = windowProperty(root(c), "_NET_SUPPORTING_WM_CHECK", XCB_ATOM_WINDOW);
    if (!check || check->type != XCB_ATOM_WINDOW || xcb_get_property_value_length(check.get()) < 4) return false;
    const auto manager = *static_cast<xcb_window_t*>(xcb_get_property_value(check.get()));
    auto name = windowProperty(manager, "_NET_WM_NAME", atom(c, "UTF8_STRING"));
    if (!name) return false;
    const std::string_view text(static_cast<const char*>(xcb_get_property_value(name.get())),
                                xcb_get_property_value_length(name.get()));
    return text == "Weston WM";
}

bool exists(WId window) {
    auto* c = connection();
    if (!c || window == 0) return false;
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> reply(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(window)), nullptr),
        &free);
    return reply != nullptr;
}

void activate(WId window) {
    auto* c = connection();
    if (!c || window == 0) return;
    // From a pager (2).
    askWindowManager(c, static_cast<xcb_window_t>(window), "_NET_ACTIVE_WINDOW", {2, XCB_CURRENT_TIME});
    xcb_flush(c);
}

void setInputShape(QWindow& window, std::optional<QRect> shape) {
    auto* c = connection();
    if (!c) return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    if (!shape) {
        xcb_shape_mask(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, id, 0, 0, XCB_NONE);
    } else {
        // The server counts device pixels.
        const double ratio = window.devicePixelRatio();
        const QRect native(QPoint(qRound(shape->x() * ratio), qRound(shape->y() * ratio)),
                           QSize(qRound(shape->width() * ratio), qRound(shape->height() * ratio)));
        const xcb_rectangle_t rectangle{static_cast<int16_t>(native.x()), static_cast<int16_t>(native.y()),
                                        static_cast<uint16_t>(std::max(0, native.width())),
                                        static_cast<uint16_t>(std::max(0, native.height()))};
        xcb_shape_rectangles(c, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, id, 0, 0, 1,
                             &rectangle);
    }
    xcb_flush(c);
}

namespace {

bool staysOnTop(const QWindow& window) { return window.flags().testFlag(Qt::WindowStaysOnTopHint); }

// A window's list of atoms (its states, its protocols); empty when it has none.
std::vector<xcb_atom_t> atomList(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property) {
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_ATOM_ATOM, 0, 64), nullptr), &free);
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32) return {};
    const auto* held = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    return {held, held + xcb_get_property_value_length(reply.get()) / 4};
}

constexpr uint32_t allDesktops = 0xFFFFFFFF;

}  // namespace

void setDockState(QWindow& window) {
    auto* c = connection();
    if (!c) return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    // Before the window is mapped the properties are the client's to set; Qt keeps states it
    // does not manage itself when it adds its own.
    std::vector<xcb_atom_t> states = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER"),
                                      atom(c, "_NET_WM_STATE_STICKY")};
    // Qt asks for it when it shows the window itself, not when the window is mapped again behind
    // its back.
    if (staysOnTop(window)) states.push_back(atom(c, "_NET_WM_STATE_ABOVE"));
    auto merged = atomList(c, id, atom(c, "_NET_WM_STATE"));
    for (xcb_atom_t state : states)
        if (std::find(merged.begin(), merged.end(), state) == merged.end()) merged.push_back(state);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(merged.size()), merged.data());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 32, 1,
                        &allDesktops);
    xcb_flush(c);
}

void askForDockState(QWindow& window) {
    auto* c = connection();
    if (!c) return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    auto send = [&](const char* type, std::initializer_list<uint32_t> data) { askWindowManager(c, id, type, data); };
    // Every desktop, from a pager (2), as the window manager honours without question.
    send("_NET_WM_DESKTOP", {allDesktops, 2});
    send("_NET_WM_STATE", {1 /* add */, atom(c, "_NET_WM_STATE_STICKY"), atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), 2});
    send("_NET_WM_STATE", {1, atom(c, "_NET_WM_STATE_SKIP_PAGER"), staysOnTop(window) ? atom(c, "_NET_WM_STATE_ABOVE") : xcb_atom_t(XCB_NONE), 2});
    xcb_flush(c);
}

DockState dockState(QWindow& window) {
    auto* c = connection();
    if (!c) return {};
    const auto id = static_cast<xcb_window_t>(window.winId());
    const auto states = atomList(c, id, atom(c, "_NET_WM_STATE"));
    const auto holds = [&](const char* state) {
        return std::find(states.begin(), states.end(), atom(c, state)) != states.end();
    };
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> desktop(
        xcb_get_property_reply(c, xcb_get_property(c, 0, id, atom(c, "_NET_WM_DESKTOP"), XCB_ATOM_CARDINAL, 0, 1),
                               nullptr),
        &free);
    // A window manager that keeps no desktop for the window (none has been written) has nothing
    // to take away.
    const bool everyDesktop = !desktop || desktop->type != XCB_ATOM_CARDINAL ||
                              xcb_get_property_value_length(desktop.get()) < 4 ||
                              *static_cast<const uint32_t*>(xcb_get_property_value(desktop.get())) == allDesktops;
    return {everyDesktop && holds("_NET_WM_STATE_STICKY"), !staysOnTop(window) || holds("_NET_WM_STATE_ABOVE")};
}

bool isDockStateChange(const QByteArray& eventType, const void* message, const QWindow& window) {
    if (eventType != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_PROPERTY_NOTIFY) return false;
    const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
    auto* c = connection();
    return c && change->window == window.winId() &&
           (change->atom == atom(c, "_NET_WM_STATE") || change->atom == atom(c, "_NET_WM_DESKTOP"));
}

void setTakesKeyboard(QWindow& window, bool takes) {
    auto* c = connection();
    if (!c) return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    // WM_HINTS: flags, input, initial state, icon pixmap, icon window, icon x and y, icon mask,
    // window group. Qt wrote it when it made the window; only the input field changes.
    constexpr uint32_t inputHint = 1;
    uint32_t hints[9] = {};
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> current(
        xcb_get_property_reply(c, xcb_get_property(c, 0, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9), nullptr), &free);
    if (current && current->format == 32)
        std::memcpy(hints, xcb_get_property_value(current.get()),
                    std::min<std::size_t>(sizeof hints, std::size_t(xcb_get_property_value_length(current.get()))));
    hints[0] |= inputHint;
    hints[1] = takes ? 1 : 0;
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32, 9, hints);

    // Without WM_TAKE_FOCUS a window manager does not offer the window the keyboard either.
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS"), takeFocus = atom(c, "WM_TAKE_FOCUS");
    std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> listed(
        xcb_get_property_reply(c, xcb_get_property(c, 0, id, protocols, XCB_ATOM_ATOM, 0, 32), nullptr), &free);
    std::vector<xcb_atom_t> atoms;
    if (listed && listed->type == XCB_ATOM_ATOM && listed->format == 32) {
        const auto* held = static_cast<const xcb_atom_t*>(xcb_get_property_value(listed.get()));
        atoms.assign(held, held + xcb_get_property_value_length(listed.get()) / 4);
    }
    std::erase(atoms, takeFocus);
    if (takes) atoms.push_back(takeFocus);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, protocols, XCB_ATOM_ATOM, 32, uint32_t(atoms.size()), atoms.data());
    xcb_flush(c);
}

void refuseWindowManagerActions(QWindow& window) {
    auto* c = connection();
    if (!c) return;
    // Motif hints: flags (functions and decorations given), functions, decorations, input mode,
    // status. No functions listed means none offered; no decorations, as the frameless window has.
    constexpr uint32_t functionsGiven = 1, decorationsGiven = 2;
    const uint32_t hints[5] = {functionsGiven | decorationsGiven, 0, 0, 0, 0};
    const xcb_atom_t motif = atom(c, "_MOTIF_WM_HINTS");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), motif, motif, 32, 5, hints);
    xcb_flush(c);
}

bool isMapped(QWindow& window) {
    auto* c = connection();
    if (!c) return true;
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, static_cast<xcb_window_t>(window.winId())),
                                        nullptr),
        &free);
    return !attributes || attributes->map_state != XCB_MAP_STATE_UNMAPPED;
}

void mapAgain(QWindow& window) {
    auto* c = connection();
    if (!c) return;
    setDockState(window);
    xcb_map_window(c, static_cast<xcb_window_t>(window.winId()));
    xcb_flush(c);
}

bool isUnmapped(const QByteArray& eventType, const void* message, const QWindow& window) {
    if (eventType != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    return (event->response_type & ~0x80) == XCB_UNMAP_NOTIFY &&
           static_cast<const xcb_unmap_notify_event_t*>(message)->window == window.winId();
}

bool isShownByWindowManager(const QByteArray& eventType, const void* message) {
    if (eventType != "xcb_generic_event_t" || !message) return false;
    return (static_cast<const xcb_generic_event_t*>(message)->response_type & ~0x80) == XCB_MAP_NOTIFY;
}

bool isFocusLostToGrab(const QByteArray& eventType, const void* message) {
    if (eventType != "xcb_generic_event_t" || !message) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & ~0x80) != XCB_FOCUS_OUT) return false;
    // A focus change made while a grab is active (NotifyWhileGrabbed: the window manager
    // handing the keyboard to another window as its window switcher ends) is a real one.
    return static_cast<const xcb_focus_out_event_t*>(message)->mode == XCB_NOTIFY_MODE_GRAB;
}

}  // namespace quibo::X11Desktop

#pragma once

// A test's own look at the X server of a desktop session (XWayland under GNOME or KDE): the
// windows the window manager lists, their names, places and properties, which window it calls
// active, and requests to it as a pager makes them. Quibo's panel is the one window named
// "Quibo": 30 pixels high while it is the pill, more while it is open.
//
// How a test uses it:
//     XWindows x(display, authority);
//     x.pillShown();
//     x.askWindowManager(x.windowsNamed("Quibo").at(0), "_NET_WM_DESKTOP", {0, 2});

#include <xcb/xcb.h>

#include <QRect>
#include <QString>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace quibo::testing {

class XWindows {
public:
    // `authority`: the authority file the server asks for, if it asks for one.
    explicit XWindows(const QString& display, const QString& authority = {}) {
        const QByteArray previous = qgetenv("XAUTHORITY");
        const bool hadPrevious = qEnvironmentVariableIsSet("XAUTHORITY");
        if (!authority.isEmpty()) qputenv("XAUTHORITY", authority.toLocal8Bit());
        connection_ = xcb_connect(display.toLocal8Bit().constData(), nullptr);
        if (hadPrevious) qputenv("XAUTHORITY", previous);
        else qunsetenv("XAUTHORITY");
        if (xcb_connection_has_error(connection_)) {
            xcb_disconnect(connection_);
            throw std::runtime_error("cannot reach the X server at " + display.toStdString());
        }
    }
    ~XWindows() { xcb_disconnect(connection_); }
    XWindows(const XWindows&) = delete;
    XWindows& operator=(const XWindows&) = delete;

    xcb_connection_t* connection() const { return connection_; }
    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root; }

    xcb_atom_t atom(const char* name) const {
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
            xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr),
            &free);
        return reply ? reply->atom : XCB_NONE;
    }
    std::string atomName(xcb_atom_t atom) const {
        std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&free)> name(
            xcb_get_atom_name_reply(connection_, xcb_get_atom_name(connection_, atom), nullptr), &free);
        return name ? std::string(xcb_get_atom_name_name(name.get()), xcb_get_atom_name_name_length(name.get())) : "";
    }

    // A property of a window as a list of 32-bit values (windows, atoms) or as text.
    template <typename Value>
    std::vector<Value> property(xcb_window_t window, const char* name, xcb_atom_t type) const {
        std::unique_ptr<xcb_get_property_reply_t, decltype(&free)> reply(
            xcb_get_property_reply(connection_, xcb_get_property(connection_, 0, window, atom(name), type, 0, 256), nullptr),
            &free);
        if (!reply || reply->type != type) return {};
        const auto* values = static_cast<const Value*>(xcb_get_property_value(reply.get()));
        return std::vector<Value>(values, values + xcb_get_property_value_length(reply.get()) / sizeof(Value));
    }
    // The names of a window's states (_NET_WM_STATE) or of what the window manager offers to do
    // with it (_NET_WM_ALLOWED_ACTIONS).
    std::vector<std::string> atomNames(xcb_window_t window, const char* name) const {
        std::vector<std::string> names;
        for (xcb_atom_t atom : property<xcb_atom_t>(window, name, XCB_ATOM_ATOM)) names.push_back(atomName(atom));
        return names;
    }

    // The top-level windows the window manager manages whose title is `title`.
    std::vector<xcb_window_t> windowsNamed(const std::string& title) const {
        std::vector<xcb_window_t> found;
        for (xcb_window_t window : property<xcb_window_t>(root(), "_NET_CLIENT_LIST", XCB_ATOM_WINDOW)) {
            auto name = property<char>(window, "_NET_WM_NAME", atom("UTF8_STRING"));
            // xterm names its window the old way only.
            if (name.empty()) name = property<char>(window, "WM_NAME", XCB_ATOM_STRING);
            if (std::string(name.begin(), name.end()) == title) found.push_back(window);
        }
        return found;
    }
    // The window the window manager says has the keyboard, as X programs are told
    // (_NET_ACTIVE_WINDOW); none when that is no X window.
    xcb_window_t activeWindow() const {
        const auto active = property<xcb_window_t>(root(), "_NET_ACTIVE_WINDOW", XCB_ATOM_WINDOW);
        return active.empty() ? XCB_NONE : active.front();
    }
    // The windows from the bottom up (_NET_CLIENT_LIST_STACKING); -1 for one not there.
    long stackingPlace(xcb_window_t window) const {
        const auto stacking = property<xcb_window_t>(root(), "_NET_CLIENT_LIST_STACKING", XCB_ATOM_WINDOW);
        const auto found = std::find(stacking.begin(), stacking.end(), window);
        return found == stacking.end() ? -1 : found - stacking.begin();
    }

    // A window's place on the screen; empty when it is gone.
    QRect frame(xcb_window_t window) const {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&free)> geometry(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr), &free);
        std::unique_ptr<xcb_translate_coordinates_reply_t, decltype(&free)> origin(
            xcb_translate_coordinates_reply(connection_, xcb_translate_coordinates(connection_, window, root(), 0, 0), nullptr),
            &free);
        if (!geometry || !origin) return {};
        return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
    }
    bool viewable(xcb_window_t window) const {
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
            xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr), &free);
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // Quibo's panel window's height while it is on screen: 30 for the pill, 340 for the open
    // composer; 0 while it is not on screen.
    int panelHeight() const {
        const auto panels = windowsNamed("Quibo");
        if (panels.size() != 1 || !viewable(panels[0])) return 0;
        return frame(panels[0]).height();
    }
    bool pillShown() const { return panelHeight() == 30; }
    bool panelOpen() const { return panelHeight() > 150; }
    // The open panel has the keyboard, so that keys typed now reach it.
    bool panelActive() const {
        const auto panels = windowsNamed("Quibo");
        return panels.size() == 1 && panelOpen() && activeWindow() == panels[0];
    }
    QRect panelFrame() const {
        const auto panels = windowsNamed("Quibo");
        return panels.size() == 1 ? frame(panels[0]) : QRect();
    }

    // A request about `window` to the window manager, sent to the root window as a pager sends it.
    void askWindowManager(xcb_window_t window, const char* type, std::initializer_list<uint32_t> data) const {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = atom(type);
        std::copy(data.begin(), data.end(), message.data.data32);
        xcb_send_event(connection_, 0, root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_ = nullptr;
};

}  // namespace quibo::testing

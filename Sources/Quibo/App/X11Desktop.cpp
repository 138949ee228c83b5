#include "App/X11Desktop.hpp"

#include <QGuiApplication>

#include <xcb/shape.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace quibo::X11Desktop {

namespace {

xcb_connection_t* connection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_window_t root(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&free)> reply(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr), &free);
    return reply ? reply->atom : XCB_NONE;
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
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = static_cast<xcb_window_t>(window);
    message.type = atom(c, "_NET_ACTIVE_WINDOW");
    message.data.data32[0] = 2;  // from a pager
    message.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(c, 0, root(c), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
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

void skipTaskbar(QWindow& window) {
    auto* c = connection();
    if (!c) return;
    // Before the window is mapped the property is the client's to set; Qt keeps states it does
    // not manage itself when it adds its own.
    const xcb_atom_t states[] = {atom(c, "_NET_WM_STATE_SKIP_TASKBAR"), atom(c, "_NET_WM_STATE_SKIP_PAGER")};
    xcb_change_property(c, XCB_PROP_MODE_APPEND, static_cast<xcb_window_t>(window.winId()), atom(c, "_NET_WM_STATE"),
                        XCB_ATOM_ATOM, 32, 2, states);
    xcb_flush(c);
}

}  // namespace quibo::X11Desktop

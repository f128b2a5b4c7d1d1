#include "app/WindowActivation.h"

#include <QWidget>
#include <cstring>

#include "app/X11.h"

namespace {

// The startup-notification message "remove: ID=...", in the 20-byte pieces of client messages
// to the root window that the protocol defines.
void EndStartupFeedback(xcb_connection_t* connection, xcb_window_t window, const QByteArray& id) {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_atom_t begin = X11Atom(connection, "_NET_STARTUP_INFO_BEGIN");
    const xcb_atom_t more = X11Atom(connection, "_NET_STARTUP_INFO");
    QByteArray message = "remove: ID=\"" + QByteArray(id).replace('"', "\\\"") + '"';
    message.append('\0');
    for (qsizetype sent = 0; sent < message.size(); sent += 20) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 8;
        event.window = window;
        event.type = sent == 0 ? begin : more;
        std::memcpy(event.data.data8, message.constData() + sent,
                    static_cast<size_t>(std::min<qsizetype>(20, message.size() - sent)));
        xcb_send_event(connection, 0, screen->root, XCB_EVENT_MASK_PROPERTY_CHANGE,
                       reinterpret_cast<const char*>(&event));
    }
}

// Marks the window as the answer to the launch `id`; the window manager takes the launch's
// time from it when it decides whether the window may take the focus.
void MarkStartup(xcb_connection_t* connection, xcb_window_t window, const QByteArray& id) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                        X11Atom(connection, "_NET_STARTUP_ID"), X11Atom(connection, "UTF8_STRING"),
                        8, static_cast<uint32_t>(id.size()), id.constData());
}

}  // namespace

void RaiseWindow(QWidget& window, const QString& startupToken) {
    if (!startupToken.isEmpty()) {
        if (xcb_connection_t* connection = X11Connection()) {
            const QByteArray id = startupToken.toUtf8();
            const auto native = static_cast<xcb_window_t>(window.winId());
            MarkStartup(connection, native, id);
            EndStartupFeedback(connection, native, id);
            xcb_flush(connection);
        } else {
            // Qt's Wayland window hands this token to the compositor when it asks to be active.
            qputenv("XDG_ACTIVATION_TOKEN", startupToken.toUtf8());
        }
    }
    window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

/*
 * Looks up two atoms, then filters native events for close requests to one window, and quits if a
 * modal widget is active. The filter returns false throughout, so Qt still handles every event.
 */
#include "app/CloseRequestWatch.h"

#include <QApplication>
#include <QWidget>

#include "app/X11.h"

CloseRequestWatch::CloseRequestWatch(QWidget* window) : QObject(window), window_(window) {
    xcb_connection_t* connection = X11Connection();
    // Without an X connection the filter is not installed.
    if (!connection) return;
    protocolsAtom_ = X11Atom(connection, "WM_PROTOCOLS");
    deleteWindowAtom_ = X11Atom(connection, "WM_DELETE_WINDOW");
    QCoreApplication::instance()->installNativeEventFilter(this);
}

CloseRequestWatch::~CloseRequestWatch() {
    // The application object may already be gone when the window is destroyed.
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool CloseRequestWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || deleteWindowAtom_ == XCB_ATOM_NONE) return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks events sent by another client, so it is masked off before comparing.
    if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE) return false;
    const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
    if (client->type != protocolsAtom_ || client->format != 32 ||
        client->data.data32[0] != deleteWindowAtom_ || client->window != window_->internalWinId())
        return false;
    if (QApplication::activeModalWidget()) QCoreApplication::quit();
    return false;
}

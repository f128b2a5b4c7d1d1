/*
 * Overwrites the window's title properties with zero-length values through the X11 connection, and
 * returns early when there is none.
 */
#include "app/WindowTitle.h"

#include <QWidget>

#include "app/X11.h"

void ClearTitleSeenByWindowManager(QWidget& window) {
    xcb_connection_t* connection = X11Connection();
    if (!connection) return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t utf8 = X11Atom(connection, "UTF8_STRING");
    for (const char* property : {"_NET_WM_NAME", "_NET_WM_VISIBLE_NAME"}) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, X11Atom(connection, property),
                            utf8, 8, 0, nullptr);
    }
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        0, nullptr);
    // xcb buffers requests; without the flush the changes could wait unsent.
    xcb_flush(connection);
}

#pragma once

#include <xcb/xcb.h>

// The X11 connection when the program runs on X11 (null on other platforms, offscreen among
// them, which may offer the X11 interface without a connection).
xcb_connection_t* X11Connection();
// The atom of `name`, or XCB_ATOM_NONE.
xcb_atom_t X11Atom(xcb_connection_t* connection, const char* name);

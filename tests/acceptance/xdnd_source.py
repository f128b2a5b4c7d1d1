#!/usr/bin/python3
"""Drops URIs on an X11 window from this process through the XDND protocol, as a file manager
does: XdndEnter, XdndPosition until the target accepts, XdndDrop, then the text/uri-list served
from the XdndSelection until XdndFinished.

Usage: xdnd_source.py WINDOW_ID X Y URI...   (X, Y on the root window)
Exit status 0 when the target accepted and finished the drop.
"""

import select
import sys
import time

from Xlib import X, Xatom, display
from Xlib.protocol import event

TIMEOUT = 10


def main():
    target_id, x, y = int(sys.argv[1], 0), int(sys.argv[2]), int(sys.argv[3])
    uri_list = "".join(uri + "\r\n" for uri in sys.argv[4:]).encode()
    dpy = display.Display()
    atom = lambda name: dpy.intern_atom(name)  # noqa: E731
    root = dpy.screen().root
    source = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, X.InputOnly, X.CopyFromParent)
    target = dpy.create_resource_object("window", target_id)
    aware = target.get_full_property(atom("XdndAware"), Xatom.ATOM)
    if not aware:
        print("the window does not take drops (no XdndAware)", file=sys.stderr)
        return 1
    version = min(5, aware.value[0])
    uri_type = atom("text/uri-list")
    source.set_selection_owner(atom("XdndSelection"), X.CurrentTime)

    def send(name, data):
        target.send_event(event.ClientMessage(window=target, client_type=atom(name),
                                              data=(32, [source.id] + data)))
        dpy.flush()

    send("XdndEnter", [version << 24, uri_type, 0, 0])
    send("XdndPosition", [0, (x << 16) | y, X.CurrentTime, atom("XdndActionCopy")])
    dropped = False
    deadline = time.monotonic() + TIMEOUT
    while time.monotonic() < deadline:
        if not dpy.pending_events():
            select.select([dpy.fileno()], [], [], 0.1)
            continue
        e = dpy.next_event()
        if e.type == X.ClientMessage and e.client_type == atom("XdndStatus") and not dropped:
            if not e.data[1][1] & 1:
                print("the window refused the drop", file=sys.stderr)
                send("XdndLeave", [0, 0, 0, 0])
                return 1
            send("XdndDrop", [0, X.CurrentTime, 0, 0])
            dropped = True
        elif e.type == X.SelectionRequest:
            property_ = e.property or e.target
            if e.target == uri_type:
                e.requestor.change_property(property_, uri_type, 8, uri_list)
            else:
                property_ = X.NONE
            e.requestor.send_event(event.SelectionNotify(
                time=e.time, requestor=e.requestor, selection=e.selection, target=e.target,
                property=property_))
            dpy.flush()
        elif e.type == X.ClientMessage and e.client_type == atom("XdndFinished"):
            accepted = version < 5 or e.data[1][1] & 1
            return 0 if accepted else 1
    print("no XdndFinished from the window", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())

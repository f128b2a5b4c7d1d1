#!/usr/bin/python3
"""A stand-in for the desktop portal's inhibit service on a test's session bus: it owns
org.freedesktop.portal.Desktop, answers Inhibit with a request handle and takes Close on that
handle, as xdg-desktop-portal does, and writes one line to stdout for each:

    ready
    inhibit <flags> <handle> <sender>
    close <handle> <sender>

For the test it answers Sync (interface io.github.svirac.Test) once it has handled every call that
reached it before: calls are handled in the order they arrive. It inhibits nothing itself."""

import sys

sys.dont_write_bytecode = True  # keep the source folder clean

from gi.repository import Gio, GLib  # noqa: E402

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
INTERFACES = Gio.DBusNodeInfo.new_for_xml("""
<node>
  <interface name="org.freedesktop.portal.Inhibit">
    <method name="Inhibit">
      <arg type="s" name="window" direction="in"/>
      <arg type="u" name="flags" direction="in"/>
      <arg type="a{sv}" name="options" direction="in"/>
      <arg type="o" name="handle" direction="out"/>
    </method>
  </interface>
  <interface name="org.freedesktop.portal.Request">
    <method name="Close"/>
  </interface>
  <interface name="io.github.svirac.Test">
    <method name="Sync"/>
  </interface>
</node>""")


def say(line):
    print(line, flush=True)


class Portal:
    def __init__(self, bus):
        self.bus = bus
        self.requests = {}  # handle -> registration id
        self.count = 0
        bus.register_object(PATH, INTERFACES.lookup_interface("org.freedesktop.portal.Inhibit"),
                            self.on_inhibit, None, None)
        bus.register_object(PATH, INTERFACES.lookup_interface("io.github.svirac.Test"),
                            self.on_sync, None, None)

    def on_inhibit(self, bus, sender, path, interface, method, parameters, invocation):
        _, flags, _ = parameters.unpack()
        self.count += 1
        handle = f"{PATH}/request/{sender[1:].replace('.', '_')}/t{self.count}"
        self.requests[handle] = bus.register_object(
            handle, INTERFACES.lookup_interface("org.freedesktop.portal.Request"),
            self.on_close, None, None)
        say(f"inhibit {flags} {handle} {sender}")
        invocation.return_value(GLib.Variant("(o)", (handle,)))

    def on_sync(self, bus, sender, path, interface, method, parameters, invocation):
        invocation.return_value(None)

    def on_close(self, bus, sender, path, interface, method, parameters, invocation):
        bus.unregister_object(self.requests.pop(path))
        say(f"close {path} {sender}")
        invocation.return_value(None)


def main():
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    Portal(bus)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, NAME, Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: say("ready"), lambda *_: loop.quit())
    loop.run()


if __name__ == "__main__":
    main()

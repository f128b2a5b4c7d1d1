"""Drives a program through its accessibility interface (AT-SPI, over D-Bus) as a screen reader
does: it reads the controls' roles, names and values, presses buttons through their actions and
types through their editable text. On a Wayland compositor, which takes no synthetic input, it is
the way in from outside."""

import os

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

from desktop import Failure, wait_until  # noqa: E402

A11Y_BUS = ("org.a11y.Bus", "/org/a11y/bus")
CALL_TIMEOUT_MS = 5000


def enable_accessibility(session_bus_address):
    """Switches accessibility on for programs that start on the given session bus from now on, as
    a desktop does when the user turns on a screen reader, and connects this process to the
    accessibility bus. Once per process: AT-SPI keeps its first connection."""
    bus = Gio.DBusConnection.new_for_address_sync(
        session_bus_address,
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
        Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
    # The first call starts the accessibility bus (D-Bus activation).
    bus.call_sync(*A11Y_BUS, "org.freedesktop.DBus.Properties", "Set",
                  GLib.Variant("(ssv)", ("org.a11y.Status", "IsEnabled", GLib.Variant("b", True))),
                  None, Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS, None)
    address = bus.call_sync(*A11Y_BUS, "org.a11y.Bus", "GetAddress", None,
                            GLib.VariantType("(s)"), Gio.DBusCallFlags.NONE, CALL_TIMEOUT_MS,
                            None).unpack()[0]
    bus.close_sync(None)
    os.environ["DBUS_SESSION_BUS_ADDRESS"] = session_bus_address
    os.environ["AT_SPI_BUS_ADDRESS"] = address
    Atspi.init()


def find_application(pid):
    """The accessible application of the process `pid`, or None while it has not registered."""
    desktop = Atspi.get_desktop(0)
    desktop.clear_cache()
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def application(pid, timeout):
    """The accessible application of the process `pid`, once it has registered."""
    return wait_until(lambda: find_application(pid), timeout,
                      "the program to appear on the accessibility bus", 0.1)


def descendants(root, depth=12):
    """Every accessible below `root`, depth first."""
    try:
        count = root.get_child_count()
    except GLib.Error:
        return  # gone while we looked
    for index in range(count):
        try:
            child = root.get_child_at_index(index)
        except GLib.Error:
            continue
        if child is None:
            continue
        yield child
        if depth > 0:
            yield from descendants(child, depth - 1)


def showing(accessible):
    return accessible.get_state_set().contains(Atspi.StateType.SHOWING)


def find(root, roles, name=None):
    """The first showing accessible below `root` of one of `roles` (and named `name`), or None."""
    root.clear_cache()
    for accessible in descendants(root):
        try:
            if accessible.get_role() in roles and (name is None or accessible.get_name() == name) \
                    and showing(accessible):
                return accessible
        except GLib.Error:
            continue  # gone while we looked
    return None


def wait_for(root, roles, name, timeout, what):
    return wait_until(lambda: find(root, roles, name), timeout, what, 0.1)


def do_action(accessible, action):
    """Runs the accessible's action of that name ("Press", "Toggle")."""
    names = [Atspi.Action.get_action_name(accessible, index)
             for index in range(Atspi.Action.get_n_actions(accessible))]
    if action not in names:
        raise Failure(f"{accessible.get_name()!r} offers no {action!r} action, only {names}")
    Atspi.Action.do_action(accessible, names.index(action))


def set_text(accessible, text):
    if not Atspi.EditableText.set_text_contents(accessible, text):
        raise Failure(f"could not type into {accessible.get_name()!r}")


def value(accessible):
    """(minimum, current, maximum) of an accessible with a value (a progress bar)."""
    return (Atspi.Value.get_minimum_value(accessible), Atspi.Value.get_current_value(accessible),
            Atspi.Value.get_maximum_value(accessible))


def child_names(accessible):
    accessible.clear_cache()
    return [accessible.get_child_at_index(index).get_name()
            for index in range(accessible.get_child_count())]


class EventLog:
    """The events of one kind ("object:property-change:accessible-value") that programs send over
    the accessibility bus from now on: the role of each one's source."""

    def __init__(self, kind):
        self.events = []
        self._listener = Atspi.EventListener.new(self._record)
        self._listener.register(kind)

    def _record(self, event):
        try:
            self.events.append(event.source.get_role())
        except GLib.Error:
            pass  # its source is gone

    def take(self):
        """The events so far, once those that have arrived are read."""
        context = GLib.MainContext.default()
        while context.iteration(False):
            pass
        return list(self.events)

#!/usr/bin/python3
"""pgrep as the test's Orca sees it: what the system's pgrep finds, less the processes of other
sessions, told by the session bus in their environment. Orca asks pgrep whether another Orca of
the user runs and refuses to start if so; the user's own Orca, on the user's desktop, is no
reason, and must go on undisturbed.

Usage: as pgrep (exit status 0 when something was found, 1 when nothing)."""

import os
import subprocess
import sys


def in_this_session(pid, bus):
    try:
        with open(f"/proc/{pid}/environ", "rb") as environ:
            return bus in environ.read().split(b"\0")
    except OSError:  # ended, or not ours to read
        return False


def main():
    found = subprocess.run(["/usr/bin/pgrep", *sys.argv[1:]], stdout=subprocess.PIPE, text=True)
    if found.returncode > 1:
        return found.returncode
    bus = os.fsencode("DBUS_SESSION_BUS_ADDRESS=" + os.environ["DBUS_SESSION_BUS_ADDRESS"])
    lines = [line for line in found.stdout.splitlines() if in_this_session(line.split()[0], bus)]
    for line in lines:
        print(line)
    return 0 if lines else 1


if __name__ == "__main__":
    sys.exit(main())

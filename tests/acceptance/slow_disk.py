#!/usr/bin/python3
"""A disk that is slow or stuck: a read-only FUSE passthrough of a source folder, whose files can
be told while it is mounted to

- hold every read until released (`hang NAME`, `release NAME`): a share that went away;
- take N s for each read (`delay NAME N`), one read at a time for the whole disk: a drive that
  spins up, or a slow link;
- hold every stat of the file (and so every open, which looks the name up) until released
  (`hang-stat NAME`, `release NAME`); of a folder, so every stat, open and listing in it;
- fail with EIO each read that reaches past byte X (`fail-past NAME X`);
- behave again (`clear NAME`).

Each request reaches the fixture: the kernel caches no names or attributes, and a file's pages
only while it stays open. A read is what the kernel asks for, up to its read-ahead (128 KiB). The
kernel looks names up one at a time in each folder of this disk (libfuse 2 offers no parallel
lookups): a stat held in a folder holds every lookup in that folder, so files that must hang on
their own each need a folder of their own. Names are paths from the disk's root ("a/b.mp3").

In a case, the fixture serves from a process of its own that the harness's death cannot leave
behind: it runs outside the harness's process tree, so that a test runner that kills the tree
(a timeout) does not kill it before it can unmount, and it watches its control socket: when the
harness goes, by any means, it lets every held request go, unmounts and ends.

    with SlowDisk(source, mountpoint, log) as disk:
        disk.hang("a.mp3")
        ...
        disk.release("a.mp3")

By hand, with the commands above on standard input (`status` prints what each file was asked
and which requests are held; `quit` or the end of the input lets go and unmounts):

    slow_disk.py SOURCE MOUNTPOINT
"""

import sys

sys.dont_write_bytecode = True  # keep the source folder clean

import argparse
import ctypes
import errno
import importlib.util
import json
import os
import socket
import subprocess
import threading
import time

# Raised where the disk cannot be had on this machine; the case is skipped, not failed.
try:
    from desktop import Skipped
except ImportError:  # run by hand from elsewhere
    class Skipped(Exception):
        pass

fusepy = None  # imported by the serving process alone
MNT_DETACH = 2
# What libfuse says when this machine does not let a mount be made.
REFUSALS = ("Permission denied", "Operation not permitted", "fusermount")
# How long a shutdown waits for requests in flight to leave the fixture's code.
DRAIN_S = 2.0


# --- the file system (in the serving process) -------------------------------------------------

class Rules:
    """What each file does, and what it was asked; one lock for all, held only briefly."""

    def __init__(self):
        self.changed = threading.Condition()
        self.rules = {}
        self.asked = {}
        self.held = []
        self.in_flight = 0
        self.closing = False
        # A slow disk does one thing at a time.
        self.slow = threading.Lock()
        self.started = time.monotonic()

    def rule(self, name):
        return self.rules.setdefault(name, {"hang": False, "delay": 0.0, "fail_past": None,
                                            "hang_stat": False})

    def count(self, name, what, amount=1):
        asked = self.asked.setdefault(name, {})
        asked[what] = asked.get(what, 0) + amount
        asked.setdefault(f"first_{what}_s", round(time.monotonic() - self.started, 3))

    def hold(self, name, op, key):
        """Waits while the file's rule `key` holds (or until the fixture closes)."""
        with self.changed:
            if not self.rule(name)[key] or self.closing:
                return
        tid = fusepy.fuse_get_context()[2]
        entry = {"name": name, "op": op, "tid": tid, "pid": _process_of(tid),
                 "since_s": round(time.monotonic() - self.started, 3)}
        with self.changed:
            self.held.append(entry)
            self.count(name, f"held_{op}s")
            try:
                while self.rule(name)[key] and not self.closing:
                    self.changed.wait()
            finally:
                self.held.remove(entry)

    def status(self):
        with self.changed:  # a reentrant lock: obey() holds it already
            return {"asked": self.asked, "held": list(self.held), "rules": self.rules,
                    "now_s": round(time.monotonic() - self.started, 3)}


def _process_of(tid):
    """The process of the thread that asked (the thread is the process's first, its main
    thread, when the two are the same)."""
    try:
        with open(f"/proc/{tid}/status") as status:
            for line in status:
                if line.startswith("Tgid:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def make_operations(source, rules):
    class SlowDiskOperations(fusepy.Operations):
        use_ns = True

        def __init__(self):
            self.ready = None

        def __call__(self, op, *args):
            with rules.changed:
                rules.in_flight += 1
            try:
                return super().__call__(op, *args)
            finally:
                with rules.changed:
                    rules.in_flight -= 1
                    rules.changed.notify_all()

        def init(self, path):
            if self.ready:
                self.ready()

        def _real(self, path):
            return os.path.join(source, path.lstrip("/"))

        def getattr(self, path, fh=None):
            name = path.lstrip("/")
            if name:
                with rules.changed:
                    rules.count(name, "stats")
                rules.hold(name, "stat", "hang_stat")
            try:
                st = os.lstat(self._real(path))
            except OSError as error:
                raise fusepy.FuseOSError(error.errno)
            return {"st_mode": st.st_mode, "st_nlink": st.st_nlink, "st_size": st.st_size,
                    "st_uid": st.st_uid, "st_gid": st.st_gid, "st_atime": st.st_atime_ns,
                    "st_mtime": st.st_mtime_ns, "st_ctime": st.st_ctime_ns}

        def readdir(self, path, fh):
            return [".", ".."] + sorted(os.listdir(self._real(path)))

        def readlink(self, path):
            return os.readlink(self._real(path))

        def statfs(self, path):
            st = os.statvfs(self._real(path))
            return {key: getattr(st, key) for key in (
                "f_bavail", "f_bfree", "f_blocks", "f_bsize", "f_favail", "f_ffree", "f_files",
                "f_flag", "f_frsize", "f_namemax")}

        def access(self, path, amode):
            if amode & os.W_OK:
                raise fusepy.FuseOSError(errno.EROFS)
            if not os.access(self._real(path), amode):
                raise fusepy.FuseOSError(errno.EACCES)

        def open(self, path, flags):
            if flags & (os.O_WRONLY | os.O_RDWR):
                raise fusepy.FuseOSError(errno.EROFS)
            try:
                return os.open(self._real(path), os.O_RDONLY | os.O_CLOEXEC)
            except OSError as error:
                raise fusepy.FuseOSError(error.errno)

        def read(self, path, size, offset, fh):
            name = path.lstrip("/")
            with rules.changed:
                rules.count(name, "reads")
                rule = dict(rules.rule(name))
            rules.hold(name, "read", "hang")
            if rule["delay"] > 0:
                with rules.slow:
                    with rules.changed:
                        rules.changed.wait_for(lambda: rules.closing, timeout=rule["delay"])
            if rule["fail_past"] is not None and offset + size > rule["fail_past"]:
                # The whole request fails: the kernel then asks for the pages it still needs one
                # by one, so what lies before the offset is read, to the page.
                with rules.changed:
                    rules.count(name, "failed_reads")
                raise fusepy.FuseOSError(errno.EIO)
            data = os.pread(fh, size, offset)
            with rules.changed:
                rules.count(name, "read_bytes", len(data))
            return data

        def release(self, path, fh):
            os.close(fh)

    return SlowDiskOperations()


def obey(rules, line):
    """Carries out one control command; returns the reply (one line)."""
    words = line.split()
    if not words:
        return "ok"
    command, args = words[0], words[1:]
    with rules.changed:
        try:
            if command == "status":
                return json.dumps(rules.status())
            name = args[0]
            rule = rules.rule(name)
            if command == "hang":
                rule["hang"] = True
            elif command == "hang-stat":
                rule["hang_stat"] = True
            elif command == "release":
                rule["hang"] = rule["hang_stat"] = False
            elif command == "delay":
                rule["delay"] = float(args[1])
            elif command == "fail-past":
                rule["fail_past"] = int(args[1])
            elif command == "clear":
                rules.rules.pop(name)
            else:
                return f"error unknown command {command}"
        except (IndexError, ValueError) as error:
            return f"error {error}"
        finally:
            rules.changed.notify_all()
    return "ok"


def unmount(mountpoint):
    """Detaches the mount now, whatever still uses it; True when it is no longer mounted."""
    if not is_mounted(mountpoint):
        return True
    libc = ctypes.CDLL("libc.so.6", use_errno=True)
    if libc.umount2(os.fsencode(mountpoint), MNT_DETACH) != 0:
        for argv in (["fusermount3", "-u", "-z", mountpoint], ["umount", "-l", mountpoint]):
            try:
                subprocess.run(argv, capture_output=True, timeout=10)
            except (OSError, subprocess.TimeoutExpired):
                continue
            if not is_mounted(mountpoint):
                break
    return not is_mounted(mountpoint)


def is_mounted(mountpoint):
    # The mount point itself is not looked at: a stat of it would ask the mounted disk.
    target = os.path.join(os.path.realpath(os.path.dirname(os.path.abspath(mountpoint))),
                          os.path.basename(os.path.abspath(mountpoint)))
    with open("/proc/self/mountinfo") as mounts:
        for line in mounts:
            # Field 5 is the mount point, with spaces and the like escaped as octal.
            point = line.split()[4].encode().decode("unicode_escape")
            if point == target:
                return True
    return False


def serve(source, mountpoint, control_in, control_out, on_ready=None):
    """Mounts and serves until the control stream ends (or "quit"); then lets every held request
    go, unmounts and returns."""
    rules = Rules()
    operations = make_operations(os.path.abspath(source), rules)

    def ready():
        control_out("ready")
        if on_ready:
            on_ready()
        threading.Thread(target=control, daemon=True).start()

    def control():
        for line in control_in():
            line = line.strip()
            if line == "quit":
                break
            control_out(obey(rules, line))
        shut_down(rules, mountpoint)

    operations.ready = ready
    try:
        fusepy.FUSE(operations, mountpoint, foreground=True, nothreads=False, ro=True,
                    fsname="slow_disk", subtype="slow_disk", attr_timeout=0, entry_timeout=0,
                    negative_timeout=0, default_permissions=True)
    except RuntimeError as error:
        control_out(f"refused mounting failed ({error}); see the fixture's log")


def shut_down(rules, mountpoint):
    with rules.changed:
        rules.closing = True
        rules.changed.notify_all()
        rules.changed.wait_for(lambda: rules.in_flight == 0, timeout=DRAIN_S)
    unmount(mountpoint)
    # Ending closes the device: whatever the kernel still asks of this mount fails at once.
    os._exit(0)


# --- the harness's side ------------------------------------------------------------------------

class SlowDisk:
    """The source folder `source` mounted at `mountpoint` through a serving process of its own,
    with its output in `log`. Each method answers once the fixture has taken the rule."""

    def __init__(self, source, mountpoint, log, timeout=10.0):
        self.source, self.mountpoint, self.log, self.timeout = source, mountpoint, log, timeout
        self.control = None
        self._lock = threading.Lock()

    def __enter__(self):
        if not os.path.exists("/dev/fuse"):
            raise Skipped("no /dev/fuse on this machine: the slow disk cannot be mounted")
        if importlib.util.find_spec("fusepy") is None:
            raise RuntimeError("python3-fusepy is not installed (scripts/lib.sh lists it)")
        os.makedirs(self.mountpoint, exist_ok=True)
        unmount(self.mountpoint)  # one left by a run that was killed
        ours, theirs = socket.socketpair()
        try:
            with open(self.log, "ab") as log:
                subprocess.run([sys.executable, os.path.abspath(__file__), "--control-fd",
                                str(theirs.fileno()), self.source, self.mountpoint],
                               pass_fds=(theirs.fileno(),), stdin=subprocess.DEVNULL, stdout=log,
                               stderr=log, check=True, timeout=self.timeout)
        finally:
            theirs.close()
        self.control = ours
        self.control.settimeout(self.timeout)
        self._replies = self.control.makefile("r")
        try:
            first = self._reply("the slow disk to mount")
            if first.startswith("refused"):
                said = _last_line(self.log)
                # This machine does not let us mount (no right to the device or to mount, as in
                # a container or as a user without fusermount): not a fault of the case.
                if any(refusal in said for refusal in REFUSALS):
                    raise Skipped(f"mounting the slow disk was refused: {said}")
                raise RuntimeError(f"the slow disk did not mount: {said}")
            if first != "ready":
                raise RuntimeError(f"the slow disk said {first!r} at start")
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        """Lets every held request go, unmounts and ends the serving process."""
        if self.control:
            # The end of the stream is the fixture's signal to let go and unmount.
            try:
                self.control.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            self._replies.close()
            self.control.close()
            self.control = None
        deadline = time.monotonic() + DRAIN_S + 3
        while is_mounted(self.mountpoint) and time.monotonic() < deadline:
            time.sleep(0.05)
        if not unmount(self.mountpoint):
            raise RuntimeError(f"the slow disk at {self.mountpoint} could not be unmounted")

    def _reply(self, what):
        try:
            line = self._replies.readline()
        except socket.timeout:
            raise RuntimeError(f"the slow disk did not answer within {self.timeout} s: {what}")
        if not line:
            raise RuntimeError(f"the slow disk ended ({what}); see {self.log}")
        return line.strip()

    def command(self, line):
        with self._lock:
            self.control.sendall(line.encode() + b"\n")
            reply = self._reply(line)
        if reply.startswith("error"):
            raise RuntimeError(f"the slow disk refused {line!r}: {reply}")
        return reply

    def path(self, name):
        return os.path.join(self.mountpoint, name)

    def hang(self, name):
        self.command(f"hang {name}")

    def hang_stat(self, name):
        self.command(f"hang-stat {name}")

    def release(self, name):
        self.command(f"release {name}")

    def delay(self, name, seconds):
        self.command(f"delay {name} {seconds}")

    def fail_past(self, name, offset):
        self.command(f"fail-past {name} {offset}")

    def clear(self, name):
        self.command(f"clear {name}")

    def status(self):
        return json.loads(self.command("status"))

    def asked(self, name):
        """What was asked of the file so far: reads, stats, read_bytes, held_reads, ... and when
        each first came (first_reads_s, in seconds since the mount)."""
        return self.status()["asked"].get(name, {})

    def held(self, name=None):
        """The requests waiting now (of the file `name`): op, the thread and the process that
        asked (tid, pid) and since when (since_s, in seconds since the mount)."""
        return [entry for entry in self.status()["held"] if name is None or entry["name"] == name]


def _last_line(path):
    try:
        with open(path, errors="replace") as log:
            lines = [line.strip() for line in log if line.strip()]
        return lines[-1] if lines else "no message"
    except OSError:
        return "no log"


# --- the serving process -----------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--control-fd", type=int,
                        help="a socket to take commands from; the fixture ends when it closes")
    parser.add_argument("source")
    parser.add_argument("mountpoint")
    args = parser.parse_args()
    global fusepy
    import fusepy
    if args.control_fd is None:
        serve(args.source, args.mountpoint, lambda: sys.stdin,
              lambda line: print(line, flush=True))
        return 0
    control = socket.socket(fileno=args.control_fd)
    # Out of the harness's process tree: the parent ends at once, the server goes on alone.
    if os.fork() != 0:
        os._exit(0)
    os.setsid()
    lines = control.makefile("r")
    out_lock = threading.Lock()

    def send(line):
        with out_lock:
            try:
                control.sendall(line.encode() + b"\n")
            except OSError:
                pass
    serve(args.source, args.mountpoint, lambda: lines, send)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""The rule that judges the Orca case (judging.py), on failures and timed answers made up here: no
Orca, no X server, no svirac. It guards against a skip that hides a failure of svirac's."""

import sys

sys.dont_write_bytecode = True  # keep the source folder clean

import os  # noqa: E402
import select  # noqa: E402
import signal  # noqa: E402
import subprocess  # noqa: E402
import tempfile  # noqa: E402
import time  # noqa: E402
import types  # noqa: E402
import unittest  # noqa: E402

from desktop import Failure, Skipped  # noqa: E402
from judging import (ATSPI_WAITS, TRIES, Questions, Unanswered, asked_until, judge,  # noqa: E402
                     retried)
from screen_reader import AnswerWatch  # noqa: E402


class RecordedWatch(AnswerWatch):
    """An AnswerWatch that timed nothing itself: its samples and hung marks are given."""

    def __init__(self, samples, hung_at):
        self.samples = samples
        self.hung_at = hung_at


def answered(at, late=0.0, answer=0.010):
    """A sample of the watch's: svirac answered in `answer`, the watch's timer `late` s late."""
    return (at, answer, 0.001, late, 0.0, 0.0)


# svirac answered every question in 10 ms, a sample every 200 ms from 80 s to 160 s.
CALM = [answered(80 + 0.2 * step) for step in range(400)]


def samples(*extra):
    return sorted(CALM + list(extra))


# The failed check began at 100 s; its last question over AT-SPI gave up at 140 s.
UNANSWERED = Unanswered("the list did not answer", at=140.0, since=100.0)
WRONG = Failure("Orca did not say the list's name and size; it said ['Playlist. List with 9 items']")
# A moment the watch's own timer fired 350 ms late, and a hung mark just after it.
LATE = answered(119.6, late=0.350)
STALL = answered(120.0, answer=1.5)


class JudgeTest(unittest.TestCase):
    ROWS = [
        # name, failure, samples, hung marks, outcome
        ("wrong announcement, hung, starved", WRONG, samples(LATE), [120.0], Failure),
        ("wrong announcement, not hung", WRONG, samples(), [], Failure),
        ("wrong announcement, hung, not starved", WRONG, samples(), [120.0], Failure),
        ("unanswered question, hung, starved", UNANSWERED, samples(LATE), [120.0], Skipped),
        ("unanswered question, no hung mark", UNANSWERED, samples(LATE), [], Failure),
        ("unanswered question, hung, not starved", UNANSWERED, samples(), [120.0], Failure),
        ("unanswered question, starved far from the mark", UNANSWERED,
         samples(answered(130.0, late=0.350)), [120.0], Failure),
        ("unanswered question, hung and starved before the check", UNANSWERED,
         samples(answered(89.6, late=0.350)), [90.0], Failure),
        ("unanswered question, hung and starved after it", UNANSWERED,
         samples(answered(149.6, late=0.350)), [150.0], Failure),
        ("unanswered question, hung, starved, svirac stalled", UNANSWERED,
         samples(LATE, STALL), [120.0], Failure),
        ("every check held", None, samples(LATE), [120.0], None),
        ("every check held, svirac stalled", None, samples(STALL), [], Failure),
        ("harness error, hung, starved", RuntimeError("bug"), samples(LATE), [120.0],
         RuntimeError),
    ]

    def test_outcome(self):
        for name, failure, timed, hung_at, outcome in self.ROWS:
            with self.subTest(name):
                watch = RecordedWatch(timed, hung_at)
                if outcome is None:
                    self.assertIsNone(judge(failure, watch))
                    continue
                with self.assertRaises(BaseException) as raised:
                    judge(failure, watch)
                # A Skipped is no Failure: a row that fails cannot pass as a skip.
                self.assertIsInstance(raised.exception, outcome, str(raised.exception))

    def test_a_late_timer_near_the_mark_is_starvation(self):
        # The rows rest on this: the late timer near the mark is starvation, svirac's answers not.
        watch = RecordedWatch(samples(LATE), [120.0])
        self.assertEqual(watch.starved_near(120.0), [LATE])
        self.assertEqual(watch.stalls(), [])


class Clock:
    def __init__(self):
        self.now = 100.0

    def __call__(self):
        return self.now


class RetriedTest(unittest.TestCase):
    """A failed check is tried again, and a skip needs every try to have gone unanswered."""

    ROWS = [
        # name, what each try does (an exception or a value), outcome
        ("wrong every time", [WRONG] * TRIES, Failure),
        ("unanswered every time", [UNANSWERED] * TRIES, Unanswered),
        ("unanswered, then wrong", [UNANSWERED, WRONG], Failure),
        ("wrong, then unanswered", [WRONG, UNANSWERED], Failure),
        ("unanswered, then holds", [UNANSWERED, "held"], "held"),
        ("wrong, then holds", [WRONG, "held"], "held"),
    ]

    def test_outcome(self):
        for name, tries, outcome in self.ROWS:
            with self.subTest(name):
                clock = Clock()
                made = []

                def check():
                    result = tries[len(made)]
                    made.append(result)
                    clock.now += 40
                    if isinstance(result, Exception):
                        raise result
                    return result
                if isinstance(outcome, str):
                    self.assertEqual(retried(check, TRIES, clock), outcome)
                    continue
                with self.assertRaises(Failure) as raised:
                    retried(check, TRIES, clock)
                self.assertIs(type(raised.exception), outcome, str(raised.exception))
                self.assertEqual(len(made), TRIES, "tries made")
                if outcome is Unanswered:
                    self.assertEqual((raised.exception.since, raised.exception.at),
                                     (100.0, UNANSWERED.at))

    def test_bounded(self):
        made = []

        def check():
            made.append(1)
            raise WRONG
        with self.assertRaises(Failure):
            retried(check)
        self.assertEqual(len(made), TRIES)
        self.assertGreater(TRIES, 1, "a failed check is tried again")


class AskedUntilTest(unittest.TestCase):
    """What a wait over AT-SPI makes of a question that got no answer."""

    def setUp(self):
        self.clock = Clock()
        self.questions = Questions(self.clock)
        self.looks = 0

    def ask(self, answered_in, answer):
        """A question that took `answered_in` s and returned `answer`."""
        def question():
            self.clock.now += answered_in
            return answer
        return self.questions.timed(question)()

    def wait(self, look):
        def counted():
            self.looks += 1
            return look(self.looks)
        return asked_until(self.questions, counted, 0.3, "the state", 0.01)

    def test_last_look_unanswered(self):
        with self.assertRaises(Unanswered) as raised:
            self.wait(lambda _: self.ask(ATSPI_WAITS, False))
        self.assertEqual(raised.exception.at, self.clock.now)

    def test_last_look_answered_wrong(self):
        with self.assertRaises(Failure) as raised:
            self.wait(lambda n: self.ask(ATSPI_WAITS if n == 1 else 0.01, False))
        self.assertIs(type(raised.exception), Failure)

    def test_an_empty_answer_of_an_unanswered_question_is_not_taken(self):
        # An unanswered read of the dialogs returns none: that is no sign the dialog closed.
        self.assertEqual(self.wait(lambda n: self.ask(ATSPI_WAITS if n == 1 else 0.01, n)), 2)

    def test_an_error_that_an_unanswered_question_caused(self):
        def look(n):
            if self.ask(ATSPI_WAITS if n == 1 else 0.01, None if n == 1 else "line") is None:
                raise AttributeError("an accessible that came back empty")
            return n
        self.assertEqual(self.wait(look), 2)

    def test_an_error_of_an_answered_question_is_raised(self):
        def look(_):
            self.ask(0.01, None)
            raise AttributeError("a harness error")
        with self.assertRaises(AttributeError):
            self.wait(look)


# A program on the bus in svirac's place that answers the watch's question at once, while it runs.
STAND_IN = """
import sys
from gi.repository import Gio, GLib
node = Gio.DBusNodeInfo.new_for_xml(
    '<node><interface name="org.mpris.MediaPlayer2.Player">'
    '<property name="PlaybackStatus" type="s" access="read"/></interface></node>')
bus = Gio.DBusConnection.new_for_address_sync(
    sys.argv[1], Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT |
    Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION, None, None)
bus.register_object("/org/mpris/MediaPlayer2", node.interfaces[0], None,
                    lambda *_: GLib.Variant("s", "Stopped"), None)
Gio.bus_own_name_on_connection(bus, "org.mpris.MediaPlayer2.svirac", 0,
                               lambda *_: print("ready", flush=True), None)
GLib.MainLoop().run()
"""


class AnswerWatchTest(unittest.TestCase):
    """A program that answers nothing for longer than the watch's call waits is seen stalled,
    not as a watch whose timer fired late: that would read as a starved machine."""

    class Watch(AnswerWatch):
        CALL_TIMEOUT_MS = 2000

    def start(self, argv, what):
        process = subprocess.Popen(argv, stdout=subprocess.PIPE, text=True)
        self.addCleanup(lambda: (process.kill(), process.wait(), process.stdout.close()))
        ready, _, _ = select.select([process.stdout], [], [], 10)
        self.assertTrue(ready, f"{what} did not start within 10 s")
        return process, process.stdout.readline().strip()

    def wait_samples(self, watch, count):
        deadline = time.monotonic() + 10
        while len(watch.samples) < count:
            self.assertLess(time.monotonic(), deadline, f"{count} samples within 10 s")
            time.sleep(0.05)

    def test_a_stall_longer_than_a_call_waits(self):
        folder = tempfile.mkdtemp(prefix="watch-", dir="/tmp")
        self.addCleanup(lambda: subprocess.run(["rm", "-rf", folder]))
        _, address = self.start(["dbus-daemon", "--session", "--nofork", "--print-address",
                                 f"--address=unix:dir={folder}"], "dbus-daemon")
        stand_in, line = self.start([sys.executable, "-c", STAND_IN, address], "the stand-in")
        self.assertEqual(line, "ready")
        watch = self.Watch(types.SimpleNamespace(env={"DBUS_SESSION_BUS_ADDRESS": address}),
                           os.path.join(folder, "orca.log"))
        self.addCleanup(watch.stop)
        self.wait_samples(watch, 3)
        # Half a second past the call's timeout: what an answer the watch waited for longer
        # would still show is less than Orca waits.
        os.kill(stand_in.pid, signal.SIGSTOP)
        time.sleep(self.Watch.CALL_TIMEOUT_MS / 1000 + 0.5)
        os.kill(stand_in.pid, signal.SIGCONT)
        self.wait_samples(watch, len(watch.samples) + 3)
        watch.stop()
        self.assertTrue(watch.stalls(), f"no stall among {watch.samples}")
        # The call that waited is not counted again as the next sample's timer firing late.
        late = max(sample[3] for sample in watch.samples)
        self.assertLess(late, self.Watch.CALL_TIMEOUT_MS / 2000, f"the timer was {late:.3f} s late")


if __name__ == "__main__":
    unittest.main()

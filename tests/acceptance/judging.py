"""How the Orca case tells svirac's failures from the machine's. A check on what Orca said or what
svirac shows that does not hold is svirac's failure. A check whose question over AT-SPI got no
answer may be the machine's: one that kept svirac or the harness from running for longer than
AT-SPI waits. Only that kind, and only where Orca marked svirac as hung during the check while the
harness was seen starved, leaves the case unjudged; everything else fails it."""

import time

from desktop import Failure, Skipped, wait_until

# How long AT-SPI waits for a program's answer (libatspi's method call timeout). A property read
# that gets none returns an empty value after that time rather than an error, so an answer is
# known to be missing from the time the question took; the margin is for the clock's readings.
ATSPI_WAITS = 0.8
UNANSWERED_AFTER = ATSPI_WAITS - 0.01
# Each check is looked at once more before it fails.
TRIES = 2


class Unanswered(Failure):
    """A check on what svirac shows over AT-SPI whose last look asked a question that got no
    answer within ATSPI_WAITS; `at` is when that question gave up, `since` when the check began."""

    def __init__(self, message, at, since=None):
        super().__init__(message)
        self.at = at
        self.since = at if since is None else since


class Questions:
    """The questions this process asks over AT-SPI, timed: when each that got no answer gave up.
    Asked from one thread only, as AT-SPI's library allows."""

    def __init__(self, clock=time.monotonic):
        self.clock = clock
        self.unanswered = []

    def timed(self, ask):
        def asked(*args, **kwargs):
            started = self.clock()
            try:
                return ask(*args, **kwargs)
            finally:
                ended = self.clock()
                if ended - started >= UNANSWERED_AFTER:
                    self.unanswered.append(ended)
        return asked


def asked_until(questions, predicate, timeout, what, interval=0.05):
    """wait_until for a state read over AT-SPI. A look in which a question got no answer counts as
    not yet, whatever the empty answer made of it, and so does an error that it caused; the wait
    fails as Unanswered where its last look was such a one."""
    last = [None]

    def look():
        before = len(questions.unanswered)
        try:
            value = predicate()
        except Exception:
            if len(questions.unanswered) == before:
                raise
            value = None
        if len(questions.unanswered) == before:
            last[0] = None
            return value
        last[0] = questions.unanswered[-1]
        return None
    try:
        return wait_until(look, timeout, what, interval)
    except Failure as failure:
        if last[0] is None:
            raise
        raise Unanswered(f"{failure}: its last question over AT-SPI got no answer within "
                         f"{ATSPI_WAITS} s", last[0]) from None


def reworded(failure, message):
    """The same kind of failure, saying more."""
    if isinstance(failure, Unanswered):
        return Unanswered(message, failure.at, failure.since)
    return Failure(message)


def retried(check, tries=TRIES, clock=time.monotonic):
    """Runs `check`, a bounded wait for what the case did, until it holds, at most `tries` times;
    its value. A try looks again and never acts again, so a wrong answer is judged on every try:
    one that a key brought stays in what is read. Where every try ended on a question that got no
    answer, raises Unanswered; where any got a wrong answer, a Failure naming each."""
    since = clock()
    failures = []
    for _ in range(tries):
        try:
            return check()
        except Failure as failure:
            failures.append(failure)
    said = "; ".join(f"try {number}: {failure}" for number, failure in enumerate(failures, 1))
    if all(isinstance(failure, Unanswered) for failure in failures):
        raise Unanswered(said, failures[-1].at, since)
    raise Failure(said)


def judge(failure, watch):
    """The Orca case's outcome from its `failure` (None where every check held) and its
    AnswerWatch (None where it never started): returns where it passed, raises Failure or Skipped.
    svirac stalling for longer than Orca waits fails it, whatever else. A failed check fails it,
    but for one that is Unanswered after a moment that Orca marked svirac as hung during that check,
    around which the harness was seen starved: that one is skipped."""
    if watch is not None and (stalls := watch.stalls()):
        raise Failure(f"svirac stalled for longer than Orca waits: {watch.describe(stalls[0])}"
                      + (f"; then: {failure}" if failure else ""))
    if failure is None:
        return
    if watch is None or not watch.hung_at or not isinstance(failure, Failure):
        raise failure
    starved = [(at, samples) for at in watch.hung_at if (samples := watch.starved_near(at))]
    if isinstance(failure, Unanswered):
        during = [(at, samples) for at, samples in starved if failure.since <= at <= failure.at]
        if during:
            raise Skipped(f"Orca marked svirac as hung while the machine was starved "
                          f"({watch.describe(during[0][1][0])}), and then a question over AT-SPI "
                          f"got no answer: {failure}")
    why = (f"the harness was seen starved near one ({watch.describe(starved[0][1][0])})"
           if starved else f"neither svirac's answers nor the machine were seen late "
           f"({watch.summary()})")
    raise Failure(f"{failure} (Orca marked svirac as hung {len(watch.hung_at)} times; {why}; "
                  f"that excuses only a question over AT-SPI that got no answer after the mark)")

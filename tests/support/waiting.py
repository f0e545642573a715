"""Waiting for something to happen, with a ceiling that turns a hang into a failure."""
import time


def wait_for(predicate, timeout, what, interval=0.1):
    """The first true value of `predicate()`, asked every `interval` seconds for `timeout`."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError(f"timed out after {timeout}s waiting for {what}")

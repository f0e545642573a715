"""Multi-process tests of the Windows single-instance carrier under Wine: real probe processes
(the extension on the in-memory backend, see instance_probe_windows.cpp), a real named mutex, a
real hidden window and real WM_COPYDATA messages, plus a raw peer (copydata_sender_windows.cpp).
Every process started here is killed when the case ends; every Wine run has a timeout.

Usage: test_single_instance_windows.py CASE
Environment: INSTANCE_PROBE and COPYDATA_SENDER (the two programs), WINEPREFIX (a prepared
prefix in which windows can be made: an X display, or the null graphics driver), WINE (the
command that runs a Windows program, default "wine").
"""
import os
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
from probe_process import ProbeProcess  # noqa: E402

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "e2e"))
from harness import descendants  # noqa: E402

PROBE = os.environ.get("INSTANCE_PROBE", "")
SENDER = os.environ.get("COPYDATA_SENDER", "")
WINE = shlex.split(os.environ.get("WINE", "wine"))
TIMEOUT = 60
SKIP = 77
MAX_MESSAGE_BYTES = 1024 * 1024
WIN_ENV = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=", "LC_ALL": "C.UTF-8"}


def windows_path(path):
    """The name Wine gives a Unix path outside its drives (drive Z: is the Unix root)."""
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


def kill_tree(pid):
    """Kills a process and every process below it, lowest first. WINE may be a wrapper (a
    timeout around wine) whose child is the Windows process; Wine's own services are not
    below it and are left alone."""
    for process in [*reversed(descendants(pid)), pid]:
        try:
            os.kill(process, signal.SIGKILL)
        except ProcessLookupError:
            pass


class Probe(ProbeProcess):
    """One Windows process; its standard output is collected line by line."""

    def __init__(self, program, args, env, cwd, stderr_path, stdin=subprocess.DEVNULL):
        super().__init__([*WINE, program, *args], env, cwd, stderr_path, stdin)


class World:
    """A private key, a scratch folder and the processes started for one case."""

    def __init__(self):
        if not PROBE or not SENDER:
            sys.exit("INSTANCE_PROBE and COPYDATA_SENDER must name the test programs")
        if not os.environ.get("WINEPREFIX") or shutil.which(WINE[0]) is None:
            print("needs Wine and WINEPREFIX")
            sys.exit(SKIP)
        self.root = Path(tempfile.mkdtemp(prefix="orvane-instance-win-"))
        self.key = f"tech.example.probe-{uuid.uuid4().hex[:12]}"
        self.stop_file = self.root / "stop"
        self.env = dict(os.environ, **WIN_ENV, PROBE_KEY=self.key, PROBE_STOP_FILE=windows_path(self.stop_file))
        self.processes = []

    def start(self, *args, cwd=None, **env):
        probe = Probe(PROBE, args, dict(self.env, **env), cwd or self.root, self.root / f"p{len(self.processes)}.err")
        self.processes.append(probe)
        return probe

    def first(self, **env):
        probe = self.start(**env)
        probe.wait_line("ready")
        return probe

    def peer(self, *args, stdin=subprocess.DEVNULL):
        peer = Probe(SENDER, args, self.env, self.root, self.root / f"p{len(self.processes)}.err", stdin=stdin)
        self.processes.append(peer)
        return peer

    def ask(self, *args):
        """Runs the raw peer once and returns its one line."""
        peer = self.peer(*args)
        assert peer.wait() == 0, (args, peer.stderr())
        return peer.wait_line("")

    def state(self):
        return self.ask("state", self.key)

    def send(self, data_id, *option):
        return self.ask("send", self.key, str(data_id), *option)

    def stop(self, probe):
        self.stop_file.touch()
        status = probe.wait()
        self.stop_file.unlink()
        return status

    def close(self):
        for process in self.processes:
            if process.process.poll() is None:
                kill_tree(process.process.pid)
            process.process.wait()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def second_launch_hands_over_and_waits_for_the_callback():
    with World() as world:
        release = world.root / "release"
        first = world.first(PROBE_BLOCK_FILE=windows_path(release))
        assert world.state() == "mutex held window yes"
        here = world.root / "from here"
        here.mkdir()
        second = world.start("--one", "two words", "a|b", "caf\u00e9 \u65e5\u672c", cwd=here)
        first.wait_line("handoff-begin")
        assert second.process.poll() is None, "the second launch ends only once the callback has run"
        release.touch()
        assert second.wait() == 0
        assert first.handoffs() == [[windows_path(here), windows_path(PROBE), "--one", "two words", "a", "b",
                                     "caf\u00e9 \u65e5\u672c"]]
        assert "handoff-off-main-thread" not in first.lines
        assert second.lines == [], "a launch that hands over starts nothing of its own"
        assert first.process.poll() is None


def exit_releases_the_claim_and_the_next_launch_is_first():
    with World() as world:
        first = world.first()
        assert world.stop(first) == 0
        assert world.state() == "mutex none window no", "the mutex and the window go at exit"
        again = world.first()
        later = world.start("--later")
        assert later.wait() == 0
        assert again.handoffs() == [[windows_path(world.root), windows_path(PROBE), "--later"]]


def killed_holder_does_not_block_the_next_launch():
    # Killed alone, the holder takes the mutex's name with it. With another handle open (a
    # launch looking at it at that moment) the name stays, abandoned: it must not count as held.
    for name_kept in (False, True):
        with World() as world:
            crashed = world.first()
            if name_kept:
                keeper = world.peer("hold", world.key, stdin=subprocess.PIPE)
                keeper.wait_line("holding")
            pid = crashed.wait_line("ready").split()[1]
            taskkill = subprocess.run([*WINE, "taskkill", "/F", "/PID", pid], env=world.env, timeout=TIMEOUT,
                                      stdin=subprocess.DEVNULL, capture_output=True)
            assert taskkill.returncode == 0, taskkill
            crashed.wait()
            assert world.state() == ("mutex free window no" if name_kept else "mutex none window no")
            successor = world.first()
            assert world.state() == "mutex held window yes", "the successor holds the claim"
            later = world.start("--after-crash")
            assert later.wait() == 0, name_kept
            assert successor.handoffs() == [[windows_path(world.root), windows_path(PROBE), "--after-crash"]]


def claim_held_but_unreachable_ends_the_launch_with_one_line():
    with World() as world:
        # A holder that never listens: the mutex is taken, no receiver window exists.
        holder = world.peer("hold", world.key, "--own", stdin=subprocess.PIPE)
        holder.wait_line("holding")
        launch = world.start()
        assert launch.wait() == 0
        assert launch.lines == [], "no second full instance is started while the claim is held"
        assert ("[platform] single instance: the running instance does not answer; this launch ends without "
                "starting another") in launch.stderr()
        assert world.state() == "mutex held window no", "the claim stays with its holder, no receiver is made"


def receiver_survives_bad_messages():
    with World() as world:
        # From its own thread the receiver gets malformed messages exactly as sent: refused.
        first = world.first(PROBE_SELF_SEND="1")
        assert [line for line in first.lines if line.startswith("self ")] == [
            "self null-struct 0", "self null-data 0", "self oversize 0"]

        # From another process the system copies the data; what it cannot copy never arrives
        # as it was sent (Wine fails the send of a missing structure and carries a null pointer
        # as no data; Windows may refuse both).
        refused_or_failed = ("sent 1 0 0", "sent 0 ")
        answer = world.send(1542, "--null-struct")
        assert answer.startswith(refused_or_failed), answer
        expected = []
        answer = world.send(1542, "--null-data", "5")
        assert answer.startswith(refused_or_failed) or answer == "sent 1 1 0", answer
        if answer == "sent 1 1 0":
            expected.append([""])
        cases = [  # what the raw peer sends, what the receiver answers, the hand-off it makes
            (("7", "--hex", "2f656c736577686572657c7800"), "sent 1 1 0", None),  # another kind
            (("0x100000606", "--hex", "2f687567657c7800"), "sent 1 1 0", None),  # never cut to 32 bits
            (("1542", "--size", str(MAX_MESSAGE_BYTES + 1)), "sent 1 0 0", None),
            (("1542",), "sent 1 1 0", [""]),  # no data at all
            # "/raw\xfe|x|y\0ignored|z": bad UTF-8 replaced, the text ends at its NUL
            (("1542", "--hex", "2f726177fe7c787c7900696e6f7265647c7a"), "sent 1 1 0", ["/raw\ufffd", "x", "y"]),
            (("1542", "--size", str(MAX_MESSAGE_BYTES)), "sent 1 1 0", ["x" * MAX_MESSAGE_BYTES]),  # the largest taken
        ]
        for args, answer, handoff in cases:
            assert world.send(*args) == answer, args
            if handoff is not None:
                expected.append(handoff)
        launch = world.start("--real")
        assert launch.wait() == 0, "the receiver still works"
        expected.append([windows_path(world.root), windows_path(PROBE), "--real"])
        assert first.handoffs() == expected
        assert first.process.poll() is None


def hung_holder_does_not_hold_a_launch_forever():
    with World() as world:
        never = world.root / "never"  # the callback blocks until the case ends
        first = world.first(PROBE_BLOCK_FILE=windows_path(never))
        started = time.monotonic()
        waiting = world.start("--first-in")
        first.wait_line("handoff-begin")
        behind = world.start("--behind")
        for launch in (waiting, behind):
            assert launch.wait() == 0, "a launch gives up waiting and ends as handed over"
        print(f"launches to a hung holder ended after {time.monotonic() - started:.1f} s")
        assert first.handoffs() == [], "the holder is still in its callback"
        never.touch()
        first.wait_line("handoff ")


CASES = {f.__name__: f for f in (
    second_launch_hands_over_and_waits_for_the_callback,
    exit_releases_the_claim_and_the_next_launch_is_first,
    killed_holder_does_not_block_the_next_launch,
    claim_held_but_unreachable_ends_the_launch_with_one_line,
    receiver_survives_bad_messages,
    hung_holder_does_not_hold_a_launch_forever,
)}

if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in CASES:
        sys.exit(f"usage: {sys.argv[0]} {{{'|'.join(CASES)}}}")
    CASES[sys.argv[1]]()
    print(f"{sys.argv[1]}: passed")

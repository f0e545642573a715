"""Two-process tests of the Linux single-instance carrier: real probe processes (the extension on
the in-memory backend, see instance_probe.cpp), a real lock file and a real Unix socket in a
private runtime directory. Every process started here is killed when the case ends.

Usage: test_single_instance.py CASE      (INSTANCE_PROBE names the probe program)
"""
import fcntl
import os
import shutil
import signal
import socket
import stat
import struct
import subprocess
import sys
import tempfile
import uuid
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "support"))
from probe_process import ProbeProcess  # noqa: E402
from waiting import wait_for  # noqa: E402

PROBE = os.environ.get("INSTANCE_PROBE", "")
KEY = "tech.example.probe"
TIMEOUT = 30
SKIP = 77
UNREACHABLE_LINE = ("[platform] single instance: the running instance does not answer; this launch ends without "
                    "starting another")

# Helpers that play other processes of the same user, each its own process (the receiver bounds
# what one process may hold).
SILENT_PEER = """
import select, socket, sys
def connect():
    peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    peer.connect(sys.argv[1])
    return peer
held = [connect() for _ in range(int(sys.argv[2]))]
print("connected", flush=True)
while True:  # every connection the receiver drops is made again at once
    dropped, _, _ = select.select(held, [], [])
    for peer in dropped:
        held.remove(peer)
        peer.close()
        held.append(connect())
"""
FLOODER = """
import socket, struct, sys
size = 1024 * 1024
frame = struct.pack("<II", 1542, size) + bytes(size)
for _ in range(int(sys.argv[2])):
    peer = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    try:
        peer.connect(sys.argv[1])
        peer.sendall(frame)
    except OSError:
        pass  # turned away: the next one
    peer.close()
print("done", flush=True)
"""


def frame(data_id, data):
    return struct.pack("<II", data_id, len(data)) + data


class Probe(ProbeProcess):
    """One probe process; its standard output is collected line by line."""

    def __init__(self, args, env, cwd, stderr_path):
        super().__init__([os.fsencode(PROBE), *args], env, cwd, stderr_path, new_session=True)


class World:
    """A private runtime directory and the probes started in it."""

    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="orvane-instance-"))
        self.run = self.root / "run"
        self.run.mkdir(mode=0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=str(self.run), PROBE_KEY=KEY)
        self.probes = []
        self.cleanups = []

    @property
    def claim(self):
        return self.run / f"{KEY}-sim"

    @property
    def socket_path(self):
        return self.run / f"{KEY}-sic"

    def start(self, *args, cwd=None, **env):
        probe = Probe(args, dict(self.env, **env), cwd or self.root, self.root / f"probe{len(self.probes)}.stderr")
        self.probes.append(probe)
        return probe

    def helper(self, code, *args):
        helper = ProbeProcess([sys.executable, "-c", code, *args], self.env, self.root,
                              self.root / f"helper{len(self.probes)}.stderr", stdin=subprocess.PIPE, new_session=True)
        self.probes.append(helper)
        return helper

    def first(self, **env):
        probe = self.start(**env)
        probe.wait_line("ready")
        return probe

    def connect(self):
        client = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        client.settimeout(TIMEOUT)
        client.connect(str(self.socket_path))
        return client

    def close(self):
        for probe in self.probes:
            if probe.process.poll() is None:
                os.killpg(probe.process.pid, signal.SIGKILL)
            probe.process.wait()
        for cleanup in self.cleanups:
            cleanup()
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


def answer(client):
    """What the receiver answers: b"\\x01", or b"" when it closes without answering."""
    try:
        return client.recv(1)
    except ConnectionResetError:
        return b""


def second_launch_hands_over_and_waits_for_the_callback():
    with World() as world:
        release = world.root / "release"
        first = world.first(PROBE_BLOCK_FILE=str(release))
        here = world.root / "from here"
        here.mkdir()
        second = world.start(b"--one", b"two words", b"a|b", b"caf\xc3\xa9", b"bad\xff", cwd=here)
        first.wait_line("handoff-begin")
        assert second.process.poll() is None, "the second launch ends only once the callback has run"
        release.touch()
        assert second.wait() == 0
        assert first.handoffs() == [[str(here), PROBE, "--one", "two words", "a", "b", "caf\u00e9", "bad\ufffd"]]
        assert "handoff-off-main-thread" not in first.lines
        assert second.lines == [], "a launch that hands over starts nothing of its own"
        assert first.process.poll() is None


def exit_releases_the_claim_and_the_next_launch_is_first():
    with World() as world:
        first = world.first()
        assert world.claim.is_file()
        assert stat.S_ISSOCK(world.socket_path.stat().st_mode)
        first.process.send_signal(signal.SIGTERM)
        assert first.wait() == 0
        assert not world.claim.exists() and not world.socket_path.exists(), "everything is released at exit"
        again = world.first()
        later = world.start("--later")
        assert later.wait() == 0
        assert again.handoffs() == [[str(world.root), PROBE, "--later"]]


def stale_claim_of_a_killed_instance_does_not_block():
    with World() as world:
        crashed = world.first()
        os.killpg(crashed.process.pid, signal.SIGKILL)
        crashed.wait()
        assert world.claim.exists() and world.socket_path.exists(), "a crash leaves both files behind"
        successor = world.first()
        later = world.start("--after-crash")
        assert later.wait() == 0
        assert successor.handoffs() == [[str(world.root), PROBE, "--after-crash"]]


def claim_held_but_unreachable_ends_the_launch_with_one_line():
    with World() as world:
        # A holder that never listens: the claim is taken, nobody takes messages on the socket.
        holder = os.open(world.claim, os.O_RDWR | os.O_CREAT, 0o600)
        world.cleanups.append(lambda: os.close(holder))
        fcntl.flock(holder, fcntl.LOCK_EX)
        unbound = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        unbound.bind(str(world.socket_path))
        unbound.close()
        launch = world.start()
        assert launch.wait() == 0
        assert launch.lines == [], "no second full instance is started while the claim is held"
        assert launch.stderr() == UNREACHABLE_LINE + "\n"


def receiver_survives_garbage_and_silent_peers():
    with World() as world:
        first = world.first()
        silent = world.connect()  # connects and never says anything

        other_kind = world.connect()
        other_kind.sendall(frame(7, b"/elsewhere|x\0"))
        assert answer(other_kind) == b"\x01", "a message of another kind is answered"

        oversized = world.connect()
        oversized.sendall(struct.pack("<II", 1542, 2 * 1024 * 1024))
        assert answer(oversized) == b"", "a message over the cap is dropped unanswered"

        for partial in (struct.pack("<II", 1542, 100) + b"/x|", b"\x06\x06"):
            truncated = world.connect()
            truncated.sendall(partial)
            truncated.close()

        empty = world.connect()
        empty.sendall(frame(1542, b""))
        assert answer(empty) == b"\x01"

        raw = world.connect()
        raw.sendall(frame(1542, b"/raw\xfe|x|y\0ignored|z"))
        assert answer(raw) == b"\x01"

        launch = world.start("--real")
        assert launch.wait() == 0, "a silent peer does not hold up a real launch"
        assert first.handoffs() == [[""], ["/raw\ufffd", "x", "y"], [str(world.root), PROBE, "--real"]]
        assert answer(silent) == b"", "a silent peer is dropped in the end"
        assert first.process.poll() is None


def memory_kib(pid):
    """(resident now, resident at most) of a process, in KiB."""
    fields = dict(line.split(":", 1) for line in Path(f"/proc/{pid}/status").read_text().splitlines())
    return int(fields["VmRSS"].split()[0]), int(fields["VmHWM"].split()[0])


def silent_peers_of_the_same_user_cannot_keep_a_launch_out():
    with World() as world:
        first = world.first()
        path = str(world.socket_path)
        # Far more connections than the receiver keeps, from several processes, made again as
        # soon as they are dropped.
        silent = [world.helper(SILENT_PEER, path, "12") for _ in range(4)]
        for peer in silent:
            peer.wait_line("connected")
        for n in range(3):
            launch = world.start(f"--real-{n}")
            assert launch.wait() == 0
            assert launch.lines == [] and launch.stderr() == "", "the launch must hand over"
            first.wait_line(f"handoff {world.root}\t{PROBE}\t--real-{n}")
        assert all(peer.process.poll() is None for peer in silent)
        assert first.process.poll() is None


def a_flood_against_a_slow_instance_stays_bounded_and_is_given_back():
    with World() as world:
        # A main thread that takes 20 ms per hand-off: far slower than the flood arrives.
        first = world.first(PROBE_HANDOFF_DELAY_MS="20")
        rss_before, peak_before = memory_kib(first.process.pid)
        flooders = [world.helper(FLOODER, str(world.socket_path), "50") for _ in range(4)]  # 200 x 1 MiB
        launch = world.start("--during-the-flood")
        assert launch.wait() == 0 and launch.lines == []
        first.wait_line(f"handoff {world.root}\t{PROBE}\t--during-the-flood")
        for flooder in flooders:
            flooder.wait_line("done")
        later = world.start("--after-the-flood")
        assert later.wait() == 0
        first.wait_line(f"handoff {world.root}\t{PROBE}\t--after-the-flood")  # everything before it is handled
        rss_after, peak = memory_kib(first.process.pid)
        print(f"200 x 1 MiB against a slow main thread: resident {rss_before} KiB before, peak {peak} KiB "
              f"(+{(peak - peak_before) // 1024} MiB), {rss_after} KiB after")
        assert peak - peak_before < 64 * 1024, "what the instance holds for a flood must stay bounded"

        def released():
            return memory_kib(first.process.pid)[0] - rss_before < 16 * 1024
        try:
            wait_for(released, 20, "the flood's memory to be given back")
        finally:
            print(f"resident once idle: {memory_kib(first.process.pid)[0]} KiB")
        assert first.process.poll() is None


def other_users_are_not_heard():
    if os.geteuid() != 0:
        print("needs root to act as another user")
        sys.exit(SKIP)
    with World() as world:
        first = world.first()
        # Open the way, so that only the peer check stands between another user and us.
        os.chmod(world.root, 0o755)
        os.chmod(world.run, 0o755)
        os.chmod(world.socket_path, 0o777)
        child = os.fork()
        if child == 0:
            status = 2
            try:
                os.setgroups([])
                os.setgid(65534)
                os.setuid(65534)
                client = world.connect()
                try:
                    client.sendall(frame(1542, b"/intruder|x\0"))
                except (BrokenPipeError, ConnectionResetError):
                    pass
                status = 0 if answer(client) == b"" else 1
            except Exception as error:  # noqa: BLE001 - reported, and the status says it failed
                print(f"the other user's client failed: {error!r}", file=sys.stderr)
            finally:
                os._exit(status)
        _, status = os.waitpid(child, 0)
        assert os.waitstatus_to_exitcode(status) == 0, "another user's message must go unanswered"
        assert world.start("--mine").wait() == 0
        assert first.handoffs() == [[str(world.root), PROBE, "--mine"]], "another user's message never reaches the callback"


def fallback_world():
    world = World()
    world.key = f"tech.example.probe-{uuid.uuid4().hex[:12]}"
    world.env["PROBE_KEY"] = world.key
    del world.env["XDG_RUNTIME_DIR"]
    # The user's own cache folder, inside the world's private root (removed with it).
    world.env["XDG_CACHE_HOME"] = str(world.root / "cache")
    world.fallback = world.root / "cache" / world.key
    return world


def without_xdg_runtime_dir_a_private_folder_is_used():
    with fallback_world() as world:
        first = world.first()
        info = world.fallback.lstat()
        assert stat.S_ISDIR(info.st_mode) and info.st_uid == os.geteuid() and stat.S_IMODE(info.st_mode) == 0o700
        assert (world.fallback / f"{world.key}-sim").is_file()
        assert stat.S_ISSOCK((world.fallback / f"{world.key}-sic").stat().st_mode)
        assert world.start("--x").wait() == 0
        assert first.handoffs() == [[str(world.root), PROBE, "--x"]]


def squatted_fallback_folder_is_refused():
    def open_to_others(path):
        path.mkdir()
        path.chmod(0o755)

    def symlink_to_a_private_folder(path):
        target = Path(tempfile.mkdtemp(prefix="orvane-instance-target-"))
        path.symlink_to(target)
        world.cleanups.append(lambda: shutil.rmtree(target, ignore_errors=True))

    for arrange in (open_to_others, symlink_to_a_private_folder):
        with fallback_world() as world:
            world.fallback.parent.mkdir(mode=0o700)
            arrange(world.fallback)
            launch = world.start()
            assert launch.wait() == 1, arrange.__name__
            assert launch.lines == [], arrange.__name__
            expected = (f"error while running Probe: single instance: {world.fallback} is not a private directory "
                        f"of this user\n")
            assert launch.stderr() == expected, (arrange.__name__, launch.stderr())


CASES = {f.__name__: f for f in (
    second_launch_hands_over_and_waits_for_the_callback,
    exit_releases_the_claim_and_the_next_launch_is_first,
    stale_claim_of_a_killed_instance_does_not_block,
    claim_held_but_unreachable_ends_the_launch_with_one_line,
    silent_peers_of_the_same_user_cannot_keep_a_launch_out,
    a_flood_against_a_slow_instance_stays_bounded_and_is_given_back,
    receiver_survives_garbage_and_silent_peers,
    other_users_are_not_heard,
    without_xdg_runtime_dir_a_private_folder_is_used,
    squatted_fallback_folder_is_refused,
)}

if __name__ == "__main__":
    if len(sys.argv) != 2 or sys.argv[1] not in CASES:
        sys.exit(f"usage: {sys.argv[0]} {{{'|'.join(CASES)}}}")
    CASES[sys.argv[1]]()
    print(f"{sys.argv[1]}: passed")

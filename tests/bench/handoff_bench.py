#!/usr/bin/env python3
"""Second-launch figures: exec to exit of a launch of orvane-desktop that hands over to a running
instance, beside a minimal static client that does only the hand-off exchange (connect, write
one message, wait for the answer) with the same running instance. Also the same extension in a
program that links neither GTK nor WebKit (the integration probe), to show what the libraries
cost. Prints medians and ratios.

Usage: handoff_bench.py BUILD_DIR [RUNS]      (runs under its own Xvfb, no network needed)
"""
import os
import signal
import statistics
import subprocess
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))
from harness import Session, wait_for  # noqa: E402

KEY = "tech.dovrent.orvane"


def timed_run(command, env):
    """Milliseconds from spawn to exit, and the exit status."""
    start = time.perf_counter()
    pid = os.posix_spawn(command[0], command, env)
    _, status = os.waitpid(pid, 0)
    return (time.perf_counter() - start) * 1e3, os.waitstatus_to_exitcode(status)


def measure(command, env, runs):
    for _ in range(3):  # warm the page cache and the running instance
        timed_run(command, env)
    samples = []
    for _ in range(runs):
        elapsed, status = timed_run(command, env)
        if status != 0:
            raise AssertionError(f"{command[0]} ended with {status}")
        samples.append(elapsed)
    return statistics.median(samples), min(samples), max(samples)


def main():
    build = Path(sys.argv[1] if len(sys.argv) > 1 else "build").resolve()
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 31
    app = build / "orvane-desktop"
    client = build / "tests/bench/bench_handoff_client"
    probe = build / "tests/integration/single-instance/instance_probe"

    with Session() as session:
        env = session.env
        runtime = Path(env["XDG_RUNTIME_DIR"])
        first = subprocess.Popen([str(app)], env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL, start_new_session=True)
        session.processes.append(first)
        socket_path = runtime / f"{KEY}-sic"
        wait_for(socket_path.exists, 30, "the instance socket")
        # Answered once the first instance's loop turns and runs the hand-off callback.
        wait_for(lambda: timed_run([str(client), str(socket_path)], env)[1] == 0, 60, "the first instance's answer")

        rows = {
            "orvane-desktop second launch": measure([str(app)], env, runs),
            "static client (exchange only)": measure([str(client), str(socket_path)], env, runs),
        }
        if probe.exists():
            probe_env = dict(env, PROBE_KEY="tech.example.bench")
            holder = subprocess.Popen([str(probe)], env=probe_env, stdout=subprocess.DEVNULL,
                                      stderr=subprocess.DEVNULL, start_new_session=True)
            session.processes.append(holder)
            wait_for((runtime / "tech.example.bench-sic").exists, 30, "the probe's socket")
            rows["extension without GTK/WebKit (probe)"] = measure([str(probe)], probe_env, runs)
            os.killpg(holder.pid, signal.SIGTERM)
        if first.poll() is not None:
            raise AssertionError("the first instance did not survive the hand-offs")

    floor = rows["static client (exchange only)"][0]
    print(f"second launch, exec to exit, {runs} runs each (median / min / max, ms):")
    for name, (median, low, high) in rows.items():
        print(f"  {name:40s} {median:8.2f} {low:8.2f} {high:8.2f}   x{median / floor:.1f}")


if __name__ == "__main__":
    main()

"""Desktop integration of the real executable: single instance, the tray over a private D-Bus
session (the test plays the tray host), under Xvfb with a small window manager."""
import signal
import subprocess
import time
from pathlib import Path

from harness import APP, Desktop, Session, main, wait_for


def second_launch_hands_over_and_restores_a_minimised_window():
    with Desktop() as d:
        d.session.run("xdotool", "windowminimize", d.window)
        d.wait_map_state("IsUnMapped")
        status, stderr = d.launch_again("--some-argument", "file.txt")  # arguments are not read
        assert (status, stderr) == (0, ""), (status, stderr)
        d.wait_map_state("IsViewable")
        assert d.app.poll() is None


def second_launch_leaves_a_hidden_window_hidden():
    with Desktop() as d:
        d.close_to_tray()
        status, _ = d.launch_again()
        assert status == 0
        # The first hand-off was handled before it was answered; the second one is answered only
        # after the main loop has turned again, so whatever the first asked of the X server is done.
        assert d.launch_again()[0] == 0
        assert d.map_state() == "IsUnMapped"
        d.click_menu("Show Orvane")
        d.wait_map_state("IsViewable")


def quit_from_the_tray_ends_with_zero_and_the_next_launch_is_first():
    with Desktop() as d:
        d.click_menu("Quit")
        icon = d.tray_items()[-1]
        assert d.app.wait(timeout=30) == 0
        owned = d.session.gdbus_call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
                                     icon)
        assert owned.strip() == "(false,)", "the icon must be gone"
        again = d.session.start_app()
        d.session.find_window("Orvane")  # only a first instance makes a window
        assert again.poll() is None, "the launch after quitting must become the first instance"


def termination_signals_run_the_exit_sequence():
    # A logout, a service manager, Ctrl+C: each ends the process as "Quit" does.
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        with Desktop() as d:
            icon = d.tray_items()[-1]
            socket = Path(d.session.env["XDG_RUNTIME_DIR"]) / "tech.dovrent.orvane-sic"
            assert socket.exists()
            d.app.send_signal(number)
            assert d.app.wait(timeout=30) == 0, f"{number.name} did not end the process with 0"
            owned = d.session.gdbus_call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                         "org.freedesktop.DBus.NameHasOwner", icon)
            assert owned.strip() == "(false,)", "the icon must be gone"
            assert not socket.exists(), "the hand-off socket was left behind"
            again = d.session.start_app()
            d.session.find_window("Orvane")
            assert again.poll() is None, "the next launch must become the first instance"


def launch_storm_leaves_exactly_one_instance():
    with Session() as s:
        launches = [subprocess.Popen([APP], env=s.env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
                    for _ in range(20)]
        s.processes.extend(launches)
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline and sum(p.poll() is None for p in launches) > 1:
            time.sleep(0.2)
        running = [p for p in launches if p.poll() is None]
        assert len(running) == 1, f"{len(running)} instances still running"
        assert all(p.returncode == 0 for p in launches if p not in running), [p.returncode for p in launches]
        # Windows of launches that have ended go once the X server sees them go.
        wait_for(lambda: len(s.run("xdotool", "search", "--name", "^Orvane$", check=False).split()) == 1, 30,
                 "exactly one window")


if __name__ == "__main__":
    main({f.__name__: f for f in (second_launch_hands_over_and_restores_a_minimised_window,
                                  second_launch_leaves_a_hidden_window_hidden,
                                  quit_from_the_tray_ends_with_zero_and_the_next_launch_is_first,
                                  termination_signals_run_the_exit_sequence,
                                  launch_storm_leaves_exactly_one_instance)})

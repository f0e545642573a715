"""End-to-end cases of the Windows program under Wine and Xvfb.

Usage: test_app_windows.py CASE   (ORVANE_APP, ORVANE_WINDOW_PROBE and WINEPREFIX name the
program, the window probe and the shared Wine prefix; ORVANE_SEND_KEYS the key presser)
"""
import sys

from wine_session import APPROVED_KEY, RUN_KEY, WineSession, tray_window, wait_for

# The tray menu: Show Orvane, Toggle Mute, Start on Login, (separator), Quit.
START_ON_LOGIN, QUIT = 3, 4


def window_opens_with_its_logical_sizes_scaled_by_the_display():
    # The client area and the minimum are logical pixels: 1.5 times as many physical ones at 144 dpi.
    for dpi, client, minimum in ((None, "1440x900", "1024x720"), (144, "2160x1350", "1536x1080")):
        with WineSession(dpi=dpi) as s:
            app = s.launch()
            state = s.wait_window()
            assert state["visible"] == "1" and state["iconic"] == "0", state
            assert state["client"] == client, (dpi, state)
            s.probe("shrink", "Orvane")
            wait_for(lambda: s.state()["client"] == minimum, 20, f"the minimum size {minimum} at {dpi} dpi")
            assert app.poll() is None


def close_hides_the_window_and_the_process_keeps_running():
    with WineSession() as s:
        app = s.launch()
        s.wait_window()
        s.probe("close", "Orvane")
        wait_for(lambda: s.state()["visible"] == "0", 20, "the window to hide")
        assert s.probe("count", "Orvane") == "1", "the window was destroyed instead of hidden"
        assert app.poll() is None, "closing the window ended the process"


def second_launch_exits_zero_and_restores_a_minimised_window():
    with WineSession() as s:
        first = s.launch("--first")
        s.wait_window()
        s.probe("minimize", "Orvane")
        wait_for(lambda: s.state()["iconic"] == "1", 20, "the window to minimise")
        second = s.launch("--an-argument", "wörld", name="second")
        assert second.wait(timeout=60) == 0
        wait_for(lambda: s.state()["iconic"] == "0", 20, "the window to be restored")
        state = s.state()
        assert state["visible"] == "1" and state["foreground"] == "1", state
        assert first.poll() is None
        assert s.probe("count", "Orvane") == "1"


def second_launch_leaves_a_hidden_window_hidden():
    with WineSession() as s:
        s.launch()
        s.wait_window()
        s.probe("close", "Orvane")
        wait_for(lambda: s.state()["visible"] == "0", 20, "the window to hide")
        assert s.launch(name="second").wait(timeout=60) == 0
        assert s.state()["visible"] == "0"


def launch_storm_leaves_exactly_one_instance():
    with WineSession() as s:
        launches = [s.launch(name=f"storm{i}") for i in range(20)]
        s.wait_window()
        # All but one end, each with status 0; the one left is the instance.
        running = wait_for(lambda: (lambda left: left if len(left) <= 1 else None)(
            [p for p in launches if p.poll() is None]), 120, "all launches but one to end")
        assert len(running) == 1, "no instance is left"
        assert all(p.returncode == 0 for p in launches if p is not running[0]), [p.returncode for p in launches]
        assert s.probe("count", "Orvane") == "1"


def left_click_on_the_tray_icon_shows_the_hidden_window():
    with WineSession() as s:
        s.launch()
        s.wait_window()
        s.probe("close", "Orvane")
        wait_for(lambda: s.state()["visible"] == "0", 20, "the window to hide")
        s.click_tray_icon(1)
        wait_for(lambda: s.state()["visible"] == "1", 30, "the window to show again")
        assert s.probe("menu-shown") == "0", "a left click opened the menu"


def start_on_login_writes_and_removes_the_login_entry():
    with WineSession() as s:
        # A prefix has no approval key of its own; give it one, as Windows has.
        s.wine("wine", "reg", "add", APPROVED_KEY, "/f")
        s.launch()
        s.wait_window()
        s.choose_from_tray_menu(START_ON_LOGIN)
        entry = wait_for(lambda: s.registry_value(RUN_KEY, "Orvane"), 30, "the login entry")
        assert entry[0] == "REG_SZ" and entry[1].startswith('"') and entry[1].endswith('orvane-desktop.exe" '), entry
        assert s.registry_value(APPROVED_KEY, "Orvane") == ("REG_BINARY", "020000000000000000000000")
        s.choose_from_tray_menu(START_ON_LOGIN)
        wait_for(lambda: s.registry_value(RUN_KEY, "Orvane") is None, 30, "the login entry to go")
        assert s.registry_value(APPROVED_KEY, "Orvane") == ("REG_BINARY", "020000000000000000000000"), \
            "switching off leaves the approval as it was"
        s.wine("wine", "reg", "delete", APPROVED_KEY, "/f", check=False)


def quit_from_the_tray_ends_with_zero_and_the_next_launch_is_first():
    with WineSession() as s:
        first = s.launch()
        s.wait_window()
        s.choose_from_tray_menu(QUIT)
        assert first.wait(timeout=60) == 0
        assert s.probe("count", "Orvane") == "0"
        wait_for(lambda: tray_window(s.env) is None, 30, "the tray icon to go")
        again = s.launch(name="again")
        s.wait_window()
        assert again.poll() is None, "the launch after Quit handed over instead of starting"


def logging_off_runs_the_exit_sequence():
    with WineSession() as s:
        first = s.launch()
        s.wait_window()
        wait_for(lambda: tray_window(s.env), 60, "the tray icon")
        assert s.probe("end-session") == "ok 1"
        # The exit sequence ran inside the message: icon gone, claim released, status 0.
        wait_for(lambda: tray_window(s.env) is None, 30, "the tray icon to go")
        assert first.wait(timeout=60) == 0
        again = s.launch(name="again")
        s.wait_window()
        assert again.poll() is None, "the next launch handed over instead of starting"


CASES = {f.__name__: f for f in (
    window_opens_with_its_logical_sizes_scaled_by_the_display,
    close_hides_the_window_and_the_process_keeps_running,
    second_launch_exits_zero_and_restores_a_minimised_window,
    second_launch_leaves_a_hidden_window_hidden,
    launch_storm_leaves_exactly_one_instance,
    left_click_on_the_tray_icon_shows_the_hidden_window,
    start_on_login_writes_and_removes_the_login_entry,
    quit_from_the_tray_ends_with_zero_and_the_next_launch_is_first,
    logging_off_runs_the_exit_sequence,
)}

if __name__ == "__main__":
    CASES[sys.argv[1]]()

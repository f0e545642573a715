"""The real executable's main window under Xvfb, with no network."""
import os
import shutil
import signal
import subprocess

from harness import APP, Session, children_named, main, wait_for


def shows_error_page(session, window):
    shot = session.screenshot(window, session.root / "shot.png")
    # The engine's error page writes a line of dark text near the top left of a light page.
    return session.darkest(shot, "700x60+0+0") < 0.5


def window_opens_with_its_geometry_and_the_engines_error_page():
    with Session() as s:
        # Arguments change nothing: the shell reads none.
        s.start_app("--hidden", "--minimized", "https://elsewhere.example/")
        window = s.find_window("Orvane")
        info = wait_for(lambda: (i := s.window_info(window))["Map State"] == "IsViewable" and i, 30, "the map")
        assert (info["Width"], info["Height"]) == ("1440", "900"), info
        hints = s.run("xprop", "-id", window, "WM_NORMAL_HINTS")
        assert "minimum size: 1024 by 720" in hints, hints
        assert "maximum size" not in hints, hints
        wait_for(lambda: shows_error_page(s, window), 30, "the engine's error page")
        assert s.app.poll() is None


def close_request_hides_the_window_and_keeps_running():
    with Session() as s:
        tray_items = s.start_tray_host()  # the window can come back from the tray, so it hides
        s.start_app()
        wait_for(tray_items, 20, "the tray icon")
        window = s.find_window("Orvane")
        wait_for(lambda: s.window_info(window)["Map State"] == "IsViewable", 30, "the map")
        s.close_to_tray(window)
        s.main_loop_turned()  # the close has been handled all the way
        assert s.app.poll() is None, "closing the window must not end the process"
        assert s.window_info(window)["Map State"] == "IsUnMapped"


def crashed_web_process_is_replaced_and_the_page_reloaded():
    with Session() as s:
        s.start_app()
        window = s.find_window("Orvane")
        wait_for(lambda: shows_error_page(s, window), 30, "the first page")
        first = wait_for(lambda: children_named(s.app.pid, "WebKitWebProcess"), 10, "the web process")
        for pid in first:
            os.kill(pid, signal.SIGKILL)
        wait_for(lambda: set(children_named(s.app.pid, "WebKitWebProcess")) - set(first), 20,
                 "a new web process")
        try:
            wait_for(lambda: shows_error_page(s, window), 45, "the page again after the crash")
        except AssertionError:
            s.screenshot(window, "/tmp/orvane-e2e-crash-failure.png")  # kept for a look after a failure
            raise AssertionError(f"no page after the crash; web processes before {first}, now "
                                 f"{children_named(s.app.pid, 'WebKitWebProcess')}; stderr: {s.app_stderr()!r}")
        assert s.app.poll() is None


def a_missing_user_interface_module_ends_the_start_with_a_clear_error():
    with Session() as s:
        # The program alone, without the module that carries the GTK backend beside it.
        lonely = s.root / "bin" / "orvane-desktop"
        lonely.parent.mkdir()
        shutil.copy(APP, lonely)
        done = subprocess.run([str(lonely)], env=s.env, capture_output=True, text=True, timeout=60)
        assert done.returncode == 1, done
        assert done.stderr.startswith("error while running Orvane: cannot load the user interface: "), done.stderr
        assert s.run("xdotool", "search", "--name", "^Orvane$", check=False).strip() == ""


if __name__ == "__main__":
    main({f.__name__: f for f in (window_opens_with_its_geometry_and_the_engines_error_page,
                                  close_request_hides_the_window_and_keeps_running,
                                  crashed_web_process_is_replaced_and_the_page_reloaded,
                                  a_missing_user_interface_module_ends_the_start_with_a_clear_error)})

"""What stays in the window, what leaves it, and which pages learn they run in the shell: the
real executable against a local HTTPS stand-in of the web app (see standin.py)."""
import subprocess
import time
from pathlib import Path

from harness import TOOLS, Session, cleanup_on_failure, main, wait_for
from standin import (StandIn, enter_private_namespace, full_page_button, full_page_link, install_recording_handler,
                     page)

APP = "app.orvane.app"
SIGN_IN = "login.microsoftonline.com"
OUTSIDE = "outside.example"


class Scenario:
    """The app, the stand-in and the recorder in one private namespace."""

    def __init__(self, routes, tray_host=False, app_env=None, notifications=False, portal=False):
        enter_private_namespace()
        self.session = Session()
        self.standin = None
        with cleanup_on_failure(self):
            self.session.env.update(app_env or {})
            self.standin = StandIn(self.session.root, routes)
            self.handled = install_recording_handler(self.session)
            self.tray_items = self.session.start_tray_host() if tray_host else None
            self.notifications = self._start_notification_service() if notifications else None
            self.portal_log = self._start_portal() if portal else None
            self.session.start_app()
            self.window = self.session.find_window("Orvane")
            wait_for(lambda: self.session.window_info(self.window)["Map State"] == "IsViewable", 30, "the window")

    def _start_notification_service(self):
        """Plays the desktop's notification service; its log lists what it was asked to show."""
        log = self.session.root / "notifications.log"
        service = subprocess.Popen([str(Path(TOOLS) / "notification_service")], env=self.session.env,
                                   stdin=subprocess.PIPE, stdout=open(log, "w"), stderr=subprocess.DEVNULL,
                                   start_new_session=True, text=True)
        self.session.processes.append(service)
        wait_for(lambda: "serving" in log.read_text(), 20, "the notification service")
        self.notification_log = log
        return service

    def _start_portal(self):
        """Plays the desktop portal's global shortcuts; its log lists the sessions and bindings."""
        log = self.session.root / "portal.log"
        portal = subprocess.Popen([str(Path(TOOLS) / "portal_standin")], env=self.session.env, stdout=open(log, "w"),
                                  stderr=subprocess.DEVNULL, start_new_session=True)
        self.session.processes.append(portal)
        wait_for(lambda: "ready" in log.read_text(), 20, "the portal")
        return log

    def portal_bindings(self):
        """(session, shortcut id, description, preferred trigger) of every shortcut bound."""
        return [tuple(line.split(" ")[1:]) for line in self.portal_log.read_text().splitlines()
                if line.startswith("bind ")]

    def portal_signal(self, method, session, shortcut_id):
        self.session.run("gdbus", "call", "--session", "--dest", "org.freedesktop.portal.Desktop", "--object-path",
                         "/org/freedesktop/portal/desktop", "--method", f"tech.dovrent.test.PortalStandin.{method}",
                         session, shortcut_id)

    def click(self):
        """A real click in the middle of the window (a user gesture for the page), raised above
        any popup first."""
        self.session.run("xdotool", "windowraise", self.window)
        self.session.run("xdotool", "mousemove", "--window", self.window, "720", "450", "click", "1")

    def click_menu(self, label):
        self.session.click_tray_menu(wait_for(self.tray_items, 20, "the tray icon")[-1], label)

    def expect_handed_over(self, target, new_window=False):
        """Exactly `target` reached the system's handler, after exactly its one diagnostic line."""
        wait_for(self.handed_over, 20, "the system handler")
        self.session.main_loop_turned()  # whatever else the page asked for has been decided by now
        prefix = "[shell] opening externally (new window): " if new_window else "[shell] opening externally: "
        assert self.handed_over() == [target], self.handed_over()
        assert self.lines() == [prefix + target], self.lines()

    def handed_over(self):
        return self.handled.read_text().split()

    def lines(self):
        return [line for line in self.session.app_stderr().splitlines() if line.startswith("[shell]")]

    def __enter__(self):
        return self

    def close(self):
        if self.standin:
            self.standin.close()
        self.session.close()

    def __exit__(self, *exc):
        self.close()


def wait_report(scenario, event, host=None, timeout=30):
    return wait_for(lambda: scenario.standin.reports_of(event, host), timeout, f"a '{event}' report from {host}")


def own_pages_see_the_globals_from_their_first_script_and_sign_in_pages_do_not():
    routes = {
        (APP, "/"): (200, {}, page("App", script=f"report('loaded'); setTimeout(function () {{ location.href = "
                                                  f"'https://{SIGN_IN}/authorize'; }}, 300);")),
        (SIGN_IN, "/authorize"): (200, {}, page("Sign in", script="report('loaded')")),
    }
    with Scenario(routes) as s:
        first_app = wait_report(s, "first-script", APP)[0]
        assert first_app["desktop"] is True and first_app["version"] == "0.2.0", first_app
        first_sign_in = wait_report(s, "first-script", SIGN_IN)[0]
        assert "desktop" not in first_sign_in and "version" not in first_sign_in, first_sign_in
        assert s.lines() == [] and s.handed_over() == []


def outside_link_is_cancelled_logged_and_handed_over():
    target = f"https://{OUTSIDE}/article?id=1"
    routes = {(APP, "/"): (200, {}, page("App", full_page_link(target), "report('loaded')"))}
    with Scenario(routes) as s:
        wait_report(s, "loaded", APP)
        s.click()
        s.expect_handed_over(target)
        assert not s.standin.reports_of(host=OUTSIDE), "the outside page must never load in the window"


def sign_in_redirect_chain_stays_in_the_window():
    routes = {
        (APP, "/"): (200, {}, page("App", full_page_link(f"https://{APP}/login"), "report('loaded')")),
        (APP, "/login"): (302, {"Location": f"https://{SIGN_IN}/authorize?client=orvane"}, ""),
        (SIGN_IN, "/authorize"): (302, {"Location": f"https://{APP}/callback?code=1"}, ""),
        (APP, "/callback"): (200, {}, page("Signed in", script="report('callback')")),
    }
    with Scenario(routes) as s:
        wait_report(s, "loaded", APP)
        s.click()
        callback = wait_report(s, "callback", APP)[0]
        assert callback["href"] == f"https://{APP}/callback?code=1" and callback["desktop"] is True, callback
        assert s.lines() == [] and s.handed_over() == []


def server_redirect_to_an_outside_site_is_cancelled_and_handed_over():
    target = f"https://{OUTSIDE}/landing"
    routes = {
        (APP, "/"): (200, {}, page("App", full_page_link(f"https://{APP}/go-out"), "report('loaded')")),
        (APP, "/go-out"): (302, {"Location": target}, ""),
    }
    with Scenario(routes) as s:
        wait_report(s, "loaded", APP)
        s.click()
        s.expect_handed_over(target)
        assert not s.standin.reports_of(host=OUTSIDE)
        assert not [r for r in s.standin.requests if r[1] == OUTSIDE], "the redirect target was asked"


def script_navigation_to_an_outside_site_is_caught_before_it_shows():
    target = f"https://{OUTSIDE}/from-script"
    routes = {
        (APP, "/"): (200, {}, page("App", script=f"report('loaded'); setTimeout(function () {{ location.href = "
                                                  f"'{target}'; }}, 500); setTimeout(function () {{ report('still-here'); }}, 3000);")),
        (OUTSIDE, "/from-script"): (200, {}, page("Outside", script="report('outside-shown')")),
    }
    with Scenario(routes) as s:
        wait_report(s, "still-here", APP)
        s.expect_handed_over(target)
        assert not s.standin.reports_of("outside-shown"), "the outside page must never show in the window"
        assert not [r for r in s.standin.requests if r[1] == OUTSIDE], "the outside server was asked"


def script_started_navigations_never_reach_the_outside_server():
    # Every way a page's script can take the top-level document elsewhere, one after another;
    # each is handed over once, and the outside server never hears from the window's engine.
    targets = [f"https://{OUTSIDE}/{name}" for name in ("replace", "form", "refresh", "promise")]
    script = (f"report('loaded');"
              f"setTimeout(function () {{ location.replace('{targets[0]}'); }}, 300);"
              f"setTimeout(function () {{ var f = document.createElement('form'); f.action = '{targets[1]}';"
              f"  document.body.appendChild(f); f.submit(); }}, 900);"
              f"setTimeout(function () {{ var m = document.createElement('meta'); m.httpEquiv = 'refresh';"
              f"  m.content = '0;url={targets[2]}'; document.head.appendChild(m); }}, 1500);"
              f"setTimeout(function () {{ Promise.resolve().then(function () {{ location.href = '{targets[3]}'; }}); }}, 2400);"
              f"setTimeout(function () {{ report('still-here'); }}, 4000);")
    routes = {(APP, "/"): (200, {}, page("App", script=script))}
    with Scenario(routes) as s:
        wait_report(s, "still-here", APP)
        form_target = targets[1] + "?"
        expected = [targets[0], form_target, targets[2], targets[3]]
        wait_for(lambda: sorted(s.handed_over()) == sorted(expected) or None, 30, "the four hand-overs")
        assert sorted(s.lines()) == sorted("[shell] opening externally: " + t for t in expected), s.lines()
        assert not [r for r in s.standin.requests if r[1] == OUTSIDE], s.standin.requests


def script_navigation_to_an_unreachable_outside_site_is_handed_over_not_shown_as_an_error():
    target = "https://unreachable.invalid/page"
    routes = {
        (APP, "/"): (200, {}, page("App", script=f"report('loaded'); setTimeout(function () {{ location.href = "
                                                  f"'{target}'; }}, 500); setTimeout(function () {{ report('still-here'); }}, 3000);")),
    }
    with Scenario(routes) as s:
        wait_report(s, "still-here", APP)
        s.expect_handed_over(target)


def mail_link_reaches_the_handler_and_local_schemes_go_nowhere():
    routes = {
        (APP, "/"): (200, {}, page("App", full_page_link("mailto:team@orvane.app?subject=Hi"), "report('loaded');"
                                   "setTimeout(function () { location.href = 'data:text/html,<p>x</p>'; }, 2000);"
                                   "setTimeout(function () { location.href = 'file:///etc/hostname'; }, 2300);"
                                   "setTimeout(function () { report('still-here'); }, 3500);")),
    }
    with Scenario(routes) as s:
        wait_report(s, "loaded", APP)
        s.click()
        wait_report(s, "still-here", APP)
        s.expect_handed_over("mailto:team@orvane.app?subject=Hi")


def blank_top_level_navigations_leave_the_page_as_it_is():
    # From the page's own script and from a frame that sets top.location.
    frame = ("<iframe srcdoc=\"<script>parent.report('srcdoc-ran');"
             "setTimeout(function () { top.location = 'about:blank'; }, 600)</script>\"></iframe>")
    routes = {
        (APP, "/"): (200, {}, page("App", frame, "report('loaded');"
                                   "setTimeout(function () { location.href = 'about:blank'; }, 300);"
                                   "setTimeout(function () { report('still-here'); }, 2500);")),
    }
    with Scenario(routes) as s:
        wait_report(s, "still-here", APP)
        assert s.standin.reports_of("srcdoc-ran"), "a srcdoc frame must still load"
        assert s.lines() == [] and s.handed_over() == []


def a_frame_sending_the_page_to_srcdoc_brings_the_page_back():
    # The frame does it once (a session flag), as an attacker would to blank the window.
    frame = ("<iframe srcdoc=\"<script>if (!sessionStorage.sent) { sessionStorage.sent = 1;"
             "setTimeout(function () { top.location = 'about:srcdoc'; }, 300); }</script>\"></iframe>")
    routes = {(APP, "/"): (200, {}, page("App", frame, "report('loaded')"))}
    with Scenario(routes) as s:
        wait_for(lambda: len(s.standin.reports_of("loaded", APP)) >= 2 or None, 30, "the page back")
        assert s.lines() == [] and s.handed_over() == []


def frames_of_other_sites_load_inside_the_page():
    routes = {
        (APP, "/"): (200, {}, page("App", f"<iframe src='https://{OUTSIDE}/embed'></iframe>", "report('loaded')")),
        (OUTSIDE, "/embed"): (200, {}, page("Embed", script="report('embed')")),
    }
    with Scenario(routes) as s:
        embed = wait_report(s, "embed", OUTSIDE)[0]
        assert "desktop" not in embed, "an outside frame must not be marked"
        # The frame was judged before it loaded what reported.
        assert s.lines() == [] and s.handed_over() == []


def new_click(s):
    """A click the program takes as a new gesture: it counts requests within a second of an
    admitted one as the same click."""
    time.sleep(1.2)
    s.click()


def new_windows_open_trusted_popups_and_hand_over_the_rest():
    # Each click asks for the next window: a sign-in popup, an outside page, then an empty
    # window followed by a second request in the same click.
    clicks = ("var n = window.clicks = (window.clicks || 0) + 1;"
              f"if (n == 1) window.open('https://{SIGN_IN}/popup', 'signin', 'width=500,height=600');"
              f"if (n == 2) window.open('https://{OUTSIDE}/news');"
              f"if (n == 3) {{ window.open(); window.open('https://{OUTSIDE}/flood'); }}"
              "report('opened', {n: n})")
    routes = {
        (APP, "/"): (200, {}, page("App", full_page_button(clicks))),
        (SIGN_IN, "/popup"): (200, {}, page("Sign-in popup", script="report('popup', {opener: !!window.opener})")),
    }
    with Scenario(routes) as s:
        wait_report(s, "first-script", APP)
        new_click(s)
        popup = wait_report(s, "popup", SIGN_IN)[0]
        assert popup["opener"] is True, popup
        # Titled by the host it shows, not by its page.
        s.session.find_window(SIGN_IN)
        assert popup.get("desktop") is None, "a popup got the bridge"
        new_click(s)
        s.expect_handed_over(f"https://{OUTSIDE}/news", new_window=True)
        new_click(s)
        wait_for(lambda: len(s.standin.reports_of("opened", APP)) == 3 or None, 30, "the third click")
        dropped = f"[platform] a new window was not opened: pages may open one per click or key press: https://{OUTSIDE}/flood"
        wait_for(lambda: dropped in s.session.app_stderr() or None, 30, "the dropped request's line")
        assert s.handed_over() == [f"https://{OUTSIDE}/news"], s.handed_over()


def a_popup_sent_elsewhere_is_handed_over_and_closes():
    clicks = ("if (!window.w) window.w = window.open('https://{0}/popup', 'signin');"
              "else window.w.location = 'https://{1}/phish';"
              "report('clicked')").format(SIGN_IN, OUTSIDE)
    routes = {
        (APP, "/"): (200, {}, page("App", full_page_button(clicks))),
        (SIGN_IN, "/popup"): (200, {}, page("Sign-in popup", script="report('popup')")),
    }
    with Scenario(routes) as s:
        wait_report(s, "first-script", APP)
        new_click(s)
        wait_report(s, "popup", SIGN_IN)
        popup_window = s.session.find_window(SIGN_IN)
        new_click(s)
        s.expect_handed_over(f"https://{OUTSIDE}/phish", new_window=True)
        wait_for(lambda: not s.session.run("xdotool", "search", "--name", f"^{SIGN_IN}$", check=False).split() or None,
                 30, "the popup to close")
        assert popup_window
        assert not [r for r in s.standin.requests if r[1] == OUTSIDE], "the outside site was never asked"


def blank_target_link_to_an_outside_site_reaches_the_handler():
    target = f"https://{OUTSIDE}/blank"
    routes = {(APP, "/"): (200, {}, page("App", full_page_link(target, target="_blank"), "report('loaded')"))}
    with Scenario(routes) as s:
        wait_report(s, "loaded", APP)
        s.click()
        s.expect_handed_over(target, new_window=True)


ATTACHMENT = {"Content-Type": "application/octet-stream", "Content-Disposition": 'attachment; filename="../.xsessionrc"'}


def a_download_waits_for_the_users_consent():
    routes = {(APP, "/"): (200, {}, page("App", full_page_link(f"https://{APP}/file"), "report('loaded')")),
              (APP, "/file"): (200, ATTACHMENT, "echo owned")}
    with Scenario(routes) as s:
        wait_report(s, "loaded", APP)
        s.click()
        # The user is asked first; nothing is written meanwhile.
        s.session.find_window("Save File")
        assert not list(s.session.home.rglob("*xsessionrc*"))


def downloads_from_a_frame_or_nobody_s_click_are_refused():
    # A frame of another site starts one as it loads; the page itself starts one from a timer.
    routes = {(APP, "/"): (200, {}, page("App", f"<iframe src='https://{OUTSIDE}/file'></iframe>",
                                         "setTimeout(function () { location.href = '/file'; }, 500);")),
              (OUTSIDE, "/file"): (200, ATTACHMENT, "echo owned"),
              (APP, "/file"): (200, ATTACHMENT, "echo owned")}
    with Scenario(routes) as s:
        for refused in (f"[platform] a download from a frame was refused: https://{OUTSIDE}/file",
                        f"[platform] a download nobody clicked for was refused: https://{APP}/file"):
            wait_for(lambda: refused in s.session.app_stderr() or None, 60, refused)
        # Refused at the decision: no dialog was ever asked for, nothing was written.
        assert not s.session.run("xdotool", "search", "--name", "^Save File$", check=False).split()
        assert not list(s.session.home.rglob("*xsessionrc*"))


def the_built_in_host_is_never_fetched_from_the_network():
    # A local program answers for the built-in host over https; the page (top level and in a
    # frame) and a popup-free redirect try to reach it.
    routes = {
        (APP, "/"): (200, {}, page("App", "<iframe src='https://orvane.localhost/frame'></iframe>",
                                   "setTimeout(function () { location.href = 'https://orvane.localhost/steal'; }, 100);"
                                   "setTimeout(function () { report('still-here'); }, 1500)")),
        ("orvane.localhost", "/steal"): (200, {}, page("Local impostor", script="report('impostor')")),
        ("orvane.localhost", "/frame"): (200, {}, page("Local frame", script="report('impostor')")),
    }
    with Scenario(routes) as s:
        wait_report(s, "still-here", APP)
        assert not [r for r in s.standin.requests if r[1] == "orvane.localhost"], s.standin.requests
        assert not s.standin.reports_of("impostor")


def a_frame_of_another_site_inside_the_app_gets_no_microphone_or_notifications():
    # The app's own page asks too: what it gets shows what the frame would get if it were judged
    # by the page it sits in.
    ask = ("function ask(where) {"
           " navigator.mediaDevices.getUserMedia({audio: true}).then("
           "  function () { report('media', {where: where, answer: 'granted'}); },"
           "  function (e) { report('media', {where: where, answer: e.name}); });"
           " Notification.requestPermission().then(function (a) { report('notify', {where: where, answer: a}); });"
           "}")
    frame = (f"<iframe src='https://{OUTSIDE}/embed' style='position:fixed;inset:0;width:100%;height:100%;"
             "border:0'></iframe>")
    routes = {
        (APP, "/"): (200, {}, page("App", frame, ask + "report('loaded'); ask('page');")),
        (OUTSIDE, "/embed"): (200, {}, page("Embed", full_page_button("ask('frame')"), ask + "report('embed')")),
    }
    with Scenario(routes, notifications=True) as s:
        wait_report(s, "embed", OUTSIDE)
        page_media = wait_report(s, "media", APP)[0]["answer"]
        s.click()  # in the frame, which covers the page: the user's click
        frame_media = wait_report(s, "media", OUTSIDE)[0]["answer"]
        frame_notify = wait_report(s, "notify", OUTSIDE)[0]["answer"]
        print(f"microphone: the app's page {page_media}, the frame {frame_media}; notifications: the frame "
              f"{frame_notify}")
        assert frame_media == "NotAllowedError", frame_media
        assert frame_notify != "granted", frame_notify


def notifications_reach_the_desktop_and_a_click_brings_the_window_back():
    script = ("Notification.requestPermission().then(function (answer) {"
              "  report('permission', {answer: answer});"
              "  if (answer !== 'granted') return;"
              "  var n = new Notification('Incoming call', {body: 'from Ana'});"
              "  n.onclick = function () { report('clicked'); };"
              "});")
    routes = {(APP, "/"): (200, {}, page("App", full_page_button(script), "report('loaded')"))}
    with Scenario(routes, tray_host=True, notifications=True) as s:
        wait_report(s, "loaded", APP)
        s.click()  # pages ask for notifications from a click
        answer = wait_report(s, "permission", APP)[0]["answer"]
        assert answer == "granted", answer
        wait_for(lambda: "notify 1 Incoming call|from Ana" in s.notification_log.read_text() or None, 30,
                 "the notification on the desktop")
        wait_for(s.tray_items, 20, "the tray icon")
        s.session.close_to_tray(s.window)
        s.notifications.stdin.write("click 1\n")
        s.notifications.stdin.flush()
        wait_report(s, "clicked", APP)  # the page's own handler
        wait_for(lambda: s.session.window_info(s.window)["Map State"] == "IsViewable" or None, 20, "the window back")


def the_sign_in_cookie_survives_quit_and_termination():
    # Each answer sets a cookie naming the visit; every launch must bring the last one back.
    cookies = []

    def app_page(handler):
        cookies.append(handler.headers.get("Cookie"))
        visit = len(cookies)
        headers = {"Set-Cookie": f"visit={visit}; Max-Age=86400; Path=/; Secure; HttpOnly"}
        return 200, headers, page("App", script="report('loaded')")

    with Scenario({(APP, "/"): app_page}, tray_host=True) as s:
        wait_for(lambda: len(cookies) == 1 or None, 30, "the first visit")
        assert cookies[0] is None, cookies
        s.click_menu("Quit")
        assert s.session.app.wait(timeout=60) == 0
        s.session.start_app()
        wait_for(lambda: len(cookies) == 2 or None, 60, "the visit after Quit")
        assert cookies[1] == "visit=1", cookies
        wait_report(s, "loaded", APP)
        s.session.app.terminate()  # SIGTERM, as a logout or a service manager sends it
        assert s.session.app.wait(timeout=60) == 0
        s.session.start_app()
        wait_for(lambda: len(cookies) == 3 or None, 60, "the visit after SIGTERM")
        assert cookies[2] == "visit=2", cookies


if __name__ == "__main__":
    main({f.__name__: f for f in (own_pages_see_the_globals_from_their_first_script_and_sign_in_pages_do_not,
                                  outside_link_is_cancelled_logged_and_handed_over,
                                  sign_in_redirect_chain_stays_in_the_window,
                                  server_redirect_to_an_outside_site_is_cancelled_and_handed_over,
                                  script_navigation_to_an_outside_site_is_caught_before_it_shows,
                                  script_started_navigations_never_reach_the_outside_server,
                                  script_navigation_to_an_unreachable_outside_site_is_handed_over_not_shown_as_an_error,
                                  mail_link_reaches_the_handler_and_local_schemes_go_nowhere,
                                  blank_top_level_navigations_leave_the_page_as_it_is,
                                  a_frame_sending_the_page_to_srcdoc_brings_the_page_back,
                                  frames_of_other_sites_load_inside_the_page,
                                  new_windows_open_trusted_popups_and_hand_over_the_rest,
                                  a_popup_sent_elsewhere_is_handed_over_and_closes,
                                  blank_target_link_to_an_outside_site_reaches_the_handler,
                                  a_download_waits_for_the_users_consent,
                                  a_frame_of_another_site_inside_the_app_gets_no_microphone_or_notifications,
                                  notifications_reach_the_desktop_and_a_click_brings_the_window_back,
                                  the_built_in_host_is_never_fetched_from_the_network,
                                  downloads_from_a_frame_or_nobody_s_click_are_refused,
                                  the_sign_in_cookie_survives_quit_and_termination)})

"""The shell's calls into the page: push-to-talk from the system-wide shortcut and mute from
the tray, against the local stand-in of the web app (see standin.py)."""
from harness import main, wait_for
from standin import page
from test_web_content import APP, Scenario, wait_report

# The web app's side of the contract: the bridge object, reporting every call it receives with
# its place in the order of calls (reports may reach the stand-in out of order).
BRIDGE = ("var calls = 0;"
          "window.__orvaneDesktop = {"
          " setPushToTalk: function (on) { report('push-to-talk', {on: on, n: ++calls}); },"
          " toggleMute: function () { report('toggle-mute', {n: ++calls}); } };"
          "report('loaded');")


def push_to_talk_calls(s):
    return [r["on"] for r in sorted(s.standin.reports_of("push-to-talk", APP), key=lambda r: r["n"])]


def hold(s, calls_before):
    """Alt+Shift+P held and let go, P first; returns once both calls have reached the page."""
    s.session.run("xdotool", "keydown", "alt+shift+p")
    wait_for(lambda: len(push_to_talk_calls(s)) > calls_before, 10, "the press")
    s.session.run("xdotool", "keyup", "p")
    wait_for(lambda: len(push_to_talk_calls(s)) > calls_before + 1, 10, "the release")
    s.session.run("xdotool", "keyup", "alt+shift")


def holding_the_shortcut_sends_one_press_and_one_release():
    with Scenario({(APP, "/"): (200, {}, page("App", script=BRIDGE))}) as s:
        wait_report(s, "loaded", APP)
        s.session.run("xset", "r", "on")
        s.session.run("xdotool", "keydown", "alt+shift+p")
        wait_for(lambda: push_to_talk_calls(s), 10, "the press")
        for _ in range(3):  # what auto-repeat sends while P stays down
            s.session.run("xdotool", "keydown", "p")
        s.session.run("xdotool", "keyup", "p")
        wait_for(lambda: len(push_to_talk_calls(s)) >= 2, 10, "the release")
        s.session.run("xdotool", "keyup", "alt+shift")
        # A second hold is the marker: whatever the first one caused reached the page before it.
        hold(s, 2)
        assert push_to_talk_calls(s) == [True, False, True, False], push_to_talk_calls(s)


def under_a_desktop_portal_push_to_talk_follows_its_activations():
    with Scenario({(APP, "/"): (200, {}, page("App", script=BRIDGE))}, portal=True) as s:
        wait_report(s, "loaded", APP)
        bindings = wait_for(s.portal_bindings, 20, "the shortcut to be bound through the portal")
        assert len(bindings) == 1 and bindings[0][1:] == ("shortcut-1", "Alt+Shift+P", "ALT+SHIFT+p"), bindings
        session, shortcut = bindings[0][:2]
        # A hold the desktop reports twice, let go twice; the next press marks that both were handled.
        for method in ("Activate", "Activate", "Deactivate", "Deactivate", "Activate"):
            s.portal_signal(method, session, shortcut)
        wait_for(lambda: len(push_to_talk_calls(s)) == 3, 10, "three push-to-talk calls")
        s.portal_signal("Deactivate", session, shortcut)
        wait_for(lambda: len(push_to_talk_calls(s)) == 4, 10, "the last release")
        assert push_to_talk_calls(s) == [True, False, True, False], push_to_talk_calls(s)


def letting_go_of_alt_first_keeps_push_to_talk_until_p_is_released():
    # The watcher's looks while Alt is up and P down are counted in the integration tests; here
    # the whole way through the real program and page.
    with Scenario({(APP, "/"): (200, {}, page("App", script=BRIDGE))}) as s:
        wait_report(s, "loaded", APP)
        s.session.run("xdotool", "keydown", "alt+shift+p")
        wait_for(lambda: push_to_talk_calls(s), 10, "the press")
        s.session.run("xdotool", "keyup", "alt")
        s.session.run("xdotool", "keyup", "shift")
        s.session.run("xdotool", "keyup", "p")
        wait_for(lambda: len(push_to_talk_calls(s)) == 2, 10, "the release")
        hold(s, 2)  # the marker
        assert push_to_talk_calls(s) == [True, False, True, False], push_to_talk_calls(s)


def toggle_mute_from_the_tray_reaches_the_page_while_the_window_stays_hidden():
    with Scenario({(APP, "/"): (200, {}, page("App", script=BRIDGE))}, tray_host=True) as s:
        wait_report(s, "loaded", APP)
        s.session.close_to_tray(s.window)
        s.click_menu("Toggle Mute")
        wait_report(s, "toggle-mute", APP)
        # The second click is the marker: each click reaches the page exactly once.
        s.click_menu("Toggle Mute")
        wait_for(lambda: len(s.standin.reports_of("toggle-mute", APP)) >= 2, 10, "the second toggle")
        s.session.main_loop_turned()
        assert len(s.standin.reports_of("toggle-mute", APP)) == 2
        assert s.session.window_info(s.window)["Map State"] == "IsUnMapped"


if __name__ == "__main__":
    main({f.__name__: f for f in (holding_the_shortcut_sends_one_press_and_one_release,
                                  under_a_desktop_portal_push_to_talk_follows_its_activations,
                                  letting_go_of_alt_first_keeps_push_to_talk_until_p_is_released,
                                  toggle_mute_from_the_tray_reaches_the_page_while_the_window_stays_hidden)})

"""The built-in offline page and the page command channel, in the real executable's main
window, reached from the local stand-in of the web app (see standin.py)."""
import time

from harness import main, wait_for
from standin import page
from test_web_content import APP, Scenario, wait_report

PATHS = ["/", "/index.html", "/index", "/some/dir/", "/deep/unknown/path?x=1#frag", "/a%20b", "/%C3%28"]

# The web app page walks through the built-in paths: it goes to the next one each time the
# offline page's "Try again" brings it back.
WALK = f"""
var paths = {PATHS!r};
function next() {{
  var i = +(sessionStorage.getItem('step') || 0);
  if (i >= paths.length) {{ report('done'); return; }}
  sessionStorage.setItem('step', i + 1);
  report('going', {{path: paths[i]}});
  location.href = 'orvane://localhost' + paths[i];
}}
window.addEventListener('pageshow', function () {{ setTimeout(next, 300); }});
"""

LIGHT = {"bg": "#F6F5F4", "fg": "#1C1A19", "accent": "#4A5A9E"}
DARK = {"bg": "#14100F", "fg": "#F2EFEC", "accent": "#8FA0E8"}


def colour_at(s, shot, x, y):
    return s.session.run("convert", str(shot), "-format", f"%[hex:p{{{x},{y}}}]", "info:").strip()[:6]


def pixels_of(s, shot, colour):
    """How many pixels of the screenshot have exactly this colour."""
    out = s.session.run("convert", str(shot), "-fill", "black", "+opaque", colour, "-fill", "white", "-opaque",
                        colour, "-format", "%[fx:mean*w*h]", "info:")
    return round(float(out))


def shows_offline_page(s, colours):
    shot = s.session.screenshot(s.window, s.session.root / "offline.png")
    return (colour_at(s, shot, 5, 5) == colours["bg"].lstrip("#") and pixels_of(s, shot, colours["accent"]) > 500
            and pixels_of(s, shot, colours["fg"]) > 20)


def press_try_again(s):
    # The button is the page's one focusable element; real key events need the input focus.
    s.session.run("xdotool", "windowfocus", "--sync", s.window)
    s.session.run("xdotool", "key", "Tab", "Return")


def every_built_in_path_shows_the_offline_page_and_try_again_goes_back():
    with Scenario({(APP, "/"): (200, {}, page("App", script=WALK))}) as s:
        for step, path in enumerate(PATHS, 1):
            wait_for(lambda: len(s.standin.reports_of("going", APP)) == step, 20, f"the walk to {path}")
            wait_for(lambda: shows_offline_page(s, LIGHT), 20, f"the offline page for {path}")
            press_try_again(s)
        wait_report(s, "done", APP)
        assert s.lines() == [] and s.handed_over() == []


def dark_theme_uses_the_dark_colours_and_try_again_without_history_stays():
    script = "report('loaded'); setTimeout(function () { location.replace('orvane://localhost/'); }, 300);"
    with Scenario({(APP, "/"): (200, {}, page("App", script=script))}, app_env={"GTK_THEME": "Adwaita:dark"}) as s:
        wait_for(lambda: shows_offline_page(s, DARK), 20, "the dark offline page")
        press_try_again(s)
        time.sleep(1.5)
        assert shows_offline_page(s, DARK), "with no earlier page, Try again must leave the page as it is"
        assert len(s.standin.reports_of("loaded", APP)) == 1


INVOKE = """
var names = ['plugin:global-shortcut|register', 'plugin:autostart|enable', 'plugin:app|version', 'toggle_mute',
             'plugin:no-such-extension|do', 'plugin:opener|open_url'];
Promise.all(names.map(function (name) {
  return window.__platformIpc.invoke(name, {url: 'https://outside.example/'}).then(
    function (value) { return {name: name, resolved: String(value)}; },
    function (error) { return {name: name, rejected: String(error)}; });
})).then(function (results) { report('invoked', {results: results}); });
"""


def the_web_app_can_call_nothing():
    with Scenario({(APP, "/"): (200, {}, page("App", script=INVOKE))}) as s:
        results = wait_report(s, "invoked", APP)[0]["results"]
        assert results == [
            {"name": "plugin:global-shortcut|register",
             "rejected": "Command plugin:global-shortcut|register not allowed by ACL"},
            {"name": "plugin:autostart|enable", "rejected": "Command plugin:autostart|enable not allowed by ACL"},
            {"name": "plugin:app|version", "rejected": "Command plugin:app|version not allowed by ACL"},
            {"name": "toggle_mute", "rejected": "Command toggle_mute not found"},
            {"name": "plugin:no-such-extension|do", "rejected": "Command plugin:no-such-extension|do not allowed by ACL"},
            {"name": "plugin:opener|open_url", "rejected": "Command plugin:opener|open_url not allowed by ACL"},
        ], results
        assert s.handed_over() == [] and s.lines() == []
        autostart = s.session.home / ".config" / "autostart"
        assert not autostart.exists() or not any(autostart.iterdir()), "launch at login must stay untouched"


if __name__ == "__main__":
    main({f.__name__: f for f in (every_built_in_path_shows_the_offline_page_and_try_again_goes_back,
                                  dark_theme_uses_the_dark_colours_and_try_again_without_history_stays,
                                  the_web_app_can_call_nothing)})

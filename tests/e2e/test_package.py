"""The Debian package as a user meets it: built by CPack from this build, checked by lintian and
the desktop's own validators, installed with apt, started from PATH, switched to start on login,
and removed again without leaving anything but the user's own data. Needs root (apt)."""
import os
import shlex
import subprocess
import sys
import tempfile
from pathlib import Path

from harness import Desktop, main, wait_for

PACKAGE = "orvane-desktop"
INSTALLED_PROGRAM = f"/usr/lib/{PACKAGE}/{PACKAGE}"
IDENTIFIER = "tech.dovrent.orvane"


def run(*command, cwd=None):
    done = subprocess.run(list(command), cwd=cwd, capture_output=True, text=True, timeout=300,
                          env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))
    assert done.returncode == 0, f"{command}: {done.returncode}\n{done.stdout}\n{done.stderr}"
    return done.stdout


def desktop_entry_key(path, key):
    for line in Path(path).read_text().splitlines():
        if line.startswith(key + "="):
            return line.partition("=")[2]
    raise AssertionError(f"{path} has no {key}")


def built_package(out_dir):
    run("cpack", "-G", "DEB", "-B", out_dir, cwd=os.environ["ORVANE_BUILD_DIR"])
    packages = list(Path(out_dir).glob(f"{PACKAGE}_*.deb"))
    assert len(packages) == 1, packages
    return packages[0]


def remove_package():
    subprocess.run(["apt-get", "purge", "-y", "-qq", PACKAGE], capture_output=True, timeout=300,
                   env=dict(os.environ, DEBIAN_FRONTEND="noninteractive"))


def the_package_installs_starts_from_path_and_leaves_no_trace():
    if os.geteuid() != 0:
        print("skipped: installing a package needs root")
        sys.exit(77)
    with tempfile.TemporaryDirectory() as out_dir:
        deb = built_package(out_dir)
        lint = subprocess.run(["lintian", str(deb)], capture_output=True, text=True, timeout=300)
        errors = [line for line in lint.stdout.splitlines() if line.startswith("E:")]
        assert not errors and lint.returncode == 0, lint.stdout + lint.stderr
        contents = [line.split(maxsplit=5)[5].removeprefix(".") for line in run("dpkg-deb", "-c", str(deb)).splitlines()]
        ours = [entry.split(" -> ")[0] for entry in contents if not entry.endswith("/")]

        remove_package()  # what an earlier, interrupted run may have left
        try:
            run("apt-get", "install", "-y", "-qq", "--no-install-recommends", str(deb))
            entry = f"/usr/share/applications/{IDENTIFIER}.desktop"
            run("desktop-file-validate", entry)
            run("appstreamcli", "validate", "--no-net", f"/usr/share/metainfo/{IDENTIFIER}.metainfo.xml")
            assert Path(f"/usr/share/icons/hicolor/scalable/apps/{IDENTIFIER}.svg").is_file()
            for size in (16, 24, 32, 48, 64, 128, 256):
                assert Path(f"/usr/share/icons/hicolor/{size}x{size}/apps/{IDENTIFIER}.png").is_file(), size

            with Desktop(program=desktop_entry_key(entry, "Exec")) as d:
                wm_class = d.session.run("xprop", "-id", d.window, "WM_CLASS")
                assert f'"{desktop_entry_key(entry, "StartupWMClass")}"' in wm_class, wm_class

                d.click_menu("Start on Login")
                autostart = Path(d.session.env["XDG_CONFIG_HOME"]) / "autostart" / "Orvane.desktop"
                wait_for(autostart.exists, 20, "the autostart entry")
                assert shlex.split(desktop_entry_key(autostart, "Exec")) == [INSTALLED_PROGRAM], autostart.read_text()

                d.click_menu("Quit")
                assert d.app.wait(timeout=30) == 0
                profile = Path(d.session.env["XDG_DATA_HOME"]) / IDENTIFIER
                assert profile.is_dir()
        finally:
            remove_package()

        left = [path for path in ours if os.path.lexists(path)]
        assert not left, f"left after removal: {left}"
        for folder in (f"/usr/lib/{PACKAGE}", f"/usr/share/doc/{PACKAGE}"):
            assert not os.path.lexists(folder), folder
        status = subprocess.run(["dpkg-query", "-W", PACKAGE], capture_output=True, text=True)
        assert status.returncode != 0, status.stdout


if __name__ == "__main__":
    main({case.__name__: case for case in (the_package_installs_starts_from_path_and_leaves_no_trace,)})

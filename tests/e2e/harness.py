"""End-to-end harness: the real orvane-desktop in a private Xvfb with private HOME and XDG
folders. Everything it starts is killed when the session ends."""
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "support"))
from waiting import wait_for  # noqa: E402  (the cases import it from here)

APP = os.environ.get("ORVANE_APP", "")
TOOLS = os.environ.get("ORVANE_E2E_TOOLS", "")


def start_xvfb(*options, screen="1920x1200x24", log=None):
    """A private Xvfb on a free display; returns (its process, the DISPLAY value). Its messages go
    to `log` when given."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", screen, "-nolisten", "tcp",
                             *options], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
                            stderr=open(log, "wb") if log else subprocess.DEVNULL, start_new_session=True)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        number = pipe.readline().strip()
    if not number:
        xvfb.kill()
        xvfb.wait()
        raise AssertionError("Xvfb did not start")
    return xvfb, f":{number}"


class cleanup_on_failure:
    """Closes `owner` when the block raises: a fixture that fails half-way (the window never
    comes, a daemon does not start) still kills what it started and removes its files."""

    def __init__(self, owner):
        self.owner = owner

    def __enter__(self):
        return self.owner

    def __exit__(self, kind, *rest):
        if kind is not None:
            self.owner.close()
        return False


class Session:
    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="orvane-e2e-"))
        self.processes = []
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)
        home = self.root / "home"
        for key, sub in (("HOME", "home"), ("XDG_DATA_HOME", "home/.local/share"),
                         ("XDG_CACHE_HOME", "home/.cache"), ("XDG_CONFIG_HOME", "home/.config"),
                         ("XDG_RUNTIME_DIR", "run")):
            path = self.root / sub
            path.mkdir(parents=True, exist_ok=True)
            self.env[key] = str(path)
        os.chmod(self.root / "run", 0o700)
        self.home = home
        # No accessibility bus: it would outlive the test.
        self.env["NO_AT_BRIDGE"] = "1"
        with cleanup_on_failure(self):
            self._start_xvfb()
            self._start_dbus()

    def _start_xvfb(self):
        xvfb, self.env["DISPLAY"] = start_xvfb(log=self.root / "xvfb.log")
        self.processes.append(xvfb)

    def _start_dbus(self):
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address"],
                               env=self.env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                               start_new_session=True)
        self.processes.append(bus)
        address = bus.stdout.readline().strip()
        if not address:
            raise AssertionError("dbus-daemon did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def start_tray_host(self):
        """Plays the desktop's tray host; returns a function giving the registered item names."""
        log = self.root / "tray-host.log"
        host = subprocess.Popen([str(Path(TOOLS) / "tray_host")], env=self.env, stdout=open(log, "w"),
                                stderr=subprocess.DEVNULL, start_new_session=True)
        self.processes.append(host)
        wait_for(lambda: "watching" in log.read_text(), 20, "the tray host")
        return lambda: [line.split()[1] for line in log.read_text().splitlines() if line.startswith("registered ")]

    def gdbus_call(self, destination, path, method, *args):
        return self.run("gdbus", "call", "--session", "--dest", destination, "--object-path", path,
                        "--method", method, "--", *args)

    def click_tray_menu(self, item, label):
        """Selects the entry labelled `label` in tray item `item`'s menu, as a tray host does."""
        layout = self.gdbus_call(item, "/MenuBar", "com.canonical.dbusmenu.GetLayout", "0", "-1", "@as []")
        found = re.search(r"<\((\d+), \{[^}]*'label': <'" + re.escape(label) + "'>", layout)
        if not found:
            raise AssertionError(f"no menu entry {label!r} in {layout}")
        self.gdbus_call(item, "/MenuBar", "com.canonical.dbusmenu.Event", found.group(1), "clicked", "<0>", "0")

    def start_app(self, *args, program=None):
        """Starts the app under test, or `program` (found on PATH like a user's launch)."""
        self.stderr_path = self.root / "app.stderr"
        self.app = subprocess.Popen([program or APP, *args], env=self.env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.DEVNULL, stderr=open(self.stderr_path, "wb"),
                                    start_new_session=True)
        self.processes.append(self.app)
        return self.app

    def main_loop_turned(self):
        """A marker: once a second launch has been answered, the running instance's main loop has
        handled everything that reached it before (the hand-off is answered after its callback).
        A hidden window stays hidden; a visible one is only raised."""
        done = subprocess.run([self.app.args[0]], env=self.env, capture_output=True, text=True, timeout=60)
        assert done.returncode == 0, (done.returncode, done.stderr)

    def run(self, *command, check=True):
        return subprocess.run(list(command), env=self.env, capture_output=True, text=True, check=check,
                              timeout=30).stdout

    def tool(self, name, *args):
        return self.run(str(Path(TOOLS) / name), *args)

    def find_window(self, name="Orvane", timeout=30):
        def search():
            out = self.run("xdotool", "search", "--name", f"^{name}$", check=False).split()
            return out[0] if out else None
        try:
            return wait_for(search, timeout, f"a window named {name!r}")
        except AssertionError as error:
            app = getattr(self, "app", None)
            state = "not started" if app is None else f"exit status {app.poll()}"
            stderr = self.app_stderr()[-2000:] if app is not None else ""
            xvfb = (self.root / "xvfb.log").read_text(errors="replace")[-1000:]
            raise AssertionError(f"{error}; the app: {state}; its stderr: {stderr!r}; "
                                 f"Xvfb ({self.env['DISPLAY']}): {xvfb!r}") from None

    def close_to_tray(self, window):
        """Closes `window` until it hides. Until the app hears that a tray host shows its icon, a
        close minimises on purpose (a window it could not bring back must stay reachable): without
        a window manager that leaves it mapped, with one it becomes iconic and is mapped again
        before the next try."""
        def hidden():
            if self.window_info(window)["Map State"] == "IsUnMapped":
                if "Iconic" not in self.run("xprop", "-id", window, "WM_STATE", check=False):
                    return True
                self.run("xdotool", "windowmap", window)
                wait_for(lambda: self.window_info(window)["Map State"] == "IsViewable", 20, "the window back")
            self.tool("x11_close", window)
            return False
        wait_for(hidden, 30, "the window to hide", interval=0.5)

    def window_info(self, window):
        info = {}
        for line in self.run("xwininfo", "-id", window).splitlines():
            key, _, value = line.strip().partition(":")
            info[key.strip()] = value.strip()
        return info

    def screenshot(self, window, path):
        self.run("import", "-window", window, str(path))
        return path

    def darkest(self, image, crop):
        """Darkest grey level (0..1) inside `crop` (WxH+X+Y) of an image file."""
        return float(self.run("convert", str(image), "-crop", crop, "+repage", "-colorspace", "Gray",
                              "-format", "%[fx:minima]", "info:"))

    def app_stderr(self):
        return self.stderr_path.read_text(errors="replace")

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
            try:
                process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                pass
        shutil.rmtree(self.root, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()


class Desktop:
    """A session with a window manager and a tray host, and the first instance running."""

    def __init__(self, program=None):
        self.session = Session()
        with cleanup_on_failure(self.session):
            twmrc = str(Path(__file__).resolve().parent / "twmrc")
            self.session.processes.append(subprocess.Popen(["twm", "-f", twmrc], env=self.session.env, stdout=subprocess.DEVNULL,
                                                           stderr=subprocess.DEVNULL, start_new_session=True))
            self.tray_items = self.session.start_tray_host()
            self.app = self.session.start_app(program=program)
            self.window = self.session.find_window("Orvane")
            self.wait_map_state("IsViewable")
            wait_for(self.tray_items, 20, "the tray icon to register")

    def map_state(self):
        return self.session.window_info(self.window)["Map State"]

    def close_to_tray(self):
        self.session.close_to_tray(self.window)

    def wait_map_state(self, state, timeout=20):
        wait_for(lambda: self.map_state() == state, timeout, f"the window to be {state}")

    def launch_again(self, *args):
        """A second launch; returns its exit status and standard error."""
        done = subprocess.run([self.session.app.args[0], *args], env=self.session.env, capture_output=True,
                              text=True, timeout=60)
        return done.returncode, done.stderr

    def click_menu(self, label):
        self.session.click_tray_menu(self.tray_items()[-1], label)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.session.close()


def descendants(pid):
    """Every process below `pid`, parents before their children."""
    children = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            try:
                stat = (entry / "stat").read_text()
            except OSError:
                continue
            ppid = int(stat[stat.rindex(")") + 2:].split()[1])
            children.setdefault(ppid, []).append(int(entry.name))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def children_named(pid, name):
    """Processes whose parent is `pid` and whose command name starts with `name`."""
    found = []
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        if ppid == pid and comm.startswith(name[:15]):
            found.append(int(entry.name))
    return found


def main(cases):
    """Runs the case named on the command line; CTest runs each case as its own test."""
    if len(sys.argv) != 2 or sys.argv[1] not in cases:
        sys.exit(f"usage: {sys.argv[0]} {{{'|'.join(cases)}}}")
    cases[sys.argv[1]]()
    print(f"{sys.argv[1]}: passed")

"""Where Wine shows a tray icon: its stand-alone "Wine System Tray" window on the X display (no
window manager, Managed=N). Shared by the tray tests and the end-to-end tests."""
import subprocess

TRAY_TITLE = "^Wine System Tray$"
# Measured layout of Wine 8's stand-alone tray window: a caption above one row of square icon
# cells, room for at least 8 of them, a 3-pixel frame.
TRAY_FRAME = 3
TRAY_MIN_CELLS = 8


def tray_window(env, timeout=30):
    """The X id of the visible tray window, or None."""
    result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", TRAY_TITLE], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=timeout)
    ids = result.stdout.split()
    return ids[0].decode() if ids else None


def first_icon_point(env, window, timeout=30):
    """The centre of the first icon cell of the tray window `window`, as it is shown now."""
    output = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], env=env, check=True,
                            stdout=subprocess.PIPE, timeout=timeout).stdout.decode()
    geometry = dict(line.split("=", 1) for line in output.split())
    x, y, width, height = (int(geometry[key]) for key in ("X", "Y", "WIDTH", "HEIGHT"))
    cell = (width - 2 * TRAY_FRAME) // TRAY_MIN_CELLS
    return x + TRAY_FRAME + cell // 2, y + height - TRAY_FRAME - cell // 2

#pragma once
// A second X client for the tests: it types through XTest and grabs keys itself, the way
// another program on the same desktop would.

#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

namespace test {

class XClient {
public:
    explicit XClient(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
    XClient(const XClient&) = delete;
    XClient& operator=(const XClient&) = delete;
    ~XClient() {
        if (display_) XCloseDisplay(display_);
    }

    explicit operator bool() const { return display_ != nullptr; }
    Display* get() const { return display_; }

    // The server has handled the key event once this returns.
    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, sym), down ? True : False, CurrentTime);
        XSync(display_, False);
    }
    void tap(KeySym sym) {
        key(sym, true);
        key(sym, false);
    }

    // Grabs `sym` with exactly `modifiers` on the root window. Returns the X error code, 0 when
    // the grab was granted.
    int grab(KeySym sym, unsigned modifiers) {
        xcb_connection_t* connection = XGetXCBConnection(display_);
        auto cookie = xcb_grab_key_checked(connection, 0, root(), static_cast<std::uint16_t>(modifiers), keycode(sym),
                                           XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        xcb_generic_error_t* error = xcb_request_check(connection, cookie);
        if (!error) return 0;
        int code = error->error_code;
        std::free(error);
        return code;
    }
    void ungrab(KeySym sym, unsigned modifiers) {
        XUngrabKey(display_, keycode(sym), modifiers, DefaultRootWindow(display_));
        XSync(display_, False);
    }

    // The modifier bit that NumLock sets on this server.
    unsigned num_lock_mask() {
        KeyCode num_lock = keycode(XK_Num_Lock);
        XModifierKeymap* map = XGetModifierMapping(display_);
        unsigned mask = 0;
        for (int modifier = 0; modifier < 8; ++modifier) {
            for (int slot = 0; slot < map->max_keypermod; ++slot) {
                if (map->modifiermap[modifier * map->max_keypermod + slot] == num_lock) mask = 1u << modifier;
            }
        }
        XFreeModifiermap(map);
        return mask;
    }

    unsigned modifier_state() {
        Window root_return = 0, child = 0;
        int x = 0, y = 0, wx = 0, wy = 0;
        unsigned state = 0;
        XQueryPointer(display_, DefaultRootWindow(display_), &root_return, &child, &x, &y, &wx, &wy, &state);
        return state;
    }

private:
    xcb_window_t root() const { return static_cast<xcb_window_t>(DefaultRootWindow(display_)); }
    KeyCode keycode(KeySym sym) const { return XKeysymToKeycode(display_, sym); }

    Display* display_;
};

}  // namespace test

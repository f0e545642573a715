// Global shortcuts on X11: passive key grabs on the root window, made on a connection of our
// own so that they neither wait for nor disturb the toolkit's. The connection is watched from
// the default GLib main context, so presses are handled on the main thread. Under a Wayland
// session this reaches XWayland only: the grab fires while an X client has the keyboard focus.
//
// Threads: libX11 1.8 and later (Debian 12 ships 1.8.4) make every connection thread-safe from
// a library constructor. XInitThreads() is still called before our first connection, which is
// what older versions need when nothing opened a display earlier. Beyond that, each connection
// here is used by one thread only: the grab connection by the main thread, a key probe's
// connection by its watcher thread, which opens and closes it; that is safe either way.

#include "hotkey_sources_linux.hpp"

#include <X11/XKBlib.h>
#include <X11/Xlib-xcb.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <glib.h>
#include <xcb/xcb.h>

#include <array>
#include <bitset>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace platform::ext {
namespace {

// The modifiers that tell shortcuts apart. Lock modifiers (CapsLock, NumLock) are not among
// them: every combination of those is grabbed alongside.
constexpr unsigned kDistinguishingMask = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

unsigned x_modifiers(std::uint8_t modifiers) {
    unsigned mask = 0;
    if (modifiers & kShift) mask |= ShiftMask;
    if (modifiers & kControl) mask |= ControlMask;
    if (modifiers & kAlt) mask |= Mod1Mask;
    if (modifiers & kSuper) mask |= Mod4Mask;
    return mask;
}

KeySym key_sym(KeyCode code) {
    switch (code) {
        case KeyCode::key_p:
            return XK_p;
    }
    return NoSymbol;
}

struct DisplayCloser {
    void operator()(Display* display) const { XCloseDisplay(display); }
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

struct ModifierMapFree {
    void operator()(XModifierKeymap* map) const { XFreeModifiermap(map); }
};

struct XcbErrorFree {
    void operator()(xcb_generic_error_t* error) const { std::free(error); }
};

void free_error(xcb_generic_error_t* error) { std::free(error); }

// The modifier bit NumLock sets on this server (Mod2 by convention), or 0 when no key has it.
unsigned num_lock_mask(Display* display) {
    ::KeyCode num_lock = XKeysymToKeycode(display, XK_Num_Lock);
    if (num_lock == 0) return 0;
    std::unique_ptr<XModifierKeymap, ModifierMapFree> map(XGetModifierMapping(display));
    if (!map) return 0;
    for (int modifier = 0; modifier < 8; ++modifier) {
        for (int slot = 0; slot < map->max_keypermod; ++slot) {
            if (map->modifiermap[modifier * map->max_keypermod + slot] == num_lock) return 1u << modifier;
        }
    }
    return 0;
}

std::string display_label(const char* name) {
    if (!name || !*name) return "(DISPLAY is not set)";
    std::string label(1, '"');
    label += name;
    label += '"';
    return label;
}

// Reads one key from a connection of its own, opened on the watcher thread at the first look.
class X11KeyProbe final : public KeyProbe {
public:
    X11KeyProbe(std::string display_name, ::KeyCode keycode)
        : display_name_(std::move(display_name)), keycode_(keycode) {}

    Result<bool> is_down() override {
        if (!display_) {
            display_.reset(XOpenDisplay(display_name_.c_str()));
            if (!display_) return fail("cannot open the X display " + display_label(display_name_.c_str()));
        }
        char keys[32] = {};
        XQueryKeymap(display_.get(), keys);
        return ((static_cast<unsigned char>(keys[keycode_ / 8]) >> (keycode_ % 8)) & 1u) != 0;
    }

private:
    std::string display_name_;
    ::KeyCode keycode_;
    DisplayPtr display_;
};

class X11HotkeySource;

// A GLib source over the connection: ready when Xlib has events queued or the socket has data.
// Checking the queue (not only the socket) matters: Xlib may have read events already while
// waiting for a reply.
struct ConnectionSource {
    GSource base;
    X11HotkeySource* owner;
};

struct SourceDestroyer {
    void operator()(GSource* source) const {
        g_source_destroy(source);
        g_source_unref(source);
    }
};

class X11HotkeySource final : public HotkeySource {
public:
    X11HotkeySource() = default;
    X11HotkeySource(const X11HotkeySource&) = delete;
    X11HotkeySource& operator=(const X11HotkeySource&) = delete;
    ~X11HotkeySource() override {
        source_.reset();   // no more dispatches into this object
        display_.reset();  // closing the connection releases its grabs
    }

    void set_press_handler(PressHandler handler) override { on_press_ = std::move(handler); }

    Result<void> grab(std::uint32_t id, const Shortcut& shortcut) override {
        if (auto connected = connect(); !connected) return connected;
        const std::string name = describe(shortcut);
        ::KeyCode keycode = XKeysymToKeycode(display_.get(), key_sym(shortcut.code));
        if (keycode == 0) return fail("cannot register the shortcut " + name + ": no key of this keyboard produces it");

        unsigned modifiers = x_modifiers(shortcut.modifiers);
        unsigned num_lock = num_lock_mask(display_.get());
        std::vector<unsigned> variants = {modifiers, modifiers | LockMask};
        if (num_lock != 0) {
            variants.push_back(modifiers | num_lock);
            variants.push_back(modifiers | num_lock | LockMask);
        }

        // Checked requests hand their errors to us alone; an X error handler would be process-wide
        // and shared with the toolkit's connection.
        xcb_connection_t* connection = XGetXCBConnection(display_.get());
        auto root = static_cast<xcb_window_t>(DefaultRootWindow(display_.get()));
        std::vector<xcb_void_cookie_t> cookies;
        for (unsigned variant : variants) {
            cookies.push_back(xcb_grab_key_checked(connection, 0, root, static_cast<std::uint16_t>(variant), keycode,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        }
        std::vector<unsigned> granted;
        std::uint8_t refusal = 0;
        for (std::size_t i = 0; i < cookies.size(); ++i) {
            std::unique_ptr<xcb_generic_error_t, XcbErrorFree> error(xcb_request_check(connection, cookies[i]));
            if (!error) {
                granted.push_back(variants[i]);
            } else if (refusal == 0) {
                refusal = error->error_code;
            }
        }
        if (refusal != 0) {
            // All or nothing: a half-registered shortcut would work only with some lock states.
            // Checked, so that the grabs are gone by the time the error is returned.
            for (unsigned variant : granted) {
                free_error(xcb_request_check(
                    connection, xcb_ungrab_key_checked(connection, keycode, root, static_cast<std::uint16_t>(variant))));
            }
            if (refusal == XCB_ACCESS) {
                return fail("cannot register the shortcut " + name + ": another application has already registered it");
            }
            return fail("cannot register the shortcut " + name + ": the X server refused it (error code " +
                        std::to_string(refusal) + ")");
        }
        grabs_.push_back(Grab{id, keycode, modifiers});
        return {};
    }

    Result<std::unique_ptr<KeyProbe>> key_probe(KeyCode key) override {
        if (!display_) return fail("no X connection: nothing was registered");
        ::KeyCode keycode = XKeysymToKeycode(display_.get(), key_sym(key));
        if (keycode == 0) return fail("no key of this keyboard produces the watched key");
        return std::make_unique<X11KeyProbe>(display_name_, keycode);
    }

    bool has_events() { return XPending(display_.get()) > 0; }

    void dispatch_events() {
        while (XPending(display_.get()) > 0) {
            XEvent event;
            XNextEvent(display_.get(), &event);
            if (event.type != KeyPress && event.type != KeyRelease) continue;
            unsigned keycode = event.xkey.keycode;
            if (keycode >= down_.size()) continue;
            if (event.type == KeyRelease) {
                down_.reset(keycode);
                continue;
            }
            // With detectable auto-repeat a held key sends presses without releases in between:
            // only the first press of a hold counts, whatever the modifiers do meanwhile. Repeats
            // follow each other closely; a press long after the last one is a new hold whose
            // release never reached us (another client grabbed the keyboard meanwhile).
            Time since_last = event.xkey.time - last_press_[keycode];
            bool repeat = down_.test(keycode) && since_last < kLongestRepeatGap;
            down_.set(keycode);
            last_press_[keycode] = event.xkey.time;
            if (repeat) continue;
            for (std::size_t i = 0; i < grabs_.size(); ++i) {
                if (grabs_[i].keycode == keycode && (event.xkey.state & kDistinguishingMask) == grabs_[i].modifiers &&
                    on_press_) {
                    on_press_(grabs_[i].id);
                }
            }
        }
    }

private:
    struct Grab {
        std::uint32_t id;
        unsigned keycode;
        unsigned modifiers;
    };

public:
    Result<void> connect() {
        if (display_) return {};
        XInitThreads();  // see the top of this file
        display_.reset(XOpenDisplay(nullptr));
        if (!display_) {
            return fail("cannot register global shortcuts: cannot open the X display " + display_label(XDisplayName(nullptr)));
        }
        // Without it (a server lacking XKB) repeats arrive as release/press pairs; the extension
        // then folds them into the press it is already watching.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(display_.get(), True, &supported);
        display_name_ = DisplayString(display_.get());
        attach_source();
        return {};
    }

private:
    void attach_source();

    PressHandler on_press_;
    std::vector<Grab> grabs_;
    std::bitset<256> down_;  // keys seen pressed and not yet released, by keycode
    std::array<Time, 256> last_press_{};  // server time of each key's last press
    static constexpr Time kLongestRepeatGap = 1500;  // ms; longer than any repeat delay
    std::string display_name_;
    DisplayPtr display_;
    std::unique_ptr<GSource, SourceDestroyer> source_;
};

gboolean prepare_connection(GSource* source, gint* timeout) {
    *timeout = -1;
    return reinterpret_cast<ConnectionSource*>(source)->owner->has_events();
}

gboolean check_connection(GSource* source) { return reinterpret_cast<ConnectionSource*>(source)->owner->has_events(); }

gboolean dispatch_connection(GSource* source, GSourceFunc, gpointer) {
    reinterpret_cast<ConnectionSource*>(source)->owner->dispatch_events();
    return G_SOURCE_CONTINUE;
}

// GLib keeps a pointer to this table and never writes through it.
const GSourceFuncs kConnectionSourceFuncs = {prepare_connection, check_connection, dispatch_connection, nullptr, nullptr,
                                             nullptr};

void X11HotkeySource::attach_source() {
    GSource* source = g_source_new(const_cast<GSourceFuncs*>(&kConnectionSourceFuncs), sizeof(ConnectionSource));
    reinterpret_cast<ConnectionSource*>(source)->owner = this;
    g_source_set_name(source, "global-shortcut X connection");
    g_source_add_unix_fd(source, ConnectionNumber(display_.get()), G_IO_IN);
    g_source_attach(source, nullptr);  // the default context, which the main loop runs
    source_.reset(source);
}

}  // namespace

Result<std::unique_ptr<HotkeySource>> connect_x11_hotkey_source() {
    auto source = std::make_unique<X11HotkeySource>();
    if (auto connected = source->connect(); !connected) return std::unexpected(connected.error());
    return source;
}

}  // namespace platform::ext

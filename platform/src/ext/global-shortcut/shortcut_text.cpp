/*
 * Builds the readable name of a shortcut used in error messages: modifier prefixes in the fixed
 * order Ctrl, Alt, Shift, Super, then the key.
 */
#include "platform/ext/global_shortcut.hpp"

namespace platform::ext {

std::string describe(const Shortcut& shortcut) {
    std::string text;
    if (shortcut.modifiers & kControl) text += "Ctrl+";
    if (shortcut.modifiers & kAlt) text += "Alt+";
    if (shortcut.modifiers & kShift) text += "Shift+";
    if (shortcut.modifiers & kSuper) text += "Super+";
    switch (shortcut.code) {
        case KeyCode::key_p:
            return text + "P";
    }
    // Keys without a name fall back to their numeric code, so Ctrl with code 7 gives "Ctrl+key
    // #7".
    return text + "key #" + std::to_string(static_cast<unsigned>(shortcut.code));
}

}  // namespace platform::ext

#include "desktop_entry_linux.hpp"

#include <utility>

namespace platform::ext {
namespace {

constexpr std::string_view kMainGroup = "Desktop Entry";
constexpr std::string_view kSwitchKey = "X-GNOME-Autostart-enabled";
constexpr std::string_view kShell = "/bin/sh";
constexpr std::string_view kRunFirstArgument = "exec \"$0\" \"$@\"";

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// One line of a desktop entry, classified.
struct Line {
    enum class Kind { other, group, key } kind = Kind::other;
    std::string_view name;  // group name, or key
    std::string_view value;
};

Line classify(std::string_view raw) {
    const std::string_view line = trim(raw);
    if (line.empty() || line.front() == '#') return {};
    if (line.front() == '[') {
        const auto close = line.find(']');
        if (close == std::string_view::npos) return {};
        return {Line::Kind::group, line.substr(1, close - 1), {}};
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return {};
    return {Line::Kind::key, trim(line.substr(0, equals)), trim(line.substr(equals + 1))};
}

// Calls `visit(raw_line, classified, in_main_group)` for each line, without its line feed.
template <class Visit>
void for_each_line(std::string_view text, Visit visit) {
    bool in_main = false;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const std::string_view raw = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        const Line line = classify(raw);
        if (line.kind == Line::Kind::group) in_main = line.name == kMainGroup;
        visit(raw, line, in_main);
    }
}

// The general escapes of a string value. The value always starts with a visible character
// here, so a leading space never needs "\s".
std::string escape_string_value(std::string_view value) {
    std::string out;
    for (char c : value) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

std::string quote_argument(std::string_view arg) {
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '%') {
            out += "%%";
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

}  // namespace

DesktopEntryView read_desktop_entry(std::string_view text) {
    DesktopEntryView view;
    for_each_line(text, [&](std::string_view, const Line& line, bool in_main) {
        if (!in_main || line.kind != Line::Kind::key) return;
        if (line.name == "Exec") view.has_exec = true;
        if (line.name == "Hidden" && line.value == "true") view.switched_off = true;
        if (line.name == kSwitchKey && line.value == "false") view.switched_off = true;
    });
    return view;
}

std::string exec_value(const LaunchCommand& command) {
    std::string value;
    if (command.executable.find('%') != std::string::npos) {
        // Launchers look the program up before they undo the doubled "%", so they would not find
        // this one; the shell gets it as a plain argument and runs it as it is.
        value = quote_argument(kShell) + " -c " + quote_argument(kRunFirstArgument) + " ";
    }
    value += quote_argument(command.executable);
    for (const auto& arg : command.args) {
        value += ' ';
        value += quote_argument(arg);
    }
    return value;
}

std::string autostart_entry_text(std::string_view name, const LaunchCommand& command) {
    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=" + escape_string_value(name) + "\n";
    text += "Exec=" + escape_string_value(exec_value(command)) + "\n";
    text += std::string(kSwitchKey) + "=true\n";
    return text;
}

std::string with_exec(std::string_view text, const LaunchCommand& command) {
    const std::string exec_line = "Exec=" + escape_string_value(exec_value(command)) + "\n";
    std::string out;
    bool exec_written = false;
    for_each_line(text, [&](std::string_view raw, const Line& line, bool in_main) {
        if (in_main && line.kind == Line::Kind::key && line.name == "Exec") {
            if (!std::exchange(exec_written, true)) out += exec_line;
            return;
        }
        out += raw;
        out += '\n';
    });
    return out;
}

std::string with_autostart_switch(std::string_view text, bool enabled) {
    const std::string switch_line = std::string(kSwitchKey) + (enabled ? "=true\n" : "=false\n");
    const auto is_key = [](const Line& line, bool in_main, std::string_view key) {
        return in_main && line.kind == Line::Kind::key && line.name == key;
    };
    // An existing switch is rewritten where it stands; otherwise one goes right under the
    // group's header. Either way an entry that already says the same is left byte for byte.
    bool has_switch = false;
    for_each_line(text, [&](std::string_view, const Line& line, bool in_main) {
        has_switch = has_switch || is_key(line, in_main, kSwitchKey);
    });
    std::string out;
    bool switch_written = false;
    for_each_line(text, [&](std::string_view raw, const Line& line, bool in_main) {
        if (is_key(line, in_main, "Hidden")) return;
        if (is_key(line, in_main, kSwitchKey)) {
            if (!std::exchange(switch_written, true)) out += switch_line;
            return;
        }
        out += raw;
        out += '\n';
        if (line.kind == Line::Kind::group && in_main && !has_switch && !std::exchange(switch_written, true)) {
            out += switch_line;
        }
    });
    return out;
}

}  // namespace platform::ext

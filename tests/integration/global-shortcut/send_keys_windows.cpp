// Presses and releases keys system-wide through SendInput, for the global-shortcut tests:
//
//   send_keys down alt shift p      hold Alt, Shift and P, in that order
//   send_keys down p p p            three more key-downs of P without a release (auto-repeat)
//   send_keys up p shift alt        let go
//
// "down" and "up" may alternate in one command line; all events go in one SendInput call, so
// nothing the user does can come between them. Exit status 0 when every event was inserted,
// 1 when the system refused, 2 for a bad command line.

#include <windows.h>

#include <cstdio>
#include <string_view>
#include <vector>

namespace {

struct NamedKey {
    std::string_view name;
    WORD vk;
};

constexpr NamedKey kNamedKeys[] = {
    {"alt", VK_MENU}, {"shift", VK_SHIFT}, {"ctrl", VK_CONTROL}, {"win", VK_LWIN}, {"f11", VK_F11}, {"f12", VK_F12},
    {"arrow-down", VK_DOWN}, {"return", VK_RETURN}, {"escape", VK_ESCAPE},
};

// A named key, a letter a-z or a digit; 0 when unknown.
WORD virtual_key(std::string_view name) {
    for (const auto& key : kNamedKeys) {
        if (key.name == name) return key.vk;
    }
    if (name.size() == 1 && name[0] >= 'a' && name[0] <= 'z') return static_cast<WORD>(name[0] - 'a' + 'A');
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return static_cast<WORD>(name[0]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<INPUT> inputs;
    bool down = true;
    bool mode_given = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view word = argv[i];
        if (word == "down" || word == "up") {
            down = word == "down";
            mode_given = true;
            continue;
        }
        const WORD vk = virtual_key(word);
        if (vk == 0 || !mode_given) {
            std::fprintf(stderr, "send_keys: unknown key or missing down/up before \"%s\"\n", argv[i]);
            return 2;
        }
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = vk;
        input.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(vk, MAPVK_VK_TO_VSC));
        input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "usage: send_keys down|up KEY... [down|up KEY...]...\n");
        return 2;
    }
    const UINT sent = ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
    if (sent != inputs.size()) {
        std::fprintf(stderr, "send_keys: SendInput inserted %u of %u events (error %lu)\n", sent,
                      static_cast<unsigned>(inputs.size()), ::GetLastError());
        return 1;
    }
    return 0;
}

// A raw peer of the single-instance receiver for tests, speaking Win32 directly:
//   copydata_sender send KEY DATA_ID [--hex HEX | --size N | --null-data N | --null-struct]
//       sends one WM_COPYDATA (data identifier DATA_ID, decimal or 0x…) to the receiver of KEY:
//       the bytes of HEX, N bytes of 'x', a null pointer claiming N bytes, or no
//       COPYDATASTRUCT at all (no option: no data). Prints "sent <ok> <answer> <error>"
//       (SendMessageTimeout's result, the answer, GetLastError) or "no-window".
//   copydata_sender state KEY
//       prints "mutex none|held|free window yes|no".
//   copydata_sender hold KEY [--own]
//       opens KEY's mutex (so its name stays), or with --own creates it owned (a holder that
//       has not made its receiver yet), prints "holding", and keeps it until standard input
//       ends.

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/utf16_windows.hpp"

namespace {

std::wstring widen(const std::string& text) { return platform::os::to_utf16(text); }

HWND find_receiver(const std::string& key) {
    return ::FindWindowW(widen(key + "-sic").c_str(), widen(key + "-siw").c_str());
}

int usage() {
    std::fputs("usage: copydata_sender send KEY DATA_ID [--hex HEX|--size N|--null-data N|--null-struct]\n"
               "       copydata_sender state KEY | hold KEY [--own]\n",
               stderr);
    return 2;
}

bool parse_hex(const char* text, std::vector<char>& out) {
    const std::size_t length = std::strlen(text);
    if (length % 2 != 0) return false;
    for (std::size_t i = 0; i < length; i += 2) {
        char pair[3] = {text[i], text[i + 1], '\0'};
        char* end = nullptr;
        const unsigned long byte = std::strtoul(pair, &end, 16);
        if (end != pair + 2) return false;
        out.push_back(static_cast<char>(byte));
    }
    return true;
}

int send(int argc, char** argv) {
    if (argc < 4) return usage();
    const std::string key = argv[2];
    const ULONG_PTR data_id = std::strtoull(argv[3], nullptr, 0);
    std::vector<char> bytes;
    COPYDATASTRUCT data{};
    data.dwData = data_id;
    bool with_struct = true;
    if (argc >= 5) {
        const std::string option = argv[4];
        if (option == "--null-struct") {
            with_struct = false;
        } else if (argc < 6) {
            return usage();
        } else if (option == "--hex") {
            if (!parse_hex(argv[5], bytes)) return usage();
        } else if (option == "--size") {
            bytes.assign(std::strtoull(argv[5], nullptr, 0), 'x');
        } else if (option == "--null-data") {
            data.cbData = static_cast<DWORD>(std::strtoul(argv[5], nullptr, 0));
        } else {
            return usage();
        }
    }
    if (!bytes.empty()) {
        data.cbData = static_cast<DWORD>(bytes.size());
        data.lpData = bytes.data();
    }
    HWND receiver = find_receiver(key);
    if (!receiver) {
        std::puts("no-window");
        return 0;
    }
    DWORD_PTR answer = 0;
    ::SetLastError(ERROR_SUCCESS);
    const LPARAM sent = with_struct ? reinterpret_cast<LPARAM>(&data) : 0;
    const LRESULT ok =
        ::SendMessageTimeoutW(receiver, WM_COPYDATA, 0, sent, SMTO_ABORTIFHUNG | SMTO_BLOCK, 20000, &answer);
    const DWORD error = ::GetLastError();
    std::printf("sent %d %llu %lu\n", ok != 0 ? 1 : 0, static_cast<unsigned long long>(answer),
                static_cast<unsigned long>(error));
    return 0;
}

int state(const std::string& key) {
    const char* mutex = "none";
    HANDLE handle = ::OpenMutexW(SYNCHRONIZE, FALSE, widen(key + "-sim").c_str());
    if (handle) {
        const DWORD waited = ::WaitForSingleObject(handle, 0);
        if (waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED) {
            ::ReleaseMutex(handle);
            mutex = "free";
        } else {
            mutex = "held";
        }
        ::CloseHandle(handle);
    }
    std::printf("mutex %s window %s\n", mutex, find_receiver(key) ? "yes" : "no");
    return 0;
}

int hold(const std::string& key, bool own) {
    const std::wstring name = widen(key + "-sim");
    HANDLE handle = own ? ::CreateMutexW(nullptr, TRUE, name.c_str()) : ::OpenMutexW(SYNCHRONIZE, FALSE, name.c_str());
    if (!handle) {
        std::printf("no-mutex %lu\n", static_cast<unsigned long>(::GetLastError()));
        return 1;
    }
    std::puts("holding");
    std::fflush(stdout);
    char buffer[64];
    DWORD got = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof(buffer), &got, nullptr) && got > 0) {
    }
    ::CloseHandle(handle);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string mode = argv[1];
    int status = 2;
    if (mode == "send") status = send(argc, argv);
    else if (mode == "state") status = state(argv[2]);
    else if (mode == "hold") status = hold(argv[2], argc > 3 && std::string(argv[3]) == "--own");
    else return usage();
    std::fflush(stdout);
    return status;
}

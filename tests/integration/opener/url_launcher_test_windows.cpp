// The Windows URL launcher against the real shell. Under Wine the default handler of http,
// https and mailto is winebrowser, which starts the program named by the registry values
// Browsers and Mailers of HKCU\Software\Wine\WineBrowser: the test points both at
// record_url.sh (RECORD_URL_SCRIPT), which writes its arguments to a file in the unix folder
// OPENER_RECORD_DIR (from the environment; the test empties it). Wine has no tel
// handler, so the test registers this program (run with --record) as one, the way a Windows
// application registers a protocol; that shows the command line the shell built, unchanged by
// any handler. Everything the test sets is put back when it ends.

#include <gtest/gtest.h>
#include <windows.h>

#include <shellapi.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "os/utf16_windows.hpp"
#include "ext/opener/url_launcher.hpp"
#include "platform/ext/opener.hpp"
#include "platform/url.hpp"

#ifndef RECORD_URL_SCRIPT
#error "RECORD_URL_SCRIPT: the unix path of record_url.sh"
#endif

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using platform::os::to_utf16;
using platform::os::to_utf8;

constexpr auto kGuard = 30s;  // only turns a hang into a failure
constexpr wchar_t kWineBrowserKey[] = L"Software\\Wine\\WineBrowser";
constexpr wchar_t kTelKey[] = L"tel";

std::wstring program_path() {
    wchar_t path[MAX_PATH];
    return std::wstring(path, ::GetModuleFileNameW(nullptr, path, MAX_PATH));
}

// The Windows name of a unix path, through Wine's own export (absent on Windows).
std::optional<fs::path> windows_path(const std::string& unix_name) {
    using ToDos = wchar_t* (*)(const char*);
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    auto to_dos = reinterpret_cast<ToDos>(
        reinterpret_cast<void (*)()>(::GetProcAddress(kernel, "wine_get_dos_file_name")));
    if (!to_dos) return std::nullopt;
    wchar_t* name = to_dos(unix_name.c_str());
    if (!name) return std::nullopt;
    fs::path result(name);
    ::HeapFree(::GetProcessHeap(), 0, name);
    return result;
}

// One string value of a registry key, set for the test's life and then put back as it was.
class ScopedRegistryValue {
public:
    ScopedRegistryValue(HKEY root, std::wstring key, std::wstring name, const std::wstring& value)
        : root_(root), key_(std::move(key)), name_(std::move(name)) {
        wchar_t old[2048];
        DWORD size = sizeof old;
        if (::RegGetValueW(root_, key_.c_str(), name_.c_str(), RRF_RT_REG_SZ, nullptr, old, &size) == ERROR_SUCCESS) {
            old_ = std::wstring(old);
        }
        ok_ = ::RegSetKeyValueW(root_, key_.c_str(), name_.c_str(), REG_SZ, value.c_str(),
                                static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    ~ScopedRegistryValue() {
        if (old_) {
            ::RegSetKeyValueW(root_, key_.c_str(), name_.c_str(), REG_SZ, old_->c_str(),
                              static_cast<DWORD>((old_->size() + 1) * sizeof(wchar_t)));
        } else {
            ::RegDeleteKeyValueW(root_, key_.c_str(), name_.c_str());
        }
    }
    ScopedRegistryValue(const ScopedRegistryValue&) = delete;
    ScopedRegistryValue& operator=(const ScopedRegistryValue&) = delete;
    bool ok() const { return ok_; }

private:
    HKEY root_;
    std::wstring key_, name_;
    std::optional<std::wstring> old_;
    bool ok_ = false;
};

// This program as the tel handler of the system, for the test's life.
class ScopedTelHandler {
public:
    ScopedTelHandler() {
        HKEY existing = nullptr;
        if (::RegOpenKeyExW(HKEY_CLASSES_ROOT, kTelKey, 0, KEY_READ, &existing) == ERROR_SUCCESS) {
            ::RegCloseKey(existing);
            return;  // someone else's handler: leave it alone
        }
        const std::wstring command = L"\"" + program_path() + L"\" --record \"%1\"";
        const std::wstring empty;
        created_ = true;
        ok_ = ::RegSetKeyValueW(HKEY_CLASSES_ROOT, kTelKey, L"URL Protocol", REG_SZ, empty.c_str(), sizeof(wchar_t)) ==
                  ERROR_SUCCESS &&
              ::RegSetKeyValueW(HKEY_CLASSES_ROOT, L"tel\\shell\\open\\command", nullptr, REG_SZ, command.c_str(),
                                static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    ~ScopedTelHandler() {
        if (created_) ::RegDeleteTreeW(HKEY_CLASSES_ROOT, kTelKey);
    }
    ScopedTelHandler(const ScopedTelHandler&) = delete;
    ScopedTelHandler& operator=(const ScopedTelHandler&) = delete;
    bool ok() const { return ok_; }

private:
    bool created_ = false;
    bool ok_ = false;
};

// A record: the arguments one handler process got.
using Record = std::vector<std::string>;

// Reads "COUNT\n" then COUNT NUL-terminated arguments; nothing when the file is not whole.
std::optional<Record> read_record(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::string count_line;
    if (!std::getline(in, count_line)) return std::nullopt;
    Record args;
    std::string arg;
    while (std::getline(in, arg, '\0')) args.push_back(arg);
    if (std::to_string(args.size()) != count_line) return std::nullopt;
    return args;
}

class UrlLauncher : public ::testing::Test {
protected:
    void SetUp() override {
        // The recording script is a unix child of winebrowser and sees the environment Wine was
        // started with, not ours: the folder comes from there.
        const char* folder = std::getenv("OPENER_RECORD_DIR");
        ASSERT_TRUE(folder && *folder) << "OPENER_RECORD_DIR must name a unix folder for the handlers' records";
        auto records_windows = windows_path(folder);
        ASSERT_TRUE(records_windows) << "not running under Wine: wine_get_dos_file_name is missing";
        records = *records_windows;
        fs::remove_all(records);
        fs::create_directories(records);
        // The tel handler (this program) inherits our environment and wants the Windows name.
        ::SetEnvironmentVariableW(L"OPENER_RECORD_DIR_WINDOWS", records.wstring().c_str());
        launcher = platform::ext::make_system_url_launcher();
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove(records / "hold", ignored);  // a held handler records and ends
        fs::remove_all(records, ignored);
    }

    // Launches `text` (parsed first) and waits for the one record it leads to.
    std::optional<Record> launch_and_record(const std::string& text) {
        auto url = platform::Url::parse(text);
        EXPECT_TRUE(url) << text;
        if (!url) return std::nullopt;
        auto launched = launcher->launch(*url);
        EXPECT_TRUE(launched) << launched.error().message;
        if (!launched) return std::nullopt;
        return wait_record();
    }

    bool has_record() {
        for (const auto& entry : fs::directory_iterator(records)) {
            if (entry.path().filename().string().rfind("record.", 0) == 0) return true;
        }
        return false;
    }

    std::optional<Record> wait_record() {
        const auto deadline = std::chrono::steady_clock::now() + kGuard;
        while (std::chrono::steady_clock::now() < deadline) {
            for (const auto& entry : fs::directory_iterator(records)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("record.", 0) != 0) continue;
                auto record = read_record(entry.path());
                fs::remove(entry.path());
                return record;
            }
            std::this_thread::sleep_for(20ms);
        }
        ADD_FAILURE() << "no handler recorded anything within " << kGuard.count() << " s";
        return std::nullopt;
    }

    ScopedRegistryValue browsers{HKEY_CURRENT_USER, kWineBrowserKey, L"Browsers", to_utf16(RECORD_URL_SCRIPT)};
    ScopedRegistryValue mailers{HKEY_CURRENT_USER, kWineBrowserKey, L"Mailers", to_utf16(RECORD_URL_SCRIPT)};
    fs::path records;
    std::unique_ptr<platform::ext::UrlLauncher> launcher;
};

TEST_F(UrlLauncher, AnHttpsUrlReachesTheBrowserAsOneUnchangedArgumentWithoutTheCallerWaiting) {
    ASSERT_TRUE(browsers.ok());
    // The handler waits while "hold" exists: the launch must return all the same.
    std::ofstream(records / "hold").put('x');
    // winebrowser rewrites what its URL parser refuses (a stray "%" for one), decodes escaped
    // letters and escapes "|": those are covered by the tel case below, where no Wine program
    // comes between the shell and the handler.
    auto url = platform::Url::parse("https://example.com/a b/\"q\"?x=\"1 2\"&y=%26&z=a+b#frag ment");
    ASSERT_TRUE(url);
    const auto started = std::chrono::steady_clock::now();
    auto launched = launcher->launch(*url);
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(launched) << launched.error().message;
    std::cout << "[ figures  ] launch() returned after "
              << std::chrono::duration_cast<std::chrono::microseconds>(took).count() << " us\n";
    // Had the launch waited for the handler, its record would be there already.
    EXPECT_FALSE(has_record()) << "the launch waited for the handler";
    fs::remove(records / "hold");

    auto record = wait_record();
    ASSERT_TRUE(record);
    ASSERT_EQ(record->size(), 1u);
    EXPECT_EQ(record->at(0), url->href());
    EXPECT_EQ(record->at(0), "https://example.com/a%20b/%22q%22?x=%221%202%22&y=%26&z=a+b#frag%20ment");
}

TEST_F(UrlLauncher, AMailtoUrlReachesTheMailProgramAsOneArgument) {
    ASSERT_TRUE(mailers.ok());
    auto record = launch_and_record("mailto:someone@example.com?subject=Hello%20there&body=a%26b&cc=x@example.com");
    ASSERT_TRUE(record);
    ASSERT_EQ(record->size(), 1u);
    EXPECT_EQ(record->at(0), "mailto:someone@example.com?subject=Hello%20there&body=a%26b&cc=x@example.com");
}

// The command line the shell built for a registered handler: the URL is one argument, with only
// quotes, backslashes and spaces percent-encoded, whatever else it holds.
TEST_F(UrlLauncher, TheHandlersCommandLineHoldsTheUrlAsOneArgument) {
    ScopedTelHandler tel;
    ASSERT_TRUE(tel.ok()) << "cannot register the test's tel handler";
    const struct {
        const char* url;
        const char* arrives;
    } cases[] = {
        {"tel:+1|2&3%4%25^5", "tel:+1|2&3%4%25^5"},
        {"tel:+1 (555) 0", "tel:+1%20(555)%200"},
        {"tel:+1\" --flag \"x", "tel:+1%22%20--flag%20%22x"},  // would be three arguments
        {"tel:123\\", "tel:123%5C"},
        {"tel:1\\\" & calc", "tel:1%5C%22%20&%20calc"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto record = launch_and_record(c.url);
        ASSERT_TRUE(record);
        ASSERT_EQ(record->size(), 1u);
        EXPECT_EQ(record->at(0), c.arrives);
    }
}

TEST_F(UrlLauncher, OnlyWebMailAndTelephoneUrlsAreLaunched) {
    for (const char* text : {"file:///C:/Windows/System32/calc.exe", "javascript:alert(1)", "data:text/html,x",
                             "ftp://example.com/", "ms-settings:display"}) {
        SCOPED_TRACE(text);
        auto url = platform::Url::parse(text);
        ASSERT_TRUE(url);
        auto launched = launcher->launch(*url);
        ASSERT_FALSE(launched);
        EXPECT_EQ(launched.error().message,
                  "URLs with the scheme \"" + std::string(url->scheme()) + "\" are not opened");
    }
}

// The tel handler: writes its arguments (after the program) as a record, as record_url.sh does.
int record_arguments() {
    int count = 0;
    wchar_t** args = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    wchar_t dir[MAX_PATH];
    if (!args || ::GetEnvironmentVariableW(L"OPENER_RECORD_DIR_WINDOWS", dir, MAX_PATH) == 0) return 1;
    std::ostringstream text;
    text << (count - 2) << '\n';  // less the program and --record
    for (int i = 2; i < count; ++i) text << to_utf8(args[i]) << '\0';
    ::LocalFree(args);
    const fs::path folder(dir);
    const auto partial = folder / (".partial." + std::to_string(::GetCurrentProcessId()));
    std::ofstream(partial, std::ios::binary) << text.str();
    std::error_code error;
    fs::rename(partial, folder / ("record." + std::to_string(::GetCurrentProcessId())), error);
    return error ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::string(argv[1]) == "--record") return record_arguments();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

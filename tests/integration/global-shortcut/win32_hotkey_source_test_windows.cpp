// The Win32 hotkey source against the system's real hotkeys. Keys are typed by send_keys.exe
// (next to this program) through SendInput, which reaches hotkeys without any window having the
// focus. Another program holding the combination is this program run again with
// --hold-hotkey. Presses arrive as posted messages, so the tests pump the main thread's queue
// while they wait; a thread hotkey of the test (Alt+Shift+K) is a marker that every key
// typed before it has been handled.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "os/system_error_windows.hpp"
#include "platform/builder.hpp"
#include "ext/global-shortcut/hotkey_source.hpp"
#include "platform/ext/global_shortcut.hpp"
#include "platform/mock.hpp"
#include "shortcut_recorder.hpp"

namespace {

using namespace std::chrono_literals;
using platform::AppHandle;
using platform::ext::GlobalShortcut;
using platform::ext::HotkeySource;
using platform::ext::KeyCode;
using platform::ext::Shortcut;
using platform::ext::ShortcutState;
using platform::os::UniqueHandle;

constexpr Shortcut kPushToTalk{platform::ext::kAlt | platform::ext::kShift, KeyCode::key_p};
constexpr int kMarkerId = 0xB000;
constexpr auto kGuard = 20s;  // only turns a hang into a failure

std::wstring program_folder() {
    wchar_t path[MAX_PATH];
    DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

std::wstring program_path() {
    wchar_t path[MAX_PATH];
    return std::wstring(path, ::GetModuleFileNameW(nullptr, path, MAX_PATH));
}

// Marker hotkeys seen by pump_until, whoever pumped.
int g_markers = 0;

// Dispatches this thread's messages until `done` holds, counting the markers on the way.
bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds guard = kGuard) {
    const auto deadline = std::chrono::steady_clock::now() + guard;
    for (;;) {
        MSG msg;
        while (::PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.hwnd == nullptr) {
                if (msg.message == WM_HOTKEY && msg.wParam == kMarkerId) ++g_markers;
                continue;
            }
            ::TranslateMessage(&msg);
            ::DispatchMessageW(&msg);
        }
        if (done()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
    }
}

// A child process in a job that kills it when the test lets go, however the test ends.
class Child {
public:
    // `command_line` whole, program first. With `talk`, stdin and stdout are pipes to us.
    explicit Child(std::wstring command_line, bool talk = false) {
        job_.reset(::CreateJobObjectW(nullptr, nullptr));
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (job_) ::SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits);

        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        UniqueHandle child_in, child_out;
        if (talk) {
            SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
            HANDLE read_end = nullptr, write_end = nullptr;
            ::CreatePipe(&read_end, &write_end, &inherit, 0);
            child_in.reset(read_end);
            to_child_.reset(write_end);
            ::CreatePipe(&read_end, &write_end, &inherit, 0);
            from_child_.reset(read_end);
            child_out.reset(write_end);
            ::SetHandleInformation(to_child_.get(), HANDLE_FLAG_INHERIT, 0);
            ::SetHandleInformation(from_child_.get(), HANDLE_FLAG_INHERIT, 0);
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdInput = child_in.get();
            startup.hStdOutput = child_out.get();
            startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
        }
        PROCESS_INFORMATION info{};
        if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, talk, CREATE_SUSPENDED, nullptr,
                              nullptr, &startup, &info)) {
            error_ = platform::os::last_error_text("cannot start a child process");
            return;
        }
        process_.reset(info.hProcess);
        UniqueHandle thread(info.hThread);
        if (job_) ::AssignProcessToJobObject(job_.get(), process_.get());
        ::ResumeThread(thread.get());
    }
    ~Child() {
        to_child_.reset();  // end of input: a holder lets go and exits
        if (process_ && ::WaitForSingleObject(process_.get(), 5000) != WAIT_OBJECT_0) {
            ::TerminateProcess(process_.get(), 99);
        }
    }

    const std::string& error() const { return error_; }
    void close_input() { to_child_.reset(); }

    // Waits for the child to end, pumping our messages meanwhile unless told not to; its exit
    // status, or nothing.
    std::optional<DWORD> wait(bool pump = true) {
        if (!process_) return std::nullopt;
        const bool ended = pump ? pump_until([&] { return ::WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0; })
                                : ::WaitForSingleObject(process_.get(), 20000) == WAIT_OBJECT_0;
        if (!ended) return std::nullopt;
        DWORD status = 0;
        ::GetExitCodeProcess(process_.get(), &status);
        return status;
    }

    // One line of the child's output, without the line end.
    std::string read_line() {
        std::string line;
        char c = 0;
        DWORD got = 0;
        while (::ReadFile(from_child_.get(), &c, 1, &got, nullptr) && got == 1 && c != '\n') {
            if (c != '\r') line += c;
        }
        return line;
    }

private:
    UniqueHandle job_, process_, to_child_, from_child_;
    std::string error_;
};

// Types through send_keys.exe and waits until it has inserted every event; without `pump`, no
// message of ours is handled meanwhile.
::testing::AssertionResult send_keys(const std::wstring& keys, bool pump = true) {
    Child child(L"\"" + program_folder() + L"send_keys.exe\" " + keys);
    if (!child.error().empty()) return ::testing::AssertionFailure() << child.error();
    auto status = child.wait(pump);
    if (!status) return ::testing::AssertionFailure() << "send_keys did not end";
    if (*status != 0) return ::testing::AssertionFailure() << "send_keys failed with status " << *status;
    return ::testing::AssertionSuccess();
}

bool key_is_down(int vk) { return (::GetAsyncKeyState(vk) & 0x8000) != 0; }

class Win32HotkeySource : public ::testing::Test {
protected:
    void SetUp() override {
        main_thread = std::this_thread::get_id();
        source = platform::ext::make_system_hotkey_source();
        source->set_press_handler([this](std::uint32_t id) {
            presses.push_back(id);
            on_main_thread.push_back(std::this_thread::get_id() == main_thread);
        });
        ASSERT_TRUE(::RegisterHotKey(nullptr, kMarkerId, MOD_ALT | MOD_SHIFT, 'K')) << "the marker hotkey";
    }
    void TearDown() override {
        // Whatever the test left held must not leak into the next one.
        EXPECT_TRUE(send_keys(L"up p k win ctrl shift alt"));
        ::UnregisterHotKey(nullptr, kMarkerId);
    }

    // Types the marker and pumps until it arrives: every earlier key has been handled by then.
    ::testing::AssertionResult sync() {
        const int before = g_markers;
        if (auto sent = send_keys(L"down alt shift k up k"); !sent) return sent;
        if (!pump_until([&] { return g_markers > before; })) {
            return ::testing::AssertionFailure() << "the marker never arrived";
        }
        return ::testing::AssertionSuccess();
    }
    bool wait_presses(std::size_t count) {
        return pump_until([&] { return presses.size() >= count; });
    }

    std::thread::id main_thread;
    std::unique_ptr<HotkeySource> source;
    std::vector<std::uint32_t> presses;
    std::vector<bool> on_main_thread;
};

TEST_F(Win32HotkeySource, AHoldWithRepeatedKeyDownsIsOnePressOnTheMainThreadAndTheProbeFollowsP) {
    ASSERT_TRUE(source->grab(7, kPushToTalk));
    auto probe = source->key_probe(KeyCode::key_p);
    ASSERT_TRUE(probe);

    ASSERT_TRUE(send_keys(L"down alt shift p"));
    ASSERT_TRUE(wait_presses(1));
    EXPECT_EQ(presses[0], 7u);
    EXPECT_TRUE(on_main_thread[0]);
    auto down = (*probe)->is_down();
    ASSERT_TRUE(down);
    EXPECT_TRUE(*down);

    // Auto-repeat: more key-downs of P without a release. Each of them makes the system post a
    // WM_HOTKEY where MOD_NOREPEAT is not honoured; the source reports none of them.
    ASSERT_TRUE(send_keys(L"down p p p p p"));
    ASSERT_TRUE(sync());
    EXPECT_EQ(presses.size(), 1u);

    // The probe sees the release, and that alone makes the next P a new press, although P is
    // down again by the time it is handled. Nothing is pumped in between, so the source's own
    // timer cannot be the one that noticed.
    ASSERT_TRUE(send_keys(L"up p", false));
    const auto deadline = std::chrono::steady_clock::now() + kGuard;
    for (;;) {
        auto now = (*probe)->is_down();
        ASSERT_TRUE(now);
        if (!*now) break;
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the probe never saw P up";
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(send_keys(L"down p", false));
    ASSERT_TRUE(wait_presses(2));
    EXPECT_EQ(presses[1], 7u);
    EXPECT_TRUE(on_main_thread[1]);
    ASSERT_TRUE(sync());
    EXPECT_EQ(presses.size(), 2u);
}

TEST_F(Win32HotkeySource, APressAfterAReleaseNoProbeSawIsStillReported) {
    ASSERT_TRUE(source->grab(1, kPushToTalk));
    ASSERT_TRUE(send_keys(L"down alt shift p"));
    ASSERT_TRUE(wait_presses(1));

    // A quick tap that is over by the time its message is handled: P is up then, so it cannot
    // be a repeat of the hold.
    ASSERT_TRUE(send_keys(L"up p down p up p", false));
    ASSERT_TRUE(wait_presses(2));

    // No probe looks; the source's own timer (50 ms) has to notice the release. Pumping past a
    // few of its periods lets it fire however busy the machine is, as timers fire when due.
    ASSERT_FALSE(key_is_down('P'));
    const auto until = std::chrono::steady_clock::now() + 300ms;
    pump_until([&] { return std::chrono::steady_clock::now() >= until; });
    ASSERT_TRUE(send_keys(L"down p", false));
    ASSERT_TRUE(wait_presses(3));
    ASSERT_TRUE(sync());
    EXPECT_EQ(presses.size(), 3u);
}

TEST_F(Win32HotkeySource, OtherCombinationsOfPReportNothing) {
    ASSERT_TRUE(source->grab(1, kPushToTalk));
    for (const wchar_t* modifiers : {L"ctrl alt shift", L"alt shift win", L"alt", L"shift", L"ctrl"}) {
        ASSERT_TRUE(send_keys(std::wstring(L"down ") + modifiers + L" p up p " + modifiers)) << modifiers;
    }
    ASSERT_TRUE(send_keys(L"down p up p"));
    ASSERT_TRUE(sync());
    EXPECT_TRUE(presses.empty());
    // The registration is alive all the same.
    ASSERT_TRUE(send_keys(L"down alt shift p up p shift alt"));
    ASSERT_TRUE(wait_presses(1));
}

TEST_F(Win32HotkeySource, ACombinationAnotherProgramHoldsIsRefusedWithItsName) {
    {
        Child holder(L"\"" + program_path() + L"\" --hold-hotkey", true);
        ASSERT_TRUE(holder.error().empty()) << holder.error();
        ASSERT_EQ(holder.read_line(), "held");
        auto grabbed = source->grab(1, kPushToTalk);
        ASSERT_FALSE(grabbed);
        EXPECT_EQ(grabbed.error().message,
                  "cannot register the shortcut Alt+Shift+P: another application has already registered it");
        holder.close_input();
        ASSERT_EQ(holder.wait(), 0u) << "the holder lets go when its input ends";
    }
    // Once the other program let go, the same source takes it.
    ASSERT_TRUE(source->grab(1, kPushToTalk));
}

TEST_F(Win32HotkeySource, ItsRegistrationIsSystemWideAndGoesWithTheSource) {
    ASSERT_TRUE(source->grab(1, kPushToTalk));
    {
        Child other(L"\"" + program_path() + L"\" --hold-hotkey", true);
        ASSERT_TRUE(other.error().empty()) << other.error();
        EXPECT_EQ(other.read_line(), "refused 1409");
    }
    source.reset();
    EXPECT_TRUE(::RegisterHotKey(nullptr, 1, MOD_ALT | MOD_SHIFT | MOD_NOREPEAT, 'P')) << "the source let go";
    ::UnregisterHotKey(nullptr, 1);
}

// The extension on the mock backend with this system's source: Pressed on the main thread,
// Released from the watcher within its polling, one pair for one hold.
TEST(GlobalShortcutOnWin32, AHoldIsPressedOnTheMainThreadAndReleasedFromTheWatcher) {
    platform::mock::reset();
    test::ShortcutRecorder recorder;
    platform::Builder builder;
    builder.extension(std::make_unique<GlobalShortcut>(std::vector<Shortcut>{}, recorder.handler()));
    auto app = std::move(builder).build({});
    ASSERT_TRUE(app);
    auto handle = app->handle();
    platform::mock::add_step([&] {
        ASSERT_TRUE(handle.extension<GlobalShortcut>()->register_shortcut(kPushToTalk));
        auto count_is = [&](std::size_t n) { return [&recorder, n] { return recorder.count() >= n; }; };
        ASSERT_TRUE(send_keys(L"down alt shift p"));
        ASSERT_TRUE(pump_until(count_is(1)));
        ASSERT_TRUE(send_keys(L"down p p p"));
        ASSERT_TRUE(send_keys(L"up alt"));  // letting go of a modifier does not end it
        ASSERT_TRUE(send_keys(L"up p shift"));
        ASSERT_TRUE(pump_until(count_is(2)));
        // The next hold is a new press.
        ASSERT_TRUE(send_keys(L"down alt shift p"));
        ASSERT_TRUE(pump_until(count_is(3)));
        ASSERT_TRUE(send_keys(L"up p shift alt"));
        ASSERT_TRUE(pump_until(count_is(4)));
    });
    app->run({});
    auto events = recorder.events();
    ASSERT_EQ(events.size(), 4u);
    for (std::size_t i = 0; i < events.size(); ++i) {
        const bool press = i % 2 == 0;
        EXPECT_EQ(events[i].shortcut, kPushToTalk);
        EXPECT_EQ(events[i].state, press ? ShortcutState::pressed : ShortcutState::released) << i;
        EXPECT_EQ(events[i].on_main_thread, press) << i;
    }
}

// Another program: takes Alt+Shift+P as a thread hotkey, says "held" (or "refused CODE") and
// keeps it until its input ends.
int hold_hotkey() {
    if (!::RegisterHotKey(nullptr, 1, MOD_ALT | MOD_SHIFT | MOD_NOREPEAT, 'P')) {
        std::printf("refused %lu\n", ::GetLastError());
        std::fflush(stdout);
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char rest[64];
    DWORD got = 0;
    while (::ReadFile(::GetStdHandle(STD_INPUT_HANDLE), rest, sizeof rest, &got, nullptr) && got > 0) {
    }
    ::UnregisterHotKey(nullptr, 1);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--hold-hotkey") return hold_hotkey();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

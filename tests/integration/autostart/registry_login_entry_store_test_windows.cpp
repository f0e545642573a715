// The registry adapter of launch at login against a real registry (Wine's, in the test
// prefix): the current user's Run and StartupApproved\Run keys with value names of our own,
// and a private key as the root where keys must be missing. Every value and key made here is
// removed again.
// With ORVANE_PRINT_EXE_PATH set, the program only prints current_executable_path() (the
// long-path test runs a copy of itself that way).

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "ext/autostart/autostart_rules.hpp"
#include "ext/autostart/registry_login_entry_store_windows.hpp"
#include "os/system_error_windows.hpp"
#include "os/utf16_windows.hpp"

namespace {

using platform::ext::ApprovalWrite;
using platform::ext::EntryKind;
using platform::ext::kRunKey;
using platform::ext::kStartupApprovedKey;
using platform::ext::LaunchCommand;
using platform::ext::LoginEntryStore;
using Bytes = std::vector<std::uint8_t>;

struct RawValue {
    DWORD type = REG_NONE;
    Bytes data;
    friend bool operator==(const RawValue&, const RawValue&) = default;
};

void PrintTo(const RawValue& value, std::ostream* out) {
    *out << "type " << value.type << ", " << value.data.size() << " bytes";
}

bool key_exists(HKEY root, const wchar_t* path) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    ::RegCloseKey(key);
    return true;
}

std::optional<RawValue> get_raw(HKEY root, const wchar_t* path, const std::string& name) {
    HKEY key = nullptr;
    if (::RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
    const std::wstring wide = platform::os::to_utf16(name);
    RawValue value;
    DWORD size = 0;
    LSTATUS status = ::RegQueryValueExW(key, wide.c_str(), nullptr, &value.type, nullptr, &size);
    if (status == ERROR_SUCCESS) {
        value.data.resize(size + 1);
        size = static_cast<DWORD>(value.data.size());
        status = ::RegQueryValueExW(key, wide.c_str(), nullptr, &value.type, value.data.data(), &size);
        value.data.resize(size);
    }
    ::RegCloseKey(key);
    if (status != ERROR_SUCCESS) return std::nullopt;
    return value;
}

void set_raw(HKEY root, const wchar_t* path, const std::string& name, DWORD type, const Bytes& data) {
    const LSTATUS status = ::RegSetKeyValueW(root, path, platform::os::to_utf16(name).c_str(), type,
                                             data.empty() ? nullptr : data.data(), static_cast<DWORD>(data.size()));
    ASSERT_EQ(status, ERROR_SUCCESS) << platform::os::system_error_text("set", static_cast<DWORD>(status));
}

void delete_raw(HKEY root, const wchar_t* path, const std::string& name) {
    ::RegDeleteKeyValueW(root, path, platform::os::to_utf16(name).c_str());
}

// REG_SZ data as the store must write it: UTF-16LE with its NUL.
Bytes reg_sz(const std::string& text) {
    const std::wstring wide = platform::os::to_utf16(text);
    Bytes bytes;
    for (wchar_t unit : wide) {
        bytes.push_back(static_cast<std::uint8_t>(unit & 0xff));
        bytes.push_back(static_cast<std::uint8_t>((unit >> 8) & 0xff));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return bytes;
}

Bytes bytes_of(std::span<const std::uint8_t> data) { return Bytes(data.begin(), data.end()); }

std::string unique_name(const char* what) {
    static int counter = 0;
    return std::string("OrvaneTest-") + what + "-" + std::to_string(::GetCurrentProcessId()) + "-" +
           std::to_string(++counter);
}

const LaunchCommand kCommand{"C:\\Program Files\\Orvane \xe2\x9c\x93\\orvane-desktop.exe", {}};
const std::string kCommandLine = "\"C:\\Program Files\\Orvane \xe2\x9c\x93\\orvane-desktop.exe\" ";

// The system's store on the current user's registry; each test has value names of its own.
class RegistryStoreOnCurrentUser : public ::testing::Test {
protected:
    void SetUp() override {
        name = unique_name("entry");
        store = platform::ext::make_system_login_entry_store();
    }
    void TearDown() override {
        delete_raw(HKEY_CURRENT_USER, kRunKey, name);
        delete_raw(HKEY_CURRENT_USER, kStartupApprovedKey, name);
        // A key this test made goes again, so every test sees the prefix as it found it.
        if (made_approval_key) ::RegDeleteKeyW(HKEY_CURRENT_USER, kStartupApprovedKey);
    }
    // The approval key exists on a real system; a fresh prefix lacks it.
    void need_approval_key() {
        if (key_exists(HKEY_CURRENT_USER, kStartupApprovedKey)) return;
        HKEY key = nullptr;
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kStartupApprovedKey, 0, nullptr, 0, KEY_READ, nullptr, &key,
                                    nullptr),
                  ERROR_SUCCESS);
        ::RegCloseKey(key);
        made_approval_key = true;
    }
    std::optional<RawValue> run_value() const { return get_raw(HKEY_CURRENT_USER, kRunKey, name); }
    std::optional<RawValue> approval_value() const { return get_raw(HKEY_CURRENT_USER, kStartupApprovedKey, name); }

    std::string name;
    std::unique_ptr<LoginEntryStore> store;
    bool made_approval_key = false;
};

TEST_F(RegistryStoreOnCurrentUser, WritesReadsAndDeletesTheRunValueWithTheExactData) {
    auto kind = store->read_entry(name);
    ASSERT_TRUE(kind) << kind.error().message;
    EXPECT_EQ(*kind, EntryKind::absent);

    ASSERT_TRUE(store->write_entry(name, kCommand));
    EXPECT_EQ(run_value(), (RawValue{REG_SZ, reg_sz(kCommandLine)})) << "quoted path, one space, REG_SZ with NUL";
    EXPECT_EQ(store->read_entry(name), EntryKind::text);

    ASSERT_TRUE(store->write_entry(name, LaunchCommand{"C:\\a b\\x.exe", {"--hidden", "two"}}));
    EXPECT_EQ(run_value(), (RawValue{REG_SZ, reg_sz("\"C:\\a b\\x.exe\" --hidden two")})) << "replaced whole";

    ASSERT_TRUE(store->delete_entry(name));
    EXPECT_EQ(run_value(), std::nullopt);
    EXPECT_EQ(store->read_entry(name), EntryKind::absent);
    auto again = store->delete_entry(name);
    ASSERT_FALSE(again) << "deleting a missing entry is an error";
    EXPECT_NE(again.error().message.find(name), std::string::npos) << again.error().message;
}

TEST_F(RegistryStoreOnCurrentUser, OnlyStringValuesCountAsTheEntry) {
    const struct {
        DWORD type;
        Bytes data;
        EntryKind kind;
    } cases[] = {
        {REG_SZ, reg_sz("\"C:\\x.exe\" "), EntryKind::text},
        {REG_EXPAND_SZ, reg_sz("\"%LOCALAPPDATA%\\x.exe\" "), EntryKind::text},
        {REG_MULTI_SZ, reg_sz("C:\\x.exe"), EntryKind::text},
        {REG_SZ, {}, EntryKind::text},
        {REG_DWORD, {1, 0, 0, 0}, EntryKind::other},
        {REG_QWORD, {1, 0, 0, 0, 0, 0, 0, 0}, EntryKind::other},
        {REG_BINARY, {0x22, 0, 0x43, 0}, EntryKind::other},
        {REG_NONE, {}, EntryKind::other},
    };
    for (const auto& c : cases) {
        set_raw(HKEY_CURRENT_USER, kRunKey, name, c.type, c.data);
        auto kind = store->read_entry(name);
        ASSERT_TRUE(kind) << kind.error().message;
        EXPECT_EQ(*kind, c.kind) << "type " << c.type;
    }
}

TEST_F(RegistryStoreOnCurrentUser, ApprovalIsWrittenAsTwelveBinaryBytesAndReadRaw) {
    need_approval_key();
    EXPECT_EQ(store->read_approval(name), std::nullopt);
    auto written = store->write_approval(name, platform::ext::kApprovedData);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(*written, ApprovalWrite::written);
    const Bytes pattern{0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(approval_value(), (RawValue{REG_BINARY, pattern}));
    EXPECT_EQ(store->read_approval(name), pattern);

    // Raw bytes whatever the type and size; past the cap the value is unreadable.
    const Bytes big(64 * 1024, 0x5a);
    const struct {
        DWORD type;
        Bytes data;
        std::optional<Bytes> read;
    } cases[] = {
        {REG_BINARY, {}, Bytes{}},
        {REG_BINARY, {3, 0, 0, 0}, Bytes{3, 0, 0, 0}},
        {REG_SZ, reg_sz("x"), reg_sz("x")},
        {REG_BINARY, big, big},
        {REG_BINARY, Bytes(1024 * 1024 + 1, 1), std::nullopt},
    };
    for (const auto& c : cases) {
        set_raw(HKEY_CURRENT_USER, kStartupApprovedKey, name, c.type, c.data);
        EXPECT_EQ(store->read_approval(name), c.read) << c.data.size() << " bytes";
    }
}

TEST_F(RegistryStoreOnCurrentUser, TheRulesRunEndToEnd) {
    need_approval_key();
    using platform::ext::query_login_entry;
    using platform::ext::toggle_login_entry;
    EXPECT_EQ(query_login_entry(*store, name), false);

    ASSERT_TRUE(platform::ext::enable_login_entry(*store, name, kCommand));
    EXPECT_EQ(run_value(), (RawValue{REG_SZ, reg_sz(kCommandLine)}));
    EXPECT_EQ(approval_value(), (RawValue{REG_BINARY, bytes_of(platform::ext::kApprovedData)}));
    EXPECT_EQ(query_login_entry(*store, name), true);

    // The user switched it off in the system's tools: off, and the toggle turns it on again.
    set_raw(HKEY_CURRENT_USER, kStartupApprovedKey, name, REG_BINARY, bytes_of(platform::ext::kSwitchedOffData));
    EXPECT_EQ(query_login_entry(*store, name), false);
    EXPECT_EQ(toggle_login_entry(*store, name, kCommand), true);
    EXPECT_EQ(approval_value(), (RawValue{REG_BINARY, bytes_of(platform::ext::kApprovedData)}));

    // On: the toggle removes the entry and leaves the approval alone.
    EXPECT_EQ(toggle_login_entry(*store, name, kCommand), false);
    EXPECT_EQ(run_value(), std::nullopt);
    EXPECT_EQ(approval_value(), (RawValue{REG_BINARY, bytes_of(platform::ext::kApprovedData)}));

    // A value of another type reads as off; enabling replaces it with the string entry.
    set_raw(HKEY_CURRENT_USER, kRunKey, name, REG_DWORD, {1, 0, 0, 0});
    EXPECT_EQ(query_login_entry(*store, name), false);
    EXPECT_EQ(toggle_login_entry(*store, name, kCommand), true);
    EXPECT_EQ(run_value(), (RawValue{REG_SZ, reg_sz(kCommandLine)}));
}

TEST_F(RegistryStoreOnCurrentUser, NamesTheRegistryCannotHoldAsGivenAreRefused) {
    for (const std::string& bad : {std::string(), std::string("Orvane\0x", 8)}) {
        EXPECT_EQ(store->read_entry(bad), EntryKind::absent);
        EXPECT_FALSE(store->write_entry(bad, kCommand)) << "never the key's default value, never a cut name";
        EXPECT_FALSE(store->delete_entry(bad));
        EXPECT_EQ(store->read_approval(bad), std::nullopt);
        EXPECT_FALSE(store->write_approval(bad, platform::ext::kApprovedData));
    }
    EXPECT_EQ(get_raw(HKEY_CURRENT_USER, kRunKey, "Orvane"), std::nullopt) << "nothing was written under the cut name";
    EXPECT_FALSE(store->write_entry(name, LaunchCommand{std::string("C:\\x\0y.exe", 10), {}}));
    EXPECT_EQ(run_value(), std::nullopt);
}

TEST_F(RegistryStoreOnCurrentUser, WithoutTheApprovalKeyEnablingWritesOnlyTheEntryAndCreatesNothing) {
    if (key_exists(HKEY_CURRENT_USER, kStartupApprovedKey)) GTEST_SKIP() << "this registry has the approval key";
    auto written = store->write_approval(name, platform::ext::kApprovedData);
    ASSERT_TRUE(written) << written.error().message;
    EXPECT_EQ(*written, ApprovalWrite::no_place);
    ASSERT_TRUE(platform::ext::enable_login_entry(*store, name, kCommand));
    EXPECT_EQ(run_value(), (RawValue{REG_SZ, reg_sz(kCommandLine)}));
    EXPECT_FALSE(key_exists(HKEY_CURRENT_USER, kStartupApprovedKey)) << "the approval key is never created";
    EXPECT_EQ(platform::ext::query_login_entry(*store, name), true) << "no approval counts as approved";
}

// The store beneath a private key, where the keys it needs can be missing.
class RegistryStoreOnPrivateRoot : public ::testing::Test {
protected:
    void SetUp() override {
        path = L"Software\\OrvaneTest\\" + platform::os::to_utf16(unique_name("root"));
        ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root,
                                    nullptr),
                  ERROR_SUCCESS);
        store = platform::ext::make_registry_login_entry_store(root);
    }
    void TearDown() override {
        store.reset();
        if (root) ::RegCloseKey(root);
        ::RegDeleteTreeW(HKEY_CURRENT_USER, path.c_str());
        ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\OrvaneTest");  // only when empty
    }

    std::wstring path;
    HKEY root = nullptr;
    std::unique_ptr<LoginEntryStore> store;
};

TEST_F(RegistryStoreOnPrivateRoot, AMissingRunKeyIsAnErrorAndNoKeyIsEverCreated) {
    auto kind = store->read_entry("Orvane");
    ASSERT_FALSE(kind) << "the query fails when the Run key cannot be opened";
    EXPECT_NE(kind.error().message.find("Run"), std::string::npos) << kind.error().message;
    EXPECT_FALSE(store->write_entry("Orvane", kCommand));
    EXPECT_FALSE(store->delete_entry("Orvane"));
    EXPECT_EQ(store->read_approval("Orvane"), std::nullopt);
    EXPECT_EQ(store->write_approval("Orvane", platform::ext::kApprovedData), ApprovalWrite::no_place);
    EXPECT_FALSE(platform::ext::query_login_entry(*store, "Orvane"));
    EXPECT_FALSE(platform::ext::toggle_login_entry(*store, "Orvane", kCommand));
    EXPECT_FALSE(key_exists(root, L"SOFTWARE\\Microsoft")) << "nothing was created beneath the root";
}

TEST_F(RegistryStoreOnPrivateRoot, AKeyClosedToWritingIsNoPlaceForTheApproval) {
    HKEY key = nullptr;
    ASSERT_EQ(::RegCreateKeyExW(root, kStartupApprovedKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ::RegCloseKey(key);
    // Read-only for everyone: opening it with KEY_SET_VALUE is refused.
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    alignas(ACL) std::uint8_t acl_bytes[256];
    auto* acl = reinterpret_cast<PACL>(acl_bytes);
    ASSERT_TRUE(::InitializeAcl(acl, sizeof(acl_bytes), ACL_REVISION));
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ASSERT_TRUE(::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &everyone));
    ASSERT_TRUE(::AddAccessAllowedAce(acl, ACL_REVISION, KEY_READ | WRITE_DAC | DELETE, everyone));
    ::FreeSid(everyone);
    ASSERT_TRUE(::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
    ASSERT_EQ(::RegOpenKeyExW(root, kStartupApprovedKey, 0, WRITE_DAC, &key), ERROR_SUCCESS);
    const LSTATUS secured = ::RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &descriptor);
    ::RegCloseKey(key);
    ASSERT_EQ(secured, ERROR_SUCCESS);
    if (::RegOpenKeyExW(root, kStartupApprovedKey, 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
        ::RegCloseKey(key);
        GTEST_SKIP() << "this registry does not enforce key security";
    }
    EXPECT_EQ(store->write_approval("Orvane", platform::ext::kApprovedData), ApprovalWrite::no_place);
}

TEST(CurrentExecutablePath, IsThisProgramWhateverTheLengthOfItsPath) {
    auto path = platform::ext::current_executable_path();
    ASSERT_TRUE(path) << path.error().message;
    std::wstring module(32768, L'\0');
    module.resize(::GetModuleFileNameW(nullptr, module.data(), static_cast<DWORD>(module.size())));
    EXPECT_EQ(*path, platform::os::to_utf8(module));

    // A copy of this program at a path longer than the first guess reports that whole path.
    // (Process creation under Wine takes no path past MAX_PATH.)
    wchar_t temp[MAX_PATH + 1];
    ASSERT_GT(::GetTempPathW(MAX_PATH + 1, temp), 0u);
    std::wstring folder = std::wstring(temp) + L"orvane-long-" + std::to_wstring(::GetCurrentProcessId());
    std::wstring copy;
    std::vector<std::wstring> made;
    struct Cleanup {
        std::wstring& copy;
        std::vector<std::wstring>& made;
        ~Cleanup() {
            if (!copy.empty()) ::DeleteFileW(copy.c_str());
            for (auto it = made.rbegin(); it != made.rend(); ++it) ::RemoveDirectoryW(it->c_str());
        }
    } cleanup{copy, made};
    ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
    made.push_back(folder);
    while (folder.size() < 200) {
        folder += L"\\" + std::wstring(30, L'd') + L"\xe9";
        ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr)) << ::GetLastError();
        made.push_back(folder);
    }
    copy = folder + L"\\orvane-copy.exe";
    ASSERT_TRUE(::CopyFileW(module.c_str(), copy.c_str(), FALSE)) << ::GetLastError();
    ::SetEnvironmentVariableW(L"ORVANE_PRINT_EXE_PATH", L"1");

    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE read_end = nullptr, write_end = nullptr;
    ASSERT_TRUE(::CreatePipe(&read_end, &write_end, &inherit, 0));
    platform::os::UniqueHandle reader(read_end), writer(write_end);
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write_end;
    startup.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    std::wstring command = L"\"" + copy + L"\"";
    const BOOL started =
        ::CreateProcessW(copy.c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    ::SetEnvironmentVariableW(L"ORVANE_PRINT_EXE_PATH", nullptr);
    writer.reset();
    std::string printed;
    if (started) {
        platform::os::UniqueHandle child(process.hProcess), thread(process.hThread);
        char buffer[4096];
        DWORD got = 0;
        while (::ReadFile(read_end, buffer, sizeof(buffer), &got, nullptr) && got > 0) printed.append(buffer, got);
        EXPECT_EQ(::WaitForSingleObject(child.get(), 60'000), WAIT_OBJECT_0);
    }
    ASSERT_TRUE(started) << ::GetLastError();

    EXPECT_EQ(printed, "ok " + platform::os::to_utf8(copy));
}

}  // namespace

int main(int argc, char** argv) {
    if (std::getenv("ORVANE_PRINT_EXE_PATH")) {
        auto path = platform::ext::current_executable_path();
        std::fputs(path ? ("ok " + *path).c_str() : ("error " + path.error().message).c_str(), stdout);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

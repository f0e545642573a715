#include "xdg_login_entry_store_linux.hpp"

#include <fcntl.h>
#include <gio/gdesktopappinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "autostart_rules.hpp"
#include "desktop_entry_linux.hpp"

namespace platform::ext {
namespace {

// A login entry is a few lines; anything larger is not one of ours.
constexpr std::size_t kMaxEntryBytes = 64 * 1024;

class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

std::string errno_text() { return std::strerror(errno); }

bool is_plain_file_name(std::string_view name) {
    return !name.empty() && name.size() <= 200 && name.front() != '.' && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Whether the session's launcher would start a program from `text`, checked with GIO's own
// parser (the desktops' launchers follow the same rules): an entry it cannot read or whose
// program it cannot find would be written for nothing.
Result<void> check_launchable(const std::string& text, const std::string& program) {
    if (!g_utf8_validate(program.data(), static_cast<gssize>(program.size()), nullptr)) {
        return fail("launch at login: the program path is not valid UTF-8, which a login entry cannot name");
    }
    g_autoptr(GKeyFile) file = g_key_file_new();
    if (g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
        g_autoptr(GDesktopAppInfo) info = g_desktop_app_info_new_from_keyfile(file);
        if (info) return {};
    }
    return fail("launch at login: the session could not start \"" + program + "\" from a login entry");
}

enum class ReadStatus { ok, missing, failed, too_large, not_a_file };

ReadStatus read_small_file(const std::string& path, std::string& text) {
    // Never waits: a FIFO (or a device) put where the entry goes would otherwise block the
    // main thread at open or read. Only a regular file can be an entry.
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (fd.get() < 0) return errno == ENOENT ? ReadStatus::missing : ReadStatus::failed;
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0) return ReadStatus::failed;
    if (!S_ISREG(info.st_mode)) return ReadStatus::not_a_file;
    text.clear();
    char buffer[4096];
    while (true) {
        const ssize_t got = ::read(fd.get(), buffer, sizeof(buffer));
        if (got < 0) {
            if (errno == EINTR) continue;
            return ReadStatus::failed;
        }
        if (got == 0) return ReadStatus::ok;
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > kMaxEntryBytes) return ReadStatus::too_large;
    }
}

class XdgLoginEntryStore final : public LoginEntryStore {
public:
    explicit XdgLoginEntryStore(Result<std::string> config_home) : config_home_(std::move(config_home)) {}

    Result<EntryKind> read_entry(std::string_view name) const override {
        auto path = entry_path(name);
        if (!path) return std::unexpected(path.error());
        if (auto folder = check_folder(); !folder) return std::unexpected(folder.error());
        std::string text;
        switch (read_small_file(*path, text)) {
            case ReadStatus::missing:
            case ReadStatus::failed: return EntryKind::absent;
            case ReadStatus::too_large:
            case ReadStatus::not_a_file: return EntryKind::other;
            case ReadStatus::ok: break;
        }
        return read_desktop_entry(text).has_exec ? EntryKind::text : EntryKind::other;
    }

    Result<void> write_entry(std::string_view name, const LaunchCommand& command) override {
        auto path = entry_path(name);
        if (!path) return std::unexpected(path.error());
        if (command.executable.empty() || command.executable.front() != '/') {
            return fail("launch at login: the program path \"" + command.executable + "\" is not absolute");
        }
        if (auto folder = make_folder(); !folder) return folder;
        // An entry already there (the user may have added a delay, a comment, other keys)
        // keeps every line but its Exec; its switch is the approval's business.
        std::string existing;
        const std::string text = read_small_file(*path, existing) == ReadStatus::ok && read_desktop_entry(existing).has_exec
                                     ? with_exec(existing, command)
                                     : autostart_entry_text(name, command);
        if (auto launchable = check_launchable(text, command.executable); !launchable) return launchable;
        return replace_file(*path, text);
    }

    Result<void> delete_entry(std::string_view name) override {
        auto path = entry_path(name);
        if (!path) return std::unexpected(path.error());
        if (auto folder = check_folder(); !folder) return folder;
        if (::unlink(path->c_str()) == 0) return {};
        if (errno == ENOENT) return fail("launch at login: there is no entry " + *path);
        return fail("launch at login: cannot remove " + *path + ": " + errno_text());
    }

    std::optional<std::vector<std::uint8_t>> read_approval(std::string_view name) const override {
        auto path = entry_path(name);
        std::string text;
        if (!path || read_small_file(*path, text) != ReadStatus::ok) return std::nullopt;
        if (!read_desktop_entry(text).switched_off) return std::nullopt;
        return std::vector<std::uint8_t>(kSwitchedOffData.begin(), kSwitchedOffData.end());
    }

    Result<ApprovalWrite> write_approval(std::string_view name, std::span<const std::uint8_t> data) override {
        auto path = entry_path(name);
        if (!path) return std::unexpected(path.error());
        // The approval lives in the entry itself: with no entry of ours there is nowhere to
        // keep it, as with a missing approval key, and nothing is created.
        std::string text;
        if (read_small_file(*path, text) != ReadStatus::ok || !read_desktop_entry(text).has_exec) {
            return ApprovalWrite::no_place;
        }
        const std::optional<std::vector<std::uint8_t>> bytes(std::in_place, data.begin(), data.end());
        std::string updated = with_autostart_switch(text, approval_allows_start(bytes));
        if (updated != text) {
            if (auto written = replace_file(*path, updated); !written) return std::unexpected(written.error());
        }
        return ApprovalWrite::written;
    }

private:
    Result<std::string> folder() const {
        if (!config_home_) return fail("launch at login: " + config_home_.error().message);
        return *config_home_ + "/autostart";
    }

    Result<std::string> entry_path(std::string_view name) const {
        if (!is_plain_file_name(name)) return fail("launch at login: \"" + std::string(name) + "\" cannot name a file");
        auto dir = folder();
        if (!dir) return dir;
        return *dir + "/" + std::string(name) + ".desktop";
    }

    // A folder that does not exist yet holds no entries; one that cannot be looked into is
    // the registry's key that cannot be opened.
    Result<void> check_folder() const {
        auto dir = folder();
        if (!dir) return std::unexpected(dir.error());
        struct stat info {};
        if (::stat(dir->c_str(), &info) != 0) {
            if (errno == ENOENT) return {};
            return fail("launch at login: cannot open " + *dir + ": " + errno_text());
        }
        if (!S_ISDIR(info.st_mode)) return fail("launch at login: " + *dir + " is not a folder");
        if (::access(dir->c_str(), R_OK | X_OK) != 0) return fail("launch at login: cannot open " + *dir + ": " + errno_text());
        return {};
    }

    Result<void> make_folder() const {
        auto dir = folder();
        if (!dir) return std::unexpected(dir.error());
        // Folders of the user's configuration that we create are private to the user.
        for (const std::string& path : {*config_home_, *dir}) {
            if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
                return fail("launch at login: cannot create " + path + ": " + errno_text());
            }
        }
        struct stat info {};
        if (::stat(dir->c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            return fail("launch at login: " + *dir + " is not a folder");
        }
        return {};
    }

    // Writes a sibling file and renames it over `path`, so a reader never sees half an entry.
    static Result<void> replace_file(const std::string& path, const std::string& text) {
        std::string temp = path + ".XXXXXX";
        Fd fd(::mkostemp(temp.data(), O_CLOEXEC));
        if (fd.get() < 0) return fail("launch at login: cannot write " + path + ": " + errno_text());
        auto failed = [&] {
            const std::string reason = errno_text();
            ::unlink(temp.c_str());
            return fail("launch at login: cannot write " + path + ": " + reason);
        };
        if (::fchmod(fd.get(), 0644) != 0) return failed();
        std::string_view rest = text;
        while (!rest.empty()) {
            const ssize_t written = ::write(fd.get(), rest.data(), rest.size());
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return failed();
            rest.remove_prefix(static_cast<std::size_t>(written));
        }
        if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) return failed();
        if (::rename(temp.c_str(), path.c_str()) != 0) return failed();
        return {};
    }

    Result<std::string> config_home_;
};

}  // namespace

Result<std::string> user_config_home() {
    // Relative paths in these variables are to be ignored, as the base directory rules say.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') return std::string(config);
    if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') return std::string(home) + "/.config";
    return fail("neither XDG_CONFIG_HOME nor HOME names the user's configuration folder");
}

std::unique_ptr<LoginEntryStore> make_xdg_login_entry_store(Result<std::string> config_home) {
    return std::make_unique<XdgLoginEntryStore>(std::move(config_home));
}

std::unique_ptr<LoginEntryStore> make_system_login_entry_store() {
    return make_xdg_login_entry_store(user_config_home());
}

}  // namespace platform::ext

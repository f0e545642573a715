/*
 * Builds a throwaway desktop for tests: Session makes a temporary root holding home, XDG and
 * runtime folders, starts Xvfb and, if asked, a private dbus-daemon as Child processes, connects
 * to that bus, and hands out the environment an application in the session should get. Child wraps
 * a GSubprocess. Its standard output is split into lines, and its exit is recorded, by callbacks
 * that run only while the default main context is iterated, which is what pump_until does until a
 * condition holds or a timer fires. Session's destructor closes the bus connection, then the
 * daemon, then Xvfb, and removes the folder last.
 */
#include "desktop_session.hpp"

#include <gio/gunixinputstream.h>
#include <glib-unix.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace test_support {
namespace {

// Runs in the forked child before exec, so the kernel sends that child SIGKILL when its parent
// goes; a test killed by a timeout leaves no Xvfb or dbus-daemon behind.
void die_with_parent(gpointer) { prctl(PR_SET_PDEATHSIG, SIGKILL); }

// No service directories: nothing is ever started on demand behind the test's back.
constexpr const char* kBusConfig = R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=@DIR@</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

}  // namespace

bool pump_until(const std::function<bool()>& done, unsigned seconds) {
    bool expired = false;
    // The timer only sets the flag, and the loop checks it after each iteration.
    guint timer = g_timeout_add_seconds(
        seconds,
        [](gpointer flag) -> gboolean {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &expired);
    while (!done() && !expired) g_main_context_iteration(nullptr, TRUE);
    // A timer that fired has already removed itself by returning G_SOURCE_REMOVE, so only one that
    // has not fired is removed here.
    if (!expired) g_source_remove(timer);
    // Evaluated again instead of returning !expired, so a condition met in the same iteration as
    // the timeout still counts as success.
    return done();
}

std::unique_ptr<Child> Child::spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                    bool quiet) {
    // Standard output is always piped so on_output can collect lines; quiet discards standard
    // error instead of passing it to the test's own.
    auto flags = static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE |
                                               (quiet ? G_SUBPROCESS_FLAGS_STDERR_SILENCE : 0));
    GSubprocessLauncher* launcher = g_subprocess_launcher_new(flags);
    std::vector<const gchar*> envp;
    // envp and args borrow the strings' buffers, so they are valid only while env and argv live;
    // both arrays end with the null entry GLib expects.
    for (const auto& entry : env) envp.push_back(entry.c_str());
    envp.push_back(nullptr);
    // The child gets exactly this environment and nothing inherited from the test.
    g_subprocess_launcher_set_environ(launcher, const_cast<gchar**>(envp.data()));
    g_subprocess_launcher_set_child_setup(launcher, die_with_parent, nullptr, nullptr);
    std::vector<const gchar*> args;
    for (const auto& arg : argv) args.push_back(arg.c_str());
    args.push_back(nullptr);
    GError* error = nullptr;
    GSubprocess* process = g_subprocess_launcher_spawnv(launcher, args.data(), &error);
    // The launcher is released on both paths once spawnv has returned.
    g_object_unref(launcher);
    if (!process) {
        g_printerr("cannot start %s: %s\n", argv[0].c_str(), error->message);
        g_error_free(error);
        return nullptr;
    }
    return std::make_unique<Child>(process);
}

Child::Child(GSubprocess* process) : process_(process), waiting_(g_cancellable_new()) {
    // The pipe of a launcher made with STDOUT_PIPE is a Unix input stream, so its descriptor can
    // be watched and read directly.
    int fd = g_unix_input_stream_get_fd(G_UNIX_INPUT_STREAM(g_subprocess_get_stdout_pipe(process_)));
    // this is handed raw to both callbacks, so the object must stay at one address and outlive
    // them; the destructor removes the watch and cancels the wait.
    output_watch_ = g_unix_fd_add(fd, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), on_output, this);
    g_subprocess_wait_async(process_, waiting_, on_exit, this);
}

Child::~Child() {
    // A child that is still running is killed and reaped synchronously before the wait is
    // cancelled.
    if (!exited_) {
        g_subprocess_force_exit(process_);
        g_subprocess_wait(process_, nullptr, nullptr);
    }
    g_cancellable_cancel(waiting_);
    g_object_unref(waiting_);
    // output_watch_ is zero once on_output has ended the watch itself, so it is not removed twice.
    if (output_watch_) g_source_remove(output_watch_);
    g_object_unref(process_);
}

int Child::pid() const { return std::stoi(g_subprocess_get_identifier(process_)); }

gboolean Child::on_output(gint fd, GIOCondition, gpointer self) {
    auto* child = static_cast<Child*>(self);
    char buffer[4096];
    // One read per wakeup; a line split across reads is joined in partial_.
    ssize_t count = read(fd, buffer, sizeof buffer);
    // Zero is end of file and a negative count a read error; either way the watch ends and
    // output_watch_ is cleared.
    if (count <= 0) {
        child->output_watch_ = 0;
        return G_SOURCE_REMOVE;
    }
    child->partial_.append(buffer, static_cast<std::size_t>(count));
    // Each complete line goes to lines_ without its newline, and the tail waits for the next read.
    // Example: partial_ "ab\ncd" yields the line "ab" and keeps "cd".
    for (auto end = child->partial_.find('\n'); end != std::string::npos; end = child->partial_.find('\n')) {
        child->lines_.push_back(child->partial_.substr(0, end));
        child->partial_.erase(0, end + 1);
    }
    return G_SOURCE_CONTINUE;
}

void Child::on_exit(GObject* source, GAsyncResult* result, gpointer self) {
    GError* error = nullptr;
    bool finished = g_subprocess_wait_finish(G_SUBPROCESS(source), result, &error);
    if (!finished) {
        g_error_free(error);  // cancelled: the child object is gone
        return;
    }
    auto* child = static_cast<Child*>(self);
    child->exited_ = true;
    auto* process = G_SUBPROCESS(source);
    // status_ stays -1 when the child ended by a signal, as a forced exit does.
    child->status_ = g_subprocess_get_if_exited(process) ? g_subprocess_get_exit_status(process) : -1;
}

// Scans from from on each check, so a line read before the call is found without pumping; nullopt
// after the ceiling.
std::optional<std::size_t> Child::wait_for_line(const std::string& line, std::size_t from) {
    std::optional<std::size_t> found;
    pump_until([&] {
        for (std::size_t i = from; i < lines_.size(); ++i) {
            if (lines_[i] == line) {
                found = i;
                return true;
            }
        }
        return false;
    });
    return found;
}

bool Child::wait_for_exit() {
    return pump_until([this] { return exited_; });
}

Session::Session() {
    // The XXXXXX becomes a unique suffix; on failure root_ stays empty and start reports it.
    gchar* dir = g_dir_make_tmp("orvane-tray-XXXXXX", nullptr);
    root_ = dir ? dir : "";
    g_free(dir);
}

Session::~Session() {
    if (bus_) {
        g_dbus_connection_close_sync(bus_, nullptr, nullptr);
        g_object_unref(bus_);
    }
    daemon_.reset();
    xvfb_.reset();
    if (!root_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
}

bool Session::start(bool with_bus) {
    if (root_.empty()) {
        error_ = "no temporary folder";
        return false;
    }
    // run is then made owner-only, the mode a runtime folder needs.
    for (const char* sub : {"home", "home/.config", "home/.cache", "home/.local/share", "run"}) {
        std::filesystem::create_directories(root_ + "/" + sub);
    }
    std::filesystem::permissions(root_ + "/run", std::filesystem::perms::owner_all);

    // Xvfb and dbus-daemon get only PATH, with /usr/bin:/bin when the test has none.
    const std::vector<std::string> env = {"PATH=" + std::string(g_getenv("PATH") ? g_getenv("PATH") : "/usr/bin:/bin")};
    // Xvfb writes the display number it picked to standard output.
    xvfb_ = Child::spawn({"Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"}, env, true);
    // Stops at the first line or at an early exit, whichever comes first; the next check tells
    // them apart.
    if (!xvfb_ || !pump_until([this] { return !xvfb_->lines().empty() || xvfb_->exited(); })) {
        error_ = "Xvfb did not start";
        return false;
    }
    if (xvfb_->lines().empty()) {
        error_ = "Xvfb ended at once";
        return false;
    }
    // With -displayfd 1 the first line is the bare number, e.g. 99, giving display ":99".
    display_ = ":" + xvfb_->lines().front();
    if (!with_bus) return true;

    std::string config = kBusConfig;
    // The placeholder is 5 characters long; the daemon then listens in root/run.
    config.replace(config.find("@DIR@"), 5, root_ + "/run");
    // The temporary stream is flushed and closed at the end of this statement, before dbus-daemon
    // reads the file.
    std::ofstream(root_ + "/bus.conf") << config;
    daemon_ = Child::spawn({"dbus-daemon", "--config-file=" + root_ + "/bus.conf", "--print-address", "--nofork",
                            "--nopidfile"},
                           env, true);
    // --print-address makes the daemon's first output line its address; an early exit fails like a
    // failed start.
    if (!daemon_ || !pump_until([this] { return !daemon_->lines().empty() || daemon_->exited(); }) ||
        daemon_->lines().empty()) {
        error_ = "dbus-daemon did not start";
        return false;
    }
    address_ = daemon_->lines().front();
    GError* raw_error = nullptr;
    // MESSAGE_BUS_CONNECTION makes GDBus register with the daemon and get a unique name on this
    // private bus.
    auto flags = static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                   G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION);
    bus_ = g_dbus_connection_new_for_address_sync(address_.c_str(), flags, nullptr, nullptr, &raw_error);
    if (!bus_) {
        error_ = std::string("cannot connect to the private bus: ") + raw_error->message;
        g_error_free(raw_error);
        return false;
    }
    return true;
}

// Every folder points under root_. Example: a root /tmp/orvane-tray-ab12cd gives
// HOME=/tmp/orvane-tray-ab12cd/home.
std::vector<std::string> Session::app_env(const std::optional<std::string>& bus_address) const {
    return {
        "PATH=" + std::string(g_getenv("PATH") ? g_getenv("PATH") : "/usr/bin:/bin"),
        "HOME=" + root_ + "/home",
        "XDG_CONFIG_HOME=" + root_ + "/home/.config",
        "XDG_CACHE_HOME=" + root_ + "/home/.cache",
        "XDG_DATA_HOME=" + root_ + "/home/.local/share",
        "XDG_RUNTIME_DIR=" + root_ + "/run",
        "DISPLAY=" + display_,
        "DBUS_SESSION_BUS_ADDRESS=" + bus_address.value_or(address_),
        // Nothing in the session may start helpers of its own: no accessibility bus, no
        // settings daemon.
        "NO_AT_BRIDGE=1",
        "GSETTINGS_BACKEND=memory",
    };
}

}  // namespace test_support

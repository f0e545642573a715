#pragma once
// A private desktop session for one test process: a temporary home, an Xvfb display and a
// dbus-daemon of its own, plus the child processes a test starts in it. Everything started is
// killed when its owner goes, or by the parent-death signal when a timeout kills the test.

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace test_support {

// Runs the default main context until `done` holds or `seconds` have passed; returns `done()`.
// A ceiling for a stuck peer, not a measurement.
bool pump_until(const std::function<bool()>& done, unsigned seconds = 30);

class Child {
public:
    // Standard output is read line by line while the main context runs.
    static std::unique_ptr<Child> spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                                        bool quiet);
    explicit Child(GSubprocess* process);
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child();

    const std::vector<std::string>& lines() const { return lines_; }
    bool exited() const { return exited_; }
    int exit_status() const { return status_; }
    int pid() const;

    // Waits (within the ceiling) for a line equal to `line` after the first `from` lines; returns
    // its index.
    std::optional<std::size_t> wait_for_line(const std::string& line, std::size_t from = 0);
    bool wait_for_exit();

private:
    static gboolean on_output(gint fd, GIOCondition, gpointer self);
    static void on_exit(GObject* source, GAsyncResult* result, gpointer self);

    GSubprocess* process_;
    GCancellable* waiting_;
    guint output_watch_ = 0;
    std::string partial_;
    std::vector<std::string> lines_;
    bool exited_ = false;
    int status_ = -1;
};

class Session {
public:
    Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    ~Session();

    // False when Xvfb or dbus-daemon could not start; the reason is in error().
    bool start(bool with_bus = true);
    const std::string& error() const { return error_; }

    GDBusConnection* bus() const { return bus_; }
    const std::string& bus_address() const { return address_; }
    // The environment of an application in this session; `bus_address` replaces the session
    // bus's address when given.
    std::vector<std::string> app_env(const std::optional<std::string>& bus_address = std::nullopt) const;
    const std::string& root() const { return root_; }

private:
    std::string root_;
    std::string display_;
    std::string address_;
    std::unique_ptr<Child> xvfb_;
    std::unique_ptr<Child> daemon_;
    GDBusConnection* bus_ = nullptr;
    std::string error_;
};

}  // namespace test_support

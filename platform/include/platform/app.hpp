#pragma once
// The running application and the shared handle that every handler receives.

#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "platform/context.hpp"
#include "platform/events.hpp"
#include "platform/extension.hpp"
#include "platform/window.hpp"

namespace platform {

namespace detail {
struct AppState;
}

// Cheap to copy and safe to copy across threads.
class AppHandle {
public:
    const AppContext& context() const noexcept;
    const AppConfiguration& config() const noexcept;

    // Any thread; nothing when no window has this label.
    std::optional<Window> window(std::string_view label) const;

    // Asks the loop to stop and the process to end with `status` once the exit cleanup ran.
    // Callable from any thread.
    void exit(int status) const;

    // Runs `task` on the main thread, after every task dispatched before it. Never blocks.
    // Returns false (and drops the task) once the application has shut down.
    bool dispatch(std::function<void()> task) const;

    bool on_main_thread() const noexcept;

    // Main thread only (false elsewhere). Whether at least one tray icon exists and a tray
    // host shows it, so that the user can get a hidden window back from there.
    bool tray_icons_hosted() const;

    // The registered extension of type E (looked up by E::kKey), or nullptr.
    template <class E>
    E* extension() const {
        return dynamic_cast<E*>(find_extension(E::kKey));
    }

private:
    friend class App;
    friend struct detail::AppState;
    friend class WindowBuilder;
    friend class MenuItem;
    friend class Menu;
    friend class TrayIconBuilder;
    explicit AppHandle(std::shared_ptr<detail::AppState> state) : state_(std::move(state)) {}
    Extension* find_extension(std::string_view key) const;

    std::shared_ptr<detail::AppState> state_;
};

using SetupFunction = std::function<Result<void>(const AppHandle&)>;
using WindowEventHandler = std::function<void(const Window&, WindowEvent&)>;
using RunEventHandler = std::function<void(const AppHandle&, const RunEvent&)>;

class App {
public:
    App(App&&) noexcept;
    App& operator=(App&&) noexcept;
    ~App();

    AppHandle handle() const;

    // Runs the event loop on the calling (main) thread. The setup function runs once at the
    // loop's first turn. Returns the status the process must end with, after the exit cleanup
    // ran; an extension that ended the process during the build makes this return its status
    // at once, without setup or loop.
    int run(const RunEventHandler& on_run_event);

private:
    friend class Builder;
    explicit App(std::shared_ptr<detail::AppState> state);
    std::shared_ptr<detail::AppState> state_;
};

}  // namespace platform

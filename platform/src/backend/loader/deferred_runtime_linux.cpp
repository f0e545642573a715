// The program's runtime when the GTK backend is a module: nothing of GTK or the web engine is
// loaded until the user interface starts. A launch that hands over to the running instance
// ends during the extensions' initialisation, before that, and so never pays for loading them.
#include <dlfcn.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <string>

#include "runtime.hpp"

namespace platform::detail {
namespace {

constexpr const char* kModuleName = "libplatform-gtk.so";
constexpr const char* kFactoryName = "platform_create_gtk_runtime";

// The module sits next to the program, wherever the program was put.
Result<std::string> module_path() {
    std::string path(4096, '\0');
    ssize_t length = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
    if (length <= 0) return fail("cannot find the running program");
    path.resize(static_cast<std::size_t>(length));
    return path.substr(0, path.rfind('/') + 1) + kModuleName;
}

class DeferredRuntime final : public Runtime {
public:
    Result<void> create_event_loop() override { return {}; }  // the backend makes it with the UI

    Result<void> start_ui() override {
        auto path = module_path();
        if (!path) return std::unexpected(path.error());
        // Never closed: the backend's objects live until the process ends.
        void* module = ::dlopen(path->c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) return fail(std::string("cannot load the user interface: ") + ::dlerror());
        auto* factory = reinterpret_cast<Runtime* (*)()>(::dlsym(module, kFactoryName));
        if (!factory) return fail("cannot load the user interface: " + *path + " has no entry point");
        std::unique_ptr<Runtime> backend(factory());
        if (auto created = backend->create_event_loop(); !created) return created;
        if (auto started = backend->start_ui(); !started) return started;

        // Tasks posted meanwhile (a hand-off arriving early) run first, in order.
        std::lock_guard lock(mutex_);
        backend_ = std::move(backend);
        for (auto& task : waiting_) backend_->post(std::move(task));
        waiting_.clear();
        return {};
    }

    void post(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        if (backend_) {
            backend_->post(std::move(task));
        } else {
            waiting_.push_back(std::move(task));
        }
    }

    // Everything below runs on the main thread after start_ui() succeeded.
    void run(std::function<void()> first_turn) override { backend_->run(std::move(first_turn)); }
    void set_termination_handler(std::function<void()> handler) override {
        backend_->set_termination_handler(std::move(handler));
    }
    void quit() override {
        if (backend_) backend_->quit();
    }
    Result<std::shared_ptr<WindowImpl>> create_window(const WindowOptions& options, const AppContext& context,
                                                      WindowSink sink) override {
        return backend_->create_window(options, context, std::move(sink));
    }
    Result<std::unique_ptr<TrayImpl>> create_tray(const TrayOptions& options, TraySink sink) override {
        return backend_->create_tray(options, std::move(sink));
    }

private:
    std::mutex mutex_;
    std::unique_ptr<Runtime> backend_;
    std::deque<std::function<void()>> waiting_;
};

}  // namespace

std::unique_ptr<Runtime> make_runtime() { return std::make_unique<DeferredRuntime>(); }

}  // namespace platform::detail

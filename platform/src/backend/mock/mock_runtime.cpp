#include <deque>
#include <mutex>
#include <optional>

#include "platform/mock.hpp"
#include "runtime.hpp"

namespace platform::mock {
namespace {

class MockWindow;
class MockTray;

// The mock's world: what tests script and what the runtime records. Test-only state.
struct World {
    std::deque<std::function<void()>> steps;
    std::optional<std::string> loop_failure, ui_failure, window_failure;
    std::vector<std::shared_ptr<WindowRecord>> records;
    std::vector<std::weak_ptr<MockWindow>> live;
    std::optional<std::string> tray_failure;
    std::vector<std::shared_ptr<TrayRecord>> tray_records;
    std::vector<MockTray*> live_trays;  // each removes itself when the application removes it
    bool tray_host = true;
    bool stopped_idle = false;
    int ui_starts = 0;
};

World& world() {
    static World instance;
    return instance;
}

class MockWindow final : public detail::WindowImpl {
public:
    MockWindow(std::shared_ptr<WindowRecord> record, detail::WindowSink sink)
        : WindowImpl(record->options.label), record_(std::move(record)), sink_(std::move(sink)) {}

    Result<void> show() override {
        record_->calls.push_back("show");
        record_->visible = true;
        return {};
    }
    Result<void> hide() override {
        record_->calls.push_back("hide");
        record_->visible = false;
        record_->focused = false;
        return {};
    }
    Result<void> unminimize() override {
        record_->calls.push_back("unminimize");
        if (record_->minimized) {
            record_->minimized = false;
            record_->visible = true;
        }
        return {};
    }
    Result<void> minimize() override {
        record_->calls.push_back("minimize");
        record_->minimized = true;
        record_->focused = false;
        return {};
    }
    Result<void> set_focus() override {
        record_->calls.push_back("set_focus");
        if (record_->visible && !record_->minimized) record_->focused = true;
        return {};
    }
    Result<void> eval(const std::string& script) override {
        record_->evaluated.push_back(script);
        return {};
    }

    WindowRecord& record() { return *record_; }
    detail::WindowSink& sink() { return sink_; }

private:
    std::shared_ptr<WindowRecord> record_;
    detail::WindowSink sink_;
};

class MockTray final : public detail::TrayImpl {
public:
    MockTray(std::shared_ptr<TrayRecord> record, detail::TraySink sink)
        : record_(std::move(record)), sink_(std::move(sink)) {
        world().live_trays.push_back(this);
    }
    ~MockTray() override {
        record_->removed = true;
        std::erase(world().live_trays, this);
    }

    void set_checked(std::size_t index, bool checked) override {
        record_->menu.at(index).checked = checked;
        ++record_->mark_updates;
    }
    bool is_hosted() const override { return world().tray_host; }

    TrayRecord& record() { return *record_; }
    detail::TraySink& sink() { return sink_; }

private:
    std::shared_ptr<TrayRecord> record_;
    detail::TraySink sink_;
};

std::shared_ptr<MockWindow> live_window(const std::string& label) {
    for (auto& weak : world().live) {
        if (auto window = weak.lock(); window && window->label() == label && !window->record().destroyed) return window;
    }
    return nullptr;
}

class MockRuntime final : public detail::Runtime {
public:
    Result<void> create_event_loop() override {
        if (world().loop_failure) return fail(*world().loop_failure);
        return {};
    }
    Result<void> start_ui() override {
        if (world().ui_failure) return fail(*world().ui_failure);
        ++world().ui_starts;
        return {};
    }
    void post(std::function<void()> task) override {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    void run(std::function<void()> first_turn) override {
        quit_ = false;
        world().stopped_idle = false;
        first_turn();
        while (!quit_) {
            if (run_tasks()) continue;
            if (!world().steps.empty()) {
                auto step = std::move(world().steps.front());
                world().steps.pop_front();
                step();
                continue;
            }
            world().stopped_idle = true;
            break;
        }
    }
    void quit() override { quit_ = true; }
    void set_termination_handler(std::function<void()>) override {}  // nothing ends a mock

    Result<std::shared_ptr<detail::WindowImpl>> create_window(const WindowOptions& options, const AppContext&,
                                                              detail::WindowSink sink) override {
        if (auto failure = std::exchange(world().window_failure, std::nullopt)) return fail(*failure);
        auto record = std::make_shared<WindowRecord>();
        record->options = options;
        world().records.push_back(record);
        auto window = std::make_shared<MockWindow>(record, std::move(sink));
        world().live.push_back(window);
        return window;
    }

    Result<std::unique_ptr<detail::TrayImpl>> create_tray(const detail::TrayOptions& options,
                                                          detail::TraySink sink) override {
        if (auto failure = std::exchange(world().tray_failure, std::nullopt)) return fail(*failure);
        auto record = std::make_shared<TrayRecord>();
        record->id = options.id;
        record->width = options.width;
        record->height = options.height;
        record->rgba = options.rgba;
        for (const auto& entry : options.menu) {
            record->menu.push_back({entry.id, entry.kind, entry.label, entry.enabled, entry.checked});
        }
        record->menu_on_left_click = options.menu_on_left_click;
        world().tray_records.push_back(record);
        return std::make_unique<MockTray>(std::move(record), std::move(sink));
    }

private:
    // Runs the tasks queued so far; tasks they post wait for the next round.
    bool run_tasks() {
        std::deque<std::function<void()>> batch;
        {
            std::lock_guard lock(mutex_);
            batch.swap(tasks_);
        }
        for (auto& task : batch) {
            if (quit_) break;
            task();
        }
        return !batch.empty();
    }

    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
    bool quit_ = false;
};

}  // namespace

void reset() { world() = World{}; }
void add_step(std::function<void()> step) { world().steps.push_back(std::move(step)); }
void fail_event_loop(std::string message) { world().loop_failure = std::move(message); }
void fail_ui(std::string message) { world().ui_failure = std::move(message); }
void fail_next_window(std::string message) { world().window_failure = std::move(message); }
const std::vector<std::shared_ptr<WindowRecord>>& windows() { return world().records; }

std::shared_ptr<WindowRecord> window(const std::string& label) {
    for (auto it = world().records.rbegin(); it != world().records.rend(); ++it) {
        if ((*it)->options.label == label) return *it;
    }
    return nullptr;
}

void request_close(const std::string& label) {
    auto window = live_window(label);
    if (!window) return;
    if (window->sink().close_requested(*window)) return;
    window->record().destroyed = true;
    window->record().visible = false;
    window->sink().destroyed(*window);
}

void set_minimized(const std::string& label, bool minimized) {
    if (auto window = live_window(label)) {
        window->record().minimized = minimized;
        if (minimized) window->record().focused = false;
    }
}

NavigationDecision navigate(const std::string& label, const std::string& url) {
    auto window = live_window(label);
    auto parsed = Url::parse(url);
    if (!window || !parsed) return NavigationDecision::cancel;
    const auto& hook = window->record().options.on_navigation;
    return hook ? hook(*parsed) : NavigationDecision::proceed;
}

NewWindowDecision request_new_window(const std::string& label, const std::string& url) {
    auto window = live_window(label);
    auto parsed = Url::parse(url);
    if (!window || !parsed) return NewWindowDecision::deny;
    const auto& hook = window->record().options.on_new_window;
    return hook ? hook(*parsed, WindowFeatures{}) : NewWindowDecision::deny;
}

void fail_next_tray(std::string message) { world().tray_failure = std::move(message); }
const std::vector<std::shared_ptr<TrayRecord>>& trays() { return world().tray_records; }
void set_tray_host(bool present) { world().tray_host = present; }

bool select_menu_item(const std::string& id) {
    auto& live = world().live_trays;
    for (auto it = live.rbegin(); it != live.rend(); ++it) {
        const auto& menu = (*it)->record().menu;
        for (std::size_t index = 0; index < menu.size(); ++index) {
            if (menu[index].kind != MenuItemKind::separator && menu[index].id == id) {
                (*it)->sink().item_selected(index);
                return true;
            }
        }
    }
    return false;
}

void select_menu_index(std::size_t index) {
    if (!world().live_trays.empty()) world().live_trays.back()->sink().item_selected(index);
}

void send_tray_event(const TrayIconEvent& event) {
    if (!world().live_trays.empty()) world().live_trays.back()->sink().icon_event(event);
}

bool stopped_idle() { return world().stopped_idle; }
int ui_starts() { return world().ui_starts; }

}  // namespace platform::mock

namespace platform::detail {

std::unique_ptr<Runtime> make_runtime() { return std::make_unique<mock::MockRuntime>(); }

}  // namespace platform::detail

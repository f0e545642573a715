#include "platform/builder.hpp"

#include "app_state.hpp"

namespace platform {

Builder& Builder::extension(std::unique_ptr<Extension> extension) {
    extensions_.push_back(std::move(extension));
    return *this;
}

Builder& Builder::on_window_event(WindowEventHandler handler) {
    window_event_handler_ = std::move(handler);
    return *this;
}

Builder& Builder::setup(SetupFunction setup) {
    setup_ = std::move(setup);
    return *this;
}

Result<App> Builder::build(AppContext context) && {
    auto state = std::make_shared<detail::AppState>();
    state->context = std::move(context);
    state->window_event_handler = std::move(window_event_handler_);
    state->setup = std::move(setup_);
    state->main_thread = std::this_thread::get_id();
    state->runtime = detail::make_runtime();
    if (auto created = state->runtime->create_event_loop(); !created) return std::unexpected(created.error());
    state->accepting_tasks.store(true);

    // Extensions join the application one by one so that each sees only those before it.
    App app(state);
    auto handle = app.handle();
    for (auto& extension : extensions_) {
        state->extensions.push_back(std::move(extension));
        auto outcome = state->extensions.back()->init(handle);
        if (!outcome) {
            state->extensions.pop_back();  // never initialised, so it has nothing to clean up
            return std::unexpected(outcome.error());
        }
        if (outcome->end_process_status) {
            state->ended_during_build = outcome->end_process_status;
            return app;
        }
    }
    if (auto started = state->runtime->start_ui(); !started) return std::unexpected(started.error());
    return app;
}

}  // namespace platform

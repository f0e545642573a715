#include "orvane/run.hpp"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "orvane/generated_context.hpp"
#include "orvane/handlers.hpp"
#include "platform/builder.hpp"
#include "platform/diagnostics.hpp"
#include "platform/thread.hpp"

namespace orvane {
namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
constexpr int kContextFailureStatus = 101;

void print_error(const char* prefix, const std::string& detail) {
    platform::write_diagnostic_line(prefix + detail);
}

}  // namespace

Extensions system_extensions() {
    return {
        std::make_unique<platform::ext::SingleInstance>(on_handoff),
        std::make_unique<platform::ext::Opener>(),
        std::make_unique<platform::ext::Autostart>(std::vector<std::string>{}, std::nullopt),
        std::make_unique<platform::ext::GlobalShortcut>(std::vector<platform::ext::Shortcut>{}, on_shortcut),
    };
}

int run() { return run_with(generated::make_app_context, system_extensions()); }

int run_with(const ContextFactory& make_context, Extensions extensions) {
    platform::Builder builder;
    builder.extension(std::move(extensions.single_instance))
        .extension(std::move(extensions.opener))
        .extension(std::move(extensions.autostart))
        .extension(std::move(extensions.global_shortcut))
        .on_window_event(on_window_event)
        .setup(setup);

    // The context is built on a thread of its own with a generous stack, as the generated
    // record can be large; the main thread waits for it.
    std::optional<platform::Result<platform::AppContext>> context;
    if (auto started = platform::run_on_thread_with_stack(kContextThreadStack, [&] { context = make_context(); });
        !started) {
        print_error("unable to create thread with 8MiB stack: ", started.error().message);
        return EXIT_FAILURE;
    }
    if (!context || !*context) {
        print_error("the generated application context failed during its creation: ",
                    context ? (*context).error().message : std::string("no context"));
        return kContextFailureStatus;
    }

    auto app = std::move(builder).build(std::move(**context));
    if (!app) {
        print_error("error while running Orvane: ", app.error().message);
        return EXIT_FAILURE;
    }
    return app->run([](const platform::AppHandle&, const platform::RunEvent&) {});
}

}  // namespace orvane

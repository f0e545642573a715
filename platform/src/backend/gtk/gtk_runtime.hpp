#pragma once
// GTK 3 event loop and the shared web context (one profile per application).

#include <webkit2/webkit2.h>

#include <functional>
#include <vector>

#include "gobject_ptr.hpp"
#include "runtime.hpp"

namespace platform::gtk {

class GtkRuntime final : public detail::Runtime {
public:
    GtkRuntime() = default;
    ~GtkRuntime() override;

    Result<void> create_event_loop() override;
    Result<void> start_ui() override;
    void post(std::function<void()> task) override;
    void run(std::function<void()> first_turn) override;
    void quit() override;
    void set_termination_handler(std::function<void()> handler) override;
    Result<std::shared_ptr<detail::WindowImpl>> create_window(const WindowOptions& options, const AppContext& context,
                                                              detail::WindowSink sink) override;
    Result<std::unique_ptr<detail::TrayImpl>> create_tray(const detail::TrayOptions& options,
                                                          detail::TraySink sink) override;

private:
    WebKitWebContext* web_context(const AppContext& context);

    GMainLoop* loop_ = nullptr;
    GObjectPtr<WebKitWebContext> web_context_;
    unsigned trays_created_ = 0;  // numbers the tray icons' bus names
    std::function<void()> on_terminate_;
    std::vector<guint> signal_sources_;
};

}  // namespace platform::gtk

#pragma once
// Assembles an application: extensions in order, the window-event handler, the setup function.

#include <memory>
#include <vector>

#include "platform/app.hpp"

namespace platform {

class Builder {
public:
    Builder() = default;

    Builder& extension(std::unique_ptr<Extension> extension);
    Builder& on_window_event(WindowEventHandler handler);
    Builder& setup(SetupFunction setup);

    // Creates the event loop on the calling thread, which becomes the main thread, then
    // initialises the extensions in registration order, stopping at the first that fails or
    // ends the process, and then connects the user interface.
    Result<App> build(AppContext context) &&;

private:
    std::vector<std::unique_ptr<Extension>> extensions_;
    WindowEventHandler window_event_handler_;
    SetupFunction setup_;
};

}  // namespace platform

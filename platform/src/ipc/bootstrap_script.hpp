#pragma once
// The platform's page bootstrap: runs at document start in every frame of every page and
// gives the page its one way into the shell,
//
//   window.__platformIpc.invoke(command, args) -> Promise
//
// `args` is an object (default {}), sent as JSON. The promise resolves with the command's
// result or rejects with an error text; it stays pending when the shell does not answer.

#include <string>
#include <string_view>

namespace platform::ipc {

// Where pages find invoke(), and the name under which a backend's transport may receive.
inline constexpr std::string_view kInvokeObject = "__platformIpc";
inline constexpr std::string_view kMessageHandler = "platformIpc";

// `run_key` is lower-case hex (make_run_key), so it is written into the script as it is.
// `post` is the backend's transport: a script expression, evaluated once at document start
// before any page script, for a function that sends one message text and returns a promise of
// the reply. A string reply is the result as JSON and resolves the call; a rejection rejects it
// with its message; any other reply leaves the call pending (the shell did not answer).
std::string bootstrap_script(std::string_view run_key, std::string_view post);

}  // namespace platform::ipc

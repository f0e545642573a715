#include <windows.h>

#include "os/system_error_windows.hpp"
#include "platform/thread.hpp"

namespace platform {
namespace {

DWORD WINAPI run_task(void* task) {
    (*static_cast<const std::function<void()>*>(task))();
    return 0;
}

}  // namespace

Result<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& task) {
    // The size is the stack's reservation, as the executable's own default is.
    os::UniqueHandle thread(::CreateThread(nullptr, stack_bytes, run_task, const_cast<std::function<void()>*>(&task),
                                           STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr));
    if (!thread) return fail(os::last_error_text("cannot start the thread"));
    ::WaitForSingleObject(thread.get(), INFINITE);
    return {};
}

}  // namespace platform

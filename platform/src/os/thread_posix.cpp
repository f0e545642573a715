#include <pthread.h>

#include <cstring>

#include "platform/thread.hpp"

namespace platform {
namespace {

void* run_task(void* task) {
    (*static_cast<const std::function<void()>*>(task))();
    return nullptr;
}

}  // namespace

Result<void> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& task) {
    pthread_attr_t attributes;
    if (int err = pthread_attr_init(&attributes); err != 0) return fail(std::strerror(err));
    int err = pthread_attr_setstacksize(&attributes, stack_bytes);
    pthread_t thread{};
    if (err == 0) err = pthread_create(&thread, &attributes, run_task, const_cast<std::function<void()>*>(&task));
    pthread_attr_destroy(&attributes);
    if (err != 0) return fail(std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")");
    pthread_join(thread, nullptr);
    return {};
}

}  // namespace platform

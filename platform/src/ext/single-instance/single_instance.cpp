#include "platform/ext/single_instance.hpp"

namespace platform::ext {

SingleInstance::SingleInstance(HandoffCallback on_handoff) : on_handoff_(std::move(on_handoff)) {}

Result<InitOutcome> SingleInstance::init(const AppHandle&) { return InitOutcome::proceed(); }

void SingleInstance::on_exit(const AppHandle&) {}

}  // namespace platform::ext

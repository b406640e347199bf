// Registration of validated tasks in the execution state cache: the
// PrototypeRegistry an execution validates with, so that the engine finds
// every task's prototype in the execution's name-type-prototype mapping.
#pragma once

#include <memory>

#include <wyvo/validation/validation.h>

namespace wyvo::model {

// Stores each prototype through SetNameTypePrototypeMapping of the cache,
// in the execution and backend the flow context names. Holds no state.
class CachePrototypeRegistry final : public PrototypeRegistry {
 public:
  [[nodiscard]] core::Result<void> SetNameTypePrototypeMapping(const evaluator::FlowContext& ctx,
                                                               const std::shared_ptr<Task>& task) override;
};

}  // namespace wyvo::model

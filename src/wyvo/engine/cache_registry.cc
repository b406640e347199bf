/*
 * Forwards prototype registration to the flow cache and returns its result unchanged.
 */
#include <wyvo/engine/cache_registry.h>

#include <wyvo/engine/cache.h>

namespace wyvo::model {

core::Result<void> CachePrototypeRegistry::SetNameTypePrototypeMapping(const evaluator::FlowContext& ctx,
                                                                       const std::shared_ptr<Task>& task) {
  // Without `model::` the name would find this method itself and recurse without end.
  return model::SetNameTypePrototypeMapping(ctx, task);
}

}  // namespace wyvo::model

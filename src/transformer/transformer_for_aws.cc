#include "transformer/transformer.h"

namespace wyvo::transformer {

core::Result<std::string> TransformFromStepFunction(std::string_view, const core::Clock&) {
  return core::Fail("the awstov3 conversion is not available yet");
}

}  // namespace wyvo::transformer

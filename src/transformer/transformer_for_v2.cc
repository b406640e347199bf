#include "transformer/transformer.h"

namespace wyvo::transformer {

core::Result<std::string> Transform2To3(std::string_view) {
  return core::Fail("the v2tov3 conversion is not available yet");
}

}  // namespace wyvo::transformer

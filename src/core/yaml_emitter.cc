#include "core/json.h"
#include "core/yaml.h"

namespace wyvo::core {

Result<std::string> EmitYaml(const Value&) { return Fail("yaml emitter: not built yet"); }

Result<std::string> JsonToYaml(std::string_view json) {
  auto doc = ParseJson(std::string(json));
  if (!doc) return Fail(doc.error());
  return EmitYaml((*doc)->root().ToValueKeepingIntegers());
}

}  // namespace wyvo::core

#include "core/json.h"
#include "core/yaml.h"

namespace wyvo::core {

Result<Value> ReadYaml(std::string_view) { return Fail("yaml reader: not built yet"); }

Result<std::string> YamlToJson(std::string_view text) {
  auto tree = ReadYaml(text);
  if (!tree) return Fail(tree.error());
  return ToJson(*tree);
}

}  // namespace wyvo::core

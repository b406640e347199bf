#include "source_file.h"

#include <string_view>

#include <wyvo/core/program.h>
#include <wyvo/core/yaml.h>

namespace wyvo::tools {

namespace {

bool LooksLikeJson(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && (text[first] == '{' || text[first] == '[');
}

}  // namespace

core::Result<std::string> ReadWholeFile(const std::string& path) {
  auto limit = core::MaxInputBytes();
  if (!limit) return core::Fail(limit.error());
  auto text = core::ReadFile(path, *limit);
  if (!text && text.error().kind() == core::ErrorKind::kReadFailed) {
    return core::Fail(core::ErrorKind::kReadFailed, "cannot read " + path);
  }
  return text;
}

core::Result<Source> ReadSource(std::string text) {
  Source source;
  source.yaml = !LooksLikeJson(text);
  std::string json_text = text;
  if (source.yaml) {
    auto converted = core::YamlToJson(text);
    if (!converted) return core::Fail(std::move(converted.error()));
    json_text = std::move(*converted);
  }
  auto parsed = core::ParseJson(std::move(json_text));
  if (!parsed) return core::Fail(std::move(parsed.error()));
  source.text = std::move(text);
  source.json = std::move(*parsed);
  return source;
}

}  // namespace wyvo::tools

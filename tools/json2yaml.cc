// Reads JSON on standard input and writes its YAML text on standard output.
#include <cstdio>
#include <string>

#include "core/yaml.h"

namespace {

std::string ReadAll(std::FILE* in) {
  std::string data;
  char buffer[1 << 16];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, in)) > 0;) data.append(buffer, n);
  return data;
}

}  // namespace

int main() {
  const std::string input = ReadAll(stdin);
  if (std::ferror(stdin)) {
    std::fputs("json2yaml: cannot read standard input\n", stderr);
    return 1;
  }
  auto yaml = wyvo::core::JsonToYaml(input);
  if (!yaml) {
    std::fprintf(stderr, "json2yaml: %s\n", yaml.error().message().c_str());
    return 1;
  }
  if (std::fwrite(yaml->data(), 1, yaml->size(), stdout) != yaml->size() || std::fflush(stdout) != 0) {
    std::fputs("json2yaml: cannot write standard output\n", stderr);
    return 1;
  }
  return 0;
}

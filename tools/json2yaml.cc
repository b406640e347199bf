// Reads JSON on standard input and writes its YAML text on standard output.
#include <iostream>
#include <iterator>
#include <string>

#include "core/yaml.h"

int main() {
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto yaml = wyvo::core::JsonToYaml(input);
  if (!yaml) {
    std::cerr << "json2yaml: " << yaml.error().message() << "\n";
    return 1;
  }
  std::cout << *yaml;
  return 0;
}

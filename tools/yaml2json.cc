// Reads YAML on standard input and writes its JSON text on standard output.
#include <iostream>
#include <iterator>
#include <string>

#include "core/yaml.h"

int main() {
  std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  auto json = wyvo::core::YamlToJson(input);
  if (!json) {
    std::cerr << "yaml2json: " << json.error().message() << "\n";
    return 1;
  }
  std::cout << *json << "\n";
  return 0;
}

#include <iostream>
#include <string>
#include <vector>

#include <wyvo/core/program.h>

#include "validate_command.h"

int main(int argc, char** argv) {
  return wyvo::core::RunMain("wyvo-validate", [&] {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int status = wyvo::tools::RunValidate(args, std::cout, std::cerr);
    std::cout.flush();
    return status;
  });
}

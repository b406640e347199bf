#include <iostream>
#include <string>
#include <vector>

#include <wyvo/core/program.h>

#include "convert_command.h"

int main(int argc, char** argv) {
  return wyvo::core::RunMain("wyvo-convert", [&] {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int status = wyvo::cli::RunConvert(argc > 0 ? argv[0] : "wyvo-convert", args, std::cout, std::cerr);
    std::cout.flush();
    return status;
  });
}

#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include <wyvo/core/program.h>

#include "run_command.h"

int main(int argc, char** argv) {
  return wyvo::core::RunMain("wyvo-run", [&] {
    std::ios::sync_with_stdio(false);
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int status = wyvo::tools::RunFlowCommand(args, std::cout, std::cerr,
                                                   wyvo::tools::RunTerminal{.err_is_terminal = isatty(2) == 1});
    std::cout.flush();
    return status;
  });
}

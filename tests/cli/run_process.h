// Runs a program with arguments and captures what it writes.
#pragma once

#include <string>
#include <vector>

namespace wyvo::testing {

struct ProcessResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `program` with `args`, `argv[0]` set to `name`; stdin is empty.
ProcessResult RunProcess(const std::string& program, const std::string& name, const std::vector<std::string>& args);

}  // namespace wyvo::testing

// The wyvo-convert program: options in, one conversion, one output.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include <wyvo/core/clock.h>

namespace wyvo::cli {

// Runs the program with `args` (without the program name), writing to `out`
// and `err`; returns the exit status. `program` names the tool in the help
// listing. After a successful conversion `err` gets the conversion notes
// (what the flow does not carry, how many "<TODO>" markers it holds), unless
// the environment sets WYVO_QUIET.
int RunConvert(const std::string& program, const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               const core::Clock& clock = core::DefaultClock());

}  // namespace wyvo::cli

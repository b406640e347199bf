// The functions flow expressions can call by name (besides the expression
// engine's own): pure functions over generic values, listed once with their
// call names, the method names their log lines and messages carry, and the
// signatures the engine checks calls against before running them.
//
// Failures come in two kinds. An argument failure is the function's own
// refusal, with its exact text ("[evaluator] hashFunc invalid param 1 algo
// type error", or a library's own text for a bad pattern or JSON path); it
// has been logged when the function logs it. An abort is a call that cannot
// complete at all (an object compared for equality, an absent object
// written to, no random bytes); the engine words it as its own run error.
//
// Thread safety: the table is built once and only read; every function may
// run on many threads at once. No function writes into its arguments
// (jsonSet returns a changed copy, since the object it is given may be an
// input other contexts share); randomInt and uuid draw from process-wide
// sources.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string_view>
#include <vector>

#include <wyvo/core/error.h>
#include <wyvo/core/value.h>

namespace wyvo::evaluator {

// Static types of parameters and results.
enum class BuiltinType { kAny, kBool, kInt, kText, kObject, kList, kTextList, kIntList, kListOfLists };

struct BuiltinSignature {
  // With `variadic`, the last parameter type repeats any number of times,
  // none included.
  std::vector<BuiltinType> params;
  BuiltinType result = BuiltinType::kAny;
  bool variadic = false;
};

enum class BuiltinFailureKind { kArgument, kAbort };

struct BuiltinFailure {
  BuiltinFailureKind kind;
  core::Error error;
};

using BuiltinResult = std::expected<core::Value, BuiltinFailure>;
// Called with exactly the arguments the signature allows.
using BuiltinImplementation = BuiltinResult (*)(std::span<const core::Value> args);

struct BuiltinFunction {
  std::string_view name;
  std::string_view method;
  BuiltinSignature signature;
  BuiltinImplementation implementation;

  // Runs the function; a wrong number of arguments is an argument failure.
  [[nodiscard]] BuiltinResult Call(std::span<const core::Value> args) const;
};

// Every function, in the order the engine registers them.
[[nodiscard]] std::span<const BuiltinFunction> BuiltinFunctions();
// nullptr for an unknown name.
[[nodiscard]] const BuiltinFunction* FindBuiltinFunction(std::string_view name);

// Common argument routines.

// An integer argument: an integer as it is, a floating-point number
// truncated toward zero (NaN and numbers beyond the int64 range give the
// int64 minimum); anything else logs and fails with
// "[evaluator] <funcName> type check param (int) error".
[[nodiscard]] core::Result<int64_t> compatibleIntNFloat64(const core::Value& value, std::string_view funcName);

// The elements of a list argument, or nullptr for anything else.
[[nodiscard]] const core::List* judgeArrayNSlice(const core::Value& value);

}  // namespace wyvo::evaluator

// Early returns for std::expected results, for any error type:
//
//   WYVO_RETURN_IF_ERROR(Check(x));              // returns Check's failure
//   WYVO_ASSIGN_OR_RETURN(auto doc, Parse(text));  // declares doc or returns
//
// The enclosing function must return a std::expected whose error type the
// failure converts to (a core::Result, a model::EventResult, ...). Each
// expression is evaluated once.
#pragma once

#include <expected>
#include <utility>

#define WYVO_RESULT_CONCAT_INNER_(a, b) a##b
#define WYVO_RESULT_CONCAT_(a, b) WYVO_RESULT_CONCAT_INNER_(a, b)

#define WYVO_RETURN_IF_ERROR(expr)                                                         \
  do {                                                                                     \
    if (auto wyvo_result_ = (expr); !wyvo_result_) {                                       \
      return ::std::unexpected(::std::move(wyvo_result_).error());                         \
    }                                                                                      \
  } while (false)

#define WYVO_ASSIGN_OR_RETURN(lhs, expr) \
  WYVO_ASSIGN_OR_RETURN_IMPL_(WYVO_RESULT_CONCAT_(wyvo_result_, __LINE__), lhs, expr)

#define WYVO_ASSIGN_OR_RETURN_IMPL_(result, lhs, expr)                \
  auto result = (expr);                                               \
  if (!result) return ::std::unexpected(::std::move(result).error()); \
  lhs = ::std::move(*result)

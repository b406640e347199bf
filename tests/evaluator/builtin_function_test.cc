/*
 * Runs the evaluator's built-in functions through their lookup table and checks results, exact
 * error texts, log lines and behaviour under threads. Most checks are rows of data: value rows and
 * failure rows each feed one parameterised test body, which calls the function by name and
 * compares the outcome. The tests after the rows cover what a single comparison can't show, such
 * as random output, untouched inputs, a bounded regex cache and captured log records. The regex
 * cache and the text logger are reached through free functions, not through an object the test
 * owns, so the logging fixture installs its logger before each of its tests and takes it out again
 * afterwards.
 */
#include <wyvo/evaluator/builtin_function.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <wyvo/core/json.h>
#include <wyvo/core/logger.h>
#include <wyvo/evaluator/expr/regex.h>
#include <wyvo/evaluator/expr/values.h>
#include <wyvo/io/io.h>

#include "value_helpers.h"

namespace wyvo::evaluator {
namespace {

using core::Value;
using testing::L;
using testing::O;

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// Resolves the name through the table on each call, so a row exercises lookup as well as the
// function. An unknown name throws instead of returning a failed result, which keeps a mistyped
// row from passing as an expected failure. The returned result tests true on success, even when
// the value inside is false or null.
BuiltinResult Call(std::string_view name, const std::vector<Value>& args) {
  const BuiltinFunction* function = FindBuiltinFunction(name);
  if (function == nullptr) throw std::invalid_argument(std::string(name));
  return function->Call(args);
}

// Renders a call for test output, with arguments as JSON joined by ", ". The separator is skipped
// at index 0, so toArray without arguments gives "toArray()". An argument that ToJson can't render
// appears as "?" so that printing a case can't itself fail.
std::string Describe(std::string_view name, const std::vector<Value>& args) {
  std::string out = std::string(name) + "(";
  for (size_t i = 0; i < args.size(); ++i) out += (i ? ", " : "") + core::ToJson(args[i]).value_or("?");
  return out + ")";
}

// The vectors are compared element by element, so order counts as much as presence: a function
// added to the table must be added to this list at the same position.
TEST(BuiltinTableTest, ListsTheFunctionsInRegistrationOrder) {
  std::vector<std::string> names;
  for (const BuiltinFunction& f : BuiltinFunctions()) names.emplace_back(f.name);
  EXPECT_EQ(names, (std::vector<std::string>{"mapValues", "mapKeys", "mapValuesPartition", "arrayRange", "hash",
                                              "jsonMerge", "randomInt", "intAdd", "uuid", "format",
                                              "regexMatchString", "jsonSet", "jsonStringSet", "arrayContains",
                                              "arrayUnique", "toArray", "length", "ternary", "jsonToString",
                                              "stringToJson"}));
  // The method string is separate from the lookup name. It is the spelling that error texts and
  // log fields carry, such as "UUIDFunc" for uuid, while jsonStringSet and format use the same
  // word for both.
  EXPECT_EQ(FindBuiltinFunction("uuid")->method, "UUIDFunc");
  EXPECT_EQ(FindBuiltinFunction("jsonStringSet")->method, "jsonStringSet");
  EXPECT_EQ(FindBuiltinFunction("format")->method, "format");
  // Two parameter types are listed, yet the rows below call format with as few as one argument and
  // as many as eight; the variadic flag goes with that freedom.
  const BuiltinSignature& format = FindBuiltinFunction("format")->signature;
  EXPECT_TRUE(format.variadic);
  EXPECT_EQ(format.params, (std::vector<BuiltinType>{BuiltinType::kText, BuiltinType::kAny}));
  EXPECT_EQ(FindBuiltinFunction("mapKeys")->signature.result, BuiltinType::kTextList);
  EXPECT_EQ(FindBuiltinFunction("arrayRange")->signature.result, BuiltinType::kIntList);
  EXPECT_EQ(FindBuiltinFunction("mapValuesPartition")->signature.result, BuiltinType::kListOfLists);
  EXPECT_EQ(FindBuiltinFunction("ternary")->signature.result, BuiltinType::kAny);
  // A missing name must give null, because Call depends on that to tell an unknown function from a
  // failing one.
  EXPECT_EQ(FindBuiltinFunction("get"), nullptr);
}

struct ValueCase {
  std::string name;
  std::vector<Value> args;
  Value want;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// ValueCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const ValueCase& c, std::ostream* os) { *os << Describe(c.name, c.args); }

class BuiltinValueTest : public ::testing::TestWithParam<ValueCase> {};

// The first check must be an ASSERT: it leaves the test on failure, before the result is
// dereferenced, and prints the function's own error text.
TEST_P(BuiltinValueTest, Returns) {
  const ValueCase& c = GetParam();
  auto result = Call(c.name, c.args);
  ASSERT_TRUE(result) << result.error().error.message();
  EXPECT_EQ(*result, c.want) << core::ToJson(*result).value_or("?");
}

// NaN compares unequal to itself, so it can serve as an argument in the rows but not as a wanted
// value. It is also why arrayContains reports false for a list that holds NaN.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Builds a byte string, which is not the same as a text value: format prints it as a list of
// numbers for "{}", and jsonToString writes it in base64, so "abc" becomes "YWJj".
Value Bytes(std::string bytes) { return expr::MakeBytes(std::move(bytes)); }
// Five entries make a partition size of 2 leave a short last chunk: [1,2], [3,4], [5]. The
// expected lists also rely on the values coming out in insertion order.
const Value kFiveValues = O({{"a", Value(1)}, {"b", Value(2)}, {"c", Value(3)}, {"d", Value(4)}, {"e", Value(5)}});

// Length counts bytes for text: "ab" plus two three-byte UTF-8 characters is 8. Integers and
// doubles are distinct to arrayContains and arrayUnique, so 1 is not found in [1.0] and both
// survive deduplication, while 0.0 and -0.0 collapse into the first. arrayRange excludes its end
// and truncates its bounds, so 0.9 to 3.5 becomes 0 to 3 and yields 0, 1, 2. The row ending at
// kMax guards the stepping near the top of the integer range, and a partition size of 2.7 acts as
// 2.
INSTANTIATE_TEST_SUITE_P(Collections, BuiltinValueTest, ::testing::Values(
    ValueCase{"length", {Value("ab\xE4\xB8\xAD\xE6\x96\x87")}, Value(8)},
    ValueCase{"length", {O({})}, Value(0)},
    ValueCase{"length", {L({Value(1), Value()})}, Value(2)},
    ValueCase{"ternary", {Value(true), Value(1), Value("b")}, Value(1)},
    ValueCase{"ternary", {Value(false), Value(1), Value("b")}, Value("b")},
    ValueCase{"mapKeys", {O({{"k", Value(1)}})}, L({Value("k")})},
    ValueCase{"mapValues", {O({{"k", Value(1)}})}, L({Value(1)})},
    ValueCase{"mapValuesPartition", {kFiveValues, Value(2)},
              L({L({Value(1), Value(2)}), L({Value(3), Value(4)}), L({Value(5)})})},
    ValueCase{"mapValuesPartition", {kFiveValues, Value(2.7)},
              L({L({Value(1), Value(2)}), L({Value(3), Value(4)}), L({Value(5)})})},
    ValueCase{"mapValuesPartition", {kFiveValues, Value(5)}, L({L({Value(1), Value(2), Value(3), Value(4), Value(5)})})},
    ValueCase{"mapValuesPartition", {O({}), Value(3)}, L({})},
    ValueCase{"arrayContains", {L({Value(1.0), Value("x")}), Value(1)}, Value(false)},
    ValueCase{"arrayContains", {L({Value(1.0)}), Value(1.0)}, Value(true)},
    ValueCase{"arrayContains", {L({Value(1), Value("a")}), Value("a")}, Value(true)},
    ValueCase{"arrayContains", {L({Value()}), Value()}, Value(true)},
    ValueCase{"arrayContains", {L({O({}), L({})}), Value(1)}, Value(false)},
    ValueCase{"arrayContains", {L({Value(kNaN)}), Value(kNaN)}, Value(false)},
    ValueCase{"arrayRange", {Value(0), Value(10), Value(3)}, L({Value(0), Value(3), Value(6), Value(9)})},
    ValueCase{"arrayRange", {Value(0.9), Value(3.5), Value(1)}, L({Value(0), Value(1), Value(2)})},
    ValueCase{"arrayRange", {Value(-3), Value(0), Value(2)}, L({Value(-3), Value(-1)})},
    ValueCase{"arrayRange", {Value(kMax - 2), Value(kMax), Value(1)}, L({Value(kMax - 2), Value(kMax - 1)})},
    ValueCase{"arrayUnique",
              {L({Value(1), Value(1.0), Value(1), Value("a"), Value("a"), Value(), Value(), Value(true), Value(0.0),
                  Value(-0.0)})},
              L({Value(1), Value(1.0), Value("a"), Value(), Value(true), Value(0.0)})},
    ValueCase{"jsonMerge", {O({{"a", Value(1)}, {"b", Value(1)}}), O({{"b", Value(2)}, {"c", Value(3)}})},
              O({{"a", Value(1)}, {"b", Value(2)}, {"c", Value(3)}})},
    ValueCase{"toArray", {Value(1), Value("a"), Value()}, L({Value(1), Value("a"), Value()})},
    ValueCase{"toArray", {}, L({})}));

// Doubles are cut toward zero before the arithmetic: 1.9 + 2 is 1 + 2 = 3, and -1.9 + 0 is -1.
// Sums wrap, so kMax + 1 gives kMin, and a double that is NaN or too large for an integer also
// turns into kMin. The randomInt rows use ranges that hold one integer, which makes a random
// function exact: -1.5 to 0.5 truncates to [-1, 0), leaving only -1.
INSTANTIATE_TEST_SUITE_P(Numbers, BuiltinValueTest, ::testing::Values(
    ValueCase{"intAdd", {Value(1.9), Value(2)}, Value(3)},
    ValueCase{"intAdd", {Value(-1.9), Value(0)}, Value(-1)},
    ValueCase{"intAdd", {Value(kMax), Value(1)}, Value(kMin)},
    ValueCase{"intAdd", {Value(1e300), Value(0)}, Value(kMin)},
    ValueCase{"intAdd", {Value(kNaN), Value(0)}, Value(kMin)},
    ValueCase{"randomInt", {Value(3), Value(4)}, Value(3)},
    ValueCase{"randomInt", {Value(-1.5), Value(0.5)}, Value(-1)}));

INSTANTIATE_TEST_SUITE_P(Texts, BuiltinValueTest, ::testing::Values(
    ValueCase{"hash", {Value(""), Value("MD5")}, Value("d41d8cd98f00b204e9800998ecf8427e")},
    ValueCase{"hash", {Value(""), Value("SHA-1")}, Value("da39a3ee5e6b4b0d3255bfef95601890afd80709")},
    ValueCase{"hash", {Value("abc"), Value("SHA-256")},
              Value("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")},
    ValueCase{"hash", {Value("abc"), Value("SHA-512")},
              Value("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
                    "454d4423643ce80e2a9ac94fa54ca49f")},
    ValueCase{"format", {Value("{}-{}"), Value(1), Value("a")}, Value("1-a")},
    ValueCase{"format", {Value("{}"), Value(1000000.0)}, Value("1e+06")},
    ValueCase{"format", {Value("{} {}"), L({Value(1), Value("a")}), O({{"b", Value(1.5)}, {"a", Value()}})},
              Value("[1 a] map[a:<nil> b:1.5]")},
    ValueCase{"format", {Value("%s=%.2f%%"), Value("rate"), Value(12.345)}, Value("rate=12.35%")},
    ValueCase{"format", {Value("{}")}, Value("%!v(MISSING)")},
    // Byte strings: text to %s, %x and %q, a list of bytes to the rest.
    ValueCase{"format", {Value("{} %s %x %q %#v %c %T"), Bytes("ab"), Bytes("ab"), Bytes("ab"), Bytes("ab"), Bytes("ab"),
                         Bytes("ab"), Bytes("ab")},
              Value("[97 98] ab 6162 \"ab\" []byte{0x61, 0x62} [a b] []uint8")},
    ValueCase{"format", {Value("{}"), L({Bytes("ab")})}, Value("[[97 98]]")},
    ValueCase{"length", {Bytes("abc")}, Value(3)},
    ValueCase{"jsonToString", {L({Bytes("abc")})}, Value("[\"YWJj\"]")},
    ValueCase{"format", {Value("x"), Value(1)}, Value("x%!(EXTRA int=1)")},
    ValueCase{"regexMatchString", {Value("b+"), Value("abbbc")}, Value(true)},
    ValueCase{"regexMatchString", {Value("^b"), Value("abc")}, Value(false)},
    ValueCase{"regexMatchString", {Value("\\d{3}-\\d{4}"), Value("call 555-1234 now")}, Value(true)},
    ValueCase{"jsonToString", {O({{"b", L({Value(1), Value(2.5), Value("<&>")})}, {"a", Value()}})},
              Value("{\"b\":[1,2.5,\"<&>\"],\"a\":null}")},
    ValueCase{"jsonToString", {Value(1e21)}, Value("1e+21")},
    ValueCase{"stringToJson", {Value("{\"a\":1,\"b\":[true]}")}, O({{"a", Value(1.0)}, {"b", L({Value(true)})}})},
    ValueCase{"stringToJson", {Value("null")}, Value()},
    ValueCase{"jsonStringSet", {Value("{\"a\":1}"), Value("b"), Value("x\"y")}, Value("{\"a\":1,\"b\":\"x\\\"y\"}")},
    ValueCase{"jsonStringSet", {Value("{\"a\":1}"), Value("a"), Value(1e21)}, Value("{\"a\":1000000000000000000000}")},
    ValueCase{"jsonStringSet", {Value("{\"a\":1}"), Value("a"), Value(0.5)}, Value("{\"a\":0.5}")},
    ValueCase{"jsonStringSet", {Value("{\"a\":1}"), Value("a"), Value()}, Value("{\"a\":null}")},
    ValueCase{"jsonStringSet", {Value("[]"), Value("0"), Value(false)}, Value("[false]")},
    ValueCase{"jsonStringSet", {Value("{}"), Value("v"), O({{"b", Value(1)}, {"a", L({Value("<")})}})},
              Value("{\"v\":{\"a\":[\"\\u003c\"],\"b\":1}}")}));

// Holds the expected failure in two parts, its kind and its text. The text is compared whole, so
// changing one character of a function's wording breaks its row.
struct FailureCase {
  std::string name;
  std::vector<Value> args;
  BuiltinFailureKind kind;
  std::string text;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << Describe(c.name, c.args); }

class BuiltinFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Stops at once if the call succeeds, printing the value it returned, because the error may only
// be read from a failed result.
TEST_P(BuiltinFailureTest, Fails) {
  const FailureCase& c = GetParam();
  auto result = Call(c.name, c.args);
  ASSERT_FALSE(result) << core::ToJson(*result).value_or("?");
  EXPECT_EQ(result.error().kind, c.kind);
  EXPECT_EQ(result.error().error.message(), c.text);
}

// The two kinds are distinct outcomes even within one function. mapValuesPartition given the text
// "2" as its size fails with kArgument, but given the number 0 it fails with kAbort.
constexpr auto kArgument = BuiltinFailureKind::kArgument;
constexpr auto kAbort = BuiltinFailureKind::kAbort;

// Wraps a JSONObjectIO that was never given an object. jsonSet lets such a value past its
// parameter type check and then fails at the write, which is why its row expects kAbort and not
// the usual type check text.
Value AbsentObjectIO() { return io::IOValue(std::make_shared<io::IO>(std::make_shared<io::JSONObjectIO>())); }

// Several rows pin the order of checks. mapValuesPartition with a list and size 0 reports the
// wrong map type, so the map is checked before the size. In arrayRange, 5 to 5 gets past the
// bounds check and fails the next one, as 5 - 5 = 0 is less than the step 1. The kMin to kMax span
// is 2^64 - 1, too big for a signed 64-bit integer, and must still end in the length error. Hash
// names match exactly: "md5" and "SHA256" are refused where "MD5" and "SHA-256" work.
INSTANTIATE_TEST_SUITE_P(ArgumentChecks, BuiltinFailureTest, ::testing::Values(
    FailureCase{"length", {Value()}, kArgument, "[evaluator] lengthFunc param type check (array/slice/map/string) not accepted"},
    FailureCase{"length", {Value(1.5)}, kArgument, "[evaluator] lengthFunc param type check (array/slice/map/string) not accepted"},
    FailureCase{"length", {}, kArgument, "[evaluator] lengthFunc called with 0 arguments"},
    FailureCase{"ternary", {Value("true"), Value(1), Value(2)}, kArgument, "[evaluator] ternaryFunc type check param0(bool) error"},
    FailureCase{"mapKeys", {L({})}, kArgument, "[evaluator] mapKeysFunc type check (map[string]any) error"},
    FailureCase{"mapValues", {Value("x")}, kArgument, "[evaluator] mapValuesFunc type check (map[string]any) error"},
    FailureCase{"mapValuesPartition", {L({}), Value(0)}, kArgument,
                "[evaluator] mapValuesPartitionFunc type check (map[string]any) error"},
    FailureCase{"mapValuesPartition", {O({}), Value("2")}, kArgument,
                "[evaluator] mapValuesPartitionFunc type check param (int) error"},
    FailureCase{"arrayContains", {Value("x"), Value(1)}, kArgument, "[evaluator] arrayContainsFunc type check param0 ([]any) error"},
    FailureCase{"arrayRange", {Value(0), Value(10), Value(0)}, kArgument, "[evaluator] arrayRangeFunc check param 2 (int > 0) error"},
    FailureCase{"arrayRange", {Value(5), Value(1), Value(1)}, kArgument, "[evaluator] arrayRangeFunc check (param1 > param0) error"},
    FailureCase{"arrayRange", {Value(0), Value(2), Value(3)}, kArgument,
                "[evaluator] arrayRangeFunc check ((param1 - param0) >= param2) error"},
    FailureCase{"arrayRange", {Value(5), Value(5), Value(1)}, kArgument,
                "[evaluator] arrayRangeFunc check ((param1 - param0) >= param2) error"},
    FailureCase{"arrayRange", {Value(kMin), Value(kMax), Value(1)}, kArgument,
                "[evaluator] arrayRangeFunc check (result length <= 1000000) error"},
    FailureCase{"arrayRange", {Value(0), Value("9"), Value(1)}, kArgument, "[evaluator] arrayRangeFunc type check param (int) error"},
    FailureCase{"arrayUnique", {O({})}, kArgument, "[evaluator] arrayUniqueFunc type check param 0 ([]any) error"},
    FailureCase{"hash", {Value(1), Value("MD5")}, kArgument, "[evaluator] hashFunc type check param 0 (string) error"},
    FailureCase{"hash", {Value(""), Value()}, kArgument, "[evaluator] hashFunc type check param 1 (string) error"},
    FailureCase{"hash", {Value(""), Value("md5")}, kArgument, "[evaluator] hashFunc invalid param 1 algo type error"},
    FailureCase{"hash", {Value(""), Value("SHA256")}, kArgument, "[evaluator] hashFunc invalid param 1 algo type error"},
    FailureCase{"jsonMerge", {Value(1), O({})}, kArgument, "[evaluator] jsonMergeFunc type check param0 (map[string]any) error"},
    FailureCase{"jsonMerge", {O({}), L({})}, kArgument, "[evaluator] jsonMergeFunc type check param1 (map[string]any) error"},
    FailureCase{"jsonSet", {L({}), Value("a"), Value(1)}, kArgument, "[evaluator] jsonSetFunc type check param0 (map[string]any) error"},
    FailureCase{"jsonSet", {O({}), Value(1), Value(1)}, kArgument, "[evaluator] jsonSetFunc type check param1 (string) error"},
    FailureCase{"jsonStringSet", {Value(1), Value("a"), Value(1)}, kArgument, "[evaluator] jsonStringSet type check param0 (string) error"},
    FailureCase{"jsonStringSet", {Value("{}"), Value(1), Value(1)}, kArgument, "[evaluator] jsonStringSet type check param1 (string) error"},
    FailureCase{"jsonStringSet", {Value("{}"), Value(""), Value(1)}, kArgument, "path cannot be empty"},
    FailureCase{"jsonStringSet", {Value("{"), Value("a"), Value(1)}, kArgument, "unexpected end of JSON input"},
    FailureCase{"jsonStringSet", {Value("{}"), Value("a"), Value(kNaN)}, kArgument, "json: unsupported value: NaN"},
    FailureCase{"randomInt", {Value(3), Value(3)}, kArgument, "[evaluator] randomIntFunc range check param1 > param0 error"},
    FailureCase{"randomInt", {Value(true), Value(3)}, kArgument, "[evaluator] randomIntFunc type check param (int) error"},
    FailureCase{"intAdd", {Value(1), Value()}, kArgument, "[evaluator] intAddFunc type check param (int) error"},
    FailureCase{"format", {Value(1)}, kArgument, "[evaluator] format type check param0 (string) error"},
    FailureCase{"regexMatchString", {Value(1), Value("a")}, kArgument,
                "[evaluator] regexMatchStringFunc type check param0 (string) error"},
    FailureCase{"regexMatchString", {Value("a"), L({})}, kArgument,
                "[evaluator] regexMatchStringFunc type check param1 (string) error"},
    FailureCase{"regexMatchString", {Value("("), Value("a")}, kArgument, "error parsing regexp: missing closing ): `(`"},
    FailureCase{"regexMatchString", {Value("a)"), Value("a")}, kArgument, "error parsing regexp: unexpected ): `a)`"},
    FailureCase{"regexMatchString", {Value("a**"), Value("a")}, kArgument,
                "error parsing regexp: invalid nested repetition operator: `**`"},
    FailureCase{"regexMatchString", {Value("x{1001}"), Value("a")}, kArgument, "error parsing regexp: invalid repeat count: `{1001}`"},
    FailureCase{"regexMatchString", {Value("[a"), Value("a")}, kArgument, "error parsing regexp: missing closing ]: `[a`"},
    FailureCase{"regexMatchString", {Value("\\8"), Value("a")}, kArgument, "error parsing regexp: invalid escape sequence: `\\8`"},
    FailureCase{"jsonToString", {Value(kNaN)}, kArgument, "[evaluator] jsonToStringFunc marshal NaN error json: unsupported value: NaN"},
    FailureCase{"stringToJson", {Value(1)}, kArgument, "[evaluator] stringToJsonFunc type check (string)"},
    FailureCase{"stringToJson", {Value("[1]")}, kArgument,
                "[evaluator] stringToJsonFunc unmarshal [1] error json: cannot unmarshal array into Go value of type "
                "map[string]interface {}"},
    FailureCase{"stringToJson", {Value("\"a\"")}, kArgument,
                "[evaluator] stringToJsonFunc unmarshal \"a\" error json: cannot unmarshal string into Go value of type "
                "map[string]interface {}"},
    FailureCase{"stringToJson", {Value("{")}, kArgument,
                "[evaluator] stringToJsonFunc unmarshal { error unexpected end of JSON input"}));

INSTANTIATE_TEST_SUITE_P(Aborts, BuiltinFailureTest, ::testing::Values(
    FailureCase{"mapValuesPartition", {O({{"a", Value(1)}}), Value(0)}, kAbort, "Second parameter must be greater than 0"},
    FailureCase{"mapValuesPartition", {O({}), Value(-0.5)}, kAbort, "Second parameter must be greater than 0"},
    FailureCase{"arrayContains", {L({Value(1.0), O({})}), O({})}, kAbort,
                "runtime error: comparing uncomparable type map[string]interface {}"},
    FailureCase{"arrayContains", {L({L({})}), L({})}, kAbort, "runtime error: comparing uncomparable type []interface {}"},
    FailureCase{"arrayUnique", {L({Value(1), L({})})}, kAbort, "runtime error: hash of unhashable type []interface {}"},
    FailureCase{"jsonSet", {AbsentObjectIO(), Value("a"), Value(1)}, kAbort, "assignment to entry in nil map"}));

TEST(BuiltinFunctionTest, JsonMergeLeavesItsInputsAlone) {
  const Value a = O({{"k", Value(1)}, {"nested", O({})}});
  const Value b = O({{"k", Value(2)}});
  auto merged = Call("jsonMerge", {a, b});
  ASSERT_TRUE(merged);
  // The inputs are compared with freshly built objects, not with copies taken beforehand. A copied
  // Value can refer to the same object, so a copy would change along with the input and hide a
  // write.
  EXPECT_EQ(a, O({{"k", Value(1)}, {"nested", O({})}}));
  EXPECT_EQ(b, O({{"k", Value(2)}}));
  // Shallow: nested values are shared.
  EXPECT_EQ(&merged->GetObject().Find("nested")->GetObject(), &a.GetObject().Find("nested")->GetObject());
}

// The object may be a stored input shared with other contexts: it stays as
// it was, and the result is a new object.
TEST(BuiltinFunctionTest, JsonSetCopiesOnWrite) {
  const Value input = O({{"a", Value(1)}});
  auto result = Call("jsonSet", {input, Value("b"), Value("x")});
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, O({{"a", Value(1)}, {"b", Value("x")}}));
  EXPECT_EQ(input, O({{"a", Value(1)}}));
}

// Comparing the whole set checks both ends at once: -2 must turn up and 3 must not. With even
// odds, the chance that 2000 draws miss one of the five values is about 5 * 0.8^2000, far too
// small to make the test flaky.
TEST(BuiltinFunctionTest, RandomIntStaysInItsHalfOpenRange) {
  std::set<int64_t> seen;
  for (int i = 0; i < 2000; ++i) {
    auto n = Call("randomInt", {Value(-2), Value(3)});
    ASSERT_TRUE(n);
    seen.insert(n->GetInt());
  }
  EXPECT_EQ(seen, (std::set<int64_t>{-2, -1, 0, 1, 2}));
  // The widest range does not overflow.
  EXPECT_TRUE(Call("randomInt", {Value(kMin), Value(kMax)}));
}

TEST(BuiltinFunctionTest, UuidIsRandomVersion4) {
  // The fixed 4 that opens the third group is the UUID version, and the 8, 9, a or b that opens
  // the fourth holds the variant bits. Letters must be lower case, and regex_match requires the
  // whole string to fit, so braces or trailing text would fail.
  const std::regex layout("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 100; ++i) {
    auto id = Call("uuid", {});
    ASSERT_TRUE(id);
    EXPECT_TRUE(std::regex_match(id->GetString(), layout)) << id->GetString();
    seen.insert(id->GetString());
  }
  EXPECT_EQ(seen.size(), 100u);
}

// Covers two ways a pattern can be too big. The first is about a million characters long, and its
// error quotes only the first 256 of them. The second is just 20 characters, but its nested counts
// multiply to 100 * 100 * 100 = 1,000,000 copies of "a", although each count alone is below the
// 1001 that the failure rows show being refused.
TEST(BuiltinFunctionTest, HugePatternsFailWithoutTakingMemory) {
  const std::string huge(1 << 20, 'a');
  auto result = Call("regexMatchString", {Value(huge), Value("a")});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().error.message(), "error parsing regexp: expression too large: `" + std::string(256, 'a') + "...`");
  // Within the length limit, the compile memory limit refuses it.
  result = Call("regexMatchString", {Value("((a{100}){100}){100}"), Value("a")});
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().error.message().starts_with("error parsing regexp: ")) << result.error().error.message();
}

TEST(BuiltinFunctionTest, TheRegexCacheStaysBounded) {
  // Each pattern is distinct, so the loop asks for 50 more entries than the cache may hold.
  // Entries left by earlier tests don't matter, since the size has to equal the limit exactly at
  // the end.
  for (size_t i = 0; i < expr::kRegexCacheEntries + 50; ++i) {
    // Checks that the call succeeded, not that the text matched: "x0" doesn't match "x1", and the
    // result still tests true because it holds the value false.
    ASSERT_TRUE(Call("regexMatchString", {Value("x" + std::to_string(i)), Value("x1")}));
  }
  EXPECT_EQ(expr::RegexCacheSize(), expr::kRegexCacheEntries);
}

// The loop is caught by the nesting limit: each level leads to the same object again until 10000
// levels are passed. The message names the payload by its type alone, where other marshal errors
// such as the one for NaN show the value.
TEST(BuiltinFunctionTest, JsonToStringRefusesAValueThatContainsItself) {
  Value object = O({});
  object.GetObject().Set("self", object);
  auto result = Call("jsonToString", {object});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().error.message(),
            "[evaluator] jsonToStringFunc marshal <map[string]interface {}> error json: unsupported value: nested "
            "deeper than 10000 levels");
  // Removes the reference the object holds to itself, so that the local value is not part of an
  // ownership loop when it goes out of scope.
  object.GetObject().Erase("self");
}

// Keeps log records in memory for the tests to inspect. One mutex guards the list for both writing
// and reading, so records may arrive from several threads.
class CapturingLogger : public core::Logger {
 public:
  struct Line {
    std::string message;
    core::LogFields fields;
  };
  void Log(core::LogLevel, std::string_view message, const core::LogFields& fields) override {
    std::lock_guard lock(mutex_);
    // The message comes in as a string_view, which need not outlive the call, so the text is
    // copied into an owned string.
    lines_.push_back({std::string(message), fields});
  }
  // Returns a copy made under the lock, so a test can go through the records without holding the
  // mutex or seeing later additions.
  std::vector<Line> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  std::mutex mutex_;
  std::vector<Line> lines_;
};

// GoogleTest builds a new fixture object for each test, so each one starts with an empty logger
// and can assert exact line counts.
class BuiltinLoggingTest : public ::testing::Test {
 protected:
  void SetUp() override { core::SetTextLogger(logger_); }
  // Takes the logger out again, so later tests don't go on writing into this one.
  void TearDown() override { core::SetTextLogger(nullptr); }
  std::shared_ptr<CapturingLogger> logger_ = std::make_shared<CapturingLogger>();
};

// Three failing calls leave two records, because the unknown hash algorithm is refused silently.
// The logged words are not cut from the error text: the log has "param0 (bool)" with a space,
// while the ternary failure row has "param0(bool)".
TEST_F(BuiltinLoggingTest, ArgumentChecksLogTheirWordsWithClassAndMethod) {
  ASSERT_FALSE(Call("ternary", {Value(1), Value(1), Value(1)}));
  ASSERT_FALSE(Call("intAdd", {Value("x"), Value(1)}));
  ASSERT_FALSE(Call("hash", {Value(""), Value("CRC32")}));  // refused without a log line
  const auto lines = logger_->lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].message, "type check param0 (bool) error");
  // The size is asserted before the fields are indexed, since reading past the end of a vector is
  // undefined. Field order is part of the check: class first, then method.
  ASSERT_EQ(lines[0].fields.size(), 2u);
  EXPECT_EQ(lines[0].fields[0].key, "class");
  EXPECT_EQ(lines[0].fields[0].value, Value("evaluator"));
  EXPECT_EQ(lines[0].fields[1].key, "method");
  EXPECT_EQ(lines[0].fields[1].value, Value("ternaryFunc"));
  EXPECT_EQ(lines[1].message, "type check param (int) error");
  EXPECT_EQ(lines[1].fields[1].value, Value("intAddFunc"));
}

// The error text and the log record split the same facts differently. The returned error joins
// payload and reason in one message and keeps the reason again as its cause; the record has the
// fixed message "unmarshal error" and carries payload and reason as fields after the first two.
TEST_F(BuiltinLoggingTest, DecodingFailuresLogThePayloadAndTheCause) {
  auto result = Call("stringToJson", {Value("[1]")});
  ASSERT_FALSE(result);
  // Has to be an ASSERT, as the next statement dereferences the cause.
  ASSERT_NE(result.error().error.cause(), nullptr);
  EXPECT_EQ(result.error().error.cause()->message(),
            "json: cannot unmarshal array into Go value of type map[string]interface {}");
  const auto lines = logger_->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].message, "unmarshal error");
  ASSERT_EQ(lines[0].fields.size(), 4u);
  EXPECT_EQ(lines[0].fields[2].key, "payload");
  EXPECT_EQ(lines[0].fields[2].value, Value("[1]"));
  EXPECT_EQ(lines[0].fields[3].key, "error");
}

// Shared sources and shared objects from many threads at once; run under
// ThreadSanitizer too.
TEST(BuiltinConcurrencyTest, FunctionsRunOnManyThreadsAtOnce) {
  const Value shared = O({});
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The thread number is captured by value because the loop changes t while earlier threads are
    // still running. The shared object is captured by reference, which holds only because the
    // threads are joined before it goes out of scope.
    threads.emplace_back([t, &shared] {
      for (int i = 0; i < 200; ++i) {
        // EXPECT is used inside the lambda because a failing ASSERT would merely return from the
        // lambda and end that thread's work, not the test.
        EXPECT_TRUE(Call("randomInt", {Value(0), Value(10)}));
        EXPECT_TRUE(Call("uuid", {}));
        // All eight threads ask for the same patterns in the same order, so lookups and insertions
        // of one cache entry can overlap.
        EXPECT_TRUE(Call("regexMatchString", {Value("p" + std::to_string(i % 300)), Value("p1")}));
        // Every thread passes the same object with a key of its own. jsonSet must write into a new
        // object each time; a write into the shared one would be a data race and would leave keys
        // behind.
        EXPECT_TRUE(Call("jsonSet", {shared, Value("k" + std::to_string(t)), Value(i)}));
        EXPECT_TRUE(Call("hash", {Value("x"), Value("SHA-256")}));
      }
    });
  }
  // Joining comes first for two reasons: the check below needs all writers finished, and
  // destroying a std::thread that is still joinable ends the program.
  for (auto& thread : threads) thread.join();
  EXPECT_TRUE(shared.GetObject().empty());
}

}  // namespace
}  // namespace wyvo::evaluator

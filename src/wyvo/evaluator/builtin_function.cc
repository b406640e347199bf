/*
 * Implements a set of functions that are looked up by name and called on a span of values,
 * together with the table that describes them. FindBuiltinFunction scans the table, and
 * BuiltinFunction::Call checks the argument count against the signature before it runs the
 * implementation. The implementations index `args` without looking at its size, so they depend on
 * that check, but they test the argument kinds themselves. A call gives a value, a kArgument
 * failure for an argument it rejects, or a kAbort failure for conditions such as a write into a
 * nil map. Inputs are only read; changed objects are returned as copies.
 */
#include <wyvo/evaluator/builtin_function.h>

#include <openssl/evp.h>

#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <typeinfo>
#include <unordered_set>

#include <wyvo/core/json.h>
#include <wyvo/core/logger.h>
#include <wyvo/evaluator/float_text.h>
#include <wyvo/evaluator/json_path.h>
#include <wyvo/evaluator/json_text.h>
#include <wyvo/evaluator/random_source.h>
#include <wyvo/evaluator/expr/regex.h>
#include <wyvo/evaluator/expr/values.h>
#include <wyvo/evaluator/value_format.h>
#include <wyvo/io/io.h>

namespace wyvo::evaluator {

namespace {

using core::Value;
using Args = std::span<const Value>;
using Failed = std::unexpected<BuiltinFailure>;

// arrayRange results longer than this fail instead of taking the memory.
constexpr uint64_t kMaxRangeLength = 1000000;

core::LogFields Fields(std::string_view method) {
  return {{"class", Value("evaluator")}, {"method", Value(method)}};
}

// Does not log. Reject and RejectWithCause log first; integer conversion errors passed here were
// already logged by compatibleIntNFloat64.
Failed ArgumentFailure(core::Error error) { return Failed(BuiltinFailure{BuiltinFailureKind::kArgument, std::move(error)}); }
// Neither logs nor adds the "[evaluator]" prefix: the text reaches the caller as given.
Failed Abort(std::string text) { return Failed(BuiltinFailure{BuiltinFailureKind::kAbort, core::Error(std::move(text))}); }

// Logs `log_words` and fails with "[evaluator] <method> <error_words>".
Failed Reject(std::string_view method, std::string_view log_words, std::string_view error_words) {
  core::LogError(log_words, [&] { return Fields(method); });
  return ArgumentFailure(core::Error("[evaluator] " + std::string(method) + " " + std::string(error_words)));
}
Failed Reject(std::string_view method, std::string_view words) { return Reject(method, words, words); }

// Logs `message` with the cause and the payload, and fails with `text`
// wrapping the cause.
Failed RejectWithCause(std::string_view method, std::string_view message, Value payload, std::string text,
                       const core::Error& cause) {
  core::LogError(message, [&] {
    core::LogFields fields = Fields(method);
    fields.push_back({"payload", payload});
    fields.push_back({"error", Value(cause.message())});
    return fields;
  });
  // The cause's message is appended directly, so `text` has to end with its own separator, as the
  // trailing space in "error " does.
  return ArgumentFailure(core::Error::WithCause(std::move(text) + cause.message(), cause));
}

// The value in its default text form, for messages.
std::string TextForMessage(const Value& value) {
  auto text = DefaultText(value);
  // A value without a default text form is shown as its type name in angle brackets, so composing
  // a message cannot itself end in a failure.
  return text ? *text : "<" + FormatTypeName(value) + ">";
}

// ---- the functions ------------------------------------------------------

BuiltinResult Length(Args args) {
  const Value& v = args[0];
  // Counts bytes, not characters: "é" in UTF-8 has length 2.
  if (v.IsString()) return Value(static_cast<int64_t>(v.GetString().size()));
  if (const auto* bytes = expr::AsBytes(v)) return Value(static_cast<int64_t>(bytes->bytes().size()));
  // A nil list or map has length 0 instead of being a type error.
  if (expr::AsNilCollection(v)) return Value(int64_t{0});
  if (v.IsList()) return Value(static_cast<int64_t>(v.GetList().size()));
  if (v.IsObject()) return Value(static_cast<int64_t>(v.GetObject().size()));
  return Reject("lengthFunc", "param type check (array/slice/map/string) not accepted");
}

// Both alternatives arrive already evaluated, so this picks a value but does not spare the work of
// producing the other one.
BuiltinResult Ternary(Args args) {
  if (!args[0].IsBool()) return Reject("ternaryFunc", "type check param0 (bool) error", "type check param0(bool) error");
  return args[0].GetBool() ? args[1] : args[2];
}

constexpr std::string_view kMapTypeCheck = "type check (map[string]any) error";

BuiltinResult MapKeys(Args args) {
  const core::Object* object = expr::ObjectItems(args[0]);
  if (object == nullptr) return Reject("mapKeysFunc", kMapTypeCheck);
  core::List keys;
  for (const auto& [key, value] : *object) keys.emplace_back(key);
  return Value(std::move(keys));
}

// Walks the object in the same order as MapKeys, so for one object the keys and values line up by
// index.
core::List ValuesOf(const core::Object& object) {
  core::List values;
  values.reserve(object.size());
  for (const auto& [key, value] : object) values.push_back(value);
  return values;
}

BuiltinResult MapValues(Args args) {
  const core::Object* object = expr::ObjectItems(args[0]);
  if (object == nullptr) return Reject("mapValuesFunc", kMapTypeCheck);
  return Value(ValuesOf(*object));
}

BuiltinResult MapValuesPartition(Args args) {
  constexpr std::string_view kMethod = "mapValuesPartitionFunc";
  const core::Object* object = expr::ObjectItems(args[0]);
  if (object == nullptr) return Reject(kMethod, kMapTypeCheck);
  auto size = compatibleIntNFloat64(args[1], kMethod);
  if (!size) return ArgumentFailure(size.error());
  core::List values = ValuesOf(*object);
  // Keeps the loop below moving: a chunk of 0 would leave `end` equal to `begin` forever. Doubles
  // were truncated by the conversion, so 0.5 became 0 and fails here too.
  if (*size <= 0) return Abort("Second parameter must be greater than 0");
  const auto chunk = static_cast<uint64_t>(*size);
  core::List parts;
  for (size_t begin = 0; begin < values.size();) {
    // Compares the remaining count with the chunk, since `begin + chunk` could overflow for a huge
    // chunk. Five values in chunks of 2 give the ranges 0-2, 2-4 and 4-5, end excluded; an empty
    // object gives no parts.
    const size_t end = values.size() - begin > chunk ? begin + chunk : values.size();
    parts.emplace_back(core::List(values.begin() + static_cast<std::ptrdiff_t>(begin),
                                  values.begin() + static_cast<std::ptrdiff_t>(end)));
    begin = end;
  }
  return Value(std::move(parts));
}

bool SameDynamicType(const Value& a, const Value& b) {
  if (a.kind() != b.kind()) return false;
  // The kinds are equal by now, so testing `a` for an extension covers `b` as well. If either
  // extension pointer is null there is no object to ask for its type, and the kinds alone decide.
  if (!a.IsExtension() || !a.GetExtension() || !b.GetExtension()) return true;
  const core::Extension& x = *a.GetExtension();
  const core::Extension& y = *b.GetExtension();
  return typeid(x) == typeid(y);
}

BuiltinResult ArrayContains(Args args) {
  const core::List* list = judgeArrayNSlice(args[0]);
  if (list == nullptr) return Reject("arrayContainsFunc", "type check param0 ([]any) error");
  const Value& probe = args[1];
  for (const Value& element : *list) {
    // Elements of another type are passed over, not converted: the integer 1 does not match the
    // double 1.0.
    if (!SameDynamicType(element, probe)) continue;
    // Reached only when the probe is of the same kind, so a nested list or object does no harm to
    // a search for a scalar: [{}, 1] with probe 1 gives true, while an object as probe aborts at
    // the first element.
    if (element.IsList() || element.IsObject()) {
      return Abort("runtime error: comparing uncomparable type " + FormatTypeName(element));
    }
    if (element == probe) return Value(true);
  }
  return Value(false);
}

BuiltinResult ArrayRange(Args args) {
  constexpr std::string_view kMethod = "arrayRangeFunc";
  int64_t bounds[3];
  for (size_t i = 0; i < 3; ++i) {
    auto n = compatibleIntNFloat64(args[i], kMethod);
    if (!n) return ArgumentFailure(n.error());
    bounds[i] = *n;
  }
  // The range includes `start`, excludes `end`, and ascends by `step`.
  const auto [start, end, step] = bounds;
  // Also protects the division below from a zero stride.
  if (step <= 0) return Reject(kMethod, "check param 2 (int > 0) error");
  // Equal bounds pass here but fail the distance check below, because 0 is less than any positive
  // stride. An empty list is therefore never returned.
  if (end < start) return Reject(kMethod, "check (param1 > param0) error");
  // Unsigned: end - start may exceed the int64 range.
  const uint64_t distance = static_cast<uint64_t>(end) - static_cast<uint64_t>(start);
  const auto stride = static_cast<uint64_t>(step);
  if (distance < stride) return Reject(kMethod, "check ((param1 - param0) >= param2) error");
  // Rounds up so that a last partial step still yields an element. For 0, 10, 3 the distance 10
  // gives 3 full steps and a remainder, so 4 elements: 0, 3, 6, 9. For 0, 9, 3 there are 3: 0, 3,
  // 6.
  const uint64_t count = distance / stride + (distance % stride != 0 ? 1 : 0);
  // Has to come before the reserve, which would otherwise ask for the memory of the whole range.
  if (count > kMaxRangeLength) {
    return Reject(kMethod, "check (result length <= " + std::to_string(kMaxRangeLength) + ") error");
  }
  core::List out;
  out.reserve(count);
  for (uint64_t k = 0; k < count; ++k) {
    // The unsigned sum wraps back to the right signed value for a negative start: -5 plus 1 * 3
    // gives -2. As k * stride stays below the distance, no element reaches `end`.
    out.emplace_back(static_cast<int64_t>(static_cast<uint64_t>(start) + k * stride));
  }
  return Value(std::move(out));
}

// An element of arrayUnique as a set member: kind and value, where values
// of different kinds never meet.
struct UniqueKey {
  core::Kind kind = core::Kind::kNull;
  uint64_t bits = 0;
  // Views the element's own string, so a key must not outlive the list it was made from.
  std::string_view text;
  const void* identity = nullptr;

  // Compares all four fields; those a kind does not use keep their defaults and so never tell two
  // keys apart.
  bool operator==(const UniqueKey&) const = default;
};

// Mixes the same fields that equality compares, so equal keys hash alike. Collisions of the XOR
// are settled by operator==.
struct UniqueKeyHash {
  size_t operator()(const UniqueKey& key) const {
    return std::hash<std::string_view>()(key.text) ^ std::hash<uint64_t>()(key.bits) ^
           std::hash<const void*>()(key.identity) ^ static_cast<size_t>(key.kind);
  }
};

UniqueKey KeyOf(const Value& v) {
  UniqueKey key;
  // Part of the key so that an integer 1 and an unsigned 1, whose bits are the same, stay
  // distinct.
  key.kind = v.kind();
  switch (v.kind()) {
    case core::Kind::kBool: key.bits = v.GetBool() ? 1 : 0; break;
    case core::Kind::kInt: key.bits = static_cast<uint64_t>(v.GetInt()); break;
    case core::Kind::kUint: key.bits = v.GetUint(); break;
    case core::Kind::kDouble: {
      const double d = v.GetDouble() == 0 ? 0.0 : v.GetDouble();  // -0 and 0 are equal
      // Equality on the bit pattern matches numeric equality here because zero was normalised
      // above and ArrayUnique keeps NaN away from this function.
      std::memcpy(&key.bits, &d, sizeof d);
      break;
    }
    case core::Kind::kString: key.text = v.GetString(); break;
    // Extensions count as duplicates only when they are the same object; their contents are not
    // compared.
    case core::Kind::kExtension: key.identity = v.GetExtension().get(); break;
    // Null needs no more than its kind, so repeated nulls collapse into one. Lists and objects are
    // turned away by ArrayUnique before they get here.
    default: break;
  }
  return key;
}

BuiltinResult ArrayUnique(Args args) {
  const core::List* list = judgeArrayNSlice(args[0]);
  if (list == nullptr) return Reject("arrayUniqueFunc", "type check param 0 ([]any) error");
  std::unordered_set<UniqueKey, UniqueKeyHash> seen;
  core::List out;
  for (const Value& element : *list) {
    // A single nested list or object fails the whole call, even if it occurs once.
    if (element.IsList() || element.IsObject()) {
      return Abort("runtime error: hash of unhashable type " + FormatTypeName(element));
    }
    // NaN equals nothing, itself included.
    const bool nan = element.IsDouble() && std::isnan(element.GetDouble());
    // The insert succeeds for a first occurrence, so input order is kept: [2, 1, 2] gives [2, 1].
    // The NaN test short-circuits the insert, and every NaN is kept.
    if (nan || seen.insert(KeyOf(element)).second) out.push_back(element);
  }
  return Value(std::move(out));
}

// Names match exactly, case and hyphen included: "sha256" finds nothing, and Hash then fails.
const EVP_MD* DigestByName(std::string_view name) {
  if (name == "MD5") return EVP_md5();
  if (name == "SHA-1") return EVP_sha1();
  if (name == "SHA-256") return EVP_sha256();
  if (name == "SHA-512") return EVP_sha512();
  return nullptr;
}

BuiltinResult Hash(Args args) {
  constexpr std::string_view kMethod = "hashFunc";
  if (!args[0].IsString()) return Reject(kMethod, "type check param 0 (string) error");
  if (!args[1].IsString()) return Reject(kMethod, "type check param 1 (string) error");
  const EVP_MD* md = DigestByName(args[1].GetString());
  if (md == nullptr) return ArgumentFailure(core::Error("[evaluator] hashFunc invalid param 1 algo type error"));
  const std::string& text = args[0].GetString();
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  // EVP_Digest returns 1 on success and stores the digest length in `size`. Anything else means
  // the library could not compute it, which is no fault of the arguments, hence the abort.
  if (EVP_Digest(text.data(), text.size(), digest, &size, md, nullptr) != 1) {
    return Abort("hash: digest " + args[1].GetString() + " unavailable");
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  // Two hex digits per byte: the 32 bytes of SHA-256 become 64 characters.
  hex.reserve(2 * size);
  for (unsigned int i = 0; i < size; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 0xF];
  }
  return Value(std::move(hex));
}

BuiltinResult JsonMerge(Args args) {
  constexpr std::string_view kMethod = "jsonMergeFunc";
  const core::Object* first = expr::ObjectItems(args[0]);
  const core::Object* second = expr::ObjectItems(args[1]);
  if (first == nullptr) return Reject(kMethod, "type check param0 (map[string]any) error");
  if (second == nullptr) return Reject(kMethod, "type check param1 (map[string]any) error");
  // Works on a copy, so the first argument keeps its contents. The merge is one level deep: nested
  // objects under a shared key are not combined with each other.
  core::Object merged = *first;
  for (const auto& [key, value] : *second) merged.Set(key, value);
  return Value(std::move(merged));
}

// A map type with no map behind it: a nil map, or an object IO whose object
// is absent.
bool IsAbsentObject(const Value& v) {
  if (const auto* nil = expr::AsNilCollection(v)) return nil->type()->IsMap();
  const auto io = io::AsIO(v);
  return io && io->Type() == io::kJSONObject && io->Value().IsNull();
}


BuiltinResult JsonSet(Args args) {
  constexpr std::string_view kMethod = "jsonSetFunc";
  const bool absent = IsAbsentObject(args[0]);
  // An absent object is let through here so that it ends in the nil map abort below, not in a type
  // error. The key is checked in between, so a bad key is reported first.
  if (!args[0].IsObject() && !absent) return Reject(kMethod, "type check param0 (map[string]any) error");
  if (!args[1].IsString()) return Reject(kMethod, "type check param1 (string) error");
  if (absent) return Abort("assignment to entry in nil map");
  // Copy on write: the argument may be a task's stored input or an object
  // other contexts share, so the result is a new object.
  core::Object object = args[0].GetObject();
  object.Set(args[1].GetString(), args[2]);
  return Value(std::move(object));
}

// The JSON text the path setter writes for a value.
core::Result<std::string> SetterJson(const Value& v) {
  std::string out;
  switch (v.kind()) {
    case core::Kind::kString: AppendSetterString(out, v.GetString()); return out;
    case core::Kind::kDouble:
      // JSON has no form for NaN or the infinities, so they fail before the number writer sees
      // them.
      if (!std::isfinite(v.GetDouble())) return core::Fail("json: unsupported value: " + TextForMessage(v));
      AppendFloatText(out, v.GetDouble(), 'f', -1);
      return out;
    case core::Kind::kList:
    case core::Kind::kObject: return SortedHtmlSafeJson(v);
    default: return CompactJson(v);
  }
}

BuiltinResult JsonStringSet(Args args) {
  constexpr std::string_view kMethod = "jsonStringSet";
  if (!args[0].IsString()) return Reject(kMethod, "type check param0 (string) error");
  if (!args[1].IsString()) return Reject(kMethod, "type check param1 (string) error");
  // The value is serialised before the path is applied, so a value without a JSON form is reported
  // ahead of any trouble with the text or the path.
  auto raw = SetterJson(args[2]);
  if (!raw) return ArgumentFailure(raw.error());
  auto json = SetJsonPath(args[0].GetString(), args[1].GetString(), *raw);
  if (!json) return ArgumentFailure(json.error());
  return Value(std::move(*json));
}

// Both integer arguments of a function, or its failure.
std::expected<std::pair<int64_t, int64_t>, BuiltinFailure> IntPair(Args args, std::string_view method) {
  auto a = compatibleIntNFloat64(args[0], method);
  if (!a) return ArgumentFailure(a.error());
  auto b = compatibleIntNFloat64(args[1], method);
  if (!b) return ArgumentFailure(b.error());
  return std::pair{*a, *b};
}

BuiltinResult RandomInt(Args args) {
  auto range = IntPair(args, "randomIntFunc");
  if (!range) return std::unexpected(range.error());
  const auto [min, max] = *range;
  // Equal bounds are refused too, so `max` is strictly greater when the generator is called.
  if (max <= min) return Reject("randomIntFunc", "range check param1 > param0 error");
  return Value(RandomIntInRange(min, max));
}

// Double operands are truncated before the sum, not after: 1.9 and 1.9 give 2.
BuiltinResult IntAdd(Args args) {
  auto operands = IntPair(args, "intAddFunc");
  if (!operands) return std::unexpected(operands.error());
  // 64-bit two's-complement addition: an overflow wraps around.
  return Value(static_cast<int64_t>(static_cast<uint64_t>(operands->first) + static_cast<uint64_t>(operands->second)));
}

BuiltinResult Uuid(Args) {
  std::array<uint8_t, 16> b{};
  if (!CryptoRandomBytes(b)) return Abort("uuid: no random bytes available");
  // Fixes the high four bits and keeps the random low four: 0xAB becomes 0x4B.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  // Fixes the top two bits to 10: 0xFF becomes 0xBF. With the version bits, 122 of the 128 bits
  // stay random.
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < b.size(); ++i) {
    // Hyphens before these bytes give the usual 8-4-4-4-12 grouping of hex digits.
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += kHex[b[i] >> 4];
    text += kHex[b[i] & 0xF];
  }
  return Value(std::move(text));
}

std::string ReplacePlaceholders(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size();) {
    // The compare is clamped at the end of the text, so a lone trailing "{" is copied as it is.
    // The scan runs left to right with no escape for a literal "{}": "{{}}" becomes "{%v}". Any
    // "%" already in the text is copied unchanged and reaches FormatValues.
    if (text.compare(i, 2, "{}") == 0) {
      out += "%v";
      i += 2;
    } else {
      out += text[i++];
    }
  }
  return out;
}

BuiltinResult Format(Args args) {
  if (!args[0].IsString()) return Reject("format", "type check param0 (string) error");
  // The subspan may be empty: the signature is variadic with two declared parameters, so a call
  // with the text alone is accepted.
  auto text = FormatValues(ReplacePlaceholders(args[0].GetString()), args.subspan(1));
  if (!text) return Reject("format", text.error().message());
  return Value(std::move(*text));
}

BuiltinResult RegexMatchString(Args args) {
  constexpr std::string_view kMethod = "regexMatchStringFunc";
  if (!args[0].IsString()) return Reject(kMethod, "type check param0 (string) error");
  if (!args[1].IsString()) return Reject(kMethod, "type check param1 (string) error");
  auto matched = expr::RegexContains(args[0].GetString(), args[1].GetString());
  if (!matched) return ArgumentFailure(matched.error());
  return Value(*matched);
}

// Arguments become elements as they are, so a list argument is nested and not flattened. No
// arguments give an empty list.
BuiltinResult ToArray(Args args) { return Value(core::List(args.begin(), args.end())); }

BuiltinResult JsonToString(Args args) {
  constexpr std::string_view kMethod = "jsonToStringFunc";
  auto json = CompactJson(args[0]);
  if (!json) {
    const std::string text = TextForMessage(args[0]);
    return RejectWithCause(kMethod, "marshal error", Value(text),
                           "[evaluator] jsonToStringFunc marshal " + text + " error ", json.error());
  }
  return Value(std::move(*json));
}

// What the decoder says of a JSON text that is not an object.
std::string NotAnObject(const Value& v) {
  // "number" is the fallback for kinds not named here. StringToJson calls this only after ruling
  // out objects and null.
  const std::string_view kind = v.IsList() ? "array" : v.IsString() ? "string" : v.IsBool() ? "bool" : "number";
  return "json: cannot unmarshal " + std::string(kind) + " into Go value of type map[string]interface {}";
}

BuiltinResult StringToJson(Args args) {
  constexpr std::string_view kMethod = "stringToJsonFunc";
  if (!args[0].IsString()) {
    return Reject(kMethod, "type check (string) error", "type check (string)");
  }
  const std::string& text = args[0].GetString();
  auto decoded = core::ParseJsonValue(text);
  // JSON null decodes to no object at all, which is not an error.
  if (decoded && (decoded->IsObject() || decoded->IsNull())) return *decoded;
  // Two ways lead here: the text parsed but holds another kind of value, or it did not parse and
  // the parser's error is the cause.
  const core::Error cause = decoded ? core::Error(NotAnObject(*decoded)) : decoded.error();
  return RejectWithCause(kMethod, "unmarshal error", Value(text), "[evaluator] stringToJsonFunc unmarshal " + text + " error ",
                         cause);
}

// ---- the table ----------------------------------------------------------

using T = BuiltinType;

// A row holds the name used for lookup, the method name for the argument count error, the
// signature with an optional variadic flag, and the implementation. The declared parameters must
// cover each index the implementation reads, because the count check in Call is its only bounds
// guard; a variadic row guarantees one argument fewer than it declares.
std::vector<BuiltinFunction> MakeTable() {
  return {
      {"mapValues", "mapValuesFunc", {{T::kObject}, T::kList}, MapValues},
      {"mapKeys", "mapKeysFunc", {{T::kObject}, T::kTextList}, MapKeys},
      {"mapValuesPartition", "mapValuesPartitionFunc", {{T::kObject, T::kInt}, T::kListOfLists}, MapValuesPartition},
      {"arrayRange", "arrayRangeFunc", {{T::kInt, T::kInt, T::kInt}, T::kIntList}, ArrayRange},
      {"hash", "hashFunc", {{T::kText, T::kText}, T::kText}, Hash},
      {"jsonMerge", "jsonMergeFunc", {{T::kObject, T::kObject}, T::kObject}, JsonMerge},
      {"randomInt", "randomIntFunc", {{T::kInt, T::kInt}, T::kInt}, RandomInt},
      {"intAdd", "intAddFunc", {{T::kInt, T::kInt}, T::kInt}, IntAdd},
      {"uuid", "UUIDFunc", {{}, T::kText}, Uuid},
      {"format", "format", {{T::kText, T::kAny}, T::kText, true}, Format},
      {"regexMatchString", "regexMatchStringFunc", {{T::kText, T::kText}, T::kBool}, RegexMatchString},
      {"jsonSet", "jsonSetFunc", {{T::kObject, T::kText, T::kAny}, T::kObject}, JsonSet},
      {"jsonStringSet", "jsonStringSet", {{T::kText, T::kText, T::kAny}, T::kText}, JsonStringSet},
      {"arrayContains", "arrayContainsFunc", {{T::kList, T::kAny}, T::kBool}, ArrayContains},
      {"arrayUnique", "arrayUniqueFunc", {{T::kList}, T::kList}, ArrayUnique},
      {"toArray", "toArrayFunc", {{T::kAny}, T::kList, true}, ToArray},
      {"length", "lengthFunc", {{T::kAny}, T::kInt}, Length},
      {"ternary", "ternaryFunc", {{T::kBool, T::kAny, T::kAny}, T::kAny}, Ternary},
      {"jsonToString", "jsonToStringFunc", {{T::kAny}, T::kText}, JsonToString},
      {"stringToJson", "stringToJsonFunc", {{T::kText}, T::kObject}, StringToJson},
  };
}

bool AcceptsCount(const BuiltinSignature& signature, size_t count) {
  const size_t declared = signature.params.size();
  // The last parameter of a variadic function may be matched by no argument at all: format
  // declares two and takes one or more, toArray declares one and takes none or more. Adding to
  // `count` avoids the unsigned wrap that `declared - 1` would have with no parameters.
  return signature.variadic ? count + 1 >= declared : count == declared;
}

}  // namespace

BuiltinResult BuiltinFunction::Call(std::span<const core::Value> args) const {
  // Checks the count alone. The declared types are not compared with the arguments here; the
  // implementations do that.
  if (!AcceptsCount(signature, args.size())) {
    return ArgumentFailure(core::Error("[evaluator] " + std::string(method) + " called with " +
                                       std::to_string(args.size()) + " arguments"));
  }
  return implementation(args);
}

std::span<const BuiltinFunction> BuiltinFunctions() {
  // Built on the first call, which C++ makes safe for concurrent callers, and constant afterwards.
  // Pointers handed out by FindBuiltinFunction thus stay valid after the lookup.
  static const std::vector<BuiltinFunction> table = MakeTable();
  return table;
}

// Linear, exact search; an unknown name gives null, which the caller must check before Call.
const BuiltinFunction* FindBuiltinFunction(std::string_view name) {
  for (const BuiltinFunction& function : BuiltinFunctions()) {
    if (function.name == name) return &function;
  }
  return nullptr;
}

// Accepts signed integers and doubles; other kinds, unsigned integers included, fail. Fractions
// are cut toward zero: 2.9 gives 2 and -2.9 gives -2.
core::Result<int64_t> compatibleIntNFloat64(const core::Value& value, std::string_view funcName) {
  if (value.IsInt()) return value.GetInt();
  if (value.IsDouble()) {
    const double d = value.GetDouble();
    // Out of range and NaN give the int64 minimum, as the hardware
    // conversion does, instead of undefined behaviour.
    constexpr double kLimit = 9223372036854775808.0;  // 2^63
    // Written as a negated range test so that NaN, for which both comparisons are false, lands
    // here too. The upper bound is strict because 2^63 does not fit in an int64, while -2^63 does.
    if (!(d >= -kLimit && d < kLimit)) return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(d);
  }
  // Logged here under the caller's method name, so callers pass the error on without logging it
  // again.
  core::LogError("type check param (int) error", [&] { return Fields(funcName); });
  return core::Fail("[evaluator] " + std::string(funcName) + " type check param (int) error");
}

// Gives a borrowed pointer for reading, with null as the sign that the value is not accepted as a
// list; callers test for it before iterating. Nil collections take a separate route through
// ListItems.
const core::List* judgeArrayNSlice(const core::Value& value) {
  return expr::AsNilCollection(value) ? expr::ListItems(value) : value.AsList();
}

}  // namespace wyvo::evaluator

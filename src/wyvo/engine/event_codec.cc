/*
 * Turns an Event into JSON text and back, recursing over the values of its context. EncodeEvent
 * writes the plain fields, then passes the three context maps through AppendMap and AppendObject
 * to AppendValue, which hands library values to AppendExtension. DecodeEvent mirrors this: ReadMap
 * and ReadMembers call ReadValue, which sends tagged objects to ReadTagged. The two directions
 * must change together, since a kind name or payload form written by one is what the other looks
 * for. Failures travel up as core::Result, and the half-built text or event is dropped at the top.
 */
#include <wyvo/engine/event_codec.h>

#include <charconv>
#include <chrono>
#include <optional>

#include <wyvo/core/json.h>
#include <wyvo/featuregate/featuregate.h>
#include <wyvo/io/io.h>
#include <wyvo/engine/fan_out.h>
#include <wyvo/store/names.h>

namespace wyvo::model {
namespace {

// OpenTagged spells this key out again in its own literal, so the two must stay equal:
// AppendObject and ReadValue look for kTag.
constexpr std::string_view kTag = "$wyvo";
// Bounds the recursion of both AppendValue and ReadValue, so deep input ends in an error before it
// can use up the stack. The members of a context map are at depth 1, so a value at depth 128
// passes and one at 129 fails.
constexpr int kMaxDepth = 128;

// Declared ahead because AppendObject and AppendExtension call it and it calls them back.
core::Result<void> AppendValue(std::string& out, const core::Value& value, int depth);

// Leaves the wrapper open after "v": the caller appends exactly one JSON value as the payload and
// then the closing brace.
void OpenTagged(std::string& out, std::string_view kind) {
  out += "{\"$wyvo\":";
  core::AppendJsonString(out, kind);
  out += ",\"v\":";
}

core::Result<void> AppendObject(std::string& out, const core::Object& object, int depth) {
  // Inside a context map, a plain object that holds the tag key would be read back as a library
  // value, so it is wrapped: {"$wyvo":1} becomes {"$wyvo":"object","v":{"$wyvo":1}}. The wrapper
  // adds no depth here, and ReadTagged adds none either, so both sides count alike.
  const bool escape = object.Contains(kTag);
  if (escape) OpenTagged(out, "object");
  out += '{';
  bool first = true;
  for (const auto& [key, member] : object) {
    if (!first) out += ',';
    first = false;
    core::AppendJsonString(out, key);
    out += ':';
    if (auto appended = AppendValue(out, member, depth + 1); !appended) return appended;
  }
  out += '}';
  if (escape) out += '}';
  return {};
}

// Writes a flat table from text to integer, such as {"a":2,"b":1}; ReadCounts is its counterpart.
// It serves the run index table and the inner tables of the retry counts.
template <typename Table>
void AppendCounts(std::string& out, const Table& table) {
  out += '{';
  bool first = true;
  for (const auto& [key, count] : table) {
    if (!first) out += ',';
    first = false;
    core::AppendJsonString(out, key);
    out += ':' + std::to_string(count);
  }
  out += '}';
}

// Tries the known library kinds one after another and writes the first that matches. A new kind
// needs a branch here and one in ReadTagged.
core::Result<void> AppendExtension(std::string& out, const core::Value& value, int depth) {
  if (auto io = io::AsIO(value)) {
    OpenTagged(out, "io");
    const core::Value data = io->Value();
    if (data.IsNull()) {
      // An IO without data still has a type, which a bare null would lose, so the payload names
      // it: {"array":null} or {"object":null}. The second closing brace ends the wrapper, as this
      // path returns before the shared close.
      out += io->Type() == io::kJSONArray ? "{\"array\":null}}" : "{\"object\":null}}";
      return {};
    }
    if (auto appended = AppendValue(out, data, depth + 1); !appended) return appended;
    out += '}';
    return {};
  }
  if (const std::string* name = evaluator::AsTaskName(value)) {
    OpenTagged(out, "taskName");
    core::AppendJsonString(out, *name);
  } else if (const UnitError* failure = AsUnitError(value)) {
    OpenTagged(out, "unitError");
    if (auto appended = failure->AppendJson(out); !appended) return appended;
  } else if (const RetryCountTable* counts = AsRetryCountTable(value)) {
    OpenTagged(out, "retryCount");
    out += '{';
    bool first = true;
    for (const auto& [run, codes] : counts->runs()) {
      if (!first) out += ',';
      first = false;
      core::AppendJsonString(out, run);
      out += ':';
      AppendCounts(out, codes);
    }
    out += '}';
  } else if (const RunIndexTable* table = AsRunIndexTable(value)) {
    OpenTagged(out, "runIndex");
    AppendCounts(out, table->entries());
  } else if (const store::CacheBackend* backend = store::AsCacheBackend(value)) {
    OpenTagged(out, "cacheBackend");
    core::AppendJsonString(out, *backend);
  } else if (auto gate = featuregate::AsFeatureGate(value)) {
    OpenTagged(out, "featureGate");
    out += '[';
    bool first = true;
    // Only features that are switched on are listed, in the order of kKnownFeatures; with none on,
    // the payload is [].
    for (std::string_view feature : featuregate::kKnownFeatures) {
      if (!gate->Enabled(feature)) continue;
      if (!first) out += ',';
      first = false;
      core::AppendJsonString(out, feature);
    }
    out += ']';
  } else {
    // Failing the whole event keeps a value from being dropped or changed silently on its way to
    // another process.
    return core::Fail("[EncodeEvent] a context value of kind " + std::string(value.GetExtension()->KindName()) +
                      " has no JSON form");
  }
  out += '}';
  return {};
}

// Numbers keep their kind: a double always shows a fraction or an exponent.
core::Result<void> AppendValue(std::string& out, const core::Value& value, int depth) {
  if (depth > kMaxDepth) return core::Fail(core::ErrorKind::kNestingTooDeep, "[EncodeEvent] value nested too deeply");
  switch (value.kind()) {
    case core::Kind::kDouble: {
      const size_t start = out.size();
      if (auto appended = core::AppendJsonDouble(out, value.GetDouble()); !appended) return appended;
      // The search begins at `start`, so a point or an "e" in text written earlier does not count.
      // A double written as 2 becomes 2.0, while 1e30 stays as it is; without the suffix ReadValue
      // would take the 2 for an integer.
      if (out.find_first_of(".eE", start) == std::string::npos) out += ".0";
      return {};
    }
    case core::Kind::kList: {
      out += '[';
      bool first = true;
      for (const core::Value& element : value.GetList()) {
        if (!first) out += ',';
        first = false;
        if (auto appended = AppendValue(out, element, depth + 1); !appended) return appended;
      }
      out += ']';
      return {};
    }
    case core::Kind::kObject: return AppendObject(out, value.GetObject(), depth);
    case core::Kind::kExtension: return AppendExtension(out, value, depth);
    default: return core::AppendJson(out, value);
  }
}

core::Result<core::Value> ReadValue(core::JsonRef json, int depth);

core::Result<core::Object> ReadMembers(core::JsonRef json, int depth) {
  core::Object object;
  for (const auto& member : json.Members()) {
    auto value = ReadValue(member.value, depth + 1);
    if (!value) return core::Fail(std::move(value.error()));
    object.Set(std::string(member.key), std::move(*value));
  }
  return object;
}

// Rebuilds an IO value from its data, whose type selects the object or the array form. The two
// single-member payloads checked first are what AppendExtension writes for an IO without data.
core::Result<core::Value> ReadIO(core::JsonRef payload, int depth) {
  if (payload.IsObject() && payload.size() == 1 && payload.Find("array").valid() && payload.Find("array").IsNull()) {
    return io::IOValue(std::make_shared<io::IO>(std::make_shared<io::JSONArrayIO>()));
  }
  if (payload.IsObject() && payload.size() == 1 && payload.Find("object").valid() && payload.Find("object").IsNull()) {
    return io::IOValue(std::make_shared<io::IO>(std::make_shared<io::JSONObjectIO>()));
  }
  // One level deeper, as AppendExtension counts the data on the way out, so a value accepted by
  // the encoder is not refused here for its depth.
  auto data = ReadValue(payload, depth + 1);
  if (!data) return data;
  if (data->IsObject()) return io::IOValue(io::NewObjectIO(std::move(*data)));
  if (data->IsList()) return io::IOValue(io::NewArrayIO(std::move(*data)));
  return core::Fail("[DecodeEvent] an IO value holds neither an object nor an array");
}

// An integer literal as written, when it fits 64 bits: never through a
// double, which loses digits and may not fit.
std::optional<int64_t> ExactInt64(core::JsonRef json) {
  if (!json.IsNumber() || !json.IsIntegerLiteral()) return std::nullopt;
  const std::string_view text = json.raw();
  int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Both tests are needed: `ec` catches a number out of range, such as 9223372036854775808, and
  // `end` catches text that was only partly consumed.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Hands over entries as they are read, so a failure part way leaves the earlier ones with the
// caller. Both callers return the error and discard their table.
template <typename Add>
core::Result<void> ReadCounts(core::JsonRef json, Add&& add) {
  if (!json.IsObject()) return core::Fail("[DecodeEvent] a count table is not an object");
  for (const auto& member : json.Members()) {
    const std::optional<int64_t> count = ExactInt64(member.value);
    if (!count) return core::Fail("[DecodeEvent] a count is not a 64-bit integer");
    add(std::string(member.key), *count);
  }
  return {};
}

// Picks the reader by kind. Where a branch also tests the payload's type, a mismatch falls through
// to the failure at the end, which therefore covers unknown kinds and malformed payloads alike.
core::Result<core::Value> ReadTagged(std::string_view kind, core::JsonRef payload, int depth) {
  if (kind == "object") {
    if (!payload.IsObject()) return core::Fail("[DecodeEvent] an escaped object is not an object");
    // The payload goes straight to ReadMembers: ReadValue would see the object's own "$wyvo"
    // member and take it for a tag again.
    auto members = ReadMembers(payload, depth);
    if (!members) return core::Fail(std::move(members.error()));
    return core::Value(std::move(*members));
  }
  if (kind == "io") return ReadIO(payload, depth);
  if (kind == "taskName" && payload.IsString()) return evaluator::MakeTaskName(std::string(payload.GetString()));
  if (kind == "cacheBackend" && payload.IsString()) return store::MakeCacheBackend(payload.GetString());
  if (kind == "unitError" && payload.IsObject()) {
    UnitError failure;
    const core::JsonRef code = payload.Find("Code");
    const core::JsonRef detail = payload.Find("Detail");
    // A Code or Detail that is absent or not a text is no error; the field keeps the value
    // UnitError starts with.
    if (code.IsString()) failure.Code = code.GetString();
    if (detail.IsString()) failure.Detail = detail.GetString();
    return MakeUnitError(std::move(failure));
  }
  if (kind == "retryCount" && payload.IsObject()) {
    RetryCountTable::Runs runs;
    for (const auto& member : payload.Members()) {
      // Creating the entry before its counts are read keeps a run whose table is empty. The lambda
      // fills the entry through this reference.
      RetryCountTable::Counts& counts = runs[std::string(member.key)];
      auto read = ReadCounts(member.value, [&](std::string code, int64_t n) { counts[std::move(code)] = n; });
      if (!read) return core::Fail(std::move(read.error()));
    }
    return MakeRetryCountTable(std::move(runs));
  }
  if (kind == "runIndex") {
    RunIndexTable::Entries entries;
    auto read = ReadCounts(payload, [&](std::string run, int64_t n) { entries[std::move(run)] = n; });
    if (!read) return core::Fail(std::move(read.error()));
    return MakeRunIndexTable(std::move(entries));
  }
  if (kind == "featureGate" && payload.IsArray()) {
    auto gate = featuregate::DefaultFeatureGate();
    for (core::JsonRef name : payload.Elements()) {
      featuregate::FeatureSpec* spec = name.IsString() ? gate->Find(name.GetString()) : nullptr;
      // An event that names a feature this gate does not have fails as a whole. The raw JSON goes
      // into the message because the element may not be a string.
      if (spec == nullptr) return core::Fail("[DecodeEvent] unknown feature " + std::string(name.raw()));
      spec->SetState(true);
    }
    // Called once, after the loop, when the listed features have been switched on.
    gate->FinallyInitFunc();
    return core::Value(std::static_pointer_cast<core::Extension>(gate));
  }
  return core::Fail("[DecodeEvent] unknown or malformed value kind " + std::string(kind));
}

// Numbers are handled first so that integers do not turn into doubles. An object counts as a
// library value as soon as it has the tag key; otherwise its members are read as they stand.
core::Result<core::Value> ReadValue(core::JsonRef json, int depth) {
  if (depth > kMaxDepth) return core::Fail(core::ErrorKind::kNestingTooDeep, "[DecodeEvent] value nested too deeply");
  if (json.IsNumber()) return json.ToValueKeepingIntegers();
  if (json.IsArray()) {
    core::List list;
    for (core::JsonRef element : json.Elements()) {
      auto value = ReadValue(element, depth + 1);
      if (!value) return value;
      list.push_back(std::move(*value));
    }
    return core::Value(std::move(list));
  }
  if (!json.IsObject()) return json.ToValue();
  if (core::JsonRef tag = json.Find(kTag); tag.valid()) {
    if (!tag.IsString()) return core::Fail("[DecodeEvent] a value kind is not a text");
    return ReadTagged(tag.GetString(), json.Find("v"), depth);
  }
  auto members = ReadMembers(json, depth);
  if (!members) return core::Fail(std::move(members.error()));
  return core::Value(std::move(*members));
}

// Writes one named context map. Anything that is not an object becomes null, which ReadMap turns
// back into an empty Value.
core::Result<void> AppendMap(std::string& out, std::string_view name, const core::Value& map) {
  core::AppendJsonString(out, name);
  out += ':';
  if (!map.IsObject()) {
    out += "null";
    return {};
  }
  return AppendObject(out, map.GetObject(), 0);
}

core::Result<core::Value> ReadMap(core::JsonRef json) {
  if (!json.valid() || json.IsNull()) return core::Value();
  if (!json.IsObject()) return core::Fail("[DecodeEvent] a context map is not an object");
  auto members = ReadMembers(json, 0);
  if (!members) return core::Fail(std::move(members.error()));
  return core::Value(std::move(*members));
}

// An empty text is accepted; only a missing member or one of another type fails.
core::Result<std::string> TextMember(core::JsonRef object, std::string_view key) {
  core::JsonRef member = object.Find(key);
  if (!member.IsString()) return core::Fail("[DecodeEvent] \"" + std::string(key) + "\" is missing or not a text");
  return std::string(member.GetString());
}

}  // namespace

core::Result<std::string> EncodeEvent(const Event& event) {
  std::string out = "{\"TaskRunID\":";
  core::AppendJsonString(out, event.TaskRunID);
  out += ",\"TaskName\":";
  core::AppendJsonString(out, event.TaskName);
  out += ",\"TaskType\":";
  core::AppendJsonString(out, event.TaskType);
  out += ",\"Type\":";
  core::AppendJsonString(out, event.Type);
  out += ",\"DeliveryDateTime\":";
  if (event.DeliveryDateTime) {
    // Anything finer than a millisecond is cut toward zero, so 1500.7 ms is written as 1500 and
    // the decoded time can differ slightly from the original.
    out += std::to_string(
        std::chrono::duration_cast<std::chrono::milliseconds>(event.DeliveryDateTime->time_since_epoch()).count());
  } else {
    out += "null";
  }
  out += ",\"Context\":{";
  if (auto a = AppendMap(out, "Execution", event.Context.Execution); !a) return core::Fail(std::move(a.error()));
  out += ',';
  if (auto a = AppendMap(out, "Scope", event.Context.Scope); !a) return core::Fail(std::move(a.error()));
  out += ',';
  if (auto a = AppendMap(out, "Current", event.Context.Current); !a) return core::Fail(std::move(a.error()));
  out += "}}";
  return out;
}

core::Result<Event> DecodeEvent(std::string_view json) {
  auto doc = core::ParseJson(std::string(json));
  if (!doc) return core::Fail(core::Error::Wrap("[DecodeEvent] ", std::move(doc.error())));
  const core::JsonRef root = (*doc)->root();
  if (!root.IsObject()) return core::Fail("[DecodeEvent] an event is not a JSON object");
  Event event;
  // The four texts are required, and the first one missing in this order is the one reported.
  for (auto [key, target] : {std::pair{"TaskRunID", &event.TaskRunID}, std::pair{"TaskName", &event.TaskName},
                             std::pair{"TaskType", &event.TaskType}, std::pair{"Type", &event.Type}}) {
    auto text = TextMember(root, key);
    if (!text) return core::Fail(std::move(text.error()));
    *target = std::move(*text);
  }
  if (core::JsonRef when = root.Find("DeliveryDateTime"); when.valid() && !when.IsNull()) {
    // The clock's range in milliseconds (some 292 years either side of 1970).
    constexpr int64_t kMostMs = std::chrono::duration_cast<std::chrono::milliseconds>(TimePoint::duration::max()).count();
    const std::optional<int64_t> ms = ExactInt64(when);
    if (!ms) return core::Fail("[DecodeEvent] \"DeliveryDateTime\" is not milliseconds");
    // The range is checked before the cast below, which multiplies up to the clock's finer unit
    // and could overflow a 64-bit count. With a nanosecond clock the largest accepted value is
    // 9223372036854.
    if (*ms > kMostMs || *ms < -kMostMs) {
      return core::Fail("[DecodeEvent] \"DeliveryDateTime\" is outside the clock's range");
    }
    event.DeliveryDateTime = TimePoint(std::chrono::duration_cast<TimePoint::duration>(std::chrono::milliseconds(*ms)));
  }
  const core::JsonRef context = root.Find("Context");
  // An absent "Context" is accepted and leaves the three maps empty, but one that is present must
  // be an object, so an explicit null fails.
  if (context.valid() && !context.IsObject()) return core::Fail("[DecodeEvent] \"Context\" is not an object");
  for (auto [key, target] : {std::pair{"Execution", &event.Context.Execution}, std::pair{"Scope", &event.Context.Scope},
                             std::pair{"Current", &event.Context.Current}}) {
    auto map = ReadMap(context.valid() ? context.Find(key) : core::JsonRef());
    if (!map) return core::Fail(std::move(map.error()));
    *target = std::move(*map);
  }
  return event;
}

}  // namespace wyvo::model

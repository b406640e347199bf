// The records of the flow cache: their JSON forms and the values the memory
// backend keeps them in.
#include <charconv>

#include <wyvo/core/json.h>
#include <wyvo/engine/cache.h>
#include <wyvo/engine/internal/cache_values.h>
#include <wyvo/model/base/codec_fields.h>

namespace wyvo::model {
namespace {

// Writes the members of one JSON object, every field included.
class MemberWriter {
 public:
  // The opening brace goes out at once, and `out` is held by reference, so the string must outlive
  // the writer.
  explicit MemberWriter(std::string& out) : out_(out) { out_ += '{'; }
  // Writes the separator and the name; exactly one value must follow before the next Key or Close.
  // Int("Count", 3) and then Bool("Complete", false) leave {"Count":3,"Complete":false with the
  // brace still open.
  void Key(std::string_view key) {
    if (!first_) out_ += ',';
    first_ = false;
    core::AppendJsonString(out_, key);
    out_ += ':';
  }
  void Int(std::string_view key, int64_t value) {
    Key(key);
    out_ += std::to_string(value);
  }
  void Bool(std::string_view key, bool value) {
    Key(key);
    out_ += value ? "true" : "false";
  }
  void Text(std::string_view key, std::string_view value) {
    Key(key);
    core::AppendJsonString(out_, value);
  }
  // No destructor does this, so an encoder that returns early on an error must drop its unfinished
  // text.
  void Close() { out_ += '}'; }

 private:
  std::string& out_;
  bool first_ = true;
};

// JSON member names are strings, so item 7 gets the key "7"; ParseIndex turns it back into a
// number.
std::string IndexText(int64_t index) { return std::to_string(index); }
const std::string& IndexText(const std::string& name) { return name; }

// An output map as an object (null when empty), absent outputs as null.
template <typename Key>
core::Result<void> AppendOutputs(std::string& out, const std::map<Key, std::shared_ptr<io::IO>>& outputs) {
  // DecodeOutputs reads null as an empty map, so the record survives the round trip.
  if (outputs.empty()) {
    out += "null";
    return {};
  }
  out += '{';
  bool first = true;
  // The map's order fixes the member order: item 2 comes before item 10, because the keys are
  // compared as numbers and not as texts.
  for (const auto& [key, output] : outputs) {
    if (!first) out += ',';
    first = false;
    core::AppendJsonString(out, IndexText(key));
    out += ':';
    // The key is kept for an absent output, so that after decoding the entry still exists and
    // holds nullptr.
    if (!output) {
      out += "null";
    } else if (auto written = core::AppendJson(out, output->Value()); !written) {
      // On failure `out` is left with half an object; EncodeStatus returns the error and discards
      // the text.
      return written;
    }
  }
  out += '}';
  return {};
}

// Each element is written in two parts: AppendErrorHead opens the object and writes the member
// that tells the record types apart, then the loop adds "UnitError" and closes it. An error of
// item 4 becomes {"Index":4,"UnitError":...}.
template <typename Error>
core::Result<void> AppendErrors(std::string& out, const std::vector<Error>& errors) {
  if (errors.empty()) {
    out += "null";
    return {};
  }
  out += '[';
  for (size_t i = 0; i < errors.size(); ++i) {
    if (i > 0) out += ',';
    AppendErrorHead(out, errors[i]);
    out += ",\"UnitError\":";
    if (auto written = errors[i].UnitError.AppendJson(out); !written) return written;
    out += '}';
  }
  out += ']';
  return {};
}

}  // namespace

// Leaves the object open and without a trailing comma, since AppendErrors supplies both the comma
// and the closing brace.
void AppendErrorHead(std::string& out, const BranchErrorStatus& error) {
  out += "{\"TaskName\":";
  core::AppendJsonString(out, error.TaskName);
}

void AppendErrorHead(std::string& out, const ProcessorErrorStatus& error) {
  out += "{\"Index\":" + std::to_string(error.Index);
}

namespace {

// The fields both status records share, around the record's own `outputs`
// and `errors` members.
template <typename Status, typename Outputs, typename Errors>
core::Result<std::string> EncodeStatus(const Status& status, std::string_view outputs_key, const Outputs& outputs,
                                       std::string_view errors_key, const Errors& errors) {
  std::string out;
  // The writer and the Append helpers below share `out`. This works because Key has already
  // written the comma, name and colon when a helper adds its value directly.
  MemberWriter w(out);
  w.Int("Count", status.Count);
  w.Int("ReturnedCount", status.ReturnedCount);
  w.Bool("Complete", status.Complete);
  w.Key(outputs_key);
  if (auto written = AppendOutputs(out, outputs); !written) return core::Fail(written.error());
  w.Key(errors_key);
  if (auto written = AppendErrors(out, errors); !written) return core::Fail(written.error());
  w.Text("ExecStateID", status.ExecStateID);
  w.Int("ReentrantCount", status.ReentrantCount);
  // Must be `if constexpr`: ParallelStatus has neither of these members, so a plain `if` would not
  // compile for it.
  if constexpr (std::is_same_v<Status, MapReduceStatus>) {
    w.Int("ActiveCount", status.ActiveCount);
    w.Int("PickUpIndex", status.PickUpIndex);
  }
  if (!status.ReturnedSlots.empty()) {
    w.Key("ReturnedSlots");
    // The first slot is preceded by the opening bracket and later ones by a comma, so items 0 and
    // 2 give [0,2]. This depends on the check above: for an empty set only the closing bracket
    // would be written.
    char separator = '[';
    for (const auto& slot : status.ReturnedSlots) {
      out += separator;
      separator = ',';
      if constexpr (std::is_same_v<Status, MapReduceStatus>) {
        out += std::to_string(slot);
      } else {
        core::AppendJsonString(out, slot);
      }
    }
    out += ']';
  }
  w.Close();
  return out;
}

// The whole text must be one decimal number that fits int64_t. "12" gives 12; "12x" fails because
// parsing stops before the end, and an empty or too large number fails through `ec`. Negative
// numbers are accepted, and nothing here compares the index with Count.
core::Result<void> ParseIndex(std::string_view text, int64_t& index) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), index);
  if (ec != std::errc() || end != text.data() + text.size()) {
    return core::Fail("json: cannot unmarshal number " + std::string(text) + " into Go value of type int");
  }
  return {};
}

// Same signature as the index overload, so that the decoding templates can call either one; a name
// is taken as it is and cannot fail.
core::Result<void> ParseIndex(std::string_view text, std::string& name) {
  name = std::string(text);
  return {};
}

// Decodes an output map: null clears it, an object gives one entry per
// member (null for an absent output), each output read as an IO value.
template <typename Key>
core::Result<void> DecodeOutputs(core::JsonRef v, std::map<Key, std::shared_ptr<io::IO>>& out,
                                 core::DecodeState& state, std::string_view type_name) {
  // Clearing first makes the decoded map replace the old content, also when the value is null or
  // of the wrong kind.
  out.clear();
  if (v.IsNull()) return {};
  if (!v.IsObject()) {
    // A value of the wrong kind is reported through `state` while the function itself returns
    // success; a bad key or an unreadable output below is returned as an error instead.
    state.Mismatch(v, type_name);
    return {};
  }
  for (const auto& member : v.Members()) {
    Key key{};
    if (auto parsed = ParseIndex(member.key, key); !parsed) return parsed;
    if (member.value.IsNull()) {
      // The entry still counts towards the map's size, but AllOutputsPresent does not accept it as
      // an output.
      out[key] = nullptr;
      continue;
    }
    auto output = io::NewIOFromString(member.value.raw());
    if (!output) return core::Fail(output.error());
    // Assignment lets a later member win when two keys parse to the same index, as "7" and "07"
    // do.
    out[key] = std::move(*output);
  }
  return {};
}

// Decodes the returned slots: null or absent is none; an array of branch
// names or of item indexes.
template <typename Slot>
core::Result<void> DecodeSlots(core::JsonRef v, std::set<Slot>& out, core::DecodeState& state,
                               std::string_view type_name) {
  out.clear();
  if (v.IsNull()) return {};
  if (!v.IsArray()) {
    state.Mismatch(v, type_name);
    return {};
  }
  for (const core::JsonRef& element : v.Elements()) {
    Slot slot{};
    // Item indexes must be numbers written as integers and branch names must be strings; a quoted
    // index such as "3" is a mismatch.
    const bool fits = std::is_same_v<Slot, int64_t> ? element.IsNumber() && element.IsIntegerLiteral()
                                                     : element.IsString();
    if (!fits) {
      // The first unfit element ends the loop; slots inserted before it stay in `out`.
      state.Mismatch(element, type_name);
      return {};
    }
    const std::string_view text = std::is_same_v<Slot, int64_t> ? element.raw() : element.GetString();
    if (auto parsed = ParseIndex(text, slot); !parsed) return parsed;
    // The set drops repeats, so [1,1,2] yields two slots.
    out.insert(std::move(slot));
  }
  return {};
}

template <typename Status>
core::Result<Status> DecodeStatus(std::string_view json) {
  // Decoding starts from a default record, so a member the JSON leaves out keeps its zero, false
  // or empty value. On an error the partly filled record is dropped.
  Status status;
  if (auto decoded = core::DecodeJson(std::string(json), status); !decoded) return core::Fail(decoded.error());
  return status;
}

}  // namespace

// The codec is built on the first call, which the language makes thread-safe for a local static,
// and shared afterwards. It serves decoding here, while EncodeTaskNamePair writes its keys by
// hand; a renamed or added field must be changed in both.
const core::RecordCodec<TaskNamePair>& TaskNamePair::Codec() {
  static const core::RecordCodec<TaskNamePair> codec(
      "TaskNamePair", "base.TaskNamePair",
      {codec::FieldOf<codec::PlainText, TaskNamePair, TaskNamePair>("RunID", &TaskNamePair::RunID),
       codec::FieldOf<codec::TaskNameText, TaskNamePair, TaskNamePair>("TaskName", &TaskNamePair::TaskName)});
  return codec;
}

// ParallelStatus decodes its error list through this codec, so the names must match what
// AppendErrorHead and AppendErrors write.
const core::RecordCodec<BranchErrorStatus>& BranchErrorStatus::Codec() {
  static const core::RecordCodec<BranchErrorStatus> codec(
      "BranchErrorStatus", "base.BranchErrorStatus",
      {codec::FieldOf<codec::TaskNameText, BranchErrorStatus, BranchErrorStatus>("TaskName",
                                                                                 &BranchErrorStatus::TaskName),
       codec::FieldOf<codec::Std<model::UnitError>, BranchErrorStatus, BranchErrorStatus>(
           "UnitError", &BranchErrorStatus::UnitError)});
  return codec;
}

// The counterpart for Map items: "Index" is a JSON number here, unlike the output map, where the
// index is a member name.
const core::RecordCodec<ProcessorErrorStatus>& ProcessorErrorStatus::Codec() {
  static const core::RecordCodec<ProcessorErrorStatus> codec(
      "ProcessorErrorStatus", "base.ProcessorErrorStatus",
      {codec::FieldOf<codec::Int, ProcessorErrorStatus, ProcessorErrorStatus>("Index", &ProcessorErrorStatus::Index),
       codec::FieldOf<codec::Std<model::UnitError>, ProcessorErrorStatus, ProcessorErrorStatus>(
           "UnitError", &ProcessorErrorStatus::UnitError)});
  return codec;
}

namespace {

// The fields both status records share, followed by `own`.
template <typename Status>
codec::Fields<Status> StatusFields(codec::Fields<Status> own) {
  // These names must match the ones EncodeStatus writes for both records.
  codec::Fields<Status> fields = {
      codec::FieldOf<codec::Int, Status, Status>("Count", &Status::Count),
      codec::FieldOf<codec::Int, Status, Status>("ReturnedCount", &Status::ReturnedCount),
      codec::FieldOf<codec::Std<bool>, Status, Status>("Complete", &Status::Complete),
      codec::FieldOf<codec::PlainText, Status, Status>("ExecStateID", &Status::ExecStateID),
      codec::FieldOf<codec::Int, Status, Status>("ReentrantCount", &Status::ReentrantCount),
  };
  // `own` is a by-value parameter, so its entries can be moved out.
  for (auto& f : own) fields.push_back(std::move(f));
  return fields;
}

}  // namespace

// The output map and the slots need their own functions, because their keys or elements go through
// ParseIndex. OutputLog has no field here, so a decoded status starts with the default one.
const core::RecordCodec<ParallelStatus>& ParallelStatus::Codec() {
  static const core::RecordCodec<ParallelStatus> codec(
      "ParallelStatus", "base.ParallelStatus",
      StatusFields<ParallelStatus>({
          {"BranchStatuses",
           [](ParallelStatus& s, core::JsonRef v, core::DecodeState& state) {
             return DecodeOutputs(v, s.BranchStatuses, state, "map[base.TaskName]*io.IO");
           }},
          codec::FieldOf<codec::Std<std::vector<BranchErrorStatus>>, ParallelStatus, ParallelStatus>(
              "BranchErrorStatuses", &ParallelStatus::BranchErrorStatuses),
          {"ReturnedSlots",
           [](ParallelStatus& s, core::JsonRef v, core::DecodeState& state) {
             return DecodeSlots(v, s.ReturnedSlots, state, "[]base.TaskName");
           }},
      }));
  return codec;
}

// Besides the shared fields, this lists the two counters that EncodeStatus writes only for a Map;
// leaving one out here would lose its value when the text is read back.
const core::RecordCodec<MapReduceStatus>& MapReduceStatus::Codec() {
  static const core::RecordCodec<MapReduceStatus> codec(
      "MapReduceStatus", "base.MapReduceStatus",
      StatusFields<MapReduceStatus>({
          {"ProcessorStatuses",
           [](MapReduceStatus& s, core::JsonRef v, core::DecodeState& state) {
             return DecodeOutputs(v, s.ProcessorStatuses, state, "map[int]*io.IO");
           }},
          codec::FieldOf<codec::Std<std::vector<ProcessorErrorStatus>>, MapReduceStatus, MapReduceStatus>(
              "ProcessorErrorStatuses", &MapReduceStatus::ProcessorErrorStatuses),
          codec::FieldOf<codec::Int, MapReduceStatus, MapReduceStatus>("ActiveCount", &MapReduceStatus::ActiveCount),
          codec::FieldOf<codec::Int, MapReduceStatus, MapReduceStatus>("PickUpIndex", &MapReduceStatus::PickUpIndex),
          {"ReturnedSlots",
           [](MapReduceStatus& s, core::JsonRef v, core::DecodeState& state) {
             return DecodeSlots(v, s.ReturnedSlots, state, "[]int");
           }},
      }));
  return codec;
}

core::Result<std::string> EncodeTypeInstancePair(const TypeInstancePair& pair) {
  std::string out;
  MemberWriter w(out);
  w.Text("Type", pair.Type);
  w.Key("Task");
  // A pair without a task is still encoded, with "Task" as null.
  if (!pair.Task) {
    out += "null";
  } else if (auto task = pair.Task->AppendJson(out); !task) {
    return core::Fail(task.error());
  }
  w.Close();
  return out;
}

// Writes two texts only, so unlike the other encoders it has no failure to report.
std::string EncodeTaskNamePair(const TaskNamePair& pair) {
  std::string out;
  MemberWriter w(out);
  w.Text("RunID", pair.RunID);
  w.Text("TaskName", pair.TaskName);
  w.Close();
  return out;
}

// Both keys must equal the names in ParallelStatus::Codec, or the decoder would not find the
// outputs and errors.
core::Result<std::string> EncodeParallelStatus(const ParallelStatus& status) {
  return EncodeStatus(status, "BranchStatuses", status.BranchStatuses, "BranchErrorStatuses",
                      status.BranchErrorStatuses);
}

core::Result<std::string> EncodeMapReduceStatus(const MapReduceStatus& status) {
  return EncodeStatus(status, "ProcessorStatuses", status.ProcessorStatuses, "ProcessorErrorStatuses",
                      status.ProcessorErrorStatuses);
}

core::Result<ParallelStatus> DecodeParallelStatus(std::string_view json) { return DecodeStatus<ParallelStatus>(json); }
core::Result<MapReduceStatus> DecodeMapReduceStatus(std::string_view json) {
  return DecodeStatus<MapReduceStatus>(json);
}

namespace {

// EncodeForCache returns a plain string and cannot carry an error, so a failed encoding becomes an
// empty text, which is not valid JSON.
std::string JsonOrEmpty(core::Result<std::string> text) { return text ? std::move(*text) : std::string(); }

}  // namespace

std::string EncodeForCache(const TypeInstancePair& pair) { return JsonOrEmpty(EncodeTypeInstancePair(pair)); }
// A null pointer becomes the JSON text null, which stays distinct from the empty text of a failed
// encoding.
std::string EncodeForCache(const std::shared_ptr<TaskNamePair>& pair) {
  return pair ? EncodeTaskNamePair(*pair) : "null";
}
std::string EncodeForCache(const ParallelStatus& status) { return JsonOrEmpty(EncodeParallelStatus(status)); }
std::string EncodeForCache(const MapReduceStatus& status) { return JsonOrEmpty(EncodeMapReduceStatus(status)); }

core::Value TypeInstancePairValue(TypeInstancePair pair) {
  return CacheRecordValue<TypeInstancePair>::Make(std::move(pair), "*base.TypeInstancePair");
}
// Only the pointer is moved in; the pair itself stays shared with other holders of it.
core::Value TaskNamePairValue(std::shared_ptr<TaskNamePair> pair) {
  return CacheRecordValue<std::shared_ptr<TaskNamePair>>::Make(std::move(pair), "*base.TaskNamePair");
}
// Taken by value: a caller that passes a named status keeps its own maps and lists, though the
// copied map entries still point to the same IO objects.
core::Value ParallelStatusValue(ParallelStatus status) {
  return CacheRecordValue<ParallelStatus>::Make(std::move(status), "*base.ParallelStatus");
}
core::Value MapReduceStatusValue(MapReduceStatus status) {
  return CacheRecordValue<MapReduceStatus>::Make(std::move(status), "*base.MapReduceStatus");
}

namespace {

template <typename Key>
bool AllOutputsPresent(int64_t count, const std::map<Key, std::shared_ptr<io::IO>>& outputs) {
  // Both too few and too many entries fail. With Count 3, items 0, 1 and 2 all present give true,
  // and false if item 1 is null; Count 0 with an empty map gives true.
  if (static_cast<int64_t>(outputs.size()) != count) return false;
  for (const auto& entry : outputs) {
    if (!entry.second) return false;
  }
  return true;
}

}  // namespace

// Judges by the outputs alone: ReturnedCount and the stored Complete flag are neither read nor
// changed, and the keys themselves are not checked.
bool CalculateComplete(const ParallelStatus& status) { return AllOutputsPresent(status.Count, status.BranchStatuses); }
bool CalculateComplete(const MapReduceStatus& status) {
  return AllOutputsPresent(status.Count, status.ProcessorStatuses);
}

}  // namespace wyvo::model

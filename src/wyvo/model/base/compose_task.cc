#include <wyvo/model/base/compose_task.h>

#include <wyvo/core/nesting_guard.h>
#include <wyvo/core/result_macros.h>
#include <wyvo/model/base/codec_fields.h>
#include <wyvo/model/base/task_factory.h>

namespace wyvo::model {

namespace {

using core::Error;

// Scopes nested deeper than core::kMaxScopeNesting are refused. Failure
// messages quote the raw text of every enclosing element, so their size
// grows with depth times document size; real flows nest a handful of levels.
thread_local int scope_nesting = 0;

Error KindError(core::JsonRef value, std::string_view go_type) {
  return Error("json: cannot unmarshal " + std::string(core::JsonTypeName(value.type())) + " into Go value of type " +
               std::string(go_type));
}

// The text of an element's "Type" member: a string's content, the literal
// of a number or boolean, "" for null.
core::Result<std::string> TypeText(core::JsonRef element) {
  const std::string_view raw = element.raw();
  auto type_error = [&](Error cause) {
    return core::Fail(Error::WithCause("提取type from " + std::string(raw) + " 错误 " + cause.message(), cause));
  };
  if (!element.IsObject()) return type_error(KindError(element, "map[string]json.RawMessage"));
  const core::JsonRef type = element.Find("Type");
  if (!type.valid()) return type_error(Error("key \"Type\" not found"));
  switch (type.type()) {
    case core::JsonType::kString:
      return std::string(type.GetString());
    case core::JsonType::kNumber:
    case core::JsonType::kBool:
      return std::string(type.raw());
    case core::JsonType::kNull:
      return std::string();
    default: {
      Error cause = KindError(type, "string");
      return core::Fail(Error::WithCause("rawTaskType to string error " + cause.message(), cause));
    }
  }
}

// The raw text of a task as its errors quote it: a bounded excerpt, so that
// errors wrapped at every level of nested tasks grow with the nesting only.
constexpr size_t kQuotedRawBytes = 256;

std::string QuotedRaw(std::string_view raw) {
  if (raw.size() <= kQuotedRawBytes) return std::string(raw);
  size_t end = kQuotedRawBytes;
  while (end > 0 && (static_cast<unsigned char>(raw[end]) & 0xC0) == 0x80) --end;  // whole characters
  return std::string(raw.substr(0, end)) + "...(" + std::to_string(raw.size()) + " bytes)";
}

core::Result<std::unique_ptr<Task>> DecodeElement(core::JsonRef element) {
  WYVO_ASSIGN_OR_RETURN(const auto type, TypeText(element));
  std::unique_ptr<Task> task = TypedTaskFactory().New(type);
  if (!task) return core::Fail("extract task generator from factory error, unknown type : " + type);
  if (auto r = DecodeTask(element, *task); !r) {
    return core::Fail(
        Error::WithCause("rawTask " + QuotedRaw(element.raw()) + " unmarshal error " + r.error().message(), r.error()));
  }
  return task;
}

}  // namespace

core::Result<Tasks> DecodeTasks(core::JsonRef array) {
  if (!array.IsArray()) {
    Error cause = KindError(array, "[]json.RawMessage");
    return core::Fail(
        Error::WithCause("tasks " + QuotedRaw(array.raw()) + " unmarshal error " + cause.message(), cause));
  }
  core::NestingGuard guard(scope_nesting);
  if (guard.too_deep()) return core::Fail(core::ScopeNestingMessage("tasks"));
  Tasks result;
  result.reserve(array.size());
  for (const core::JsonRef& element : array.Elements()) {
    WYVO_ASSIGN_OR_RETURN(auto task, DecodeElement(element));
    result.push_back(std::move(task));
  }
  return result;
}

core::Result<Tasks> DecodeTasks(std::string json) {
  auto doc = core::ParseJson(json);
  if (!doc) {
    return core::Fail(Error::WithCause("tasks " + json + " unmarshal error " + doc.error().message(), doc.error()));
  }
  return DecodeTasks((*doc)->root());
}

namespace codec {

core::Result<void> DecodeStatesMember(core::JsonRef v, std::optional<Tasks>& tasks) {
  WYVO_ASSIGN_OR_RETURN(tasks, DecodeTasks(v));
  return {};
}

}  // namespace codec

const core::RecordCodec<ComposeTask>& ComposeTask::Codec() {
  static const core::RecordCodec<ComposeTask> codec("ComposeTask", "base.ComposeTask",
                                                    codec::WithScope<ComposeTask>({}));
  return codec;
}

core::Result<void> ComposeTask::AppendJson(std::string& out) const {
  codec::ObjectWriter w(out);
  w.ScopeMembers(*this);
  return w.Finish();
}

}  // namespace wyvo::model

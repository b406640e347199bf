#include "flow_check.h"

#include <algorithm>
#include <utility>

#include <wyvo/engine/cache_registry.h>
#include <wyvo/validation/validation.h>
#include <wyvo/model/canvas/workflow.h>

#include "english.h"
#include "execution_context.h"
#include "quote.h"

namespace wyvo::tools {

namespace {

std::string FirstLine(std::string_view text) { return std::string(text.substr(0, text.find('\n'))); }

Finding LibraryFinding(const std::string& message, std::string pointer) {
  std::string english = EnglishFor(message);
  if (english.empty()) english = "the flow library refused the document for the reason above";
  return Finding{message, std::move(english), std::move(pointer)};
}

}  // namespace

evaluator::FlowContext ValidationContext(std::string_view flow_name, const std::vector<std::string>& features) {
  const std::string name = flow_name.empty() ? std::string("wyvo-validate") : std::string(flow_name);
  return NewExecutionContext(ExecutionFacts{.flow_name = name,
                                            .account_id = "wyvo-validate",
                                            .flow_id = "wyvo-validate",
                                            .execution_name = "wyvo-validate",
                                            .execution_id = "wyvo-validate-1",
                                            .map_reduce_concurrency_limit = std::nullopt,
                                            .features = features});
}

std::optional<core::SourcePosition> PositionOf(const Source& source, std::string_view pointer) {
  if (source.yaml) return core::YamlPointerPosition(source.text, pointer);
  return core::JsonPointerPosition(*source.json, pointer);
}

std::string LocationLine(const Source& source, const std::string& file, const std::string& pointer) {
  std::string line = "at " + (pointer.empty() ? std::string("the document root") : pointer);
  const auto position = PositionOf(source, pointer);
  if (!position) return line;
  line += " (" + file + ':' + std::to_string(position->line) + ':' + std::to_string(position->column);
  if (!position->exact) line += ", the nearest enclosing node";
  return line + ')';
}

namespace {

bool FindText(core::JsonRef node, std::string_view text, std::string& pointer) {
  if (node.IsString()) return node.GetString() == text;
  const size_t length = pointer.size();
  if (node.IsArray()) {
    size_t i = 0;
    for (core::JsonRef element : node.Elements()) {
      pointer += "/" + std::to_string(i++);
      if (FindText(element, text, pointer)) return true;
      pointer.resize(length);
    }
  } else if (node.IsObject()) {
    for (const auto& member : node.Members()) {
      pointer = JsonPointerChild(pointer, member.key);
      if (FindText(member.value, text, pointer)) return true;
      pointer.resize(length);
    }
  }
  return false;
}

}  // namespace

std::optional<std::string> PointerOfText(const Source& source, std::string_view text) {
  std::string pointer;
  if (text.empty() || !FindText(source.json->root(), text, pointer)) return std::nullopt;
  return pointer;
}

std::optional<std::string> FailedExpression(std::string_view message) {
  // "[evaluator] expr CompileAndRun 执行表达式 EXPR 失败 ..." (or 编译表达式 when it does not compile)
  for (std::string_view lead : {std::string_view("执行表达式 "), std::string_view("编译表达式 ")}) {
    const size_t start = message.find(lead);
    if (start == std::string_view::npos) continue;
    const size_t from = start + lead.size();
    const size_t end = message.find(" 失败 ", from);
    if (end != std::string_view::npos) return std::string(message.substr(from, end - from));
  }
  // A constructor whose "$" expression gave no object: "... expression: map[$:EXPR]"
  // (or "expressions:"), the constructor as Go prints it, at the end of its line.
  constexpr std::string_view kRoot = "map[$:";
  const size_t root = message.find(kRoot);
  if (root == std::string_view::npos) return std::nullopt;
  const size_t from = root + kRoot.size();
  const size_t line_end = std::min(message.find('\n', from), message.size());
  if (line_end <= from || message[line_end - 1] != ']') return std::nullopt;
  return std::string(message.substr(from, line_end - 1 - from));
}

std::optional<std::string> StateMachineHint(const Source& source, const std::string& file) {
  const core::JsonRef root = source.json->root();
  if (!root.IsObject() || !root.Find("States").IsObject()) return std::nullopt;
  return "this is a state machine (its States is an object), not a version-3 flow: convert it first with "
         "wyvo-convert -action awstov3 -f " + file + " > flow.yaml";
}

std::vector<Finding> StrictFindings(const Source& source, const std::string& file,
                                    const std::vector<std::string>& features) {
  std::vector<Finding> findings;
  auto root = model::DecodeFlowRoot(source.json->root());
  if (!root) {
    Finding finding = LibraryFinding(root.error().message(), "");
    if (auto hint = StateMachineHint(source, file)) finding.english = *hint;
    findings.push_back(std::move(finding));
    if (source.json->root().IsObject() && source.json->root().Find("States").IsObject()) return findings;
  }
  const evaluator::FlowContext ctx = ValidationContext(root ? std::string((*root)->Name()) : "", features);
  if (root) {
    model::CachePrototypeRegistry cache;
    if (auto valid = model::ValidateFlow(*root, ctx, cache); !valid) {
      findings.push_back(LibraryFinding(valid.error().error.message(), valid.error().pointer));
    }
  }
  for (Finding& finding : LintFlow(source.json->root(), ctx)) findings.push_back(std::move(finding));
  return findings;
}

void PrintPlacedFindings(std::ostream& out, bool json, const std::string& file,
                         const std::vector<PlacedFinding>& findings) {
  if (json) out << "{\"ok\":false,\"file\":" << JsonQuoted(file) << ",\"findings\":[";
  bool first = true;
  for (const auto& [finding, position] : findings) {
    if (json) {
      out << (first ? "" : ",") << "{\"error\":" << JsonQuoted(finding.error)
          << ",\"english\":" << JsonQuoted(finding.english) << ",\"pointer\":" << JsonQuoted(finding.pointer);
      if (position) out << ",\"line\":" << position->line << ",\"column\":" << position->column;
      out << '}';
    } else {
      out << PathAt(file, position) << ": " << (finding.pointer.empty() ? std::string("(root)") : finding.pointer)
          << ": " << FirstLine(finding.error) << " -- " << finding.english << '\n';
    }
    first = false;
  }
  if (json) out << "]}\n";
}

int PrintFindings(std::ostream& out, bool json, const std::string& file, const Source& source,
                  const std::vector<Finding>& findings) {
  std::vector<PlacedFinding> placed;
  for (const Finding& finding : findings) placed.push_back({finding, PositionOf(source, finding.pointer)});
  // In the order a person reads the file; findings without a place first.
  std::ranges::stable_sort(placed, {}, [](const PlacedFinding& f) {
    return f.position ? std::pair(f.position->line, f.position->column) : std::pair<size_t, size_t>(0, 0);
  });
  PrintPlacedFindings(out, json, file, placed);
  return 1;
}

}  // namespace wyvo::tools

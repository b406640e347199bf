// wyvo-convert -translate, judged by what the translated flow does: each
// small state machine is converted, run by wyvo-run with its Task states
// answered from a mock file, and its output compared with what the state
// machine's own semantics give.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>

#include <wyvo/core/json.h>

#include "run_process.h"

namespace wyvo {
namespace {

using testing::RunProcess;

struct Case {
  std::string name;
  std::string machine;  // the state machine (JSON)
  std::string input;    // the execution's input
  std::string answers;  // {"TaskState": answer object}
  std::string output;   // the expected output, or "" for a failed run
};

class TranslateCli : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("translate_cli_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string Write(const std::string& file, const std::string& text) {
    const auto path = (dir_ / file).string();
    std::ofstream(path) << text;
    return path;
  }

  // The mock file answering every Task state of `answers` on any call.
  std::string Mocks(const std::string& flow, const std::string& answers) {
    auto parsed = core::ParseJsonValue(answers);
    EXPECT_TRUE(parsed.has_value());
    std::string cases, responses;
    for (const auto& [state, answer] : parsed->GetObject()) {
      auto json = core::ToJson(answer);
      const std::string key = core::ToJson(core::Value(state)).value();
      cases += (cases.empty() ? "" : ",") + key + ":" + key;
      responses += (responses.empty() ? "" : ",") + key + ":{\"0-99\":" +
                   (answer.IsObject() && answer.GetObject().Contains("Error") ? "{\"Throw\":" + *json + "}"
                                                                             : "{\"Return\":" + *json + "}") +
                   "}";
    }
    return "{\"StateMachines\":{" + core::ToJson(core::Value(flow)).value() + ":{\"TestCases\":{\"T\":{" + cases +
           "}}}},\"MockedResponses\":{" + responses + "}}";
  }

  // Converts and runs one case; the run's standard output, or "" on failure.
  std::string Run(const Case& c, std::string* notes = nullptr) {
    const auto converted =
        RunProcess(WYVO_CONVERT_PATH, "wyvo-convert", {"-action=awstov3", "-translate", "-f", Write("m.json", c.machine)});
    EXPECT_EQ(converted.status, 0) << c.name;
    if (notes != nullptr) *notes = converted.err;
    const std::string flow = Write("flow.yaml", converted.out);
    std::smatch name;
    EXPECT_TRUE(std::regex_search(converted.out, name, std::regex("\\nName: ([^\\n]*)\\n"))) << converted.out;
    const auto validated = RunProcess(WYVO_VALIDATE_PATH, "wyvo-validate", {flow});
    EXPECT_EQ(validated.status, 0) << c.name << "\n" << validated.out << validated.err << converted.out;
    const auto ran = RunProcess(WYVO_RUN_PATH, "wyvo-run",
                                {"--mocks", Write("mocks.json", Mocks(name[1], c.answers)), "--test-case", "T", "--input",
                                 Write("input.json", c.input), flow});
    if (ran.status != 0) return "";
    return ran.out;
  }

  void ExpectCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
      const std::string out = Run(c);
      if (c.output.empty()) {
        EXPECT_EQ(out, "") << c.name;
        continue;
      }
      auto got = core::ParseJsonValue(out);
      auto want = core::ParseJsonValue(c.output);
      ASSERT_TRUE(want.has_value()) << c.name;
      ASSERT_TRUE(got.has_value()) << c.name << ": the run failed";
      EXPECT_EQ(core::ToJson(*got).value(), core::ToJson(*want).value()) << c.name;
    }
  }

  std::filesystem::path dir_;
};

TEST_F(TranslateCli, DataFlowOfATaskInTheSourceOrder) {
  ExpectCases({
      {"InputPath, Parameters, ResultSelector, ResultPath, OutputPath",
       R"J({"StartAt":"T","States":{"T":{"Type":"Task","Resource":"arn:fn","InputPath":"$.a",
           "Parameters":{"b.$":"$.b","fixed":1},
           "ResultSelector":{"sum.$":"States.MathAdd($.x, $.y)","raw.$":"$"},
           "ResultPath":"$.r","OutputPath":"$.r","End":true}}})J",
       R"J({"a":{"b":1},"keep":"k"})J", R"J({"T":{"x":5,"y":6}})J", R"J({"sum":11,"raw":{"x":5,"y":6}})J"},
      {"a result path merges into the raw input, creating the objects on the way",
       R"J({"StartAt":"T","States":{"T":{"Type":"Task","Resource":"arn:fn","InputPath":"$.a",
           "ResultPath":"$.deep.er","End":true}}})J",
       R"J({"a":{"b":1},"deep":{"kept":true}})J", R"J({"T":{"x":1}})J",
       R"J({"a":{"b":1},"deep":{"kept":true,"er":{"x":1}}})J"},
      {"a null result path keeps the input, an absent one replaces it",
       R"J({"StartAt":"T","States":{"T":{"Type":"Task","Resource":"arn:fn","ResultPath":null,"Next":"U"},
           "U":{"Type":"Task","Resource":"arn:fn","End":true}}})J",
       R"J({"in":1})J", R"J({"T":{"x":1},"U":{"y":2}})J", R"J({"y":2})J"},
      {"a Pass with Result at a path, then one with Parameters over the context",
       R"J({"StartAt":"P","States":{"P":{"Type":"Pass","Result":{"v":[1,2]},"ResultPath":"$.res","Next":"Q"},
           "Q":{"Type":"Pass","Parameters":{"first.$":"$.res.v[0]","orig.$":"$$.Execution.Input",
           "name.$":"$['odd key']","missing.$":"$.nothing.here"},"End":true}}})J",
       R"J({"odd key":"o"})J", R"J({})J",
       R"J({"first":1,"orig":{"odd key":"o"},"name":"o","missing":null})J"},
      {"a catcher's result path puts the error beside the input",
       R"J({"StartAt":"T","States":{"T":{"Type":"Task","Resource":"arn:fn","Next":"Done",
           "Catch":[{"ErrorEquals":["States.ALL"],"ResultPath":"$.err","Next":"Done"}]},
           "Done":{"Type":"Succeed"}}})J",
       R"J({"in":1})J", R"J({"T":{"Error":"Boom","Cause":"why"}})J",
       R"J({"in":1,"err":{"Error":"Boom","Cause":"why"}})J"},
  });
}

TEST_F(TranslateCli, ChoiceRulesFollowTheSourceSemantics) {
  const std::string machine =
      R"J({"StartAt":"C","States":{"C":{"Type":"Choice","Default":"D","Choices":[
          {"Variable":"$.n","NumericGreaterThan":10,"Next":"Big"},
          {"Variable":"$.n","NumericGreaterThan":5,"Next":"Mid"},
          {"And":[{"Variable":"$.s","StringMatches":"ab*.c"},{"Not":{"Variable":"$.t","IsPresent":true}}],"Next":"Match"},
          {"Variable":"$.ts","TimestampLessThanPath":"$.limit","Next":"Early"},
          {"Or":[{"Variable":"$.flag","BooleanEquals":true},{"Variable":"$.z","IsNull":true}],"Next":"Flag"}]},
        "Big":{"Type":"Pass","Result":{"to":"Big"},"End":true},
        "Mid":{"Type":"Pass","Result":{"to":"Mid"},"End":true},
        "Match":{"Type":"Pass","Result":{"to":"Match"},"End":true},
        "Early":{"Type":"Pass","Result":{"to":"Early"},"End":true},
        "Flag":{"Type":"Pass","Result":{"to":"Flag"},"End":true},
        "D":{"Type":"Pass","Result":{"to":"D"},"End":true}}})J";
  auto to = [](const std::string& state) { return "{\"to\":\"" + state + "\"}"; };
  ExpectCases({
      {"the first matching rule wins", machine, R"J({"n":20})J", "{}", to("Big")},
      {"numbers", machine, R"J({"n":7})J", "{}", to("Mid")},
      {"a missing or wrongly typed variable compares false", machine, R"J({"n":"20","flag":"true"})J", "{}", to("D")},
      {"wildcards and presence", machine, R"J({"s":"abbb.x.c"})J", "{}", to("Match")},
      {"a present member fails IsPresent false", machine, R"J({"s":"abbb.x.c","t":null})J", "{}", to("D")},
      {"timestamps against a path", machine, R"J({"ts":"2024-01-01T00:00:00Z","limit":"2024-06-01T00:00:00Z"})J",
       "{}", to("Early")},
      {"booleans and null", machine, R"J({"z":null})J", "{}", to("Flag")},
      {"no rule and no Default fails the run",
       R"J({"StartAt":"C","States":{"C":{"Type":"Choice","Choices":[{"Variable":"$.n","NumericEquals":1,"Next":"E"}]},
           "E":{"Type":"Succeed"}}})J",
       R"J({"n":2})J", "{}", ""},
  });
}

TEST_F(TranslateCli, IntrinsicFunctions) {
  ExpectCases({
      {"the intrinsic functions and their nesting",
       R"J({"StartAt":"P","States":{"P":{"Type":"Pass","Parameters":{
           "f.$":"States.Format('{} has {} items, 100%', $.name, States.ArrayLength($.list))",
           "arr.$":"States.Array($.name, 2, States.ArrayGetItem($.list, 1))",
           "has.$":"States.ArrayContains($.list, 'b')",
           "range.$":"States.ArrayRange(1, 9, 4)",
           "uniq.$":"States.ArrayUnique(States.Array(1, 1, 2))",
           "json.$":"States.StringToJson('{\"k\":1}')",
           "text.$":"States.JsonToString($.obj)",
           "b64.$":"States.Base64Decode(States.Base64Encode($.name))",
           "md5.$":"States.Hash('', 'MD5')",
           "merged.$":"States.JsonMerge($.obj, States.StringToJson('{\"z\":2}'), false)",
           "parts.$":"States.StringSplit('a,b,c', ',')",
           "sum.$":"States.MathAdd(40, 2)",
           "idLength.$":"States.ArrayLength(States.StringSplit(States.UUID(), '-'))"},"End":true}}})J",
       R"J({"name":"box","list":["a","b","c"],"obj":{"k":"v"}})J", "{}",
       R"J({"f":"box has 3 items, 100%","arr":["box",2,"b"],"has":true,"range":[1,5,9],"uniq":[1,2],
           "json":{"k":1},"text":"{\"k\":\"v\"}","b64":"box","md5":"d41d8cd98f00b204e9800998ecf8427e",
           "merged":{"k":"v","z":2},"parts":["a","b","c"],"sum":42,"idLength":5})J"},
      {"ranges and splits inside a list are items a Map takes",
       R"J({"StartAt":"P","States":{"P":{"Type":"Pass","Parameters":{
           "rows.$":"States.Array(States.ArrayRange(1, 2, 1), States.StringSplit('x,y', ','))"},"Next":"M"},
           "M":{"Type":"Map","ItemsPath":"$.rows","ItemProcessor":{"StartAt":"I","States":{"I":{"Type":"Pass","Parameters":{"v.$":"$"},"End":true}}},
           "End":true}}})J",
       "{}", "{}", R"J({"Items":[{"v":[1,2]},{"v":["x","y"]}]})J"},
  });
}

TEST_F(TranslateCli, ParallelAndMapResultsReadAsLists) {
  ExpectCases({
      {"paths into a Parallel's result name its branches",
       R"J({"StartAt":"Par","States":{"Par":{"Type":"Parallel","Next":"Pick","Branches":[
           {"StartAt":"A","States":{"A":{"Type":"Pass","Result":{"x":"a"},"End":true}}},
           {"StartAt":"B","States":{"B":{"Type":"Pass","Parameters":{"x.$":"$.seed"},"End":true}}}]},
         "Pick":{"Type":"Pass","Parameters":{"second.$":"$[1].x","first.$":"$.[0].x","all.$":"$"},"End":true}}})J",
       R"J({"seed":"s"})J", "{}", R"J({"second":"s","first":"a","all":[{"x":"a"},{"x":"s"}]})J"},
      {"a Parallel's Parameters and result path",
       R"J({"StartAt":"Par","States":{"Par":{"Type":"Parallel","End":true,"Parameters":{"v.$":"$.in"},
           "ResultPath":"$.out","Branches":[
           {"StartAt":"A","States":{"A":{"Type":"Pass","End":true}}}]}}})J",
       R"J({"in":3})J", "{}", R"J({"in":3,"out":[{"v":3}]})J"},
      {"a Map's items, selector and result path",
       R"J({"StartAt":"M","States":{"M":{"Type":"Map","ItemsPath":"$.items","MaxConcurrency":0,
           "ItemSelector":{"n.$":"$$.Map.Item.Value","fixed":"f"},"ResultPath":"$.out","End":true,
           "ItemProcessor":{"StartAt":"W","States":{"W":{"Type":"Task","Resource":"arn:fn","ResultPath":"$.r","End":true}}}}}})J",
       R"J({"items":[1,2],"shared":"s"})J", R"J({"W":{"ok":true}})J",
       R"J({"items":[1,2],"shared":"s","out":[{"n":1,"fixed":"f","r":{"ok":true}},{"n":2,"fixed":"f","r":{"ok":true}}]})J"},
      {"a selector that reads the Map's own input",
       R"J({"StartAt":"M","States":{"M":{"Type":"Map","InputPath":"$.in","ItemsPath":"$.items",
           "ItemSelector":{"n.$":"$$.Map.Item.Value","run.$":"$.run","deep":{"d.$":"$['run']"}},"End":true,
           "ItemProcessor":{"StartAt":"P","States":{"P":{"Type":"Pass","End":true}}}}}})J",
       R"J({"in":{"items":[1,"two"],"run":"r7"}})J", "{}",
       R"J({"Items":[{"n":1,"run":"r7","deep":{"d":"r7"}},{"n":"two","run":"r7","deep":{"d":"r7"}}]})J"},
      {"items that are not objects reach the processor, whose result is the Map's",
       R"J({"StartAt":"M","States":{"M":{"Type":"Map","ItemsPath":"$.names","End":true,
           "ItemProcessor":{"StartAt":"Echo","States":{"Echo":{"Type":"Pass","Next":"W"},
             "W":{"Type":"Task","Resource":"arn:fn","ResultPath":null,"End":true}}}}}})J",
       R"J({"names":[{"a":1},{"b":2}]})J", R"J({"W":{"ok":true}})J", R"J({"Items":[{"a":1},{"b":2}]})J"},
      {"branches that repeat a state name",
       R"J({"StartAt":"Par","States":{"Par":{"Type":"Parallel","Next":"Done","Branches":[
           {"StartAt":"Work","States":{"Work":{"Type":"Task","Resource":"arn:fn","Next":"Check"},
             "Check":{"Type":"Choice","Choices":[{"Variable":"$.ok","BooleanEquals":true,"Next":"Done"}],"Default":"Work"},
             "Done":{"Type":"Pass","Result":{"b":0},"End":true}}},
           {"StartAt":"Work","States":{"Work":{"Type":"Task","Resource":"arn:fn","Catch":[{"ErrorEquals":["States.ALL"],"Next":"Done"}],"Next":"Done"},
             "Done":{"Type":"Pass","Result":{"b":1},"End":true}}}]},
         "Done":{"Type":"Pass","End":true}}})J",
       "{}", R"J({"Work":{"ok":true},"Work'":{"ok":true}})J", R"J({"Branch0":{"b":0},"Branch1":{"b":1}})J"},
      {"a Choice over a Map's result",
       R"J({"StartAt":"M","States":{"M":{"Type":"Map","Next":"C",
           "ItemProcessor":{"StartAt":"P","States":{"P":{"Type":"Pass","End":true}}}},
         "C":{"Type":"Choice","Default":"No","Choices":[{"Variable":"$[1].v","NumericEquals":2,"Next":"Yes"}]},
         "Yes":{"Type":"Pass","Result":{"is":"yes"},"End":true},"No":{"Type":"Pass","Result":{"is":"no"},"End":true}}})J",
       R"J([{"v":1},{"v":2}])J", "{}", R"J({"is":"yes"})J"},
  });
}

TEST_F(TranslateCli, WhatVersion3CannotSayIsMarkedAndNoted) {
  std::string notes;
  Run({"partition", R"J({"StartAt":"P","States":{"P":{"Type":"Pass","Parameters":
         {"p.$":"States.ArrayPartition($.list, 2)"},"End":true}}})J", "{}", "{}", ""},
      &notes);
  EXPECT_NE(notes.find("note: state \"P\": Parameters.p.$: States.ArrayPartition has no version-3 counterpart\n"),
            std::string::npos)
      << notes;

  // Each note says what the source does that version 3 cannot; a "$$." path
  // the translation marked is not also said to be carried over unmarked.
  Run({"paths", R"J({"StartAt":"Par","States":{"Par":{"Type":"Parallel","End":true,"Branches":[
         {"StartAt":"P","States":{"P":{"Type":"Pass","Parameters":{
           "f.$":"$.[?(@.n > 0)]","u.$":"$.['a', 'b']","d.$":"$..n","id.$":"$$.Execution.Id"},"End":true}}}]}}})J",
       "{}", "{}", ""},
      &notes);
  for (const char* line : {
           "note: state \"P\": Parameters.f.$: path \"$.[?(@.n > 0)]\" uses a wildcard, filter or slice, which has no "
           "version-3 path: write it with filter() or map()\n",
           "note: state \"P\": Parameters.u.$: path \"$.['a', 'b']\" picks several members at once, which version 3 "
           "cannot say as a path\n",
           "note: state \"P\": Parameters.d.$: path \"$..n\" searches at every depth (\"..\"), which version 3 cannot "
           "say as a path\n",
           "note: document: the flow can end with a Parallel or Map result",
       }) {
    EXPECT_NE(notes.find(line), std::string::npos) << line << "\n" << notes;
  }
  EXPECT_EQ(notes.find("carried over as they are"), std::string::npos) << notes;
}

TEST_F(TranslateCli, TheSwitchTakesGoSyntaxAndLeavesTheExactFormAlone) {
  const std::string machine = Write("m.json", R"J({"StartAt":"A","States":{"A":{"Type":"Pass","InputPath":"$.a","End":true}}})J");
  const auto exact = RunProcess(WYVO_CONVERT_PATH, "wyvo-convert", {"-action=awstov3", "-f", machine});
  const auto off = RunProcess(WYVO_CONVERT_PATH, "wyvo-convert", {"-action=awstov3", "-translate=false", "-f", machine});
  const auto on = RunProcess(WYVO_CONVERT_PATH, "wyvo-convert", {"-translate=true", "-action=awstov3", "-f", machine});
  const auto bad = RunProcess(WYVO_CONVERT_PATH, "wyvo-convert", {"-translate=maybe", "-action=awstov3", "-f", machine});
  auto without_name = [](const std::string& yaml) { return std::regex_replace(yaml, std::regex("Name: Converted.*"), ""); };
  EXPECT_EQ(without_name(off.out), without_name(exact.out));
  EXPECT_NE(exact.out.find("<TODO> $Input.a"), std::string::npos);
  EXPECT_EQ(on.out.find("<TODO>"), std::string::npos) << on.out;
  EXPECT_EQ(bad.status, 2);
  EXPECT_EQ(bad.err.rfind("invalid boolean value \"maybe\" for -translate: parse error\n", 0), 0u) << bad.err;
}

}  // namespace
}  // namespace wyvo

// The wyvo-run binary's refusals before a run starts (usage, files that
// cannot be read or do not decode, inputs and mock files of the wrong
// shape), and the options that shape a run: execution limits, echoed Task
// states, the trace, real time. Runs of flows are the scenarios of
// examples/run.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>

#include <wyvo/core/json.h>
#include <wyvo/core/rfc3339.h>

#include "run_options.h"
#include "tool_test.h"

namespace wyvo {
namespace {

const std::string kUsage(tools::kRunUsage);

const std::string kFlow =
    "Name: tiny\nStartAt: A\nStates:\n- Name: A\n  Type: Pass\n  End: true\nType: Workflow\n";

class RunCli : public testing::ToolTest {
 protected:
  RunCli() : ToolTest(WYVO_RUN_PATH, "wyvo-run") {}
};

TEST_F(RunCli, UsageAndUnreadableFiles) {
  const std::string flow = Write("flow.yaml", kFlow);
  const std::string missing = (dir_ / "missing.json").string();
  ExpectRuns({
      {{}, 2, "", "wyvo-run: one FLOW file expected\n" + kUsage},
      {{"--feature", "DowngradeNothing", flow},
       2,
       "",
       "wyvo-run: unknown feature: DowngradeNothing (known: DowngradeCtxExecutionInputStore DowngradeCtxScopeInputStore DowngradeIOSizeCheck "
       "DowngradeEvaluatorFuncNestLayersCheck DowngradeConcurrencyLimitCheckForParallel "
       "DowngradeCacheNameInputMappingStore DowngradeTraceLogWrite DowngradeDecorateMapReduceOutput "
       "DowngradeDecorateParallelOutput DowngradeWorkflowConnectivityCheck)\n" + kUsage},
      {{missing}, 2, "", "wyvo-run: cannot read " + missing + "\n"},
      {{"--input", missing, flow}, 2, "", "wyvo-run: cannot read " + missing + "\n"},
      {{flow}, 0, "{}\n", ""},
  });
}

TEST_F(RunCli, DocumentsOfTheWrongShape) {
  const std::string flow = Write("flow.yaml", kFlow);
  const std::string unknown = Write("unknown.json", R"({"Name":"root","StartAt":"A","States":[{"Type":"Nope"}]})");
  const std::string broken = Write("broken.json", R"({"Name":"root",)");
  const std::string nameless = Write("nameless.json", R"({"Name":" \t","StartAt":"A","States":[{"Name":"A","Type":"Succeed"}]})");
  const std::string array = Write("array.json", "[1]\n");
  const std::string text = Write("text.yaml", "just words\n");
  const std::string mocks = Write("mocks.json", R"({"StateMachines":{"tiny":{"TestCases":{"c":{}}}},"MockedResponses":{"r":{"0":{"Return":3}}}})");
  ExpectRuns({
      {{unknown}, 2, "", "error: flow " + unknown + ": extract task generator from factory error, unknown type : Nope\n"},
      {{broken}, 2, "", "error: flow " + broken + ":1:16: unexpected end of JSON input\n"},
      {{nameless}, 2, "", "error: flow " + nameless + ": the flow has no Name\n"},
      {{"--input", text, flow}, 2, "", "error: input " + text + ": must be a JSON object or array\n"},
      {{"--input", broken, flow}, 2, "", "error: input " + broken + ":1:16: unexpected end of JSON input\n"},
      {{"--mocks", broken, "--test-case", "c", flow}, 2, "", "error: mocks " + broken + ":1:16: unexpected end of JSON input\n"},
      {{"--mocks", mocks, "--test-case", "c", flow},
       2,
       "",
       "error: mocks " + mocks + ": MockedResponses/r/0/Return: must be a JSON object or array\n"},
      // An array is an input the engine takes at the root but not for a Pass:
      // an engine error, its inner error on the second line.
      {{"--input", array, flow},
       1,
       "",
       "error: TypeJudgeError: 事件处理入参校验失败，TaskName: A\n"
       "[Pass]类型任务 A , ExecEvent 事件，input 参数检查不通过，类型必须为 map[string]any\n"
       "hint: the state's input must be a JSON object (map[string]any is Go's name for it); a list is taken by Map "
       "states only\n"},
  });
}

// What a person finishing a converted flow is told: every strict finding
// before the run, the convert command for a state machine, and the names a
// mock file has when the flow's is not among them.
TEST_F(RunCli, FindingsAndNamesBeforeTheRun) {
  const std::string flow = Write("flow.yaml", kFlow);
  const std::string misspelt =
      Write("misspelt.yaml", "Name: tiny\nStartAt: A\nStates:\n- Name: A\n  Type: Pass\n  Nxt: B\n  End: true\nType: Workflow\n");
  const std::string machine = Write("machine.json", R"({"StartAt": "A", "States": {"A": {"Type": "Pass", "End": true}}})");
  const std::string mocks = Write("mocks.json", R"({"StateMachines":{"Converted Workflow 20260101000000":{"TestCases":{"c":{}}},"other":{"TestCases":{"c":{}}}},"MockedResponses":{}})");
  ExpectRuns({
      // Without --strict the misspelt member is ignored, as the engine does.
      {{misspelt}, 0, "{}\n", ""},
      {{"--strict", misspelt},
       2,
       "",
       misspelt + ":6:8: /States/0/Nxt: unknown member \"Nxt\" -- \"Nxt\" is not a member of a Pass state and is "
                  "ignored: did you mean \"Next\"?\n"},
      {{"--strict", flow}, 0, "{}\n", ""},
      {{machine},
       2,
       "",
       "error: flow " + machine + ": tasks {\"A\": {\"Type\": \"Pass\", \"End\": true}} unmarshal error json: cannot "
       "unmarshal object into Go value of type []json.RawMessage\nthis is a state machine (its States is an object), "
       "not a version-3 flow: convert it first with wyvo-convert -action awstov3 -f " + machine + " > flow.yaml\n"},
      {{"--mocks", mocks, "--test-case", "c", flow},
       2,
       "",
       "error: mocks " + mocks + ": no state machine \"tiny\" in StateMachines (the file has \"Converted Workflow "
       "20260101000000\", \"other\"; pick one with --state-machine NAME)\n"},
      {{"--mocks", mocks, "--test-case", "c", "--state-machine", "other", flow}, 0, "{}\n", ""},
      {{"--state-machine", "other", flow}, 2, "", "wyvo-run: --state-machine needs --mocks\n" + kUsage},
      {{"--trace-data", flow}, 2, "", "wyvo-run: --trace-data needs --trace\n" + kUsage},
      // A run-time failure of an expression names where the expression is.
      {{Write("guess.yaml", "Name: guess\nStartAt: D\nStates:\n- Branches:\n  - {Condition: $Input.n > 1, Next: E}\n"
                            "  Default: E\n  Name: D\n  Type: Choice\n- {Name: E, Type: Succeed}\nType: Workflow\n")},
       1,
       "",
       "error: ExpressionEvalError: Choice执行表达式失败，TaskName: D, expression: $Input.n > 1\n"
       "[Choice] OnExecEvent 执行Bool表达式 $Input.n > 1 失败 [evaluator] expr CompileAndRun 执行表达式 $Input.n > 1 "
       "失败 invalid operation: <nil> > int (1:10)\n | $Input.n > 1\n | .........^\n"
       "at /States/0/Branches/0/Condition (" + (dir_ / "guess.yaml").string() + ":5:17)\n"
       "hint: an expression failed while running: usually a path reached nothing (Go prints that as <nil>) or values "
       "of different kinds were compared; guard it, for example $Input.a != nil && $Input.a > 1\n"},
      // So does a "$" expression that gives no object.
      {{Write("root.yaml", "Name: root\nStartAt: P\nStates:\n- Name: P\n  Type: Pass\n  End: true\n"
                           "  OutputConstructor:\n    $: get($Input, \"list\")\nType: Workflow\n")},
       1,
       "",
       "error: ExpressionEvalError: 输出构造表达式执行失败，TaskName: P\n"
       "[Pass] OnExitEvent 构造Output对象 error: $对应表达式提取后类型错误，并非json object(map[string]any), expression: "
       "map[$:get($Input, \"list\")]\n"
       "at /States/0/OutputConstructor/$ (" + (dir_ / "root.yaml").string() + ":8:8)\n"
       "hint: the \"$\" key of a constructor replaces the whole object, so its expression must give an object, not a "
       "list, text, number or nil (map[...] is how Go prints a JSON object)\n"},
      // A failure code of the flow's own, with no detail, is said to be the flow's.
      {{Write("fail.yaml", "Name: fail\nStartAt: F\nStates:\n- {Name: F, Type: Fail, Code: shipping_failed}\nType: Workflow\n")},
       1,
       "",
       "error: shipping_failed: \n"
       "hint: the flow failed with its own error code and no detail (a Fail state without Detail, or a Task error no "
       "Catch took); --trace shows the path it took\n"},
  });
  const auto help = testing::RunProcess(WYVO_RUN_PATH, "wyvo-run", {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.substr(0, tools::kRunHelp.size()), tools::kRunHelp);
}

TEST_F(RunCli, ExecutionLimits) {
  const std::string pair = Write("pair.yaml", R"(Name: pair
StartAt: Both
States:
- Branches:
  - {StartAt: L, States: [{Name: L, Type: Pass, End: true}], Type: ParallelBranch}
  - {StartAt: R, States: [{Name: R, Type: Pass, End: true}], Type: ParallelBranch}
  Name: Both
  Type: Parallel
  End: true
Type: Workflow
)");
  const std::string sized = Write("sized.yaml", R"(Name: sized
StartAt: A
States:
- {Name: A, Type: Pass, End: true, OutputConstructor: {text: abcdefghij}}
Type: Workflow
)");
  ExpectRuns({
      {{"--parallel-limit", "2", pair}, 0, "{\"Branch0\":{},\"Branch1\":{}}\n", ""},
      {{"--parallel-limit", "1", pair},
       1,
       "",
       "error: LimitationExceedError: Parallel 并行度超过限制，TaskName: Both\n"
       "[Parallel] ParallelConcurrencyLimit limit,length 2\n"
       "hint: the Parallel has more branches than the execution's ParallelConcurrencyLimit allows\n"},
      {{"--max-io-size", "21", sized}, 0, "{\"text\":\"abcdefghij\"}\n", ""},
      {{"--max-io-size", "20", sized},
       1,
       "",
       "error: LimitationExceedError: 流程处理校验输入输出大小超过限制，TaskName: A\n"
       "[Pass] CheckIOValidAndSize MaxIOSizeInBytes limit,length 21\n"
       "hint: a size or count limit of the execution was exceeded\n"},
  });
}

// --repeat runs a warm-up and then the timed runs, each a new execution
// (a mock answered once per execution answers every run), and reports one
// output; a failure is reported as without it, at once.
TEST_F(RunCli, RepeatReportsTheLastOutputAndTheBestTime) {
  const std::string flow = Write("once.yaml", R"(Name: once
StartAt: T
States:
- {Name: T, Type: Task, Action: a, TaskMode: RequestComplete, End: true}
Type: Workflow
)");
  const std::string mocks = Write("mocks.json", R"({"StateMachines":{"once":{"TestCases":{"c":{"T":"ok"}}}},
    "MockedResponses":{"ok":{"0":{"Return":{"n":1}}}}})");
  const auto r = testing::RunProcess(WYVO_RUN_PATH, "wyvo-run", {"--repeat", "3", "--mocks", mocks, "--test-case", "c", flow});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "{\"n\":1}\n");
  EXPECT_TRUE(std::regex_match(r.err, std::regex("best: [0-9.e+-]+ s\n"))) << r.err;
  ExpectRuns({
      {{"--repeat", "0", flow}, 2, "", "wyvo-run: --repeat needs a positive whole number, not \"0\"\n" + kUsage},
      {{"--repeat", "2", "--map-limit", "1", "--feature", "DowngradeDecorateMapReduceOutput", "--input",
        Write("in.json", "[]"), Write("map.yaml", R"(Name: m
StartAt: M
States:
- {Name: M, Type: Map, End: true, Processor: {StartAt: P, States: [{Name: P, Type: Pass, End: true}]}}
Type: Workflow
)")},
       1,
       "",
       "error: MapReduceItemsEmptyError: Map 构造待迭代结构失败，数组为空，TaskName: M\n"
       "prepareMRInputFromInputValues MapReduceItemsEmptyError\n"
       "hint: the Map has no items: the list it iterates is empty\n"},
  });
}

TEST_F(RunCli, EchoTasksAnswerWhatTheMocksDoNot) {
  const std::string flow = Write("two.yaml", R"(Name: two
StartAt: Mocked
States:
- {Name: Mocked, Type: Task, Action: a, TaskMode: sync, Next: Echoed}
- {Name: Echoed, Type: Task, Action: b, TaskMode: sync, End: true}
Type: Workflow
)");
  const std::string input = Write("input.json", R"({"order":[1,2]})");
  const std::string mocks = Write("mocks.json", R"({"StateMachines":{"two":{"TestCases":{"c":{"Mocked":"m"}}}},
      "MockedResponses":{"m":{"0":{"Return":{"mocked":true}}}}})");
  ExpectRuns({
      {{"--echo-tasks", "--input", input, flow}, 0, "{\"order\":[1,2]}\n", ""},
      {{"--echo-tasks", "--mocks", mocks, "--test-case", "c", flow}, 0, "{\"mocked\":true}\n", ""},
      {{"--mocks", mocks, "--test-case", "c", flow},
       1,
       "",
       "error: test case \"c\" has no mocked response for Task state \"Echoed\"\n"},
  });
}

// The trace of a run: which events, what each shows, and its virtual time.
std::vector<std::string> Summaries(const std::string& trace, std::vector<double>& seconds) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = trace.find('\n', start)) != std::string::npos; start = end + 1) {
    auto doc = core::ParseJson(trace.substr(start, end - start));
    if (!doc) return {"not JSON: " + trace.substr(start, end - start)};
    const core::JsonRef line = (*doc)->root();
    std::string summary = std::string(line.Find("task").GetString()) + " " + std::string(line.Find("event").GetString());
    for (const char* shown : {"input", "output", "error"}) {
      if (line.Find(shown).valid()) summary += std::string(" ") + shown + "=" + std::string(line.Find(shown).raw());
    }
    lines.push_back(summary);
    auto when = core::ParseRFC3339(line.Find("t").GetString());
    seconds.push_back(when ? std::chrono::duration<double>(when->time_since_epoch()).count() : -1);
  }
  return lines;
}

TEST_F(RunCli, TraceShowsEveryEventInVirtualTime) {
  const std::string flow = Write("traced.yaml", R"(Name: traced
StartAt: Nap
States:
- {Name: Nap, Type: Wait, Seconds: 90, Next: Call}
- Name: Call
  Type: Task
  Action: a
  TaskMode: sync
  Catch: [{Errors: [Wyvo.ALL], Next: Done}]
  Next: Done
- {Name: Done, Type: Succeed}
Type: Workflow
)");
  const std::string input = Write("input.json", R"({"n":1})");
  const std::string mocks = Write("mocks.json", R"({"StateMachines":{"traced":{"TestCases":{"c":{"Call":"boom"}}}},
      "MockedResponses":{"boom":{"0":{"Throw":{"Error":"Boom","Cause":"no"}}}}})");
  const std::vector<std::string> args = {"--trace", "--seed", "3", "--input", input, "--mocks", mocks, "--test-case", "c", flow};
  const auto first = testing::RunProcess(WYVO_RUN_PATH, "wyvo-run", args);
  ASSERT_EQ(first.status, 0) << first.err;
  std::vector<double> seconds;
  // The host's answers are traced as fired: the Wait's ExitEvent before the
  // engine fills in its output, the Task's failure as the mock threw it.
  // The Catch hands Done an empty object. An ExecEvent whose input is what
  // its EnterEvent showed leaves it out.
  const std::vector<std::string> expected = {
      R"(traced EnterEvent input={"n":1})", R"(traced ExecEvent)",
      R"(Nap EnterEvent input={"n":1})",    R"(Nap ExecEvent)",
      R"(Nap ExitEvent output={})",         R"(Call EnterEvent input={"n":1})",
      R"(Call ExecEvent)",                  R"(Call ErrorEvent error={"Code":"Boom","Detail":"no"})",
      R"(Done EnterEvent input={})",        R"(Done ExecEvent)",
      R"(Done ExitEvent output={})",        R"(traced ExitEvent output={})",
  };
  EXPECT_EQ(Summaries(first.err, seconds), expected);
  ASSERT_EQ(seconds.size(), expected.size());
  EXPECT_EQ(seconds[0], 946684800);         // a seeded run starts at 2000-01-01T00:00:00Z
  EXPECT_EQ(seconds[3] - seconds[2], 90);  // the Wait's ExecEvent is due 90 virtual seconds later
  // A seed repeats the whole trace.
  const auto again = testing::RunProcess(WYVO_RUN_PATH, "wyvo-run", args);
  EXPECT_EQ(again.err, first.err);
  // --trace-data shows the data on every line.
  std::vector<std::string> with_data_args = args;
  with_data_args.insert(with_data_args.begin(), "--trace-data");
  const auto with_data = testing::RunProcess(WYVO_RUN_PATH, "wyvo-run", with_data_args);
  std::vector<double> ignored;
  const std::vector<std::string> summaries = Summaries(with_data.err, ignored);
  ASSERT_EQ(summaries.size(), expected.size());
  EXPECT_EQ(summaries[1], R"(traced ExecEvent input={"n":1})");
  EXPECT_EQ(summaries[9], R"(Done ExecEvent input={})");
}

// A Parallel's and a Map's partial exits show their outputs as the next
// state sees them: Branch0, Branch1 and Items.
TEST_F(RunCli, TracePartialExitsAsTheNextStateSeesThem) {
  const std::string flow = Write("fan.yaml", R"(Name: fan
StartAt: Both
States:
- Branches:
  - {StartAt: L, States: [{Name: L, Type: Pass, End: true, OutputConstructor: {side: l}}]}
  - {StartAt: R, States: [{Name: R, Type: Pass, End: true, OutputConstructor: {side: r}}]}
  Name: Both
  Type: Parallel
  Next: Each
- Name: Each
  Type: Map
  ItemsPath: '[{"n": 1}, {"n": 2}]'
  Processor: {StartAt: P, States: [{Name: P, Type: Pass, End: true}]}
  End: true
Type: Workflow
)");
  const auto r = testing::RunProcess(WYVO_RUN_PATH, "wyvo-run", {"--trace", "--seed", "1", flow});
  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<double> seconds;
  std::vector<std::string> exits;
  for (const std::string& line : Summaries(r.err, seconds)) {
    if (line.starts_with("Both ExitEvent") || line.starts_with("Each ExitEvent")) exits.push_back(line);
  }
  const std::vector<std::string> expected = {
      R"(Both ExitEvent output={"Branch0":{"side":"l"}})",
      R"(Both ExitEvent output={"Branch0":{"side":"l"},"Branch1":{"side":"r"}})",
      R"(Each ExitEvent output={"Items":[{"n":1}]})",
      R"(Each ExitEvent output={"Items":[{"n":1},{"n":2}]})",
  };
  EXPECT_EQ(exits, expected) << r.err;
}

TEST_F(RunCli, RealTimeSleepsThroughWaits) {
  const std::string flow = Write("nap.yaml", R"(Name: nap
StartAt: Nap
States:
- {Name: Nap, Type: Wait, Seconds: 1, End: true}
Type: Workflow
)");
  for (const bool real_time : {false, true}) {
    std::vector<std::string> args = {flow};
    if (real_time) args.push_back("--real-time");
    const auto started = std::chrono::steady_clock::now();
    const auto r = testing::RunProcess(WYVO_RUN_PATH, "wyvo-run", args);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(took >= std::chrono::seconds(1), real_time);
  }
}

}  // namespace
}  // namespace wyvo

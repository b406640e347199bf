// The wyvo-validate binary, run as a user or a CI pipeline would: exit
// status, standard output and standard error compared whole.
#include <gtest/gtest.h>

#include "tool_test.h"

namespace wyvo {
namespace {

using testing::RunProcess;

class ValidateCli : public testing::ToolTest {
 protected:
  ValidateCli() : ToolTest(WYVO_VALIDATE_PATH, "wyvo-validate") {}
};

const std::string kUsage = "usage: wyvo-validate [--feature NAME]... [--json] FILE\n";

// As wyvo-convert writes it: block style, keys sorted.
const std::string kEscapingYaml =
    "Name: root\n"
    "SpecVersion: v1\n"
    "StartAt: A\n"
    "States:\n"
    "- Name: A\n"
    "  Next: Gone\n"
    "  Type: Pass\n"
    "- Name: B\n"
    "  Type: Succeed\n"
    "Type: StateMachine\n"
    "Version: \"1\"\n";

const std::string kEscape = "当前Task [root] 静态校验不通过, Reason: [A] 指向 [Gone] 跨出作用域或目标不存在";

TEST_F(ValidateCli, PlainReports) {
  const std::string escaping = Write("escaping.yaml", kEscapingYaml);
  const std::string valid = Write("valid.yaml", "Name: root\nStartAt: A\nStates:\n- Name: A\n  Type: Succeed\nType: Workflow\n");
  const std::string json = Write("flow.json",
                                 "{\n  \"Name\": \"root\", \"Type\": \"Workflow\", \"StartAt\": \"T\",\n"
                                 "  \"States\": [\n    {\"Name\": \"T\", \"Type\": \"Task\", \"Action\": \"x\", "
                                 "\"End\": true}\n  ]\n}\n");
  const std::string unreachable = Write("unreachable.json",
                                        R"({"Name":"root","Type":"Workflow","StartAt":"Nobody","States":[{"Name":"A","Type":"Succeed"}]})");
  ExpectRuns({
      {{valid}, 0, "valid\n", ""},
      {{escaping}, 1, kEscape + "\nat /States/0/Next (" + escaping + ":6:9)\n", ""},
      {{json},
       1,
       "[Task] Validate validator error Key: 'Integration.TaskMode' Error:Field validation for 'TaskMode' failed on "
       "the 'required' tag\nat /States/0/TaskMode (" + json + ":4:5, the nearest enclosing node)\n",
       ""},
      {{unreachable},
       1,
       "当前Task [root] 静态校验不通过, Reason: StartAt与End节点间，至少存在一个通路\nat /StartAt (" + unreachable +
           ":1:44)\n",
       ""},
      {{"--feature", "DowngradeWorkflowConnectivityCheck", unreachable}, 0, "valid\n", ""},
      {{"--feature=DowngradeWorkflowConnectivityCheck", unreachable}, 0, "valid\n", ""},
  });
}

TEST_F(ValidateCli, JsonReports) {
  const std::string valid =
      Write("valid.json", R"({"Name":"root","Type":"StateMachine","Version":"7","StartAt":"A","States":[)"
                          R"({"Name":"A","Type":"Pass","Next":"P"},)"
                          R"({"Name":"P","Type":"Parallel","End":true,"Branches":[{"StartAt":"B","States":[{"Name":"B","Type":"Succeed"}]}]}]})");
  const std::string escaping = Write("escaping.yaml", kEscapingYaml);
  // The tool's execution context stays valid without the root's name, so
  // the missing name is what is reported.
  const std::string unnamed = Write("unnamed.json", R"({"Type":"StateMachine","StartAt":"A","States":[)"
                                                    R"({"Name":"A","Type":"Succeed"}]})");
  ExpectRuns({
      {{"--json", unnamed},
       1,
       R"({"ok":false,"error":"[StateMachine] Validate validator error Key: 'Workflow.ComposeTask.Meta.Name' )"
       R"(Error:Field validation for 'Name' failed on the 'required' tag","pointer":"/Name","line":1,"column":1})"
       "\n",
       ""},
      {{"--json", valid},
       0,
       R"({"ok":true,"document":{"Name":"root","Type":"StateMachine","Next":"Wyvo.EndTaskNoNext","End":true,)"
       R"("StartAt":"A","States":[{"Name":"A","Type":"Pass","Next":"P"},)"
       R"({"Name":"P","Type":"Parallel","Next":"Wyvo.EndTaskNoNext","End":true,"Branches":[{"Name":"P - Branch #0",)"
       R"("Type":"ParallelBranch","StartAt":"B","States":[{"Name":"B","Type":"Succeed","Next":"Wyvo.EndTaskNoNext"}]}]}],)"
       R"("SpecVersion":"v1","Version":"7"},)"
       R"("registered":[["root","StateMachine"],["A","Pass"],["P","Parallel"],["P - Branch #0","ParallelBranch"],)"
       R"(["B","Succeed"]]})"
       "\n",
       ""},
      {{escaping, "--json"},
       1,
       R"({"ok":false,"error":")" + kEscape + R"(","pointer":"/States/0/Next","line":6,"column":9})" + "\n",
       ""},
  });
}

TEST_F(ValidateCli, DocumentsThatDoNotDecode) {
  const std::string unknown = Write("unknown.json", R"({"Name":"root","StartAt":"A","States":[{"Type":"Nope"}]})");
  const std::string broken = Write("broken.json", R"({"Name":"root",)");
  const std::string yaml = Write("broken.yaml", "Name: [unclosed\n");
  ExpectRuns({
      {{unknown}, 1, "extract task generator from factory error, unknown type : Nope\n", ""},
      {{"--json", unknown}, 1, R"({"ok":false,"error":"extract task generator from factory error, unknown type : Nope"})" "\n", ""},
      {{broken}, 1, "unexpected end of JSON input\n", ""},
  });
  const auto r = RunProcess(WYVO_VALIDATE_PATH, "wyvo-validate", {yaml});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.rfind("yaml: ", 0), 0u) << r.out;
}

TEST_F(ValidateCli, UsageErrorsAndUnreadableFiles) {
  const std::string valid = Write("valid.yaml", "Name: root\nStartAt: A\nStates:\n- Name: A\n  Type: Succeed\nType: Workflow\n");
  const std::string missing = (dir_ / "missing.yaml").string();
  ExpectRuns({
      {{}, 2, "", "wyvo-validate: one FILE expected\n" + kUsage},
      {{valid, valid}, 2, "", "wyvo-validate: one FILE expected\n" + kUsage},
      {{"--yaml", valid}, 2, "", "wyvo-validate: unknown option: --yaml\n" + kUsage},
      {{"--feature"}, 2, "", "wyvo-validate: option --feature needs a feature name\n" + kUsage},
      {{"--feature", "DowngradeNothing", valid}, 2, "", "wyvo-validate: unknown feature: DowngradeNothing\n" + kUsage},
      {{"--help"}, 0, kUsage, ""},
      {{missing}, 2, "", "wyvo-validate: cannot read " + missing + "\n"},
      {{dir_.string()}, 2, "", "wyvo-validate: cannot read " + dir_.string() + "\n"},
  });
}

}  // namespace
}  // namespace wyvo

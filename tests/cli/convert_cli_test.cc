// The wyvo-convert binary, run as a user would: exit status, standard output
// and standard error compared whole.
#include <gtest/gtest.h>

#include <fstream>

#include "run_process.h"

namespace wyvo {
namespace {

using testing::RunProcess;

const std::string kListing =
    "Usage of wyvo-convert:\n"
    "  -action string\n"
    "    \tUsage: --action=\"xxx\" or -action=\"xxx\" or -action \"xxx\" or --action \"xxx\"\n"
    "    \toperation must be  v2tov3 | awstov3\n"
    "  -f string\n"
    "    \t源文件地址\n";

struct Row {
  std::vector<std::string> args;
  int status;
  std::string out;
  std::string err;
};

void ExpectRuns(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    std::string shown;
    for (const auto& a : row.args) shown += a + " ";
    const auto r = RunProcess(WYVO_CONVERT_PATH, "wyvo-convert", row.args);
    EXPECT_EQ(r.status, row.status) << shown;
    EXPECT_EQ(r.out, row.out) << shown;
    EXPECT_EQ(r.err, row.err) << shown;
  }
}

TEST(ConvertCli, OptionErrorsAndHelp) {
  ExpectRuns({
      {{"-x"}, 2, "", "flag provided but not defined: -x\n" + kListing},
      {{"--action=v2tov3", "--nope=1"}, 2, "", "flag provided but not defined: -nope\n" + kListing},
      {{"-f"}, 2, "", "flag needs an argument: -f\n" + kListing},
      {{"-action=awstov3", "--action"}, 2, "", "flag needs an argument: -action\n" + kListing},
      {{"---f=x"}, 2, "", "bad flag syntax: ---f=x\n" + kListing},
      {{"-h"}, 0, "", kListing},
      {{"--help"}, 0, "", kListing},
      {{"-help=1", "-x"}, 0, "", kListing},
  });
}

TEST(ConvertCli, MessagesOfTheTool) {
  ExpectRuns({
      {{}, 0, "action empty set to v2tov3.\nfrom must be set.\n", ""},
      {{"-action="}, 0, "action empty set to v2tov3.\nfrom must be set.\n", ""},
      {{"-action", "awstov3"}, 0, "from must be set.\n", ""},
      {{"-action", "awstov3", "-f", "/nonexistent/x.json"}, 0,
       "read file error : open /nonexistent/x.json: no such file or directory\n", ""},
      // The file is read before the action is looked at.
      {{"-action=bogus", "-f=/nonexistent"}, 0, "read file error : open /nonexistent: no such file or directory\n", ""},
      {{"-f", "/tmp"}, 0, "action empty set to v2tov3.\nread file error : read /tmp: is a directory\n", ""},
      {{"-action=V2TOV3", "-f", WYVO_CONVERT_PATH}, 0, "invalid action: V2TOV3\n", ""},
      {{"--action", "awstov3 ", "--f", WYVO_CONVERT_PATH}, 0, "invalid action: awstov3 \n", ""},
      // Parsing stops at the first non-option and after "--".
      {{"-action=x", "-f", WYVO_CONVERT_PATH, "stray", "-bogus"}, 0, "invalid action: x\n", ""},
      {{"-action=x", "--", "-f", "y"}, 0, "from must be set.\n", ""},
      {{"stray", "-action=x"}, 0, "action empty set to v2tov3.\nfrom must be set.\n", ""},
  });
}

}  // namespace
}  // namespace wyvo

// The command line of wyvo-run: what each form of each option sets, and the
// usage errors, compared whole.
#include <gtest/gtest.h>

#include "run_options.h"

namespace wyvo::tools {
namespace {

TEST(RunOptions, EveryOptionInBothForms) {
  const auto spaced = ParseRunOptions({"--input", "in.json", "--mocks", "m.json", "--test-case", "happy", "--feature",
                                       "DowngradeIOSizeCheck", "--feature", "DowngradeCtxScopeInputStore",
                                       "--max-events", "12", "flow.yaml"});
  ASSERT_TRUE(spaced.has_value()) << spaced.error().message;
  const auto joined = ParseRunOptions({"flow.yaml", "--input=in.json", "--mocks=m.json", "--test-case=happy",
                                       "--feature=DowngradeIOSizeCheck", "--feature=DowngradeCtxScopeInputStore",
                                       "--max-events=12"});
  ASSERT_TRUE(joined.has_value()) << joined.error().message;
  for (const RunOptions& o : {*spaced, *joined}) {
    EXPECT_EQ(o.input_file, "in.json");
    EXPECT_EQ(o.mocks_file, "m.json");
    EXPECT_EQ(o.test_case, "happy");
    EXPECT_EQ(o.features, (std::vector<std::string>{"DowngradeIOSizeCheck", "DowngradeCtxScopeInputStore"}));
    EXPECT_EQ(o.max_events, 12u);
    EXPECT_EQ(o.flow_file, "flow.yaml");
  }
}

TEST(RunOptions, HostAndExecutionOptions) {
  const auto o = ParseRunOptions({"--threads", "8", "--seed=0", "--backend", "postgres", "--pg", "host=/tmp dbname=x",
                                  "--keep", "--name", "n", "--account=a", "--flow-id", "fid", "--id", "i",
                                  "--map-limit", "10", "--parallel-limit=3", "--max-io-size", "4096", "--real-time",
                                  "--timeout", "2.5", "--trace", "--echo-tasks", "--redeliver", "0.25",
                                  "--report=r.json", "f"});
  ASSERT_TRUE(o.has_value()) << o.error().message;
  EXPECT_EQ(o->threads, 8u);
  EXPECT_EQ(o->seed, 0u);
  EXPECT_EQ(o->backend, Backend::kPostgres);
  EXPECT_EQ(o->pg, "host=/tmp dbname=x");
  EXPECT_TRUE(o->keep && o->real_time && o->trace && o->echo_tasks);
  EXPECT_EQ(o->name, "n");
  EXPECT_EQ(o->account, "a");
  EXPECT_EQ(o->flow_id, "fid");
  EXPECT_EQ(o->id, "i");
  EXPECT_EQ(o->map_limit, 10);
  EXPECT_EQ(o->parallel_limit, 3);
  EXPECT_EQ(o->max_io_size, 4096);
  EXPECT_EQ(o->timeout_seconds, 2.5);
  EXPECT_EQ(o->redeliver, 0.25);
  EXPECT_EQ(o->report_file, "r.json");
}

TEST(RunOptions, Defaults) {
  const auto o = ParseRunOptions({"flow.json"});
  ASSERT_TRUE(o.has_value());
  EXPECT_FALSE(o->input_file || o->mocks_file || o->test_case);
  EXPECT_TRUE(o->features.empty());
  EXPECT_EQ(o->max_events, 10'000'000u);
  EXPECT_EQ(o->threads, 1u);
  EXPECT_EQ(o->backend, Backend::kMemory);
  EXPECT_EQ(o->map_limit, 40);
  EXPECT_EQ(o->redeliver, 0);
  EXPECT_FALSE(o->seed || o->report_file || o->pg || o->name || o->account || o->flow_id || o->id || o->parallel_limit ||
               o->max_io_size || o->timeout_seconds);
  EXPECT_FALSE(o->keep || o->real_time || o->trace || o->echo_tasks);
  // A value that looks like an option is still the value.
  EXPECT_EQ(ParseRunOptions({"--input", "--odd", "f"})->input_file, "--odd");
}

TEST(RunOptions, UsageErrors) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{}, "one FLOW file expected"},
      {{"a.yaml", "b.yaml"}, "one FLOW file expected"},
      {{"--thread", "2", "f"}, "unknown option: --thread"},
      {{"f", "--input"}, "option --input needs a value"},
      {{"--input", "a", "--input=b", "f"}, "option --input given twice"},
      {{"--feature", "DowngradeNothing", "f"},
       "unknown feature: DowngradeNothing (known: DowngradeCtxExecutionInputStore DowngradeCtxScopeInputStore "
       "DowngradeIOSizeCheck DowngradeEvaluatorFuncNestLayersCheck DowngradeConcurrencyLimitCheckForParallel "
       "DowngradeCacheNameInputMappingStore DowngradeTraceLogWrite DowngradeDecorateMapReduceOutput "
       "DowngradeDecorateParallelOutput DowngradeWorkflowConnectivityCheck)"},
      {{"--mocks", "m.json", "f"}, "--mocks and --test-case go together"},
      {{"--test-case", "c", "f"}, "--mocks and --test-case go together"},
      {{"--max-events", "0", "f"}, "--max-events needs a positive whole number, not \"0\""},
      {{"--max-events=-1", "f"}, "--max-events needs a positive whole number, not \"-1\""},
      {{"--max-events", "1e3", "f"}, "--max-events needs a positive whole number, not \"1e3\""},
      {{"--max-events", "99999999999999999999", "f"},
       "--max-events needs a positive whole number, not \"99999999999999999999\""},
      {{"--threads", "0", "f"}, "--threads needs a whole number from 1 to 256, not \"0\""},
      {{"--threads", "257", "f"}, "--threads needs a whole number from 1 to 256, not \"257\""},
      {{"--seed", "-1", "f"}, "--seed needs a whole number, not \"-1\""},
      {{"--backend", "sqlite", "f"}, "--backend is memory or postgres, not \"sqlite\""},
      {{"--pg", "x", "f"}, "--pg needs --backend postgres"},
      {{"--keep", "f"}, "--keep needs --backend postgres"},
      {{"--name=", "f"}, "--name needs a non-empty value"},
      {{"--map-limit", "0", "f"}, "--map-limit needs a positive whole number, not \"0\""},
      {{"--max-io-size", "9223372036854775808", "f"},
       "--max-io-size needs a positive whole number, not \"9223372036854775808\""},
      {{"--timeout", "0", "f"}, "--timeout needs a number of seconds above 0 and at most 86400, not \"0\""},
      {{"--timeout", "nan", "f"}, "--timeout needs a number of seconds above 0 and at most 86400, not \"nan\""},
      {{"--threads", "2", "--threads=3", "f"}, "option --threads given twice"},
      {{"--redeliver", "1.5", "f"}, "--redeliver needs a probability from 0 to 1, not \"1.5\""},
      {{"--redeliver", "-0.1", "f"}, "--redeliver needs a probability from 0 to 1, not \"-0.1\""},
      {{"--redeliver", "nan", "f"}, "--redeliver needs a probability from 0 to 1, not \"nan\""},
      {{"--backend", "postgres", "--share", "s", "--redeliver", "1", "f"}, "--redeliver does not go with --share"},
      {{"--backend", "postgres", "--share", "s", "--report", "r", "f"}, "--report does not go with --share"},
  };
  for (const auto& [args, message] : cases) {
    const auto o = ParseRunOptions(args);
    ASSERT_FALSE(o.has_value()) << message;
    EXPECT_EQ(o.error().message, message);
  }
  for (const char* help : {"-h", "--help"}) {
    const auto o = ParseRunOptions({"f", help});
    ASSERT_FALSE(o.has_value());
    EXPECT_EQ(o.error().message, "");
  }
}

}  // namespace
}  // namespace wyvo::tools

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <vector>

#include "backends.h"

#include <wyvo/core/logger.h>
#include <wyvo/store/flow_cache.h>
#include <wyvo/store/secret_scrub.h>

namespace wyvo::store::testing {
namespace {

struct LogLine {
  core::LogLevel level;
  std::string message;
  core::LogFields fields;
};

class CapturingLogger : public core::Logger {
 public:
  void Log(core::LogLevel level, std::string_view message, const core::LogFields& fields) override {
    std::lock_guard lock(mutex_);
    lines.push_back({level, std::string(message), fields});
  }
  std::mutex mutex_;
  std::vector<LogLine> lines;
};

std::string Field(const LogLine& line, std::string_view key) {
  for (const auto& f : line.fields) {
    if (f.key == key && f.value.IsString()) return f.value.GetString();
  }
  return "<none>";
}

TEST(FlowCacheMemory, HandlesOfOneExecutionShareTheVeryObject) {
  const std::string key = UniqueFixKey("share");
  core::Value list = core::Value::NewList();
  ASSERT_TRUE(GiveMeACache(key, MemoryBackend).Set(ParallelStatus, list, "p1"));

  auto read = GiveMeACache(key, MemoryBackend).Get(ParallelStatus, "p1");
  ASSERT_TRUE(read);
  read->GetList().push_back(core::Value(7));
  EXPECT_EQ(list.GetList().size(), 1u) << "Get must hand back the stored object, not a copy";
  EXPECT_TRUE(ReleaseMemoryCache(key));
}

TEST(FlowCacheMemory, MissingEntryAndReleasedCacheFail) {
  const std::string key = UniqueFixKey("missing");
  ASSERT_TRUE(GiveMeACache(key, MemoryBackend).Set(MapReduceStatus, core::Value(1), "m"));
  auto other_kind = GiveMeACache(key, MemoryBackend).Get(ParallelStatus, "m");
  ASSERT_FALSE(other_kind);
  EXPECT_EQ(other_kind.error().message(), "[FlowCache] Get memory cache not exist");

  EXPECT_TRUE(ReleaseMemoryCache(key));
  EXPECT_FALSE(FlowCachePoolInstance().Contains(key));
  auto after_release = GiveMeACache(key, MemoryBackend).Get(MapReduceStatus, "m");
  ASSERT_FALSE(after_release);
  EXPECT_EQ(after_release.error().message(), "[FlowCache] Get memory cache not exist");
  EXPECT_TRUE(ReleaseMemoryCache(key));
}

// An event's handlers stay on the store they started with: once the
// execution's cache has left the pool, their writes go to that cache and
// never put a new, empty one into the pool.
TEST(FlowCacheMemory, APinnedCacheOutlivesItsReleaseWithoutBeingRecreated) {
  const std::string key = UniqueFixKey("pinned");
  std::shared_ptr<MemoryCache> cache = FlowCachePoolInstance().GetOrCreate(key);
  {
    PinnedMemoryCache pin(key, cache);
    ASSERT_TRUE(ReleaseMemoryCache(key));
    ASSERT_TRUE(GiveMeACache(key, MemoryBackend).Set(ParallelStatus, core::Value("late"), "p"));
    EXPECT_FALSE(FlowCachePoolInstance().Contains(key));
    EXPECT_EQ(GiveMeACache(key, MemoryBackend).Get(ParallelStatus, "p")->GetString(), "late");
  }
  EXPECT_EQ(PinnedCacheFor(key), nullptr);
}

TEST(FlowCacheMemory, CreationCanBeRefusedButAnExistingCacheIsFound) {
  const std::string key = UniqueFixKey("unless");
  EXPECT_EQ(FlowCachePoolInstance().GetOrCreateUnless(key, [] { return true; }), nullptr);
  EXPECT_FALSE(FlowCachePoolInstance().Contains(key));
  std::shared_ptr<MemoryCache> made = FlowCachePoolInstance().GetOrCreateUnless(key, [] { return false; });
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(FlowCachePoolInstance().GetOrCreateUnless(key, [] { return true; }), made);
  EXPECT_TRUE(ReleaseMemoryCache(key));
}

TEST(FlowCacheMemory, UpdateSeesAndReplacesTheStoredValue) {
  const std::string key = UniqueFixKey("update");
  FlowCache cache = GiveMeACache(key, MemoryBackend);
  auto increment = [](const core::Value* old) {
    return UpdateDecision<core::Value>::Write(core::Value(old ? old->GetInt() + 1 : int64_t{1}));
  };
  ASSERT_TRUE(cache.Update(ParallelStatus, "p", increment));
  auto second = cache.Update(ParallelStatus, "p", increment);
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)->GetInt(), 2);
  EXPECT_EQ(cache.Get(ParallelStatus, "p")->GetInt(), 2);
  ReleaseMemoryCache(key);
}

TEST(FlowCacheGridStore, HandleSplitsTheKeyIntoItsFiveParts) {
  FlowCache cache = GiveMeACache("a1@@f1@@i1@@e1@@x1", GridStoreBackend);
  EXPECT_EQ(cache.backend(), "gridStore");
  EXPECT_EQ(cache.accountID(), "a1");
  EXPECT_EQ(cache.flowName(), "f1");
  EXPECT_EQ(cache.flowID(), "i1");
  EXPECT_EQ(cache.execName(), "e1");
  EXPECT_EQ(cache.execID(), "x1");
  EXPECT_EQ(cache.fixKey(), "a1@@f1@@i1@@e1@@x1");
  EXPECT_EQ(cache.memoryCache(), nullptr);
}

TEST(FlowCacheRefusals, EveryOperationOfAHandleWithoutBackendFails) {
  SetGridStoreClient(nullptr);
  struct Case {
    std::string backend, set, get, update;
  };
  const Case cases[] = {
      {"gridStore", "[FlowCache] Set yqv client nil", "[FlowCache] Get yqv client nil",
       "[FlowCache] Update yqv client nil"},
      {"redis", "[FlowCache] Set illegal default branch", "[FlowCache] Get illegal default branch",
       "[FlowCache] Update illegal default branch"},
  };
  const std::string key = UniqueFixKey("refuse");
  for (const Case& c : cases) {
    FlowCache cache = GiveMeACache(key, c.backend);
    EXPECT_EQ(cache.backend(), c.backend);
    EXPECT_EQ(cache.Set(ParallelStatus, core::Value("x"), "p").error().message(), c.set);
    EXPECT_EQ(cache.Get(ParallelStatus, "p").error().message(), c.get);
    auto update = cache.Update(ParallelStatus, "p", [](const core::Value*) {
      return UpdateDecision<core::Value>::Keep();
    });
    EXPECT_EQ(update.error().message(), c.update);
  }
  ReleaseMemoryCache(key);
}

// Every execution fired with a mistyped backend name would otherwise leave
// an empty cache in the pool for good.
TEST(FlowCacheRefusals, AnUnknownBackendNameAddsNothingToThePool) {
  const std::string key = UniqueFixKey("unknown");
  EXPECT_EQ(GiveMeACache(key, "redis").memoryCache(), nullptr);
  EXPECT_FALSE(FlowCachePoolInstance().Contains(key));
  const std::shared_ptr<MemoryCache> existing = GiveMeACache(key, MemoryBackend).memoryCache();
  EXPECT_EQ(GiveMeACache(key, "redis").memoryCache(), existing) << "an execution's own cache is still taken";
  EXPECT_TRUE(ReleaseMemoryCache(key));
}

TEST(FlowCacheGridStore, ValueWithoutJsonFormFailsToMarshal) {
  SetGridStoreClient(std::make_shared<MemoryRowClient>());
  FlowCache cache = GiveMeACache("a@@b@@c@@d@@e", GridStoreBackend);
  auto set = cache.Set(ParallelStatus, core::Value(std::numeric_limits<double>::quiet_NaN()), "p");
  ASSERT_FALSE(set);
  ASSERT_NE(set.error().cause(), nullptr);
  EXPECT_EQ(set.error().message(), "[FlowCache] Set yqv set input marshal error " + set.error().cause()->message());
  EXPECT_FALSE(cache.Get(ParallelStatus, "p")) << "a failed Set stores nothing";
  SetGridStoreClient(nullptr);
}

TEST(FlowCacheLogging, FailuresAreLoggedWithClassAndMethod) {
  auto logger = std::make_shared<CapturingLogger>();
  core::SetTextLogger(logger);
  SetGridStoreClient(nullptr);
  const std::string key = UniqueFixKey("log");
  (void)GiveMeACache(key, MemoryBackend).Get(ParallelStatus, "none");
  (void)GiveMeACache(key, GridStoreBackend).Set(ParallelStatus, core::Value("x"), "p");
  (void)GiveMeACache(key, "other");
  core::SetTextLogger(nullptr);
  ReleaseMemoryCache(key);

  ASSERT_EQ(logger->lines.size(), 3u);
  EXPECT_EQ(logger->lines[0].level, core::LogLevel::kInfo);
  EXPECT_EQ(logger->lines[0].message, "memory cache miss,maybe need fulfil");
  EXPECT_EQ(Field(logger->lines[0], "class"), "FlowCache");
  EXPECT_EQ(Field(logger->lines[0], "method"), "Get");
  EXPECT_EQ(logger->lines[1].level, core::LogLevel::kError);
  EXPECT_EQ(logger->lines[1].message, "yqv client nil");
  EXPECT_EQ(Field(logger->lines[1], "method"), "Set");
  EXPECT_EQ(logger->lines[2].message, "[critical] GiveMeACache route to default. use memory to continue!");
}

TEST(SecretScrub, PasswordsNeverSurvive) {
  const std::pair<std::string, std::string> cases[] = {
      {"host=/tmp password=hunter2 user=u", "host=/tmp password=*** user=u"},
      {"PASSWORD = 'hun ter\\'2' dbname=d", "PASSWORD = *** dbname=d"},
      {"postgresql://u:hunter2@db.example:5432/flows", "postgresql://u:***@db.example:5432/flows"},
      {"postgres://u@host/db?password=hunter2", "postgres://u@host/db?password=***"},
      {"no secrets: FATAL role \"u\" does not exist", "no secrets: FATAL role \"u\" does not exist"},
      {"password", "password"},
  };
  for (const auto& [text, scrubbed] : cases) EXPECT_EQ(ScrubSecrets(text), scrubbed) << text;
}

TEST(PostgresSettings, AFailedConnectionNeverQuotesThePassword) {
  const char* conninfos[] = {
      "host=/nonexistent-wyvo-dir port=1 user=u password=hunter2 dbname=d",
      "postgresql://u:hunter2@/d?host=/nonexistent-wyvo-dir&port=1",
      "host=/nonexistent-wyvo-dir password='hunter2",  // malformed: libpq quotes the text back
  };
  for (const char* conninfo : conninfos) {
    auto client = PostgresRowClient::Connect(PostgresOptions{conninfo, 1, 2});
    ASSERT_FALSE(client) << conninfo;
    EXPECT_TRUE(client.error().message().starts_with("[postgres] connect: ")) << client.error().message();
    EXPECT_EQ(client.error().message().find("hunter2"), std::string::npos) << client.error().message();
  }
}

// An empty connection string leaves everything to libpq's PG* variables.
TEST(PostgresSettings, EmptyConnectionStringReadsPgVariables) {
  if (!PostgresRows::Available()) GTEST_SKIP() << "no PostgreSQL server";
  const std::pair<std::string_view, const char*> variables[] = {
      {"host=", "PGHOST"}, {"port=", "PGPORT"}, {"user=", "PGUSER"}, {"dbname=", "PGDATABASE"}};
  std::string_view conninfo = PostgresConninfo();
  if (!conninfo.starts_with("host=")) GTEST_SKIP() << "needs a \"host=... port=...\" connection string";
  while (!conninfo.empty()) {
    const size_t end = std::min(conninfo.find(' '), conninfo.size());
    const std::string_view word = conninfo.substr(0, end);
    for (const auto& [prefix, variable] : variables) {
      if (word.starts_with(prefix)) setenv(variable, std::string(word.substr(prefix.size())).c_str(), 1);
    }
    conninfo.remove_prefix(std::min(end + 1, conninfo.size()));
  }
  auto client = ConfigurePostgres("");
  for (const auto& entry : variables) unsetenv(entry.second);
  ASSERT_TRUE(client) << client.error().message();
  EXPECT_EQ(GridStoreClient(), *client) << "the set-up call installs the process-wide client";
  EXPECT_TRUE((*client)->EnsureSchema());
  SetGridStoreClient(nullptr);
}

}  // namespace
}  // namespace wyvo::store::testing

// Two worker processes share one execution on PostgreSQL: a coordinator
// hands them the execution's events (as JSON, in random order) and they
// fire them concurrently against the same database. Every join still comes
// once and every service call is made once.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <random>

#include <wyvo/engine/cache.h>
#include <wyvo/engine/event_codec.h>
#include <wyvo/store/flow_cache.h>
#include <wyvo/store/row_client.h>

#include "../store/backends.h"
#include "engine_harness.h"

namespace wyvo::model::testing {
namespace {

// Length-prefixed messages over a pipe.
bool WriteMessage(int fd, const std::string& text) {
  const uint32_t size = static_cast<uint32_t>(text.size());
  std::string frame(reinterpret_cast<const char*>(&size), sizeof size);
  frame += text;
  for (size_t done = 0; done < frame.size();) {
    const ssize_t n = write(fd, frame.data() + done, frame.size() - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool ReadExactly(int fd, char* out, size_t size) {
  for (size_t done = 0; done < size;) {
    const ssize_t n = read(fd, out + done, size - done);
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

std::optional<std::string> ReadMessage(int fd) {
  uint32_t size = 0;
  if (!ReadExactly(fd, reinterpret_cast<char*>(&size), sizeof size)) return std::nullopt;
  std::string text(size, '\0');
  if (!ReadExactly(fd, text.data(), size)) return std::nullopt;
  return text;
}

bool IsRoot(const Event& e) { return e.TaskType == "Workflow" || e.TaskType == "StateMachine"; }

// A worker: fires what it is given, answers Task requests (echoing the
// parameters), and sends back the resulting events, then an empty message.
[[noreturn]] void Worker(const Workflow& flow, int in, int out) {
  auto client = store::testing::NewPostgresClient(2);
  if (client == nullptr) _exit(2);
  store::SetGridStoreClient(client);
  while (auto message = ReadMessage(in)) {
    auto event = DecodeEvent(*message);
    if (!event) _exit(3);
    std::vector<Event> next;
    if (event->Type == ExecEvent && event->TaskType == "Task") {
      event->Type = EventType(ExitEvent);
      event->DeliveryDateTime.reset();
      const core::Value* parameters = event->Context.Current.GetObject().Find("Parameters");
      event->Context.Current.GetObject().Set("Output", parameters ? *parameters : io::IOValue(io::NewEmptyObjectIO()));
      next.push_back(std::move(*event));
    } else if (auto fired = Fire(flow, std::move(*event))) {
      next = std::move(*fired);
    } else {
      if (!WriteMessage(out, "error:" + fired.error().ToString())) _exit(4);
    }
    for (const Event& e : next) {
      auto text = EncodeEvent(e);
      if (!text || !WriteMessage(out, *text)) _exit(5);
    }
    if (!WriteMessage(out, "")) _exit(6);
  }
  _exit(0);
}

struct Outcome {
  std::vector<std::string> outputs;
  std::vector<std::string> errors;
  std::map<std::string, int> calls;  // Task requests by parameters
  int most_in_flight = 0;
};

Outcome Coordinate(const Workflow& flow, const std::string& input, core::Value execution, uint64_t seed) {
  constexpr int kWorkers = 2;
  int to_worker[kWorkers][2], from_worker[kWorkers][2];
  pid_t pids[kWorkers];
  for (int w = 0; w < kWorkers; ++w) {
    if (pipe(to_worker[w]) != 0 || pipe(from_worker[w]) != 0) ADD_FAILURE() << "pipe: " << std::strerror(errno);
    pids[w] = fork();
    if (pids[w] == 0) {
      close(to_worker[w][1]);
      close(from_worker[w][0]);
      // The coordinator's ends of earlier workers' pipes: a worker holding
      // them would keep those workers from ever seeing the end of input.
      for (int v = 0; v < w; ++v) {
        close(to_worker[v][1]);
        close(from_worker[v][0]);
      }
      Worker(flow, to_worker[w][0], from_worker[w][1]);
    }
    close(to_worker[w][0]);
    close(from_worker[w][1]);
  }
  Outcome outcome;
  std::mt19937_64 random(seed);
  std::vector<std::string> pending{*EncodeEvent(Harness::FirstEvent(flow, input, execution))};
  bool busy[kWorkers] = {false, false};
  int in_flight = 0;
  auto dispatch = [&](int w) {
    std::uniform_int_distribution<size_t> pick(0, pending.size() - 1);
    const size_t i = pick(random);
    std::swap(pending[i], pending.back());
    std::string text = std::move(pending.back());
    pending.pop_back();
    auto event = DecodeEvent(text);
    if (event && IsRoot(*event) && (event->Type == ExitEvent || event->Type == ErrorEvent)) {
      if (event->Type == ExitEvent) outcome.outputs.push_back(IOJson(event->Context.Current, "Output"));
      if (event->Type == ErrorEvent) outcome.errors.push_back("root error");
      return;
    }
    if (event && event->Type == ExecEvent && event->TaskType == "Task") {
      ++outcome.calls[IOJson(event->Context.Current, "Parameters")];
    }
    ASSERT_TRUE(WriteMessage(to_worker[w][1], text));
    busy[w] = true;
  };
  while (true) {
    for (int w = 0; w < kWorkers && !pending.empty(); ++w) {
      if (!busy[w]) dispatch(w);
    }
    if (!busy[0] && !busy[1] && pending.empty()) break;
    pollfd fds[kWorkers] = {{from_worker[0][0], POLLIN, 0}, {from_worker[1][0], POLLIN, 0}};
    if (poll(fds, kWorkers, 30000) <= 0) {
      ADD_FAILURE() << "the workers stopped answering";
      break;
    }
    for (int w = 0; w < kWorkers; ++w) {
      if (!(fds[w].revents & (POLLIN | POLLHUP))) continue;
      while (auto message = ReadMessage(from_worker[w][0])) {
        if (message->empty()) break;
        if (message->starts_with("error:")) {
          outcome.errors.push_back(*message);
          continue;
        }
        auto event = DecodeEvent(*message);
        if (event && event->Type == ExecEvent && event->TaskType == "Task") ++in_flight;
        if (event && event->Type == ExitEvent && event->TaskType == "Task") --in_flight;
        outcome.most_in_flight = std::max(outcome.most_in_flight, in_flight);
        pending.push_back(std::move(*message));
      }
      busy[w] = false;
    }
  }
  for (int w = 0; w < kWorkers; ++w) {
    close(to_worker[w][1]);
    close(from_worker[w][0]);
    int status = 0;
    waitpid(pids[w], &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "worker " << w << " status " << status;
  }
  return outcome;
}

class PostgresProcesses : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!store::testing::PostgresRows::Available()) GTEST_SKIP() << "no PostgreSQL server";
  }
  // A fresh execution on the table backend; its rows go at the end.
  core::Value Execution() {
    core::Value execution = Harness::Execution();
    execution.GetObject().Erase("CacheBackend");
    executions_.push_back(execution);
    return execution;
  }
  void TearDown() override {
    if (executions_.empty()) return;
    auto client = store::testing::NewPostgresClient(1);
    for (const core::Value& execution : executions_) {
      if (auto key = BuildCacheKey(evaluator::FlowContext{execution, {}, {}})) (void)client->PurgeExecution(*key);
    }
  }
  std::vector<core::Value> executions_;
};

TEST_F(PostgresProcesses, TwoProcessesJoinAParallelOnce) {
  std::string branches;
  for (int i = 0; i < 6; ++i) {
    branches += std::string(i ? "," : "") + R"({"StartAt":"S)" + std::to_string(i) + R"(","States":[{"Name":"S)" +
                std::to_string(i) + R"(","Type":"Task","Action":"a","TaskMode":"RequestComplete","Parameters":{"i":)" +
                std::to_string(i) + R"(},"End":true}]})";
  }
  auto flow = Harness::Flow(R"({"Name":"f","Type":"Workflow","StartAt":"P","States":[{"Name":"P","Type":"Parallel",)"
                            R"("Branches":[)" + branches + R"(],"End":true}]})");
  for (uint64_t seed = 0; seed < 10; ++seed) {
    SCOPED_TRACE(seed);
    auto outcome = Coordinate(*flow, "{}", Execution(), seed);
    ASSERT_TRUE(outcome.errors.empty()) << outcome.errors[0];
    ASSERT_EQ(outcome.outputs.size(), 1u);
    EXPECT_EQ(outcome.outputs[0],
              R"({"Branch0":{"i":0},"Branch1":{"i":1},"Branch2":{"i":2},"Branch3":{"i":3},"Branch4":{"i":4},"Branch5":{"i":5}})");
    EXPECT_EQ(outcome.calls.size(), 6u);
    for (const auto& [who, calls] : outcome.calls) EXPECT_EQ(calls, 1) << who;
  }
}

TEST_F(PostgresProcesses, TwoProcessesRunAMapWithinItsLimit) {
  auto flow = Harness::Flow(R"({"Name":"f","Type":"Workflow","StartAt":"M","States":[{"Name":"M","Type":"Map",)"
                            R"("MapConfig":{"MaxConcurrency":3},"Processor":{"StartAt":"T","States":[{"Name":"T",)"
                            R"("Type":"Task","Action":"a","TaskMode":"RequestComplete","Parameters":{"n.$":"$Input.n"},)"
                            R"("End":true}]},"End":true}]})");
  std::string items = "[";
  for (int i = 0; i < 60; ++i) items += std::string(i ? "," : "") + R"({"n":)" + std::to_string(i) + "}";
  items += "]";
  for (uint64_t seed = 0; seed < 3; ++seed) {
    SCOPED_TRACE(seed);
    auto outcome = Coordinate(*flow, items, Execution(), seed);
    ASSERT_TRUE(outcome.errors.empty()) << outcome.errors[0];
    ASSERT_EQ(outcome.outputs.size(), 1u);
    EXPECT_LE(outcome.most_in_flight, 3);
    EXPECT_EQ(outcome.calls.size(), 60u);
    for (const auto& [who, calls] : outcome.calls) EXPECT_EQ(calls, 1) << who;
    EXPECT_TRUE(outcome.outputs[0].starts_with(R"({"Items":[{"n":0},{"n":1},)")) << outcome.outputs[0];
  }
}

}  // namespace
}  // namespace wyvo::model::testing

// The flow context a tool starts an execution (or a validation) with: the
// execution facts, the cache backend (memory unless the table backend is
// asked for) and a feature gate with the named switches on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <wyvo/evaluator/context.h>

namespace wyvo::tools {

struct ExecutionFacts {
  std::string flow_name{};  // a task-name value in the context
  std::string account_id{};
  std::string flow_id{};
  std::string execution_name{};
  std::string execution_id{};
  std::optional<int64_t> map_reduce_concurrency_limit{};
  std::vector<std::string> features{};  // names KnownFeature accepts
  std::optional<int64_t> parallel_concurrency_limit{};
  std::optional<int64_t> max_io_size_in_bytes{};
  // Without "CacheBackend" the engine keeps state in the process-wide table
  // client (store/row_client.h).
  bool table_backend = false;
};

// Execution holds the facts, Scope and Current are empty.
[[nodiscard]] evaluator::FlowContext NewExecutionContext(const ExecutionFacts& facts);

}  // namespace wyvo::tools

// Events as JSON text, for hosts that hand events between processes (a
// queue in a database, workers on several machines): every value of the
// context comes back with its kind, integers stay integers and doubles stay
// doubles, and the library's own values (IO values, task names, failures,
// retry counts, run tables, the cache backend, the feature gate's switches)
// come back as themselves.
//
// Form: {"TaskRunID": ..., "TaskName": ..., "TaskType": ..., "Type": ...,
// "DeliveryDateTime": milliseconds since the Unix epoch or null,
// "Context": {"Execution": {...}, "Scope": {...}, "Current": {...}}}.
// A library value is written {"$wyvo": "<kind>", "v": <payload>}; a plain
// object that itself holds "$wyvo" is written as the kind "object".
#pragma once

#include <string>
#include <string_view>

#include <wyvo/core/error.h>
#include <wyvo/engine/event.h>

namespace wyvo::model {

[[nodiscard]] core::Result<std::string> EncodeEvent(const Event& event);
[[nodiscard]] core::Result<Event> DecodeEvent(std::string_view json);

}  // namespace wyvo::model

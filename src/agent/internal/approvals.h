// The run's side of an approval: how long it waits and the wait itself. Not
// for other modules.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <optional>

#include "agent/agent.h"

namespace agent::internal {

// How long a run waits for the user before the call counts as rejected.
inline constexpr std::chrono::seconds kApprovalTimeout{120};

// Waits for the reply at most `timeout`: the answer, or nullopt when the
// channel was closed or the time ran out. Must run on the reply's executor.
asio::awaitable<std::optional<bool>> wait_for_reply(ApprovalReply& reply,
                                                    std::chrono::milliseconds timeout);

}  // namespace agent::internal

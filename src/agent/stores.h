// The in-memory stores of the agent engine: the conversation history per
// window (SessionStore), the tool calls of one run (StepLog) and the last
// run's calls per window (LastRunStore). Any thread; each store's lock is
// held for one copy, append or removal only, never across a wait.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/json.h"
#include "llm/provider.h"

namespace agent {

// One remembered message of a session: role "user" or "assistant".
using ChatMessage = llm::ChatMessage;

// {"action": tool name, "params": the call's arguments}.
core::Json recorded_step(std::string action, core::Json params);

// The recorded steps of one interactive run, filled by dispatch_tool with
// each successful call, in call order. Shared (shared_ptr) between the run
// and its tool calls.
class StepLog {
 public:
  void push(core::Json step);
  std::vector<core::Json> steps() const;  // a copy

 private:
  mutable std::mutex mutex_;
  std::vector<core::Json> steps_;
};

// Per session key (the window label): the last 20 messages, oldest first.
class SessionStore {
 public:
  static constexpr std::size_t kMaxMessages = 20;

  void append_turn(const std::string& key, std::string user, std::string assistant);
  std::vector<ChatMessage> history(const std::string& key) const;  // empty for an unknown key
  void clear(const std::string& key);

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<ChatMessage>> sessions_;
};

// Per session key: the recorded steps of the last interactive run that
// ended with an answer.
class LastRunStore {
 public:
  void set(const std::string& key, std::vector<core::Json> steps);
  std::vector<core::Json> get(const std::string& key) const;  // empty for an unknown key

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<core::Json>> runs_;
};

}  // namespace agent

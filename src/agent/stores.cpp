/*
 * Keeps histories, step logs and last-run records in memory, each store behind its own mutex.
 * Readers get copies, so they can use the result after the lock is released while other threads go
 * on writing.
 */
#include "agent/agent.h"

namespace agent {

core::Json recorded_step(std::string action, core::Json params) {
  core::Json step = core::Json::object();
  step["action"] = std::move(action);
  step["params"] = std::move(params);
  return step;
}

void StepLog::push(core::Json step) {
  std::lock_guard lock(mutex_);
  steps_.push_back(std::move(step));
}

std::vector<core::Json> StepLog::steps() const {
  std::lock_guard lock(mutex_);
  return steps_;
}

void SessionStore::append_turn(const std::string& key, std::string user, std::string assistant) {
  std::lock_guard lock(mutex_);
  auto& list = sessions_[key];
  list.push_back(ChatMessage{"user", std::move(user)});
  list.push_back(ChatMessage{"assistant", std::move(assistant)});
  // Trims from the front after both messages are in: a full list of 20 grows to 22 and loses its
  // oldest two. Since messages are added in pairs, a question is never dropped without its answer.
  if (list.size() > kMaxMessages) {
    list.erase(list.begin(),
               list.begin() + static_cast<std::ptrdiff_t>(list.size() - kMaxMessages));
  }
}

std::vector<ChatMessage> SessionStore::history(const std::string& key) const {
  std::lock_guard lock(mutex_);
  // Uses find because operator[] would insert an entry for an unknown key.
  auto it = sessions_.find(key);
  if (it == sessions_.end()) return {};
  return it->second;
}

void SessionStore::clear(const std::string& key) {
  std::lock_guard lock(mutex_);
  sessions_.erase(key);
}

void LastRunStore::set(const std::string& key, std::vector<core::Json> steps) {
  std::lock_guard lock(mutex_);
  runs_[key] = std::move(steps);
}

std::vector<core::Json> LastRunStore::get(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = runs_.find(key);
  if (it == runs_.end()) return {};
  return it->second;
}

}  // namespace agent

/*
 * Admits runs by trigger id under a common limit. Entering records the id as running and hands out
 * a pass; destroying that pass removes the id again. Passes share ownership of the state, so one
 * may outlive the gate that issued it.
 */
#include "triggers/internal/run_gate.h"

#include <mutex>
#include <set>
#include <utility>

namespace triggers::internal {

struct RunGate::State {
  explicit State(std::size_t n) : limit(n) {}
  const std::size_t limit;
  std::mutex mutex;
  std::set<std::string> running;  // trigger ids with a run going; guarded by mutex
  std::set<std::string> told;     // trigger ids whose refusal was logged; guarded by mutex
};

RunGate::Pass::Pass(std::shared_ptr<State> state, std::string id)
    : state_(std::move(state)), id_(std::move(id)) {}

RunGate::Pass::~Pass() {
  // A moved-from pass has a null state and frees nothing. `enter` relies on this: its temporary
  // pass dies while the mutex is held, and locking again would deadlock.
  if (!state_) return;
  std::lock_guard lock(state_->mutex);
  state_->running.erase(id_);
}

RunGate::RunGate(std::size_t limit) : state_(std::make_shared<State>(limit)) {}

RunGate::Admission RunGate::enter(const std::string& trigger_id) {
  std::lock_guard lock(state_->mutex);
  Admission a;
  if (state_->running.contains(trigger_id)) {
    a.refusal = Refusal::still_running;
  } else if (state_->running.size() >= state_->limit) {
    a.refusal = Refusal::full;
  } else {
    state_->running.insert(trigger_id);
    a.pass.emplace(Pass(state_, trigger_id));
    return a;
  }
  // Ids never leave `told`, so a trigger refused for both reasons over time is still reported as
  // first only once.
  a.first_refusal = state_->told.insert(trigger_id).second;
  return a;
}

std::size_t RunGate::running() const {
  std::lock_guard lock(state_->mutex);
  return state_->running.size();
}

}  // namespace triggers::internal

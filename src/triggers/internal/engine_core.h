// The trigger engine's decisions, apart from its waiting: when a trigger
// fires on a tick or on a file change, and the watch list rebuilt on reload.
// Owned and called by the engine loop alone (one thread at a time); time is
// passed in, so the rules are tested with a fake clock.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "platform/file_watcher.h"
#include "triggers/triggers.h"

namespace triggers::internal {

using Clock = std::chrono::steady_clock;

// True when `a` lies under `b` or `b` under `a` (equal included), compared by
// whole path components as written: "/x/ab" is not under "/x/a".
bool paths_related(std::string_view a, std::string_view b);

class EngineCore {
 public:
  // `send_path` forwards one reported path to the loop; it is called on the
  // watcher's thread.
  EngineCore(EngineDeps deps, std::function<void(std::string)> send_path);

  // Interval firings due at `now`; the first sighting of a trigger only
  // starts its clock.
  void tick(Clock::time_point now);
  // File firings for one reported path; a trigger that fired less than two
  // whole seconds ago ignores it.
  void path_changed(const std::string& path, Clock::time_point now);
  // Builds a new watcher and watch list from the store and drops the old one.
  void rebuild();

  std::size_t watch_count() const { return watch_list_.size(); }

 private:
  struct Watched {
    std::string path;
    Trigger snapshot;
  };
  void fire(const Trigger& t, Clock::time_point now);

  EngineDeps deps_;
  std::function<void(std::string)> send_path_;
  std::unique_ptr<platform::FileWatcher> watcher_;
  std::vector<Watched> watch_list_;
  // Trigger id -> its last firing or first sighting; never cleared.
  std::unordered_map<std::string, Clock::time_point> last_fired_;
};

}  // namespace triggers::internal

/*
 * Decides which triggers fire, on a tick by elapsed whole seconds and on a file change by how the
 * paths relate. Both routes stamp the same map of last firings, so a file firing also restarts the
 * interval clock and an interval firing also quiets file events. Ticks read the store afresh,
 * whereas file changes use the snapshots taken at the last rebuild, so an edited trigger reaches
 * file firings only after another rebuild.
 */
#include "triggers/internal/engine_core.h"

#include "core/text.h"

namespace triggers::internal {
namespace {

// File firings closer together than this are dropped, not deferred.
constexpr std::chrono::seconds kFileQuietTime{2};

struct Components {
  bool absolute = false;
  std::vector<std::string_view> parts;
};

// Empty components (doubled or trailing separators) carry no name.
Components components(std::string_view p) {
  Components c;
  c.absolute = !p.empty() && p.front() == '/';
  std::size_t i = 0;
  while (i < p.size()) {
    const std::size_t j = p.find('/', i);
    const std::size_t end = j == std::string_view::npos ? p.size() : j;
    // For "/a//b/" this keeps "a" and "b"; between doubled separators `end` equals `i` and nothing
    // is added.
    if (end > i) c.parts.push_back(p.substr(i, end - i));
    i = end + 1;
  }
  return c;
}

std::uint64_t whole_seconds_since(Clock::time_point then, Clock::time_point now) {
  // Keeps a `now` before `then` from wrapping to a huge unsigned count. The cast below truncates,
  // so 1.9 seconds count as 1.
  if (now <= then) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(now - then).count());
}

}  // namespace

bool paths_related(std::string_view a, std::string_view b) {
  const Components ca = components(a);
  const Components cb = components(b);
  if (ca.absolute != cb.absolute) return false;
  // Comparing only up to the shorter list makes the relation work both ways: "/x" and "/x/a/b"
  // agree on their one common component. "/" has no components and so is related to every absolute
  // path.
  const std::size_t n = std::min(ca.parts.size(), cb.parts.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (ca.parts[i] != cb.parts[i]) return false;
  }
  return true;
}

EngineCore::EngineCore(EngineDeps deps, std::function<void(std::string)> send_path)
    : deps_(std::move(deps)), send_path_(std::move(send_path)) {}

void EngineCore::fire(const Trigger& t, Clock::time_point now) {
  last_fired_[t.id] = now;
  deps_.fire(t);
}

void EngineCore::tick(Clock::time_point now) {
  auto listed = deps_.list_triggers();
  // An unreadable store skips this tick and leaves the clocks alone, so overdue triggers fire on
  // the next tick that can read it.
  if (!listed.ok()) return;
  for (const Trigger& t : *listed) {
    if (!t.enabled || !t.interval_secs || *t.interval_secs == 0) continue;
    // Read as unsigned, a negative interval is too long to ever elapse.
    const auto interval = static_cast<std::uint64_t>(*t.interval_secs);
    auto seen = last_fired_.find(t.id);
    if (seen == last_fired_.end()) {
      last_fired_.emplace(t.id, now);
      continue;
    }
    if (whole_seconds_since(seen->second, now) >= interval) fire(t, now);
  }
}

void EngineCore::path_changed(const std::string& path, Clock::time_point now) {
  for (const Watched& w : watch_list_) {
    if (!paths_related(path, w.path)) continue;
    auto last = last_fired_.find(w.snapshot.id);
    // A first sighting by a tick is in this map too, so it quiets file events just as a firing
    // does.
    if (last != last_fired_.end() && whole_seconds_since(last->second, now) <
                                         static_cast<std::uint64_t>(kFileQuietTime.count())) {
      continue;
    }
    fire(w.snapshot, now);
  }
}

void EngineCore::rebuild() {
  std::vector<Trigger> listed;
  // A failed listing leaves `listed` empty, and the rebuild then ends with nothing watched.
  if (auto r = deps_.list_triggers(); r.ok()) listed = std::move(r).value();

  auto send = send_path_;
  auto made = deps_.make_watcher([send](const platform::FileEvent& e) {
    if (e.error) return;
    for (const auto& p : e.paths) send(p.string());
  });
  std::unique_ptr<platform::FileWatcher> watcher;
  std::vector<Watched> list;
  if (made.ok()) {
    watcher = std::move(made).value();
    for (Trigger& t : listed) {
      if (!t.enabled || !t.watch_path || core::is_blank(*t.watch_path)) continue;
      if (!watcher->watch(*t.watch_path).ok()) continue;
      // Copied before the trigger is moved into the snapshot, which takes its strings along.
      std::string path = *t.watch_path;
      list.push_back(Watched{std::move(path), std::move(t)});
    }
  }
  // The new watcher exists before the old one stops, so no change between
  // the two goes unseen.
  watcher_ = std::move(watcher);
  watch_list_ = std::move(list);
}

}  // namespace triggers::internal

// The trigger engine's own CPU use while nothing is due: 100 stored triggers
// (50 on a one-hour interval, 50 watching quiet folders), the loop ticking
// once a second against the real store and watcher.
// Usage: bench_trigger_engine [seconds]   (default 60; target <= 0.2 % of one core)
#include <stdlib.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "core/runtime.h"
#include "triggers/triggers.h"

namespace {

double process_cpu_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;

  std::string tmpl = (fs::temp_directory_path() / "quillark-bench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) {
    std::perror("mkdtemp");
    return 2;
  }
  const fs::path home = tmpl;
  setenv("HOME", home.c_str(), 1);
  unsetenv("XDG_DATA_HOME");

  for (int i = 0; i < 100; ++i) {
    triggers::Trigger t{"trg-" + std::to_string(i),
                        "bench " + std::to_string(i),
                        "prompt",
                        "nothing",
                        std::nullopt,
                        std::nullopt,
                        true};
    if (i % 2 == 0) {
      t.interval_secs = 3600;
    } else {
      const fs::path dir = home / "watched" / std::to_string(i);
      fs::create_directories(dir / "sub");
      t.watch_path = dir.string();
    }
    if (auto s = triggers::create_trigger(t); !s.ok()) {
      std::fprintf(stderr, "cannot store trigger: %s\n", s.error().c_str());
      return 2;
    }
  }

  std::atomic<int> fired{0};
  core::Runtime runtime(2);
  auto engine = triggers::TriggerEngine::start_with(
      runtime.executor(), triggers::product_deps([&](triggers::Trigger) { ++fired; }));
  // The first rebuild and the first sighting of every trigger.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));

  const double cpu0 = process_cpu_seconds();
  const auto wall0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  const double cpu = process_cpu_seconds() - cpu0;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  runtime.stop();
  fs::remove_all(home);

  const double percent = 100.0 * cpu / wall;
  std::printf(
      "trigger engine, 100 triggers, none due: %.1f ms CPU in %.1f s = %.4f %% of one core "
      "(target <= 0.2 %%): %s; firings: %d\n",
      cpu * 1000.0, wall, percent, percent <= 0.2 ? "met" : "MISSED", fired.load());
  return percent <= 0.2 && fired == 0 ? 0 : 1;
}

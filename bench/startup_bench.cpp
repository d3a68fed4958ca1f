// Start-up time and memory of quillark next to a bare GTK + WebKitGTK window
// showing the same page, in the same run. For each program: the time from
// exec to the page's first script and to its first paint, both reported the
// same way (the page hands an address to xdg-open, here a script writing it
// to a FIFO), and the summed PSS of the process and its descendants (the
// web processes) a moment after. Every program runs pinned to the same CPUs;
// each round starts every variant once, the order rotated round by round,
// and the ratios are the medians of the rounds' paired ratios.
// Targets: quillark / bare at most 1.20 in time (script and paint) and 1.15
// in memory. Needs an X display.
// Usage: bench_startup <quillark_bench> <bench_bare_window> [rounds [cpus]]
//   (default 9 rounds on the first 4 CPUs this process may use)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cpus.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Variant {
  std::string name;
  std::vector<std::string> argv;
};

struct Sample {
  double script_ms = -1;
  double paint_ms = -1;
  double pss_mib = -1;
};

std::vector<pid_t> tree_of(pid_t root) {
  std::map<pid_t, pid_t> parent;
  for (const auto& e : fs::directory_iterator("/proc")) {
    const std::string n = e.path().filename();
    if (n.empty() || !std::all_of(n.begin(), n.end(), ::isdigit)) continue;
    std::ifstream f(e.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(f)), {});
    const auto close = stat.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(stat.substr(close + 2));
    char state;
    pid_t ppid;
    rest >> state >> ppid;
    parent[std::stoi(n)] = ppid;
  }
  std::vector<pid_t> out = {root};
  for (std::size_t i = 0; i < out.size(); ++i) {
    for (const auto& [pid, pp] : parent) {
      if (pp == out[i]) out.push_back(pid);
    }
  }
  return out;
}

double pss_kib(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/smaps_rollup");
  std::string key;
  double value = 0;
  while (f >> key) {
    if (key == "Pss:") {
      f >> value;
      return value;
    }
    f.ignore(1 << 20, '\n');
  }
  return 0;
}

Sample run_once(const Variant& v, const std::vector<std::string>& env, const std::string& fifo) {
  Sample s;
  const int fd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);
  std::vector<char*> args, envp;
  for (const auto& a : v.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const auto t0 = Clock::now();
  if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) {
    std::cerr << "cannot start " << v.argv[0] << "\n";
    std::exit(1);
  }
  posix_spawn_file_actions_destroy(&actions);
  // The two moments, each a line naming its address.
  std::string got;
  const auto deadline = t0 + std::chrono::seconds(30);
  while (s.script_ms < 0 || s.paint_ms < 0) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) break;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    char buf[256];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) got.append(buf, n);
    if (s.script_ms < 0 && got.find("script.invalid") != std::string::npos) s.script_ms = ms;
    if (s.paint_ms < 0 && got.find("paint.invalid") != std::string::npos) s.paint_ms = ms;
  }
  if (s.paint_ms >= 0) {
    // Let the page settle before the memory is read.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    double total = 0;
    for (pid_t q : tree_of(pid)) total += pss_kib(q);
    s.pss_mib = total / 1024;
  }
  const auto tree = tree_of(pid);
  for (pid_t q : tree) ::kill(q, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (pid_t q : tree) ::kill(q, SIGKILL);
  ::close(fd);
  return s;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || std::getenv("DISPLAY") == nullptr) {
    std::cerr << "usage: bench_startup <quillark_bench> <bench_bare_window> [rounds [cpus]] "
                 "(needs DISPLAY)\n";
    return 2;
  }
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 9;
  auto cpus = bench::allowed_cpus();
  cpus.resize(std::min<std::size_t>(cpus.size(), argc > 4 ? std::max(1, std::atoi(argv[4])) : 4));
  // Every program, and the processes it starts, runs on these CPUs.
  if (!bench::pin_to(cpus)) {
    std::cerr << "cannot pin\n";
    return 1;
  }
  const fs::path work = fs::temp_directory_path() / ("quill-bench-" + std::to_string(::getpid()));
  fs::create_directories(work / "bin");
  const std::string fifo = (work / "ready").string();
  ::mkfifo(fifo.c_str(), 0600);
  // Both programs report through the desktop's opener: it writes the address.
  {
    std::ofstream opener(work / "bin" / "xdg-open");
    opener << "#!/bin/sh\necho \"$1\" > '" << fifo << "'\n";
  }
  fs::permissions(work / "bin" / "xdg-open", fs::perms::owner_all);

  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string s = *e;
    if (s.rfind("HOME=", 0) == 0 || s.rfind("PATH=", 0) == 0 || s.rfind("XDG_DATA_HOME=", 0) == 0) {
      continue;
    }
    env.push_back(s);
  }
  env.push_back("HOME=" + work.string());
  env.push_back("PATH=" + (work / "bin").string() + ":" + std::getenv("PATH"));

  const std::vector<Variant> variants = {
      {"quillark", {fs::absolute(argv[1]).string()}},
      {"bare window (no GPU compositing)", {fs::absolute(argv[2]).string()}},
      {"bare window (GPU compositing)", {fs::absolute(argv[2]).string(), "--gpu"}},
  };
  const std::size_t n = variants.size();
  std::vector<std::vector<double>> script(n), paint(n), pss(n);
  std::vector<double> script_ratio, paint_ratio, pss_ratio;
  std::printf("start-up, %d rounds, every program on CPUs %s; load average %.1f\n", rounds,
              bench::cpu_list(cpus).c_str(), bench::load_average());
  for (int r = 0; r < rounds; ++r) {
    std::vector<Sample> got(n);
    for (std::size_t turn = 0; turn < n; ++turn) {
      const std::size_t i = (static_cast<std::size_t>(r) + turn) % n;
      got[i] = run_once(variants[i], env, fifo);
      if (got[i].pss_mib < 0) std::cerr << variants[i].name << ": the page never reported\n";
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (got[i].pss_mib < 0) continue;
      script[i].push_back(got[i].script_ms);
      paint[i].push_back(got[i].paint_ms);
      pss[i].push_back(got[i].pss_mib);
    }
    if (got[0].pss_mib >= 0 && got[1].pss_mib >= 0) {
      script_ratio.push_back(got[0].script_ms / got[1].script_ms);
      paint_ratio.push_back(got[0].paint_ms / got[1].paint_ms);
      pss_ratio.push_back(got[0].pss_mib / got[1].pss_mib);
    }
  }
  std::printf("%-36s %14s %14s %14s\n", "program (median of rounds)", "first script", "first paint",
              "PSS total");
  for (std::size_t i = 0; i < n; ++i) {
    std::printf("%-36s %11.1f ms %11.1f ms %10.1f MiB\n", variants[i].name.c_str(),
                median(script[i]), median(paint[i]), median(pss[i]));
  }
  const double ts = median(script_ratio), tp = median(paint_ratio), m = median(pss_ratio);
  std::printf(
      "quillark / bare (same policy), median of paired rounds: script %.2fx, paint %.2fx "
      "(target <= 1.20: %s), memory %.2fx (target <= 1.15: %s)\n",
      ts, tp, ts <= 1.2 && tp <= 1.2 ? "met" : "MISSED", m, m <= 1.15 ? "met" : "MISSED");
  std::printf("  paint ratio by round:");
  for (const double x : paint_ratio) std::printf(" %.2f", x);
  std::printf("\nbare: GPU compositing / none: paint %.2fx, memory %.2fx\n",
              median(paint[2]) / median(paint[1]), median(pss[2]) / median(pss[1]));
  std::printf("load average after: %.1f\n", bench::load_average());
  fs::remove_all(work);
  return 0;
}

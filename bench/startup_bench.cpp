// Start-up time and memory of quillark next to a bare GTK + WebKitGTK window
// showing the same page, in the same run. For each program: the time from
// exec to the page's first script, and the summed PSS of the process and its
// descendants (the web processes) a moment after. Needs an X display.
// Usage: bench_startup <quillark_bench> <bench_bare_window> [runs]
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

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Variant {
  std::string name;
  std::vector<std::string> argv;
};

struct Sample {
  double ready_ms = -1;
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
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 30000) == 1) {
    s.ready_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
    char buf[64];
    while (::read(fd, buf, sizeof buf) > 0) {
    }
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
    std::cerr
        << "usage: bench_startup <quillark_bench> <bench_bare_window> [runs] (needs DISPLAY)\n";
    return 2;
  }
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 7;
  const fs::path work = fs::temp_directory_path() / ("quill-bench-" + std::to_string(::getpid()));
  fs::create_directories(work / "bin");
  const std::string fifo = (work / "ready").string();
  ::mkfifo(fifo.c_str(), 0600);
  // quillark's page reports through the shell's opener.
  {
    std::ofstream opener(work / "bin" / "xdg-open");
    opener << "#!/bin/sh\necho ready > '" << fifo << "'\n";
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
  env.push_back("BENCH_FIFO=" + fifo);

  const std::vector<Variant> variants = {
      {"quillark", {fs::absolute(argv[1]).string()}},
      {"bare window (no GPU compositing)", {fs::absolute(argv[2]).string()}},
      {"bare window (GPU compositing)", {fs::absolute(argv[2]).string(), "--gpu"}},
  };
  std::vector<std::vector<double>> ready(variants.size()), pss(variants.size());
  for (int r = 0; r < runs; ++r) {
    for (std::size_t i = 0; i < variants.size(); ++i) {
      const Sample s = run_once(variants[i], env, fifo);
      if (s.ready_ms < 0) {
        std::cerr << variants[i].name << ": the page never reported\n";
        continue;
      }
      ready[i].push_back(s.ready_ms);
      pss[i].push_back(s.pss_mib);
    }
  }
  std::printf("%-36s %14s %14s\n", "program (median of runs)", "first script", "PSS total");
  for (std::size_t i = 0; i < variants.size(); ++i) {
    std::printf("%-36s %11.1f ms %10.1f MiB\n", variants[i].name.c_str(), median(ready[i]),
                median(pss[i]));
  }
  const double t_ratio = median(ready[0]) / median(ready[1]);
  const double m_ratio = median(pss[0]) / median(pss[1]);
  std::printf(
      "quillark / bare (same policy): time %.2fx (target <= 1.20), memory %.2fx (target <= 1.15)\n",
      t_ratio, m_ratio);
  std::printf("bare: GPU compositing / none: time %.2fx, memory %.2fx\n",
              median(ready[2]) / median(ready[1]), median(pss[2]) / median(pss[1]));
  fs::remove_all(work);
  return 0;
}

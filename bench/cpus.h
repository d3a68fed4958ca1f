// Which CPUs a benchmark's parties run on: the server (or the measured
// program) on a CPU of its own, the clients on others, so neither side ever
// waits for the other's CPU. On a shared machine this does not keep other
// work off those CPUs; the benchmarks alternate and pair their rounds so
// that such load falls on both sides alike.
#pragma once

#include <sched.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace bench {

// The CPUs this process may run on, ascending.
inline std::vector<int> allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return {0};
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  }
  return cpus.empty() ? std::vector<int>{0} : cpus;
}

// A list for taskset -c, e.g. "3,4,5".
inline std::string cpu_list(const std::vector<int>& cpus) {
  std::string s;
  for (const int c : cpus) s += (s.empty() ? "" : ",") + std::to_string(c);
  return s;
}

// Pins this process's threads, and those it starts later, to `cpus`.
inline bool pin_to(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (const int c : cpus) CPU_SET(c, &set);
  return ::sched_setaffinity(0, sizeof set, &set) == 0;
}

// The server's CPU (the highest allowed) and the clients' (the rest; all of
// them when only one is allowed).
struct CpuSplit {
  int server = 0;
  std::vector<int> clients;
};
inline CpuSplit split_cpus() {
  auto cpus = allowed_cpus();
  CpuSplit s;
  s.server = cpus.back();
  if (cpus.size() > 1) cpus.pop_back();
  s.clients = std::move(cpus);
  return s;
}

// The one-minute load average, to print beside the figures.
inline double load_average() {
  double load[1] = {0};
  return ::getloadavg(load, 1) == 1 ? load[0] : -1;
}

}  // namespace bench

// tools/call round trips over stdio on the reference server's echo tool, in
// one run: our client, the official TypeScript SDK client (bench/
// sdk_client.cjs) and a raw pipe writer sending the same bytes. Prints the
// median per call of each and the two ratios, at 1, 2 and 8 runtime threads.
// Targets: ours no slower than the SDK, at most 1.05x the raw pipe.
// Each client talks to a server of its own, started afresh for each round;
// ours and the raw writer take turns in blocks of calls within a round, the
// SDK's client runs before or after them. The servers run on a CPU of their
// own (the highest this process may use, through taskset); this process and
// the SDK's run on the others, so no client ever shares the server's CPU.
// ours / raw is the median of the rounds' ratios. Beside the times, the CPU
// each side's calling thread spends on a call (a call whose reply came to
// another thread is not counted).
// Usage: bench_mcp_roundtrip [calls [runtime threads [rounds]]]   (default
// 500 calls; 1, 2 and 8 threads; 15 rounds)
// Build: cmake --build --preset default --target bench_mcp_roundtrip
#include <poll.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime.h"
#include "cpus.h"
#include "mcp_multi/mcp_multi.h"
#include "node_figure.h"
#include "platform/child_process.h"

namespace {

using Clock = std::chrono::steady_clock;
const std::string kPeers = std::string(QUILL_SOURCE_DIR) + "/tests/peers";
const std::string kServer =
    kPeers + "/node_modules/@modelcontextprotocol/server-everything/dist/index.js";

const bench::CpuSplit kCpus = bench::split_cpus();
const std::string kServerCpu = std::to_string(kCpus.server);

double median_us(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <class T>
boost::asio::awaitable<std::optional<T>> wrapped(boost::asio::awaitable<T> t) {
  co_return co_await std::move(t);
}
template <class T>
T run(core::Runtime& rt, boost::asio::awaitable<T> t) {
  return std::move(
      *boost::asio::co_spawn(rt.executor(), wrapped(std::move(t)), boost::asio::use_future).get());
}

std::string echo_params_wire(int id) {
  mcp_multi::McpRequest r;
  r.id = id;
  r.method = "tools/call";
  r.params = core::Json{{"arguments", {{"message", "benchmark message"}}}, {"name", "echo"}};
  return mcp_multi::to_wire(r);
}

// Writes `line` and reads lines until the reply (a line holding "result"
// or "error" and no "method").
bool exchange(platform::ChildProcess& c, const std::string& line, std::string& buf) {
  std::string data = line + "\n";
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(c.stdin_pipe().get(), data.data() + done, data.size() - done);
    if (n < 0 && errno == EAGAIN) {
      pollfd p{c.stdin_pipe().get(), POLLOUT, 0};
      ::poll(&p, 1, 1000);
      continue;
    }
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  if (line.find("\"id\"") == std::string::npos) return true;  // a notification
  for (;;) {
    for (auto nl = buf.find('\n'); nl != std::string::npos; nl = buf.find('\n')) {
      const std::string l = buf.substr(0, nl);
      buf.erase(0, nl + 1);
      if (l.find("\"method\"") == std::string::npos) return true;
    }
    pollfd p{c.stdout_pipe().get(), POLLIN, 0};
    if (::poll(&p, 1, 10000) <= 0) return false;
    char chunk[65536];
    const ssize_t n = ::read(c.stdout_pipe().get(), chunk, sizeof chunk);
    if (n <= 0 && errno != EAGAIN) return false;
    if (n > 0) buf.append(chunk, static_cast<std::size_t>(n));
  }
}

// A server started by hand and driven with blocking writes and reads.
struct RawServer {
  platform::ChildProcess child;
  std::string buf;
  int next_id = 1;
};

RawServer start_raw() {
  auto c = platform::spawn_child(
      {"taskset", {"-c", kServerCpu, "node", kServer, "stdio"}, std::nullopt});
  if (!c.ok()) std::exit(1);
  RawServer raw{std::move(c).value(), {}, 1};
  const std::string init =
      R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"quillARK","version":"1.0.0"},"protocolVersion":"2026-11-05"}})";
  if (!exchange(raw.child, init, raw.buf) ||
      !exchange(raw.child, R"({"jsonrpc":"2.0","method":"notifications/initialized"})", raw.buf)) {
    std::exit(1);
  }
  return raw;
}

double us_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(Clock::now() - t0).count();
}

// The calling thread's CPU time so far, in microseconds.
double thread_cpu_us() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Our client and the raw pipe writer, each on a fresh server of its own,
// take turns in blocks of kBlock calls, so a slow spell of the machine falls
// on both alike (a fresh server alone moves a figure by -12 % to +45 %, and
// so does the machine from one second to the next). The medians of each
// side's calls. Both sides have their request in hand before the clock
// starts: the raw writer its bytes, ours the arguments it hands over; what
// is timed is each client's own work from there to the reply.
constexpr int kBlock = 50;
// An agent's call comes after the model's reply, long after the server's
// last answer; back to back, a call comes microseconds after it, before the
// server's CPU has gone idle (in a virtual machine, waking an idle CPU costs
// some microseconds, so a client a few microseconds slower between calls
// pays for it again at the server). Both are measured: paced calls wait this
// long before each call (not timed), on both sides alike.
constexpr auto kPace = std::chrono::milliseconds(1);

struct Pair {
  double ours = 0, raw = 0;
  double ours_cpu = 0, raw_cpu = 0;  // us of the calling thread's CPU per call
};

Pair ours_and_raw(core::Runtime& rt, const mcp_multi::McpServerConfig& cfg, int calls,
                  bool raw_first, bool paced) {
  auto server = *mcp_multi::build_server("everything", cfg);
  if (auto s = run(rt, server.start()); !s.ok()) {
    std::cerr << "start failed: " << s.error() << "\n";
    std::exit(1);
  }
  RawServer raw = start_raw();
  const auto timed = [&](mcp_multi::McpServer server) -> boost::asio::awaitable<Pair> {
    const core::Json args{{"message", "benchmark message"}};
    std::vector<double> mine, theirs, mine_cpu, theirs_cpu;
    const auto ours_block = [&](bool kept) -> boost::asio::awaitable<void> {
      for (int k = 0; k < kBlock; ++k) {
        core::Json handed = args;
        if (paced) std::this_thread::sleep_for(kPace);
        const auto thread = std::this_thread::get_id();
        const double cpu0 = thread_cpu_us();
        const auto t0 = Clock::now();
        auto r = co_await server.call_tool("echo", std::move(handed));
        const double call = us_since(t0);
        const double cpu = thread_cpu_us() - cpu0;
        if (!r.ok() || !r->result) {
          std::cerr << "call failed: " << (r.ok() ? std::string("no result") : r.error()) << "\n";
          std::exit(1);
        }
        if (kept) mine.push_back(call);
        if (kept && std::this_thread::get_id() == thread) mine_cpu.push_back(cpu);
      }
    };
    const auto raw_block = [&](bool kept) {
      for (int k = 0; k < kBlock; ++k) {
        const std::string req = echo_params_wire(raw.next_id++);
        if (paced) std::this_thread::sleep_for(kPace);
        const double cpu0 = thread_cpu_us();
        const auto t0 = Clock::now();
        if (!exchange(raw.child, req, raw.buf)) std::exit(1);
        const double call = us_since(t0);
        if (kept) theirs.push_back(call);
        if (kept) theirs_cpu.push_back(thread_cpu_us() - cpu0);
      }
    };
    // The first block of each side warms up and is not kept.
    for (int block = -1; block * kBlock < calls; ++block) {
      if (raw_first) raw_block(block >= 0);
      co_await ours_block(block >= 0);
      if (!raw_first) raw_block(block >= 0);
    }
    co_return Pair{median_us(std::move(mine)), median_us(std::move(theirs)),
                   mine_cpu.empty() ? 0 : median_us(std::move(mine_cpu)),
                   median_us(std::move(theirs_cpu))};
  };
  const Pair p = run(rt, timed(server));
  (void)run(rt, server.stop());
  (void)raw.child.kill_and_wait();
  return p;
}

double sdk(int calls) {
  return bench::node_figure({std::string(QUILL_SOURCE_DIR) + "/bench/sdk_client.cjs", kPeers,
                             std::to_string(calls), kServerCpu});
}

struct Figures {
  double ours = 0, sdk = 0, raw = 0, vs_raw = 0;
  double paced_ours = 0, paced_raw = 0, paced_vs_raw = 0;
  double ours_cpu = 0, raw_cpu = 0, paced_ours_cpu = 0, paced_raw_cpu = 0;
  std::vector<double> ratios, paced_ratios;
};

// Rounds: in each, ours and the raw writer in turns (which goes first
// alternates) and the SDK's client before or after them. Each time is the
// median of the rounds' medians, and ours / raw the median of the rounds'
// ratios.
Figures measure(unsigned threads, int calls, int rounds) {
  core::Runtime rt(threads);
  mcp_multi::McpServerConfig cfg;
  cfg.command = "taskset";
  cfg.args = {"-c", kServerCpu, "node", kServer, "stdio"};
  std::vector<double> mine, pipe, theirs, paced_mine, paced_pipe;
  std::vector<double> mine_cpu, pipe_cpu, paced_mine_cpu, paced_pipe_cpu;
  Figures f;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 1) theirs.push_back(sdk(calls));
    const bool raw_first = round % 4 >= 2;
    const Pair p = ours_and_raw(rt, cfg, calls, raw_first, /*paced=*/false);
    const Pair q = ours_and_raw(rt, cfg, calls, raw_first, /*paced=*/true);
    if (round % 2 == 0) theirs.push_back(sdk(calls));
    mine.push_back(p.ours);
    pipe.push_back(p.raw);
    f.ratios.push_back(p.ours / p.raw);
    paced_mine.push_back(q.ours);
    paced_pipe.push_back(q.raw);
    f.paced_ratios.push_back(q.ours / q.raw);
    mine_cpu.push_back(p.ours_cpu);
    pipe_cpu.push_back(p.raw_cpu);
    paced_mine_cpu.push_back(q.ours_cpu);
    paced_pipe_cpu.push_back(q.raw_cpu);
  }
  f.ours = median_us(mine);
  f.raw = median_us(pipe);
  f.sdk = median_us(theirs);
  f.vs_raw = median_us(f.ratios);
  f.paced_ours = median_us(paced_mine);
  f.paced_raw = median_us(paced_pipe);
  f.paced_vs_raw = median_us(f.paced_ratios);
  f.ours_cpu = median_us(mine_cpu);
  f.raw_cpu = median_us(pipe_cpu);
  f.paced_ours_cpu = median_us(paced_mine_cpu);
  f.paced_raw_cpu = median_us(paced_pipe_cpu);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int calls = argc > 1 ? std::atoi(argv[1]) : 500;
  std::vector<unsigned> thread_counts = {1, 2, 8};
  if (argc > 2) thread_counts = {static_cast<unsigned>(std::max(1, std::atoi(argv[2])))};
  const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 15;
  // Every client, and every thread this process starts, stays off the server's CPU.
  if (!bench::pin_to(kCpus.clients)) {
    std::cerr << "cannot pin the clients\n";
    return 1;
  }
  std::printf(
      "tools/call echo over stdio, median per call (%d calls x %d rounds; server on CPU %s, "
      "clients on CPUs %s; load average %.1f)\n",
      calls, rounds, kServerCpu.c_str(), bench::cpu_list(kCpus.clients).c_str(),
      bench::load_average());
  std::printf("  %7s  %10s  %10s  %10s  %8s  %8s  %12s  %12s  %8s\n", "threads", "ours us",
              "SDK us", "raw us", "SDK/ours", "ours/raw", "paced ours", "paced raw", "ours/raw");
  bool met = true, paced_met = true;
  std::string rounds_text;
  const auto by_round = [&](const char* what, unsigned threads, const std::vector<double>& xs) {
    rounds_text += std::string("  ") + what + " by round at " + std::to_string(threads) + ":";
    for (const double x : xs) {
      char one[16];
      std::snprintf(one, sizeof one, " %.2f", x);
      rounds_text += one;
    }
    rounds_text += "\n";
  };
  for (const unsigned threads : thread_counts) {
    const Figures f = measure(threads, calls, rounds);
    std::printf("  %7u  %10.1f  %10.1f  %10.1f  %7.2f x  %7.2f x  %12.1f  %12.1f  %7.2f x\n",
                threads, f.ours, f.sdk, f.raw, f.sdk / f.ours, f.vs_raw, f.paced_ours, f.paced_raw,
                f.paced_vs_raw);
    met = met && f.sdk / f.ours >= 1 && f.vs_raw <= 1.05;
    paced_met = paced_met && f.paced_vs_raw <= 1.05;
    char cpu[160];
    std::snprintf(cpu, sizeof cpu,
                  "  CPU per call at %u: ours %.1f us, raw %.1f us back to back; ours %.1f us, "
                  "raw %.1f us paced\n",
                  threads, f.ours_cpu, f.raw_cpu, f.paced_ours_cpu, f.paced_raw_cpu);
    rounds_text += cpu;
    by_round("ours/raw back to back", threads, f.ratios);
    by_round("ours/raw paced", threads, f.paced_ratios);
  }
  std::printf("%s", rounds_text.c_str());
  std::printf(
      "  target SDK/ours >= 1 and ours/raw <= 1.05 at every thread count, back to back: %s\n",
      met ? "met" : "MISSED");
  std::printf(
      "  target ours/raw <= 1.05 at every thread count, paced (%lld ms before each call): %s\n",
      static_cast<long long>(kPace.count()), paced_met ? "met" : "MISSED");
  std::printf("  load average after: %.1f\n", bench::load_average());
  return 0;
}

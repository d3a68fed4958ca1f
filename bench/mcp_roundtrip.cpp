// tools/call round trips over stdio on the reference server's echo tool, in
// one run: our client, the official TypeScript SDK client (bench/
// sdk_client.cjs) and a raw pipe writer sending the same bytes. Prints the
// median per call of each and the two ratios, at 1, 2 and 8 runtime threads.
// Targets: ours no slower than the SDK, at most 1.05x the raw pipe.
// Each client runs alone against a server of its own, started afresh for it
// (a fresh server alone moves a round by -12 % to +45 %, so a figure is the
// median of many paired rounds). The server runs on a CPU of its own (the
// highest this process may use, through taskset); this process and the SDK's
// run on the others, so no client ever shares the server's CPU. The three
// take turns at going first, round by round; ours / raw is the median of the
// rounds' ratios.
// Usage: bench_mcp_roundtrip [calls [runtime threads [rounds]]]   (default
// 500 calls; 1, 2 and 8 threads; 15 rounds)
// Build: cmake --build --preset default --target bench_mcp_roundtrip
#include <poll.h>
#include <sched.h>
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
#include <vector>

#include "core/runtime.h"
#include "cpus.h"
#include "mcp_multi/mcp_multi.h"
#include "node_figure.h"
#include "platform/child_process.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWarmUp = 20;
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

// Our client alone on a fresh server: the median of `calls` calls, made from
// a coroutine on the runtime as the agent loop makes them.
double ours_alone(core::Runtime& rt, const mcp_multi::McpServerConfig& cfg, int calls) {
  auto server = *mcp_multi::build_server("everything", cfg);
  if (auto s = run(rt, server.start()); !s.ok()) {
    std::cerr << "start failed: " << s.error() << "\n";
    std::exit(1);
  }
  const auto timed = [](mcp_multi::McpServer server, int calls) -> boost::asio::awaitable<double> {
    const core::Json args{{"message", "benchmark message"}};
    std::vector<double> us;
    for (int i = 0; i < calls + kWarmUp; ++i) {
      const auto t0 = Clock::now();
      auto r = co_await server.call_tool("echo", args);
      const double call = us_since(t0);
      if (!r.ok() || !r->result) std::exit(1);
      if (i >= kWarmUp) us.push_back(call);
    }
    co_return median_us(std::move(us));
  };
  const double median = run(rt, timed(server, calls));
  (void)run(rt, server.stop());
  return median;
}

// The raw pipe writer alone on a fresh server.
double raw_alone(int calls) {
  RawServer raw = start_raw();
  std::vector<double> us;
  for (int i = 0; i < calls + kWarmUp; ++i) {
    const std::string req = echo_params_wire(raw.next_id++);
    const auto t0 = Clock::now();
    if (!exchange(raw.child, req, raw.buf)) std::exit(1);
    if (i >= kWarmUp) us.push_back(us_since(t0));
  }
  (void)raw.child.kill_and_wait();
  return median_us(std::move(us));
}

double sdk(int calls) {
  return bench::node_figure({std::string(QUILL_SOURCE_DIR) + "/bench/sdk_client.cjs", kPeers,
                             std::to_string(calls), kServerCpu});
}

struct Figures {
  double ours = 0, sdk = 0, raw = 0, vs_raw = 0;
  std::vector<double> ratios;
};

// Rounds: in each, every client in turn, the order rotated by one each
// round. Each time is the median of the rounds' medians, and ours / raw the
// median of the rounds' ratios.
Figures measure(unsigned threads, int calls, int rounds) {
  core::Runtime rt(threads);
  mcp_multi::McpServerConfig cfg;
  cfg.command = "taskset";
  cfg.args = {"-c", kServerCpu, "node", kServer, "stdio"};
  std::vector<double> mine, pipe, theirs;
  Figures f;
  for (int round = 0; round < rounds; ++round) {
    double o = 0, r = 0;
    for (int turn = 0; turn < 3; ++turn) {
      switch ((round + turn) % 3) {
        case 0:
          o = ours_alone(rt, cfg, calls);
          break;
        case 1:
          r = raw_alone(calls);
          break;
        default:
          theirs.push_back(sdk(calls));
      }
    }
    mine.push_back(o);
    pipe.push_back(r);
    f.ratios.push_back(o / r);
  }
  f.ours = median_us(mine);
  f.raw = median_us(pipe);
  f.sdk = median_us(theirs);
  f.vs_raw = median_us(f.ratios);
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
  std::printf("  %7s  %10s  %10s  %10s  %8s  %8s\n", "threads", "ours us", "SDK us", "raw us",
              "SDK/ours", "ours/raw");
  bool met = true;
  std::string rounds_text;
  for (const unsigned threads : thread_counts) {
    const Figures f = measure(threads, calls, rounds);
    std::printf("  %7u  %10.1f  %10.1f  %10.1f  %7.2f x  %7.2f x\n", threads, f.ours, f.sdk, f.raw,
                f.sdk / f.ours, f.vs_raw);
    met = met && f.sdk / f.ours >= 1 && f.vs_raw <= 1.05;
    rounds_text += "  ours/raw by round at " + std::to_string(threads) + ":";
    for (const double x : f.ratios) {
      char one[16];
      std::snprintf(one, sizeof one, " %.2f", x);
      rounds_text += one;
    }
    rounds_text += "\n";
  }
  std::printf("%s", rounds_text.c_str());
  std::printf("  target SDK/ours >= 1 and ours/raw <= 1.05 at every thread count: %s\n",
              met ? "met" : "MISSED");
  std::printf("  load average after: %.1f\n", bench::load_average());
  return 0;
}

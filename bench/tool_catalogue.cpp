// list_mcp_tools through the host against one stdio server of 1,000 and of
// 10,000 tools (bench/tool_server.cjs): quillark --ipc-stdio asked for the
// catalogue, from the request line written to the reply line read whole, as
// the page's side would; beside it the official TypeScript SDK client's
// listTools (bench/sdk_tool_catalogue.cjs) and a plain client asking the
// server itself for tools/list and reading its reply line (the floor: no
// client can list faster than the server answers). Each server runs on a CPU
// of its own; the host and the clients on the others. Every round asks each
// client once, the order rotated round by round; the figures are the medians
// of the rounds and of the rounds' paired ratios.
// Target: ours no slower than the SDK (ours/SDK <= 1) at both sizes.
// Usage: bench_tool_catalogue [rounds [quillark [earlier-quillark]]]
// (default 30 rounds, the quillark built beside this program); with an
// earlier quillark it is asked too, in the same rounds, for a before/after
// ratio paired round by round.
// Build: cmake --build --preset default --target bench_tool_catalogue
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"
#include "cpus.h"
#include "line_peer.h"
#include "platform/child_process.h"
#include "throwaway_home.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kWarmUp = 5;
const std::string kBench = std::string(QUILL_SOURCE_DIR) + "/bench";
const std::string kPeers = std::string(QUILL_SOURCE_DIR) + "/tests/peers";
const bench::CpuSplit kCpus = bench::split_cpus();
std::string g_app = QUILL_APP;
std::string g_earlier;  // empty: no before/after

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

[[noreturn]] void fail(const std::string& what) {
  std::cerr << what << "\n";
  std::exit(1);
}

bench::LinePeer spawn(platform::SpawnOptions o) {
  auto c = platform::spawn_child(o);
  if (!c.ok()) fail("cannot start " + o.program + ": " + c.error());
  return bench::LinePeer(std::move(c).value());
}

std::vector<std::string> server_argv(int tools) {
  return {"-c", std::to_string(kCpus.server), "node", kBench + "/tool_server.cjs",
          std::to_string(tools)};
}

// quillark's headless host with the one server configured in `dir`.
class Host {
 public:
  Host(const std::string& app, const fs::path& dir, int tools) : peer_(start(app, dir, tools)) {
    ask("start_mcp_server");
  }
  ~Host() { (void)peer_.child().kill_and_wait(); }
  // One list_mcp_tools; milliseconds until its reply line is read whole.
  double list(std::size_t& reply_bytes) {
    const auto t0 = Clock::now();
    const std::string& line = ask("list_mcp_tools");
    const double ms = ms_since(t0);
    reply_bytes = line.size() + 1;
    return ms;
  }

 private:
  static bench::LinePeer start(const std::string& app, const fs::path& dir, int tools) {
    fs::create_directories(dir / "mcp-servers");
    std::ofstream(dir / "mcp-servers" / "config.json") << core::dump_compact(core::Json{
        {"mcpServers", {{"tools", {{"command", "taskset"}, {"args", server_argv(tools)}}}}}});
    return spawn({app, {"--ipc-stdio"}, dir.string()});
  }
  const std::string& ask(const std::string& cmd) {
    const std::string id = std::to_string(next_id_++);
    if (!peer_.write_line(R"({"id":)" + id + R"(,"cmd":")" + cmd + R"(","args":{}})")) {
      fail("the host stopped reading");
    }
    const std::string want = R"({"id":)" + id + ",";
    for (;;) {
      if (!peer_.read_line(line_)) fail("the host did not answer " + cmd);
      if (line_.rfind(want, 0) != 0) continue;  // an event
      if (line_.rfind(want + R"("ok":true)", 0) != 0) fail(cmd + ": " + line_.substr(0, 300));
      return line_;
    }
  }
  bench::LinePeer peer_;
  std::string line_;
  int next_id_ = 1;
};

// The server itself, asked for tools/list.
class Plain {
 public:
  explicit Plain(int tools) : peer_(spawn({"taskset", server_argv(tools), std::nullopt})) {
    exchange(
        R"({"jsonrpc":"2.0","id":0,"method":"initialize","params":{"capabilities":{},"clientInfo":{"name":"bench","version":"1.0.0"},"protocolVersion":"2025-06-18"}})");
    peer_.write_line(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  }
  ~Plain() { (void)peer_.child().kill_and_wait(); }
  double list() {
    const auto t0 = Clock::now();
    exchange(R"({"jsonrpc":"2.0","id":)" + std::to_string(next_id_++) +
             R"(,"method":"tools/list","params":{}})");
    return ms_since(t0);
  }

 private:
  void exchange(const std::string& request) {
    if (!peer_.write_line(request) || !peer_.read_line(line_)) fail("the tool server failed");
  }
  bench::LinePeer peer_;
  std::string line_;
  int next_id_ = 1;
};

// The SDK's client in a Node process of its own, one listTools per line.
class Sdk {
 public:
  explicit Sdk(int tools)
      : peer_(spawn({"node",
                     {kBench + "/sdk_tool_catalogue.cjs", kPeers, std::to_string(tools),
                      std::to_string(kCpus.server)},
                     std::nullopt})) {
    if (!peer_.read_line(line_) || line_ != "ready") fail("the SDK client did not start");
  }
  ~Sdk() { (void)peer_.child().kill_and_wait(); }
  double list() {
    if (!peer_.write_line("go") || !peer_.read_line(line_)) fail("the SDK client failed");
    return std::stod(line_);
  }

 private:
  bench::LinePeer peer_;
  std::string line_;
};

struct Figures {
  double ours = 0, sdk = 0, plain = 0, vs_sdk = 0, vs_plain = 0;
  double earlier = 0, earlier_vs_sdk = 0, vs_earlier = 0;  // with an earlier quillark
  std::size_t reply_bytes = 0, earlier_reply_bytes = 0;
};

Figures measure(const fs::path& dir, int tools, int rounds) {
  Host host(g_app, dir, tools);
  std::optional<Host> before;
  if (!g_earlier.empty()) before.emplace(g_earlier, dir, tools);
  Plain plain(tools);
  Sdk sdk(tools);
  const int parties = before ? 4 : 3;
  std::vector<double> o, s, p, e, vs_sdk, vs_plain, e_vs_sdk, vs_earlier;
  Figures f;
  for (int round = 0; round < rounds + kWarmUp; ++round) {
    double mine = 0, theirs = 0, floor = 0, old = 0;
    for (int turn = 0; turn < parties; ++turn) {
      switch ((round + turn) % parties) {
        case 0:
          mine = host.list(f.reply_bytes);
          break;
        case 1:
          theirs = sdk.list();
          break;
        case 2:
          floor = plain.list();
          break;
        default:
          old = before->list(f.earlier_reply_bytes);
      }
    }
    if (round < kWarmUp) continue;
    o.push_back(mine);
    s.push_back(theirs);
    p.push_back(floor);
    vs_sdk.push_back(mine / theirs);
    vs_plain.push_back(mine / floor);
    if (before) {
      e.push_back(old);
      e_vs_sdk.push_back(old / theirs);
      vs_earlier.push_back(mine / old);
    }
  }
  f.ours = median(o);
  f.sdk = median(s);
  f.plain = median(p);
  f.vs_sdk = median(vs_sdk);
  f.vs_plain = median(vs_plain);
  if (before) {
    f.earlier = median(e);
    f.earlier_vs_sdk = median(e_vs_sdk);
    f.vs_earlier = median(vs_earlier);
  }
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
  if (argc > 2) g_app = fs::absolute(argv[2]).string();
  if (argc > 3) g_earlier = fs::absolute(argv[3]).string();
  const fs::path dir = bench::enter_throwaway_home();
  if (dir.empty()) return 1;
  if (!bench::pin_to(kCpus.clients)) fail("cannot pin the clients");
  std::printf(
      "list_mcp_tools through quillark --ipc-stdio, one stdio server, %d paired rounds (server on "
      "CPU %d; host and clients on %s; load average %.1f)\n",
      rounds, kCpus.server, bench::cpu_list(kCpus.clients).c_str(), bench::load_average());
  std::printf("  %6s  %9s  %9s  %9s  %9s  %10s  %s\n", "tools", "ours ms", "SDK ms", "plain ms",
              "ours/SDK", "ours/plain", "reply bytes");
  std::string missed;
  for (const int tools : {1000, 10000}) {
    const Figures f = measure(dir, tools, rounds);
    std::printf("  %6d  %9.2f  %9.2f  %9.2f  %7.2f x  %8.2f x  %zu\n", tools, f.ours, f.sdk,
                f.plain, f.vs_sdk, f.vs_plain, f.reply_bytes);
    if (!g_earlier.empty()) {
      std::printf("          earlier quillark %.2f ms, earlier/SDK %.2f x, ours/earlier %.2f x%s\n",
                  f.earlier, f.earlier_vs_sdk, f.vs_earlier,
                  f.earlier_reply_bytes == f.reply_bytes ? "" : "  (reply bytes differ)");
    }
    if (f.vs_sdk > 1) {
      char line[64];
      std::snprintf(line, sizeof line, " %d tools (%.2f x)", tools, f.vs_sdk);
      missed += line;
    }
  }
  std::printf("  target ours/SDK <= 1: %s%s\n", missed.empty() ? "met" : "MISSED at",
              missed.c_str());
  std::printf("  load average after: %.1f\n", bench::load_average());
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}

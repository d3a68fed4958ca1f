// list_mcp_tools against one stdio server of 1,000 and of 10,000 tools
// (bench/tool_server.cjs): our command, from the invocation to the reply
// line the page receives, and the official TypeScript SDK client's
// listTools (bench/sdk_tool_catalogue.cjs) on the same server. Prints the
// median of each and the ratio. Target: ours no slower than the SDK.
// Usage: bench_tool_catalogue [rounds]   (default 30)
// Build: cmake --build --preset default --target bench_tool_catalogue
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "core/runtime.h"
#include "node_figure.h"
#include "shell/commands.h"
#include "shell/services.h"
#include "throwaway_home.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
constexpr int kWarmUp = 5;
const std::string kBench = std::string(QUILL_SOURCE_DIR) + "/bench";
const std::string kPeers = std::string(QUILL_SOURCE_DIR) + "/tests/peers";

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// One list_mcp_tools through the command table, until its reply line is
// written as the stdio host writes it; milliseconds.
double list_once(shell::CommandTable& table, std::size_t& reply_bytes) {
  std::promise<double> done;
  const auto t0 = Clock::now();
  table.invoke("list_mcp_tools", core::JsonValue::object({}), "main", [&](shell::Answer a) {
    if (!a.ok()) {
      std::cerr << "list_mcp_tools failed: " << a.error() << "\n";
      std::exit(1);
    }
    core::OrderedJson line = core::OrderedJson::object();
    line["id"] = 1;
    line["ok"] = true;
    line["result"] = std::move(a).value();
    reply_bytes = core::dump_compact(line).size();
    done.set_value(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
  });
  return done.get_future().get();
}

double ours(const fs::path& dir, int tools, int rounds, std::size_t& reply_bytes) {
  // start_mcp_server reads mcp-servers/config.json in the working folder.
  fs::create_directories(dir / "mcp-servers");
  fs::current_path(dir);
  std::ofstream(dir / "mcp-servers" / "config.json") << core::dump_compact(core::Json{
      {"mcpServers",
       {{"tools",
         {{"command", "node"}, {"args", {kBench + "/tool_server.cjs", std::to_string(tools)}}}}}}});
  core::Runtime rt;  // as the application: one thread per core
  shell::Services services;
  services.runtime = rt.executor();
  services.mcp = std::make_shared<mcp_multi::McpManager>();
  shell::CommandTable table(rt.executor());
  shell::register_mcp_commands(table, services);
  std::promise<shell::Answer> started;
  table.invoke("start_mcp_server", core::JsonValue::object({}), "main",
               [&](shell::Answer a) { started.set_value(std::move(a)); });
  if (auto a = started.get_future().get(); !a.ok()) {
    std::cerr << "start_mcp_server failed: " << a.error() << "\n";
    std::exit(1);
  }
  std::vector<double> ms;
  for (int i = 0; i < rounds + kWarmUp; ++i) {
    const double t = list_once(table, reply_bytes);
    if (i >= kWarmUp) ms.push_back(t);
  }
  std::promise<void> stopped;
  table.invoke("stop_mcp_server", core::JsonValue::object({}), "main",
               [&](shell::Answer) { stopped.set_value(); });
  stopped.get_future().get();
  return median(ms);
}

double sdk(int tools, int rounds) {
  return bench::node_figure(
      {kBench + "/sdk_tool_catalogue.cjs", kPeers, std::to_string(tools), std::to_string(rounds)});
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 30;
  const fs::path dir = bench::enter_throwaway_home();
  if (dir.empty()) return 1;
  std::printf("list_mcp_tools, one stdio server, median of %d rounds\n", rounds);
  std::printf("  %8s  %12s  %12s  %10s  %s\n", "tools", "quillARK ms", "SDK ms", "ours/SDK",
              "reply bytes");
  std::string missed;
  for (const int tools : {1000, 10000}) {
    std::size_t reply_bytes = 0;
    const double o = ours(dir, tools, rounds, reply_bytes);
    const double t = sdk(tools, rounds);
    std::printf("  %8d  %12.2f  %12.2f  %8.2f x  %zu\n", tools, o, t, o / t, reply_bytes);
    if (o > t) {
      char line[96];
      std::snprintf(line, sizeof line, " %d tools (%.2f x)", tools, o / t);
      missed += line;
    }
  }
  if (missed.empty()) {
    std::printf("  target ours/SDK <= 1: met\n");
  } else {
    std::printf("  target ours/SDK <= 1: MISSED at%s\n", missed.c_str());
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}

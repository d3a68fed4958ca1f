// Cost of one tool step of the agent loop: an in-process provider that asks
// for one tool call per step, a tool that does the executor's own work (the
// policy, the arguments summary, the result card, the recorded step), the
// agent-step events serialised as the headless host writes them, with and
// without the audit row; and the audit row alone (a fresh SQLite connection
// and commit per row). Run: build/default/bench/bench_agent_step
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <string>

#include "agent/agent.h"
#include "agent/internal/format.h"
#include "db/db.h"
#include "llm/llm.h"
#include "security/security.h"
#include "throwaway_home.h"

namespace {

namespace asio = boost::asio;

// One tool call per step, for as many steps as the budget allows.
class LoopingProvider : public llm::LlmProvider {
 public:
  asio::awaitable<core::Result<llm::ChatStepResult>> chat_step(
      const std::vector<llm::ProviderMessage>& messages, const core::Json&) const override {
    llm::ChatStepResult r;
    r.tool_calls.push_back(llm::ToolCall{"call_" + std::to_string(messages.size()), "read_file",
                                         R"({"path":"~/notes/today.txt"})"});
    co_return r;
  }
};

// Writes each event line to /dev/null, as the host writes to its pipe.
struct NullSink {
  int fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  ~NullSink() { ::close(fd); }
  void emit(std::string_view event, core::OrderedJson payload) {
    core::OrderedJson line = core::OrderedJson::object();
    line["event"] = std::string(event);
    line["payload"] = std::move(payload);
    std::string text = core::dump_compact(line);
    text += '\n';
    benchmark::DoNotOptimize(::write(fd, text.data(), text.size()));
  }
};

void run_steps(benchmark::State& state, bool with_audit) {
  constexpr std::uint32_t kSteps = 20;
  NullSink sink;
  const settings::SecuritySettings security;
  for (auto _ : state) {
    auto steps = std::make_shared<agent::StepLog>();
    llm::AgentRequest request;
    request.tools = core::Json{{"tools", core::Json::array()}};
    request.catalog = core::Json::object();
    request.prompt_template = "You are a helpful agent.\n{tool_context}";
    request.prompt = "read my notes";
    request.step_budget = kSteps;
    request.cost_budget = 0.5;
    request.price = 0.15;
    llm::ToolRunner runner = [&](std::string tool,
                                 core::Json args) -> asio::awaitable<core::Result<std::string>> {
      const std::string summary = agent::internal::summarize_args(args);
      const auto path = args.value("path", std::string());
      benchmark::DoNotOptimize(security::path_allowed(path, security));
      benchmark::DoNotOptimize(security::resolve_policy(tool, security));
      if (with_audit) (void)db::append_audit(tool, summary, "auto", "bench", true);
      steps->push(agent::recorded_step(tool, args));
      co_return agent::internal::format_tool_response(tool, "line one\nline two\nline three");
    };
    llm::StepObserver observer = [&](const llm::AgentStep& s) {
      sink.emit("agent-step", llm::to_json(s));
    };
    asio::io_context io;
    auto f = asio::co_spawn(
        io,
        [&]() -> asio::awaitable<std::optional<core::Result<std::string>>> {
          co_return co_await llm::run_agent(std::make_unique<LoopingProvider>(), std::move(request),
                                            std::move(runner), std::move(observer));
        },
        asio::use_future);
    io.run();
    benchmark::DoNotOptimize(f.get());
  }
  state.SetItemsProcessed(state.iterations() * kSteps);
  // Seconds per step (printed with an SI prefix, e.g. "40u").
  state.counters["per_step"] =
      benchmark::Counter(static_cast<double>(state.iterations() * kSteps),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ToolStepWithoutAudit(benchmark::State& state) { run_steps(state, false); }
void BM_ToolStepWithAudit(benchmark::State& state) { run_steps(state, true); }

void BM_AuditWrite(benchmark::State& state) {
  for (auto _ : state) {
    auto r =
        db::append_audit("read_file", R"({"path":"~/notes/today.txt"})", "auto", "bench", true);
    if (!r.ok()) state.SkipWithError(r.error().c_str());
  }
}

BENCHMARK(BM_ToolStepWithoutAudit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ToolStepWithAudit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AuditWrite)->Unit(benchmark::kMicrosecond);

}  // namespace

// The audit rows land in the throwaway HOME's own quillark.db.
int main(int argc, char** argv) { return bench::run_in_throwaway_home(argc, argv); }

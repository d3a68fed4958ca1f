// Cost of one save_workflow (pretty-printing, a temporary file flushed to
// disk and renamed over the workflow's file) in a folder already holding
// 10 or 10,000 workflow files, beside the same save done with plain system
// calls. The goal is a flat cost: at most 1.3 times from 10 to 10,000 files,
// of what is ours (the plain save shows what the file system adds).
// Run: build/default/bench/bench_workflow_save
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "throwaway_home.h"
#include "workflows/workflows.h"

namespace {

namespace fs = std::filesystem;

core::Json workflow(const std::string& id) {
  return core::Json::parse(
      R"({"id":")" + id +
      R"(","name":"Morning notes","description":"Open today's notes","icon":"📝","steps":[{"action":"read_file","params":{"path":"~/notes/today.txt"}},{"action":"list_directory","params":{"path":"~/notes"},"delay":500}]})");
}

// The folder holds exactly `count` workflow files besides the one saved.
void fill_folder(const fs::path& dir, std::size_t count) {
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) fs::remove(e.path(), ec);
  const std::string text = workflows::to_file_text(workflow("wf-0"));
  for (std::size_t i = 0; i < count; ++i) {
    std::ofstream(dir / ("wf-" + std::to_string(1'000'000 + i) + ".json")) << text;
  }
}

// The workflows folder holding the benchmark's count of files, or nullopt
// (the benchmark is skipped with the reason).
std::optional<fs::path> filled_folder(benchmark::State& state) {
  auto dir = workflows::get_workflows_dir();
  if (!dir.ok()) {
    state.SkipWithError(dir.error().c_str());
    return std::nullopt;
  }
  fill_folder(*dir, static_cast<std::size_t>(state.range(0)));
  return *dir;
}

void BM_SaveWorkflow(benchmark::State& state) {
  const auto dir = filled_folder(state);
  if (!dir) return;
  const core::Json doc = workflow("wf-1765000000000");
  // The first save in a process life also looks for leftovers in the folder.
  (void)workflows::save_workflow(doc);
  for (auto _ : state) {
    auto saved = workflows::save_workflow(doc);
    if (!saved.ok()) state.SkipWithError(saved.error().c_str());
  }
}

// The file system's own share, side by side: the same text written to a new
// temporary file, flushed and renamed over the file, with nothing of ours.
// On ext4 this too grows with the folder (inode and entry searches).
void BM_PlainReplace(benchmark::State& state) {
  const auto dir = filled_folder(state);
  if (!dir) return;
  const std::string text = workflows::to_file_text(workflow("wf-1765000000000"));
  const fs::path target = *dir / "wf-1765000000000.json";
  std::size_t n = 0;
  for (auto _ : state) {
    const fs::path tmp = *dir / (".plain." + std::to_string(n++));
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()) ||
        ::fsync(fd) != 0 || ::close(fd) != 0 || ::rename(tmp.c_str(), target.c_str()) != 0) {
      state.SkipWithError("plain replace failed");
      return;
    }
  }
}

// Ours and the plain one in turn at each size, so both meet the folder alike.
BENCHMARK(BM_SaveWorkflow)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainReplace)->Arg(10)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SaveWorkflow)->Arg(10'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainReplace)->Arg(10'000)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return bench::run_in_throwaway_home(argc, argv); }

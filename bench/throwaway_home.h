// The main of a Google Benchmark program whose benchmarks store files: they
// run with a fresh HOME (so everything lands in its own quillARK folder),
// removed at the end.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace bench {

inline int run_in_throwaway_home(int argc, char** argv) {
  std::string home = (std::filesystem::temp_directory_path() / "quill-bench-XXXXXX").string();
  if (::mkdtemp(home.data()) == nullptr) return 1;
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}

}  // namespace bench

// A fresh HOME for benchmarks that store files (so everything lands in its
// own quillARK folder), and the main of a Google Benchmark program of such
// benchmarks, which removes it at the end.
#pragma once

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace bench {

// Makes a fresh folder and makes it HOME (XDG_DATA_HOME unset); empty when
// no folder can be made.
inline std::filesystem::path enter_throwaway_home() {
  std::string home = (std::filesystem::temp_directory_path() / "quill-bench-XXXXXX").string();
  if (::mkdtemp(home.data()) == nullptr) return {};
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_DATA_HOME");
  return home;
}

inline int run_in_throwaway_home(int argc, char** argv) {
  const std::filesystem::path home = enter_throwaway_home();
  if (home.empty()) return 1;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  std::filesystem::remove_all(home, ec);
  return 0;
}

}  // namespace bench

// The figure a Node script of the benchmarks prints (one number on standard
// output), for setting beside our own; a failed script ends the program.
#pragma once

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/process.h"

namespace bench {

inline double node_figure(std::vector<std::string> argv) {
  argv.insert(argv.begin(), "node");
  platform::RunOptions o;
  o.timeout = std::chrono::minutes(5);
  auto r = platform::run_process(argv, o);
  if (!r.ok() || r->exit_code != 0) {
    std::cerr << argv[1] << " failed: " << (r.ok() ? r->err : r.error()) << "\n";
    std::exit(1);
  }
  return std::stod(r->out);
}

}  // namespace bench

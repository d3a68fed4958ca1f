// A node test server on 127.0.0.1 (tests/peers): started with the loopback
// preload so it binds 127.0.0.1 only and ends when its standard input
// closes; killed with its process group when destroyed.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/child_process.h"

namespace testing_support {

// tests/peers in the source tree.
std::string peers_dir();

class NodeServer {
 public:
  // `prints_port`: the script prints its port as its first line (the
  // misbehaving http.js); otherwise it gets PORT=<a free port>.
  NodeServer(const std::string& script, std::vector<std::string> args, bool prints_port);
  ~NodeServer();
  NodeServer(const NodeServer&) = delete;
  NodeServer& operator=(const NodeServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  std::optional<platform::ChildProcess> child_;
  int port_ = 0;
};

}  // namespace testing_support

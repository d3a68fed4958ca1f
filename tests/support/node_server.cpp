/*
 * Starts a node script as a child process and holds the constructor back until a TCP connection to
 * its port succeeds, so a test can send requests as soon as it has the object. The port comes
 * either from `free_port`, handed over in PORT before the spawn, or from the first line the script
 * prints. Both waits share one deadline, and each failure to start is thrown as a runtime_error.
 */
#include "support/node_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>

namespace testing_support {
namespace {

// Binding port 0 lets the kernel pick an unused port, and getsockname reads it back. The socket is
// closed again so that node can bind the number itself.
int free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);
  return ntohs(a.sin_port);
}

bool accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

std::string peers_dir() { return std::string(QUILL_SOURCE_DIR) + "/tests/peers"; }

NodeServer::NodeServer(const std::string& script, std::vector<std::string> args, bool prints_port) {
  // `-r` and the preload must stand before the script, since node passes what follows the script
  // on to it as arguments.
  std::vector<std::string> argv = {"-r", peers_dir() + "/misbehaving/loopback.cjs", script};
  argv.insert(argv.end(), args.begin(), args.end());
  if (!prints_port) {
    port_ = free_port();
    ::setenv("PORT", std::to_string(port_).c_str(), 1);
  }
  auto c = platform::spawn_child({"node", argv, std::nullopt});
  // PORT is set in this process's own environment, so it stays only for the span of the spawn.
  if (!prints_port) ::unsetenv("PORT");
  if (!c.ok()) throw std::runtime_error("cannot start node: " + c.error());
  child_.emplace(std::move(c).value());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
  if (prints_port) {
    std::string out;
    while (out.find('\n') == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("no port printed");
      pollfd p{child_->stdout_pipe().get(), POLLIN, 0};
      // Waits at most 100 ms at a time, so the deadline is checked again even when nothing is
      // printed.
      if (::poll(&p, 1, 100) <= 0) continue;
      char buf[64];
      const ssize_t n = ::read(p.fd, buf, sizeof buf);
      if (n <= 0) throw std::runtime_error("server ended before printing its port");
      out.append(buf, static_cast<std::size_t>(n));
    }
    // stoi stops at the newline: "4312\n" gives 4312.
    port_ = std::stoi(out);
  }
  while (!accepts(port_)) {
    if (std::chrono::steady_clock::now() > deadline)
      throw std::runtime_error("server not listening");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

NodeServer::~NodeServer() {
  if (child_) (void)child_->kill_and_wait();
}

}  // namespace testing_support

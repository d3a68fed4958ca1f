// A real Secret Service for one test: a private session bus (no service
// activation, so nothing else gets started) and, unless asked for the bare
// bus, a throwaway gnome-keyring daemon unlocked with a throwaway password.
// While it lives, DBUS_SESSION_BUS_ADDRESS and XDG_RUNTIME_DIR of this
// process point at it; both daemons are killed and reaped at the end.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class SecretServiceSession {
 public:
  enum class Mode { kWithKeyring, kBusOnly };

  // `home` is the test's temporary HOME; the keyring files and the bus
  // socket live below it. Fails the test (ADD_FAILURE) when a daemon does
  // not come up; ready() then says false.
  explicit SecretServiceSession(const std::filesystem::path& home, Mode mode = Mode::kWithKeyring);
  ~SecretServiceSession();
  SecretServiceSession(const SecretServiceSession&) = delete;
  SecretServiceSession& operator=(const SecretServiceSession&) = delete;

  bool ready() const { return ready_; }
  const std::string& bus_address() const { return address_; }
  // The variables a child process needs to reach this bus.
  std::map<std::string, std::string> env() const;

 private:
  void stop(pid_t& pid);

  std::filesystem::path home_;
  std::filesystem::path runtime_dir_;
  std::string address_;
  pid_t bus_pid_ = -1;
  pid_t keyring_pid_ = -1;
  bool ready_ = false;
  std::optional<std::string> old_address_;
  std::optional<std::string> old_runtime_;
};

// Runs `secret-tool` with the arguments on this process's bus; its standard
// output, or nullopt when it exits with an error.
std::optional<std::string> secret_tool(const std::vector<std::string>& args,
                                       std::optional<std::string> stdin_text = std::nullopt);

}  // namespace testing_support

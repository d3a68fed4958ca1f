// The trigger record the engine works on (one row of the store's table).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace triggers {

struct Trigger {
  std::string id;
  std::string name;
  std::string kind;
  std::string payload;
  std::optional<std::int64_t> interval_secs;
  std::optional<std::string> watch_path;
  bool enabled = true;

  bool operator==(const Trigger&) const = default;
};

}  // namespace triggers

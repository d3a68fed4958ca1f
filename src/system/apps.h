// Applications and icons for the page: open an application by a loose name,
// its icon as a PNG data URL, the installed list, and this process's memory.
// Blocking; run from a task, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace apps {

// The application name an everyday name stands for: the name lower-cased
// (full Unicode mapping, no trimming) looked up in the alias table, else
// the name as received.
std::string map_alias(const std::string& name);

// Launches through the desktop's application registry. "✅ Opened {name}"
// with the name as received. Error: "❌ Failed to open {name}: {system text}"
// (no such application, or it could not be started).
core::Result<std::string> open_application(const std::string& app_name);

// "data:image/png;base64,…". Errors: "Application not found: {}" (also for
// a name holding "/", ".." or NUL), "Could not get icon for: {}".
core::Result<std::string> get_app_icon_path(const std::string& app_name);

// Installed application names, byte-sorted, each once. Never fails.
std::vector<std::string> get_all_applications();

struct MemoryUsage {
  std::uint64_t total_bytes = 0;
  std::uint64_t total_mb = 0;  // total_bytes >> 20
};
core::OrderedJson to_json(const MemoryUsage& m);

// Errors: "Process not found".
core::Result<MemoryUsage> get_memory_usage();

// Standard Base64 with padding.
std::string base64_encode(std::string_view bytes);

}  // namespace apps

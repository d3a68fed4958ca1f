// The settings file settings.json in app_folder and its records. Read anew
// by every caller (nothing is cached); any thread may load, saves come from
// the main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace settings {

// The local Ollama server's address, shared by every caller that needs it.
inline constexpr const char* kDefaultOllamaBaseUrl = "http://localhost:11434";
// The agent loop's step budget when the settings give none (or 0).
inline constexpr std::uint32_t kDefaultMaxStepsPerSession = 8;

struct SecuritySettings {
  std::string global_default = "ask";  // policy word for unclassified tools
  // tool name -> policy word, in the order read (a repeated name keeps the later word)
  std::vector<std::pair<std::string, std::string>> tool_overrides;
  std::vector<std::string> allowed_paths;  // extra folders the file tools may reach

  static SecuritySettings default_() { return {}; }
  bool operator==(const SecuritySettings&) const = default;
};

struct AppSettings {
  std::string provider = "openai";
  std::string model = "gpt-4o-mini";
  std::string ollama_base_url = kDefaultOllamaBaseUrl;
  SecuritySettings security;
  // 0 counts as kDefaultMaxStepsPerSession for the agent loop
  std::uint32_t max_steps_per_session = kDefaultMaxStepsPerSession;
  double max_cost_usd_per_session = 0.5;  // US dollars; applies only when > 0

  static AppSettings default_() { return {}; }
  bool operator==(const AppSettings&) const = default;
};

// Readers with the file's rules (object or list form, exact keys, unknown
// keys skipped, a known key twice refused, no nulls). Errors name the
// expected record, e.g. "invalid type: null, expected struct SecuritySettings".
core::Result<SecuritySettings> read_security_settings(const core::JsonValue& v);
core::Result<AppSettings> read_app_settings(const core::JsonValue& v);

// Keys in field order.
core::OrderedJson to_json(const SecuritySettings& s);
core::OrderedJson to_json(const AppSettings& s);

// app_folder + "settings.json"; nullopt when no home folder is known.
// Creates nothing.
std::optional<std::filesystem::path> settings_file();

// settings_file(), creating app_folder. Errors:
// "Could not find config directory", "Failed to create config directory: {}".
core::Result<std::filesystem::path> settings_path();

// The largest settings.json read; a larger one counts as unreadable.
inline constexpr std::size_t kMaxSettingsBytes = std::size_t{4} << 20;

// The settings in force, and how the latest read went.
struct InForce {
  AppSettings settings;
  // Set when settings.json is there but could not be read for a reason other
  // than its content (not a regular file, no permission, no descriptors left,
  // an I/O error, too large): "{path} could not be read: {cause}". The settings
  // last read in this process stay in force; a damaged content is not this
  // (it gives the defaults, as a missing file does).
  std::optional<std::string> unreadable;
  // With `unreadable`: nothing was read before in this process, so `settings`
  // are only the defaults; callers refuse tool calls and runs rather than go
  // by them.
  bool nothing_read = false;
};
// Never fails. A missing file (or no home folder) gives the defaults; a damaged
// one the defaults as a whole (its bytes kept, see damaged_file); an
// unreadable one the settings last read (one log line per new cause).
InForce load_in_force();
// load_in_force().settings.
AppSettings load();

// Writes the pretty form (no final line break) through a temporary file in
// app_folder renamed over settings.json, so readers never see a partial
// file. A file there that does not read is kept first (see damaged_file);
// when it cannot be kept nothing is written. Errors: those of
// settings_path, "Failed to serialize settings: {}", "Failed to save
// settings: {}".
core::Status save(const AppSettings& s);

// A settings.json that does not read. Its bytes are kept beside it, in
// "settings.json.damaged-{UTC time}" (a new name each time, never
// overwritten), by the first load, check or save that meets them; a copy
// holding the same bytes is reused, so each damaged content is kept and
// logged once.
struct DamagedFile {
  std::filesystem::path file;
  std::string error;  // the reader's text, with "at line {} column {}" where it has a place
  core::Result<std::filesystem::path> kept_as;  // error: why no copy could be made
};
// The damage of settings.json as it stands (keeping its bytes as above);
// nullopt when it reads, is missing or cannot be opened.
std::optional<DamagedFile> damaged_file();
// The window's text: "settings.json could not be read ({error}); the
// defaults are in use; your file is kept as {copy}".
std::string describe(const DamagedFile& d);
// Why the settings in force are not what settings.json holds, in the window's
// words: describe() of a damaged file; for one that is there but cannot be
// read (a folder, a named pipe or another special file, no permission) its
// path and cause, that no copy was made (a special file has no bytes to
// keep) and which settings are in force. nullopt when it reads or is missing.
std::optional<std::string> problem();
// Receives the one line written when a damaged file is kept, or when the file
// cannot be read for a new cause (the log's WARN lines); nothing receives them
// until this is called. Any thread.
void set_damaged_file_log(std::function<void(std::string_view line)> log);

}  // namespace settings

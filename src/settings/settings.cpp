/*
 * Turns settings.json into AppSettings and back, and decides which settings apply when the file
 * cannot be used. A load goes from settings_file through a guarded read and the parser to one of
 * two ends: read_now, which records the outcome as the last read, or cannot_read, which falls back
 * on that record. Both ends share the record and the last logged cause under g_read_mutex. A save
 * serializes first, then keeps damaged content already on disk, then replaces the file. It leaves
 * the record alone, so new settings enter it at the next load.
 */
#include "settings/settings.h"

#include <array>
#include <mutex>
#include <optional>
#include <string>

#include "platform/files.h"
#include "platform/paths.h"
#include "settings/internal/damaged.h"

namespace settings {
namespace {

constexpr auto kSecurityFields = std::to_array<core::FieldSpec>({
    {"globalDefault", true},
    {"toolOverrides", true},
    {"allowedPaths", true},
});

// A new field has to be added here, in read_app_settings and in to_json, with the same spelling in
// all three.
constexpr auto kAppFields = std::to_array<core::FieldSpec>({
    {"provider", true},
    {"model", true},
    {"ollamaBaseUrl", true},
    {"security", false},
    {"maxStepsPerSession", false},
    {"maxCostUsdPerSession", false},
});

}  // namespace

core::Result<SecuritySettings> read_security_settings(const core::JsonValue& v) {
  QK_ASSIGN_OR_RETURN(auto f,
                      core::RecordFields::read(v, "struct SecuritySettings", kSecurityFields));
  SecuritySettings s;
  QK_RETURN_IF_ERROR(core::read_field(f, "globalDefault", s.global_default, core::read_string));
  QK_RETURN_IF_ERROR(core::read_field(f, "toolOverrides", s.tool_overrides, core::read_string_map));
  QK_RETURN_IF_ERROR(core::read_field(f, "allowedPaths", s.allowed_paths, core::read_string_list));
  return s;
}

core::Result<AppSettings> read_app_settings(const core::JsonValue& v) {
  QK_ASSIGN_OR_RETURN(auto f, core::RecordFields::read(v, "struct AppSettings", kAppFields));
  // Starts from the struct's defaults. The first field that fails ends the read with its error, so
  // callers never receive a half-filled record.
  AppSettings s;
  QK_RETURN_IF_ERROR(core::read_field(f, "provider", s.provider, core::read_string));
  QK_RETURN_IF_ERROR(core::read_field(f, "model", s.model, core::read_string));
  QK_RETURN_IF_ERROR(core::read_field(f, "ollamaBaseUrl", s.ollama_base_url, core::read_string));
  QK_RETURN_IF_ERROR(core::read_field(f, "security", s.security, read_security_settings));
  QK_RETURN_IF_ERROR(
      core::read_field(f, "maxStepsPerSession", s.max_steps_per_session, core::read_u32));
  QK_RETURN_IF_ERROR(
      core::read_field(f, "maxCostUsdPerSession", s.max_cost_usd_per_session, core::read_f64));
  return s;
}

core::OrderedJson to_json(const SecuritySettings& s) {
  // Made an object explicitly, so that settings without overrides still write an empty object. A
  // tool named twice in the list ends up as one key with the later word.
  core::OrderedJson overrides = core::OrderedJson::object();
  for (const auto& [tool, word] : s.tool_overrides) overrides[tool] = word;
  core::OrderedJson j = core::OrderedJson::object();
  j["globalDefault"] = s.global_default;
  j["toolOverrides"] = std::move(overrides);
  j["allowedPaths"] = s.allowed_paths;
  return j;
}

core::OrderedJson to_json(const AppSettings& s) {
  core::OrderedJson j = core::OrderedJson::object();
  j["provider"] = s.provider;
  j["model"] = s.model;
  j["ollamaBaseUrl"] = s.ollama_base_url;
  j["security"] = to_json(s.security);
  j["maxStepsPerSession"] = s.max_steps_per_session;
  j["maxCostUsdPerSession"] = s.max_cost_usd_per_session;
  return j;
}

std::optional<std::filesystem::path> settings_file() {
  auto folder = platform::app_folder();
  if (!folder) return std::nullopt;
  return *folder / "settings.json";
}

core::Result<std::filesystem::path> settings_path() {
  auto file = settings_file();
  if (!file) return core::err("Could not find config directory");
  if (auto made = platform::create_folders(file->parent_path()); !made) {
    return core::err("Failed to create config directory: " + made.error());
  }
  return *file;
}

namespace {

// The settings last read in this process, and the cause last logged.
std::mutex g_read_mutex;
std::optional<AppSettings> g_last_read;  // guarded by g_read_mutex
std::string g_logged_cause;              // guarded by g_read_mutex

InForce read_now(const AppSettings& read) {
  std::lock_guard lock(g_read_mutex);
  // Missing and damaged files come through here too, with the defaults. Those then count as the
  // settings last read, and a later unreadable file falls back on them instead of on older values.
  g_last_read = read;
  // Forgetting the cause lets the same failure be logged again if it returns after a load that
  // worked.
  g_logged_cause.clear();
  return InForce{read, std::nullopt, false};
}

InForce cannot_read(const std::filesystem::path& file, const std::string& cause) {
  InForce out;
  out.unreadable = file.string() + " could not be read: " + cause;
  std::lock_guard lock(g_read_mutex);
  out.nothing_read = !g_last_read.has_value();
  if (g_last_read) out.settings = *g_last_read;
  // Repeated loads that fail for one cause log a single line; causes A, A, B, A log three, since
  // only the latest is remembered.
  if (g_logged_cause != cause) {
    g_logged_cause = cause;
    // log_line takes the damaged-file mutex while g_read_mutex is held. The order must stay that
    // way round, so a log callback must not load settings: it would wait for a lock its own thread
    // holds.
    internal::log_line(*out.unreadable + (out.nothing_read
                                              ? "; nothing was read before, so tool calls "
                                                "and runs are refused until it reads"
                                              : "; the settings read before stay in force"));
  }
  return out;
}

}  // namespace

InForce load_in_force() {
  auto file = settings_file();
  // Returns the defaults without recording them, so this case does not count as a read.
  if (!file) return InForce{};
  if (auto made = platform::create_folders(file->parent_path()); !made) {
    return cannot_read(*file, made.error());
  }
  platform::ReadRules rules;
  // The limit is 4 << 20, which is 4194304 bytes; a file over it takes the unreadable path and
  // keeps the previous settings, not the damaged path with its defaults.
  rules.max_bytes = kMaxSettingsBytes;
  platform::GuardedRead bytes = platform::read_guarded(*file, rules);
  // Has to come before the general check below, which would otherwise report a file that simply
  // does not exist as unreadable.
  if (bytes.refusal == platform::ReadRefusal::missing) return read_now(AppSettings::default_());
  if (!bytes.ok()) return cannot_read(*file, bytes.reason);
  auto read = internal::read_settings_text(bytes.bytes);
  // Whether the copy succeeded does not matter to a load, which goes on with the defaults either
  // way. save tries to keep the content again before it replaces anything.
  if (!read) {
    (void)internal::keep_damaged(*file, bytes.bytes, read.error());
    return read_now(AppSettings::default_());
  }
  return read_now(*read);
}

AppSettings load() { return load_in_force().settings; }

std::optional<std::string> problem() {
  // Damage is asked about first because load_in_force answers it with defaults and leaves
  // `unreadable` empty, which would look like no problem below.
  if (auto damaged = damaged_file()) return describe(*damaged);
  const InForce now = load_in_force();
  if (!now.unreadable) return std::nullopt;
  std::string text = *now.unreadable;
  std::error_code ec;
  // status follows links, so a link to a regular file gets the first wording. The error_code form
  // keeps a failed query from throwing.
  const auto kind = settings_file() ? std::filesystem::status(*settings_file(), ec).type()
                                    : std::filesystem::file_type::none;
  text += kind == std::filesystem::file_type::regular
              ? "; its bytes could not be read, so no copy was made"
              : "; it is not a file and holds no bytes to keep, so no copy was made";
  text += now.nothing_read
              ? "; nothing was read before, so tool calls and runs are refused until it reads"
              : "; the settings read before stay in force";
  return text;
}

core::Status save(const AppSettings& s) {
  QK_ASSIGN_OR_RETURN(auto path, settings_path());
  std::string text;
  try {
    // Serialized before the file on disk is looked at, so a failure here leaves it as it was.
    text = core::dump_pretty(to_json(s));
  } catch (const std::exception& e) {
    return core::err(std::string("Failed to serialize settings: ") + e.what());
  }
  // A file that does not read is the user's, not ours to drop.
  if (auto before = platform::read_file_bytes(path); before.ok()) {
    if (auto read = internal::read_settings_text(*before); !read.ok()) {
      // Content already kept by an earlier load is found again by its bytes, so this adds no
      // second copy. Only a failure to keep it stops the save.
      if (auto kept = internal::keep_damaged(path, *before, read.error()); !kept.ok()) {
        return core::err(
            "Failed to save settings: the unreadable settings.json could not be kept: " +
            kept.error());
      }
    }
  }
  // A settings.json that is a link (a dotfiles setup) stays one: the file it
  // names is replaced, beside itself.
  auto target = platform::link_end(path);
  if (!target) return core::err("Failed to save settings: " + target.error());
  if (auto w = platform::replace_file(*target, text); !w) {
    return core::err("Failed to save settings: " + w.error());
  }
  return {};
}

}  // namespace settings

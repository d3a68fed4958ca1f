/*
 * Judges tool calls in two independent ways: by name, giving a policy and a risk word, and by the
 * paths handed to a file tool. For paths, refused_path gathers the arguments and gives each one in
 * three spellings to path_allowed, which compares it with the allowed roots first as text and then
 * with links followed. Both comparisons must succeed. Roots and links are read afresh for every
 * check, so an answer holds only for the file system as it was at that moment.
 */
#include "security/security.h"

#include <algorithm>
#include <array>
#include <deque>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "core/text.h"
#include "platform/paths.h"

namespace security {
namespace fs = std::filesystem;
namespace {

// Pairs an exact tool name with the category that stands for it in the policy and risk switches.
struct Classified {
  std::string_view name;
  ToolCategory category;
};

using C = ToolCategory;
// The length is written out, so it must change with the rows: an extra row does not compile, while
// a missing one leaves an entry with an empty name that an empty tool name would match.
constexpr std::array<Classified, 79> kClassification{{
    // read-only
    {"read_file", C::ReadOnly},
    {"mail_read", C::ReadOnly},
    {"notes_list", C::ReadOnly},
    {"list_tasks", C::ReadOnly},
    {"mail_search", C::ReadOnly},
    {"mail_unread", C::ReadOnly},
    {"maps_search", C::ReadOnly},
    {"search_files", C::ReadOnly},
    {"search_notes", C::ReadOnly},
    {"get_file_info", C::ReadOnly},
    {"get_clipboard", C::ReadOnly},
    {"get_wifi_info", C::ReadOnly},
    {"list_directory", C::ReadOnly},
    {"reminders_list", C::ReadOnly},
    {"list_open_tabs", C::ReadOnly},
    {"get_system_info", C::ReadOnly},
    {"maps_directions", C::ReadOnly},
    {"calendar_events", C::ReadOnly},
    {"contacts_search", C::ReadOnly},
    {"get_running_apps", C::ReadOnly},
    {"get_current_time", C::ReadOnly},
    {"get_current_date", C::ReadOnly},
    {"get_habit_streak", C::ReadOnly},
    {"get_current_track", C::ReadOnly},
    {"get_installed_apps", C::ReadOnly},
    {"get_battery_status", C::ReadOnly},
    {"get_pomodoro_stats", C::ReadOnly},
    {"get_active_tab_info", C::ReadOnly},
    {"get_app_icon_mapping", C::ReadOnly},
    // media
    {"next_track", C::Media},
    {"toggle_repeat", C::Media},
    {"previous_track", C::Media},
    {"toggle_shuffle", C::Media},
    {"search_and_play", C::Media},
    {"create_playlist", C::Media},
    {"add_to_playlist", C::Media},
    {"play_pause_media", C::Media},
    {"set_media_volume", C::Media},
    // navigation
    {"go_back", C::Navigation},
    {"open_app", C::Navigation},
    {"open_url", C::Navigation},
    {"search_web", C::Navigation},
    {"reload_tab", C::Navigation},
    {"go_forward", C::Navigation},
    {"take_screenshot", C::Navigation},
    {"show_notification", C::Navigation},
    {"capture_screenshot", C::Navigation},
    {"bookmark_current_page", C::Navigation},
    // create
    {"create_task", C::Create},
    {"delete_task", C::Create},
    {"create_note", C::Create},
    {"start_break", C::Create},
    {"track_habit", C::Create},
    {"notes_create", C::Create},
    {"complete_task", C::Create},
    {"start_pomodoro", C::Create},
    {"create_reminder", C::Create},
    {"calendar_create", C::Create},
    {"reminders_create", C::Create},
    // write
    {"write_file", C::Write},
    {"save_page_as_pdf", C::Write},
    // send
    {"mail_send", C::Send},
    {"messages_send", C::Send},
    // system control
    {"quit_app", C::SystemControl},
    {"close_tab", C::SystemControl},
    {"set_volume", C::SystemControl},
    {"focus_mode", C::SystemControl},
    {"empty_trash", C::SystemControl},
    {"lock_screen", C::SystemControl},
    {"toggle_wifi", C::SystemControl},
    {"set_clipboard", C::SystemControl},
    {"sleep_display", C::SystemControl},
    {"record_screen", C::SystemControl},
    {"restart_computer", C::SystemControl},
    {"toggle_bluetooth", C::SystemControl},
    {"toggle_dark_mode", C::SystemControl},
    {"run_shell_command", C::SystemControl},
    {"shutdown_computer", C::SystemControl},
    {"clear_browsing_data", C::SystemControl},
}};

// The file tools the path gate covers: the five classified names and the
// file tools of the filesystem server's current tool set. Exact names.
constexpr std::array<std::string_view, 13> kPathGated{{
    "read_file",
    "write_file",
    "search_files",
    "get_file_info",
    "list_directory",
    "read_text_file",
    "read_media_file",
    "read_multiple_files",
    "edit_file",
    "create_directory",
    "list_directory_with_sizes",
    "directory_tree",
    "move_file",
}};

// Whole-component prefix test on clean (normalized) paths.
bool starts_with(const fs::path& path, const fs::path& root) {
  // Comparing components instead of characters keeps /data/work2 out of the root /data/work. A
  // path equal to the root counts as inside.
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// The absolute path with every symbolic link followed, as the system would
// when opening it. Components that do not exist (yet) are taken as written,
// so a file to be created behind a link is judged where it would land.
// nullopt on a link loop or an unreadable link.
std::optional<fs::path> resolve_links(const fs::path& absolute) {
  fs::path out = absolute.root_path();
  std::deque<fs::path> todo;
  const fs::path rest = absolute.relative_path();
  for (const auto& comp : rest) todo.push_back(comp);
  int hops = 0;
  while (!todo.empty()) {
    fs::path comp = std::move(todo.front());
    todo.pop_front();
    if (comp.empty() || comp == ".") continue;
    if (comp == "..") {
      // Applied to the resolved place, not to the text: if /a/link leads to /b/c, then
      // /a/link/../x becomes /b/x, whereas removing ".." on the text would give /a/x. At the root
      // it changes nothing.
      if (out != out.root_path()) out = out.parent_path();
      continue;
    }
    fs::path next = out / comp;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(next, ec);
    // Existing files and folders, missing names and names whose status cannot be read are all kept
    // as written, and the walk goes on with the rest.
    if (ec || !fs::is_symlink(st)) {
      out = std::move(next);
      continue;
    }
    // Links that point at each other would refill the queue forever. The count covers the whole
    // path, and the 41st link gives up.
    if (++hops > 40) return std::nullopt;
    fs::path target = fs::read_symlink(next, ec);
    if (ec) return std::nullopt;
    std::vector<fs::path> parts;
    for (const auto& part : target.relative_path()) parts.push_back(part);
    // The target's names go in front of what is left: a link to x/y met with z still waiting
    // leaves x, y, z.
    todo.insert(todo.begin(), parts.begin(), parts.end());
    // A relative target continues from `out`, which is still the folder holding the link because
    // `next` was not moved into it.
    if (target.is_absolute()) out = target.root_path();
  }
  return out;
}

// Text is compared with text and resolved with resolved. On macOS /tmp is a link to /private/tmp,
// so a root kept only as /tmp would never match a resolved path below it.
struct Root {
  fs::path lexical;
  std::optional<fs::path> resolved;  // only for absolute roots
};

std::vector<Root> roots(const settings::SecuritySettings& security) {
  std::vector<fs::path> lexical;
  if (auto home = platform::home_folder()) lexical.push_back(lexically_normalize(*home));
  if (auto app = platform::app_folder()) lexical.push_back(lexically_normalize(*app));
  for (const auto& entry : security.allowed_paths) {
    const std::string trimmed = core::trim(entry);
    // A blank entry would become an empty path, which has no components to compare and so would be
    // a prefix of every path.
    if (trimmed.empty()) continue;
    lexical.push_back(lexically_normalize(expand_tilde(trimmed)));
  }
  std::vector<Root> out;
  out.reserve(lexical.size());
  for (auto& l : lexical) {
    std::optional<fs::path> resolved;
    // A relative entry keeps no resolved form and therefore cannot satisfy the second comparison
    // in path_allowed.
    if (l.is_absolute()) resolved = resolve_links(l);
    // `l` is moved only after resolve_links has read it.
    out.push_back(Root{std::move(l), std::move(resolved)});
  }
  return out;
}

}  // namespace

// Works on a lower-cased copy, so "AUTO" counts as auto, but " auto" with its space gives Ask.
Policy Policy::parse(std::string_view word) {
  const std::string lower = core::ascii_lower(word);
  if (lower == "auto") return Auto;
  if (lower == "deny") return Deny;
  return Ask;
}

// The first row with the name decides, so a name should appear in one row only.
ToolCategory categorize(std::string_view tool) {
  for (const auto& c : kClassification) {
    if (c.name == tool) return c.category;
  }
  return ToolCategory::Unknown;
}

// Cases that share a word fall through together; Unknown leaves the switch for the last return.
std::string_view risk_word(ToolCategory category) {
  switch (category) {
    case ToolCategory::ReadOnly:
    case ToolCategory::Media:
    case ToolCategory::Navigation:
    case ToolCategory::Create:
      return "low";
    case ToolCategory::Write:
      return "medium";
    case ToolCategory::Send:
    case ToolCategory::SystemControl:
      return "high";
    case ToolCategory::Unknown:
      break;
  }
  return "unknown";
}

Policy resolve_policy(std::string_view tool, const settings::SecuritySettings& security) {
  // Later entries win, as when the map was read.
  for (auto it = security.tool_overrides.rbegin(); it != security.tool_overrides.rend(); ++it) {
    // Scanning from the back means that for two entries of one name, "deny" then "auto", the
    // result is Auto.
    if (it->first == tool) return Policy::parse(it->second);
  }
  // Up to Create the category runs at once; changing files, sending and controlling the system ask
  // first.
  switch (categorize(tool)) {
    case ToolCategory::ReadOnly:
    case ToolCategory::Media:
    case ToolCategory::Navigation:
    case ToolCategory::Create:
      return Policy::Auto;
    case ToolCategory::Write:
    case ToolCategory::Send:
    case ToolCategory::SystemControl:
      return Policy::Ask;
    case ToolCategory::Unknown:
      break;
  }
  return Policy::parse(security.global_default);
}

// "~name" is not expanded and stays a relative path, which refused_path then turns away.
fs::path expand_tilde(std::string_view text) {
  if (text == "~" || text.starts_with("~/")) {
    if (auto home = platform::home_folder()) {
      if (text == "~") return *home;
      return *home / fs::path(std::string(text.substr(2)));
    }
  }
  return fs::path(std::string(text));
}

fs::path lexically_normalize(const fs::path& path) {
  fs::path root;
  std::vector<fs::path> names;
  for (const auto& comp : path) {
    if (comp.empty() || comp == ".") continue;
    // The root is kept apart from the names, so ".." can only ever remove a name.
    if (comp == path.root_name() || comp == path.root_directory()) {
      root /= comp;
      continue;
    }
    if (comp == "..") {
      // For /a/../../b the first ".." removes a, the second finds nothing to remove, and the
      // result is /b.
      if (!names.empty()) names.pop_back();
      continue;
    }
    names.push_back(comp);
  }
  fs::path out = root;
  for (auto& n : names) out /= n;
  return out;
}

bool path_allowed(std::string_view path, const settings::SecuritySettings& security) {
  fs::path p = expand_tilde(path);
  if (!p.is_absolute()) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    // Without a working folder a relative path cannot be placed, so it is not allowed.
    if (ec || cwd.empty()) return false;
    p = cwd / p;
  }
  // Only the text comparison uses this form. `p` keeps its ".." for resolve_links, which has to
  // apply them after following links.
  const fs::path lexical = lexically_normalize(p);
  const std::vector<Root> all = roots(security);

  bool lexical_ok = false;
  for (const auto& r : all) {
    if (starts_with(lexical, r.lexical)) {
      lexical_ok = true;
      break;
    }
  }
  // Both comparisons are needed, so a failure here settles the answer before the links of `p` are
  // followed.
  if (!lexical_ok) return false;

  // Where the system would really go: a link inside an allowed folder must
  // not lead out of every allowed folder.
  const std::optional<fs::path> resolved = resolve_links(p);
  // A link loop or an unreadable link has no known destination and counts as outside.
  if (!resolved) return false;
  for (const auto& r : all) {
    // This root need not be the one that matched the text: a link from one allowed folder into
    // another passes.
    if (r.resolved && starts_with(*resolved, *r.resolved)) return true;
  }
  return false;
}

bool is_path_gated(std::string_view tool) {
  return std::find(kPathGated.begin(), kPathGated.end(), tool) != kPathGated.end();
}

// Gathers first and judges afterwards, in the order path, paths, source, destination; the first
// path that fails is the one reported.
std::optional<PathRefusal> refused_path(std::string_view tool, const core::Json& args,
                                        const settings::SecuritySettings& security) {
  if (!is_path_gated(tool) || !args.is_object()) return std::nullopt;
  std::vector<std::string> paths;
  const auto text_member = [&](const char* key) {
    // A missing member or one that is not a string adds nothing to the list.
    if (auto it = args.find(key); it != args.end() && it->is_string()) {
      paths.push_back(it->get<std::string>());
    }
  };
  text_member("path");
  if (auto list = args.find("paths"); list != args.end() && list->is_array()) {
    for (const auto& p : *list) {
      if (p.is_string()) paths.push_back(p.get<std::string>());
    }
  }
  text_member("source");
  text_member("destination");
  for (auto& p : paths) {
    // Has to come before path_allowed, which would place a relative path in our own working
    // folder. The flag is true for this reason and false for a path outside the roots.
    if (!expand_tilde(p).is_absolute()) return PathRefusal{std::move(p), true};
    // An accented letter can be one code point or a letter plus a combining mark, and the two may
    // name different entries on disk, so all three spellings must pass. The list holds copies, so
    // moving `p` out leaves `form` intact.
    for (const std::string& form : {p, core::to_nfc(p), core::to_nfd(p)}) {
      if (!path_allowed(form, security)) return PathRefusal{std::move(p), false};
    }
  }
  return std::nullopt;
}

}  // namespace security

/*
 * Loads, saves and fills the system prompt, and turns the tool catalogue into prompt text and into
 * the JSON value for the providers. Loading tries the two folders through read_template and ends
 * at the built-in text, so the caller gets a template in any case. build_system_prompt then puts
 * the clock values and the output of generate_tool_context into it. No state is kept between
 * calls: files and clock are read again each time.
 */
#include <array>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "core/sys_error.h"
#include "core/text.h"
#include "llm/llm.h"
#include "logging/logging.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "platform/resources.h"

namespace llm {
namespace fs = std::filesystem;
namespace {

constexpr const char* kTemplateFile = "system_prompt.md";

// The file's text when it is the owner's own (root's too for the installed
// copy), readable, valid UTF-8 and not blank. A file passed over for its
// owner or mode is logged once.
std::optional<std::string> read_template(const std::optional<fs::path>& folder, bool root_allowed) {
  if (!folder) return std::nullopt;
  platform::ReadRules rules;
  rules.max_bytes = kMaxSystemPromptBytes;
  rules.own_only = true;
  rules.root_allowed = root_allowed;
  const fs::path file = *folder / kTemplateFile;
  platform::GuardedRead read = platform::read_guarded(file, rules);
  if (!read.ok()) {
    // An absent file is the normal case and stays silent; the other refusals are logged, since the
    // owner would otherwise not learn why the file has no effect.
    if (read.refusal != platform::ReadRefusal::missing) {
      logging::write_line_once("WARN", "Skipped " + file.string() + ": " + read.reason);
    }
    return std::nullopt;
  }
  if (!core::is_valid_utf8(read.bytes) || core::is_blank(read.bytes)) return std::nullopt;
  // A member of a local object is not moved implicitly on return, so without std::move the whole
  // text would be copied.
  return std::move(read.bytes);
}

// `from` must not be empty: find would match an empty text at every position and the loop would
// not end.
std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos)) {
    s.replace(pos, from.size(), to);
    // Continues behind the inserted text, so a replacement that itself contains `from` is not
    // replaced again. With "a" to "aa", "ba" matches at 1, becomes "baa", and the search goes on
    // at 3 and stops.
    pos += to.size();
  }
  return s;
}

std::tm local_now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  // localtime_r fills the caller's own struct, whereas std::localtime shares one buffer between
  // threads.
  localtime_r(&t, &tm);
  return tm;
}

// The result must fit into 63 bytes plus the terminator; otherwise strftime returns 0 and the text
// is empty. The formats used here need 10 and 8 characters.
std::string format_now(const char* format) {
  const std::tm tm = local_now();
  std::array<char, 64> buf{};
  const std::size_t n = std::strftime(buf.data(), buf.size(), format, &tm);
  return std::string(buf.data(), n);
}

// A fixed table keeps the names English whatever the locale, which strftime's "%A" would not.
// tm_wday counts from Sunday as 0, hence the table's order.
std::string weekday_now() {
  static constexpr std::array<const char*, 7> kDays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                       "Thursday", "Friday", "Saturday"};
  const std::tm tm = local_now();
  return kDays[static_cast<std::size_t>(tm.tm_wday) % 7];
}

}  // namespace

// The places load_system_prompt_template looks in, in the same order. A path is listed whether or
// not the file exists; a folder that cannot be determined is left out.
std::vector<fs::path> system_prompt_files() {
  std::vector<fs::path> out;
  if (auto data = platform::app_data_folder()) out.push_back(*data / kTemplateFile);
  if (auto res = platform::resource_folder()) out.push_back(*res / kTemplateFile);
  return out;
}

std::string load_system_prompt_template() {
  // Root ownership is accepted only for the resource folder below, not for the file in the user's
  // data folder.
  if (auto text = read_template(platform::app_data_folder(), false)) return *text;
  if (auto text = read_template(platform::resource_folder(), true)) return *text;
  return std::string(builtin_system_prompt());
}

core::Status save_system_prompt(std::string_view prompt) {
  const auto folder = platform::app_data_folder();
  if (!folder) return core::err("Failed to get app data dir: could not find the home folder");
  if (auto made = platform::create_folders(*folder); !made.ok()) {
    return core::err("Failed to create app data dir: " + made.error());
  }
  const fs::path target = *folder / kTemplateFile;
  // With the user's file gone, the next load falls back to the shipped file or the built-in text.
  // Given an error_code, fs::remove does not throw, and a file that was never there is no error to
  // it.
  if (core::is_blank(prompt)) {
    std::error_code ec;
    fs::remove(target, ec);
    return {};
  }
  // A temporary file renamed over the target: a failed write never leaves a
  // cut-off prompt behind.
  if (auto written = platform::replace_file(target, prompt); !written.ok()) {
    return core::err("Failed to save system prompt: " + written.error());
  }
  return {};
}

std::string build_system_prompt(std::string_view tmpl, std::string_view tool_context) {
  const std::string date = format_now("%Y-%m-%d");
  const std::string weekday = weekday_now();
  const std::string time = format_now("%H:%M:%S");
  std::string out(tmpl);
  out = replace_all(std::move(out), "{current_date}", date);
  out = replace_all(std::move(out), "{current_weekday}", weekday);
  out = replace_all(std::move(out), "{current_time}", time);
  // Comes last so that tool descriptions go in verbatim: a "{current_date}" inside one is not
  // filled, because that pass is already over.
  out = replace_all(std::move(out), "{tool_context}", tool_context);
  return out;
}

// Malformed servers and tools are left out one by one, so a bad entry does not cost the others
// their place. For example {"mail": {"tools": [{"name": "mail_send", "description": "Sends
// mail"}]}} gives "\nMAIL SERVER (1 tools):\n- mail_send: Sends mail\n".
std::string generate_tool_context(const core::Json& catalog) {
  std::string out;
  if (!catalog.is_object()) return out;
  for (const auto& [server, listing] : catalog.items()) {
    if (!listing.is_object()) continue;
    auto tools = listing.find("tools");
    if (tools == listing.end() || !tools->is_array()) continue;
    out +=
        "\n" + core::to_upper(server) + " SERVER (" + std::to_string(tools->size()) + " tools):\n";
    for (const auto& tool : *tools) {
      if (!tool.is_object()) continue;
      auto name = tool.find("name");
      auto description = tool.find("description");
      // Both fields must be present and strings before get<std::string>() below, which throws on
      // another JSON type.
      if (name == tool.end() || description == tool.end() || !name->is_string() ||
          !description->is_string()) {
        continue;
      }
      out += "- " + name->get<std::string>() + ": " + description->get<std::string>() + "\n";
    }
  }
  return out;
}

// The result has a "tools" array even when the catalogue is empty or not an object, so a provider
// does not answer it with "Invalid tools format".
core::Json flatten_tools(const core::Json& catalog) {
  core::Json tools = core::Json::array();
  if (catalog.is_object()) {
    for (const auto& [server, listing] : catalog.items()) {
      if (!listing.is_object()) continue;
      auto list = listing.find("tools");
      if (list == listing.end() || !list->is_array()) continue;
      // Definitions are copied unchecked and without their server's name; tools of the same name
      // from two servers both end up in the list.
      for (const auto& tool : *list) tools.push_back(tool);
    }
  }
  core::Json out = core::Json::object();
  out["tools"] = std::move(tools);
  return out;
}

std::string summarize(std::string_view text) {
  std::string joined;
  for (const auto& piece : core::split_whitespace(text)) {
    if (!joined.empty()) joined += ' ';
    joined += piece;
  }
  // The cut comes after collapsing, so runs of white space do not use up the 160 characters.
  return core::cut(joined, 160);
}

}  // namespace llm

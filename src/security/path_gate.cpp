// The path gate: which texts of a file tool's arguments are paths, and
// whether each lies inside the allowed roots. Reads the file system (links,
// folder listings) on every call; nothing is cached.
//
// Each text, save the exempt arguments, is judged as follows:
//
//   the text                                  absolute paths judged
//   ----------------------------------------  -----------------------------------------
//   holds a control character                 none: refused (kControlCharacter)
//   under a path key (path, paths/*, source,  each of its 3 spellings (as written, NFC,
//   destination), or starts with "~", holds   NFD) x 2 "~" expansions (ours: home / rest;
//   "/", or is "." or ".."                    the server's: home + rest); refused when
//                                             not absolute after ours (kRelative)
//   any other (a plain word)                  server_folder / each of its 3 spellings
//                                             (no server folder: our working folder)
//
// and each absolute path in three readings, all of which must lie inside a
// root:
//
//   reading   formed by                                   compared with the roots
//   --------  ------------------------------------------  -----------------------
//   lexical   ".." removed on the text                    as written
//   system    links followed from the root, ".." applied  with links resolved
//             where they lead (as the system opens it)
//   server    ".." removed first, then links followed;    with links resolved
//             a name missing as written matched by NFC
//             equivalence (several: kAmbiguous)
//
// A reading that cannot be formed (a link loop, an unreadable link) is
// outside (kOutside). Roots: the home folder, app_folder and each non-blank
// allowedPaths entry with "~" expanded. For a writing tool no reading may be
// or lie inside an own file (its written or resolved form), nor, for
// move_file, hold one (kOwnFile).
#include "security/path_gate.h"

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

// The file tools the path gate covers: the five classified names and the
// file tools of the filesystem server's current tool set. Exact names.
constexpr auto kPathGated = std::to_array<std::string_view>({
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
});

// Whole-component prefix test on clean (normalized) paths.
bool starts_with(const fs::path& path, const fs::path& root) {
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
      if (out != out.root_path()) out = out.parent_path();
      continue;
    }
    fs::path next = out / comp;
    std::error_code ec;
    const fs::file_status st = fs::symlink_status(next, ec);
    if (ec || !fs::is_symlink(st)) {
      out = std::move(next);
      continue;
    }
    if (++hops > 40) return std::nullopt;
    fs::path target = fs::read_symlink(next, ec);
    if (ec) return std::nullopt;
    std::vector<fs::path> parts;
    for (const auto& part : target.relative_path()) parts.push_back(part);
    todo.insert(todo.begin(), parts.begin(), parts.end());
    if (target.is_absolute()) out = target.root_path();
  }
  return out;
}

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
    if (trimmed.empty()) continue;
    lexical.push_back(lexically_normalize(expand_tilde(trimmed)));
  }
  std::vector<Root> out;
  out.reserve(lexical.size());
  for (auto& l : lexical) {
    std::optional<fs::path> resolved;
    if (l.is_absolute()) resolved = resolve_links(l);
    out.push_back(Root{std::move(l), std::move(resolved)});
  }
  return out;
}

// Tools whose paths name what they change.
constexpr auto kWriting = std::to_array<std::string_view>({
    "write_file",
    "edit_file",
    "create_directory",
    "move_file",
});

struct Exempt {
  std::string_view tool;
  std::string_view key_path;
};
// The filesystem server's own arguments that are not paths.
constexpr auto kExempt = std::to_array<Exempt>({
    {"write_file", "content"},
    {"edit_file", "edits/*/oldText"},
    {"edit_file", "edits/*/newText"},
    {"search_files", "pattern"},
    {"search_files", "excludePatterns/*"},
    {"directory_tree", "excludePatterns/*"},
    {"list_directory_with_sizes", "sortBy"},
});

// NUL cuts a path short for the system but not for a server's own path
// handling (a lexical ".." may then remove it); the other control
// characters name nothing a person would type.
bool has_control_character(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // U+0080 to U+009F
    if (c == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) <= 0x9f &&
        static_cast<unsigned char>(text[i + 1]) >= 0x80) {
      return true;
    }
  }
  return false;
}

// The filesystem server's "~": the home folder's text followed by the rest
// after the tilde, so that "~//etc" stays inside the home folder.
fs::path server_expand_tilde(std::string_view text) {
  if (text == "~" || text.starts_with("~/")) {
    if (auto home = platform::home_folder())
      return fs::path(home->string() + std::string(text.substr(1)));
  }
  return fs::path(std::string(text));
}

// Where the filesystem server goes for a path: ".." removed on the text
// first, then from the root each name as the folder holds it (when it is
// missing as written, the one name in the folder that is equal in
// normalization form C) with links followed; once no name matches, the
// rest is appended as written. nullopt on a link loop, or with `ambiguous`
// set when several names match.
std::optional<fs::path> server_reading(const fs::path& absolute, bool& ambiguous) {
  const fs::path lexical = lexically_normalize(absolute);
  fs::path current = lexical.root_path();
  std::vector<fs::path> names;
  for (const auto& comp : lexical.relative_path()) names.push_back(comp);
  for (std::size_t i = 0; i < names.size(); ++i) {
    fs::path next = current / names[i];
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(next, ec))) {
      const std::string wanted = core::to_nfc(names[i].string());
      std::vector<std::string> matches;
      for (fs::directory_iterator it(current, ec), end; !ec && it != end; it.increment(ec)) {
        // The server reads names as UTF-8, invalid bytes replaced.
        std::string name = core::to_valid_utf8(it->path().filename().string());
        if (core::to_nfc(name) == wanted) matches.push_back(std::move(name));
      }
      if (matches.size() > 1) {
        ambiguous = true;
        return std::nullopt;
      }
      if (matches.empty()) {
        for (std::size_t j = i; j < names.size(); ++j) current /= names[j];
        return current;
      }
      next = current / matches.front();
    }
    auto resolved = resolve_links(next);
    if (!resolved) return std::nullopt;
    current = std::move(*resolved);
  }
  return current;
}

// The places one absolute path may name.
struct Readings {
  fs::path lexical;
  std::optional<fs::path> system;  // nullopt: a link loop or an unreadable link
  std::optional<fs::path> server;  // nullopt: as above, or ambiguous
  bool ambiguous = false;
};

Readings readings_of(const fs::path& absolute) {
  Readings r;
  r.lexical = lexically_normalize(absolute);
  r.system = resolve_links(absolute);
  r.server = server_reading(absolute, r.ambiguous);
  return r;
}

bool inside_any(const fs::path& path, const std::vector<Root>& roots, bool resolved) {
  for (const auto& r : roots) {
    if (resolved ? (r.resolved && starts_with(path, *r.resolved)) : starts_with(path, r.lexical)) {
      return true;
    }
  }
  return false;
}

bool readings_allowed(const Readings& r, const std::vector<Root>& roots) {
  return r.system && r.server && inside_any(r.lexical, roots, false) &&
         inside_any(*r.system, roots, true) && inside_any(*r.server, roots, true);
}

// Whether a reading is, lies inside or (with `holding`) holds one of the
// own files, in their written or their resolved form.
bool touches_own(const Readings& r, const std::vector<Root>& own, bool holding) {
  std::vector<const fs::path*> places{&r.lexical};
  if (r.system) places.push_back(&*r.system);
  if (r.server) places.push_back(&*r.server);
  for (const fs::path* p : places) {
    for (const auto& o : own) {
      for (const fs::path* form : {&o.lexical, o.resolved ? &*o.resolved : nullptr}) {
        if (form == nullptr) continue;
        if (starts_with(*p, *form) || (holding && starts_with(*form, *p))) return true;
      }
    }
  }
  return false;
}

// One text argument and where it sits ("key", "key/*", "key/*/member").
struct Text {
  std::string key_path;
  std::string text;
};

// Every text in `v` that is not exempt for `tool`, in walk order.
void collect_texts(std::string_view tool, const core::Json& v, std::string& key_path,
                   std::vector<Text>& out) {
  if (v.is_string()) {
    if (!is_exempt_argument(tool, key_path)) out.push_back({key_path, v.get<std::string>()});
    return;
  }
  const std::size_t keep = key_path.size();
  const auto descend = [&](std::string_view key, const core::Json& child) {
    if (!key_path.empty()) key_path += '/';
    key_path += key;
    collect_texts(tool, child, key_path, out);
    key_path.resize(keep);
  };
  if (v.is_object()) {
    for (const auto& [key, child] : v.items()) descend(key, child);
  } else if (v.is_array()) {
    for (const auto& child : v) descend("*", child);
  }
}

std::vector<Text> texts_of(std::string_view tool, const core::Json& args) {
  std::vector<Text> out;
  if (!is_path_gated(tool) || !args.is_object()) return out;
  std::string key_path;
  collect_texts(tool, args, key_path, out);
  return out;
}

// The filesystem server's own path arguments.
constexpr auto kPathKeys =
    std::to_array<std::string_view>({"path", "paths/*", "source", "destination"});

// A text under another key that no server would read as a path on its own
// (an encoding, a format, a number): at most one name, not "." or "..".
// A server that did read it as one would take it in its working folder.
bool is_plain_word(std::string_view key_path, std::string_view text) {
  if (std::find(kPathKeys.begin(), kPathKeys.end(), key_path) != kPathKeys.end()) return false;
  return !text.starts_with('~') && text.find('/') == std::string_view::npos && text != "." &&
         text != "..";
}

// The folder a plain word is taken in: `server_folder`, else ours.
std::optional<fs::path> folder_for_words(const fs::path& server_folder) {
  if (!server_folder.empty()) {
    if (!server_folder.is_absolute()) return std::nullopt;
    return server_folder;
  }
  std::error_code ec;
  fs::path cwd = fs::current_path(ec);
  if (ec || !cwd.is_absolute()) return std::nullopt;
  return cwd;
}

}  // namespace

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
    if (comp == path.root_name() || comp == path.root_directory()) {
      root /= comp;
      continue;
    }
    if (comp == "..") {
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
  // The gate's one rule: a path argument of a reading file tool.
  return !refused_path("read_file", core::Json{{"path", std::string(path)}}, security).has_value();
}

bool is_path_gated(std::string_view tool) {
  return std::find(kPathGated.begin(), kPathGated.end(), tool) != kPathGated.end();
}

bool is_writing_tool(std::string_view tool) {
  return std::find(kWriting.begin(), kWriting.end(), tool) != kWriting.end();
}

bool is_exempt_argument(std::string_view tool, std::string_view key_path) {
  return std::any_of(kExempt.begin(), kExempt.end(),
                     [&](const Exempt& e) { return e.tool == tool && e.key_path == key_path; });
}

std::optional<PathRefusal> refused_path(std::string_view tool, const core::Json& args,
                                        const settings::SecuritySettings& security,
                                        std::span<const fs::path> own_files,
                                        const fs::path& server_folder) {
  using Why = PathRefusal::Why;
  std::vector<Text> texts = texts_of(tool, args);
  if (texts.empty()) return std::nullopt;

  const std::vector<Root> allowed = roots(security);
  const bool writing = is_writing_tool(tool);
  std::vector<Root> own;
  if (writing) {
    for (const auto& f : own_files) {
      const fs::path l = lexically_normalize(f);
      own.push_back(Root{l, resolve_links(l)});
    }
  }
  for (auto& [key_path, p] : texts) {
    if (has_control_character(p)) return PathRefusal{std::move(p), Why::kControlCharacter};
    std::vector<fs::path> absolutes;
    const auto add = [&absolutes](fs::path a) {
      if (std::find(absolutes.begin(), absolutes.end(), a) == absolutes.end()) {
        absolutes.push_back(std::move(a));
      }
    };
    if (is_plain_word(key_path, p)) {
      // Where a server that took it as a path would go; no folder to take it
      // in leaves nothing that could be allowed.
      const auto folder = folder_for_words(server_folder);
      if (!folder) return PathRefusal{std::move(p), Why::kOutside};
      for (const std::string& form : {p, core::to_nfc(p), core::to_nfd(p)}) add(*folder / form);
    } else {
      if (!expand_tilde(p).is_absolute()) return PathRefusal{std::move(p), Why::kRelative};
      // Both spellings, and both ways of expanding "~" (ours replaces the
      // home folder by an absolute rest, the server's appends it: "~//x").
      for (const std::string& form : {p, core::to_nfc(p), core::to_nfd(p)}) {
        add(expand_tilde(form));
        add(server_expand_tilde(form));
      }
    }
    for (const fs::path& absolute : absolutes) {
      const Readings r = readings_of(absolute);
      if (r.ambiguous) return PathRefusal{std::move(p), Why::kAmbiguous};
      if (!readings_allowed(r, allowed)) return PathRefusal{std::move(p), Why::kOutside};
      if (writing && touches_own(r, own, tool == "move_file")) {
        return PathRefusal{std::move(p), Why::kOwnFile};
      }
    }
  }
  return std::nullopt;
}

std::vector<std::string> judged_paths(std::string_view tool, const core::Json& args) {
  std::vector<std::string> out;
  const auto add = [&out](const fs::path& p) {
    std::string text = lexically_normalize(p).string();
    if (std::find(out.begin(), out.end(), text) == out.end()) out.push_back(std::move(text));
  };
  for (const auto& [key_path, p] : texts_of(tool, args)) {
    if (is_plain_word(key_path, p) || !expand_tilde(p).is_absolute()) continue;
    add(expand_tilde(p));
    add(server_expand_tilde(p));
  }
  return out;
}

}  // namespace security

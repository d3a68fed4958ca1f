// The security policy: which tool calls run at once, need the user's
// approval or are refused, and the path gate of the file tools. Pure
// functions, reentrant, callable from any thread; they read only their
// arguments, the home folder's location and the current working folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "settings/settings.h"

namespace security {

class Policy {
 public:
  enum Value { Auto, Ask, Deny };

  constexpr Policy(Value v) : v_(v) {}
  constexpr operator Value() const { return v_; }

  // "auto" and "deny" (ASCII letters compared without case, no trimming);
  // every other word, "ask" and "" included, is Ask.
  static Policy parse(std::string_view word);

 private:
  Value v_;
};

enum class ToolCategory {
  ReadOnly,
  Media,
  Navigation,
  Create,
  Write,
  Send,
  SystemControl,
  Unknown
};

// The fixed classification of 79 tool names; exact, case-sensitive match,
// everything else is Unknown.
ToolCategory categorize(std::string_view tool);

// "low", "medium", "high" or "unknown"; never depends on the settings.
std::string_view risk_word(ToolCategory category);

// An override for exactly this name wins; then the category's own policy;
// `global_default` only for Unknown names.
Policy resolve_policy(std::string_view tool, const settings::SecuritySettings& security);

// "~" alone and "~/rest" expand against the home folder; anything else (and
// both forms when no home folder is known) is returned unchanged.
std::filesystem::path expand_tilde(std::string_view text);

// Resolves "." and ".." on the text alone (a ".." at the root or at the start
// removes nothing), drops repeated and trailing separators. Touches no file.
std::filesystem::path lexically_normalize(const std::filesystem::path& path);

// True when the path lies inside the home folder, app_folder or one of the
// allowed paths, comparing whole components. A path is judged in its lexical
// form and, when it exists, also with symbolic links resolved (roots are
// resolved the same way): both must lie inside a root, so a link inside an
// allowed folder cannot reach outside it. Never fails: a path whose absolute
// form cannot be built is refused.
bool path_allowed(std::string_view path, const settings::SecuritySettings& security);

// Whether the path gate covers this tool (exact name): read_file, write_file,
// search_files, get_file_info, list_directory, read_text_file,
// read_media_file, read_multiple_files, edit_file, create_directory,
// list_directory_with_sizes, directory_tree, move_file.
bool is_path_gated(std::string_view tool);

// Why the path gate refused a call.
struct PathRefusal {
  std::string path;       // the argument as given
  bool relative = false;  // not absolute once a leading "~" is expanded
};

// For a gated tool whose arguments are an object: the first path refused
// among the text members `path`, each text of `paths`, `source` and
// `destination`, in that order. A path is refused when it is relative (each
// server resolves those its own way, not against our working folder), or
// when path_allowed refuses it as written, in Unicode normalization form C
// or in form D (a server may map one spelling of a name onto the other).
// nullopt when all are allowed, the tool is not gated, or no such member
// holds a text. Reads the file system (links); call it again right before
// the call is sent, since links and folders can change meanwhile.
std::optional<PathRefusal> refused_path(std::string_view tool, const core::Json& args,
                                        const settings::SecuritySettings& security);

}  // namespace security

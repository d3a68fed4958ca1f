// The path gate of the file tools: which of their arguments are paths, and
// whether each lies inside the allowed locations (and, for a writing tool,
// outside quillARK's own files). Reentrant, any thread. The judging functions
// read the file system (links, folder listings) and the home folder's and
// working folder's locations; the table lookups and the text functions
// (expand_tilde reads only the home folder's location) touch no file.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "settings/settings.h"

namespace security {

// "~" alone and "~/rest" expand against the home folder; anything else (and
// both forms when no home folder is known) is returned unchanged.
std::filesystem::path expand_tilde(std::string_view text);

// Resolves "." and ".." on the text alone (a ".." at the root or at the start
// removes nothing), drops repeated and trailing separators. Touches no file.
std::filesystem::path lexically_normalize(const std::filesystem::path& path);

// Whether refused_path lets a reading file tool have this path: true when
// every reading of it lies inside the home folder, app_folder or one of the
// allowed paths (see refused_path). A relative path is refused, as it is
// under refused_path's path keys. Reads the file system; never fails.
bool path_allowed(std::string_view path, const settings::SecuritySettings& security);

// Whether the path gate covers this tool (exact name): read_file, write_file,
// search_files, get_file_info, list_directory, read_text_file,
// read_media_file, read_multiple_files, edit_file, create_directory,
// list_directory_with_sizes, directory_tree, move_file.
bool is_path_gated(std::string_view tool);

// Whether the tool changes what its paths name (write_file, edit_file,
// create_directory, move_file): such a tool never reaches quillARK's own
// files.
bool is_writing_tool(std::string_view tool);

// Why the path gate refused a call.
struct PathRefusal {
  enum class Why {
    kOutside,           // a reading of it lies outside the allowed locations
    kRelative,          // not absolute once a leading "~" is expanded
    kControlCharacter,  // holds NUL or another control character
    kAmbiguous,         // a name matches several Unicode-equivalent names
    kOwnFile,           // a writing tool would change one of quillARK's own files
  };
  std::string path;  // the argument as given
  Why why = Why::kOutside;
};

// The keys of the filesystem tools' own arguments that are not paths
// (write_file `content`, edit_file `edits[].oldText`/`newText`,
// search_files `pattern`, `excludePatterns` of search_files and
// directory_tree, list_directory_with_sizes `sortBy`), as "key",
// "key/*" (each entry of an array) or "key/*/member".
bool is_exempt_argument(std::string_view tool, std::string_view key_path);

// For a gated tool whose arguments are an object: the first refused path
// among every text at any depth of the arguments (members in key order,
// arrays in order), save the exempt ones above, each judged as a path:
// - refused when it holds a control character;
// - under the filesystem server's path keys (`path`, `paths/*`, `source`,
//   `destination`), and under any key when it is absolute, starts with "~",
//   holds a "/" or is "." or "..": refused when relative (each server
//   resolves those its own way, not against our working folder);
// - any other text (a plain word: an encoding, a format, a number) is taken
//   as `server_folder` joined with it, where a server that read it as a
//   path would go (empty: the current working folder);
// - refused when any reading of it lies outside the allowed locations: as
//   written with ".." removed; as the system opens it as written (links
//   followed, ".." applied where they lead); and as the filesystem server
//   opens it (".." removed first, then links followed, a name that is
//   missing as written matched by Unicode equivalence, several such
//   matches refused as ambiguous); each also in normalization forms C and D;
// - for a writing tool, refused when a reading of it is, or lies inside,
//   one of `own_files` (files or folders), or for move_file holds one.
// nullopt when all pass, the tool is not gated, or the arguments are not
// an object. Reads the file system (links, folder listings); call it again
// right before the call is sent, since links and folders can change meanwhile.
std::optional<PathRefusal> refused_path(std::string_view tool, const core::Json& args,
                                        const settings::SecuritySettings& security,
                                        std::span<const std::filesystem::path> own_files = {},
                                        const std::filesystem::path& server_folder = {});

// The paths refused_path judges for these arguments, in its order, each
// once, as written with "~" expanded (both ways, when they differ) and ".."
// removed; plain words (which no file server reads as a path on its own) and
// relative texts left out. What the user is shown before approving the call.
// Touches no file.
std::vector<std::string> judged_paths(std::string_view tool, const core::Json& args);

}  // namespace security

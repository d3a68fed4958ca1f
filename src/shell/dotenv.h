// The environment file: `.env` in the working folder or the nearest parent
// that has one. Call on the main thread before any other thread starts.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {

// One line of the file: nullopt for a line that does not parse; a pair with
// an empty name for a blank or comment line. Accepts `NAME=value`,
// `export NAME=value`, values in single quotes (taken literally) or double
// quotes (\n, \t, \", \\ escapes), and unquoted values ending at " #".
std::optional<std::pair<std::string, std::string>> parse_env_line(std::string_view line);

// The largest `.env` read; a larger one is skipped.
inline constexpr std::size_t kMaxDotenvBytes = std::size_t{4} << 20;

struct DotenvLoad {
  std::optional<std::filesystem::path> loaded;  // the file used
  std::vector<std::string> skipped;             // one log line per file passed over, naming why
};

// Finds `.env` starting at `start` and going up; sets each variable not yet
// set in the process environment, stopping at the first line that does not
// parse. A file that is not the user's own (another user's, or writable by
// group or others), not a regular file, larger than kMaxDotenvBytes or
// unreadable is skipped and the walk goes on to the parent.
DotenvLoad load_dotenv(const std::filesystem::path& start);

}  // namespace shell

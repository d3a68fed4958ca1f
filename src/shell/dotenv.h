// The environment file: `.env` in the working folder or the nearest parent
// that has one. Call on the main thread before any other thread starts.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace shell {

// One line of the file: nullopt for a line that does not parse; a pair with
// an empty name for a blank or comment line. Accepts `NAME=value`,
// `export NAME=value`, values in single quotes (taken literally) or double
// quotes (\n, \t, \", \\ escapes), and unquoted values ending at " #".
std::optional<std::pair<std::string, std::string>> parse_env_line(std::string_view line);

// Finds `.env` starting at `start` and going up; sets each variable not yet
// set in the process environment, stopping at the first line that does not
// parse. A missing or unreadable file does nothing. Returns the file used.
std::optional<std::filesystem::path> load_dotenv(const std::filesystem::path& start);

}  // namespace shell

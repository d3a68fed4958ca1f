/*
 * Loads NAME=value lines from the first env file that can be read into the process environment.
 * load_dotenv walks the candidates in order and gives each line to parse_env_line. A variable that
 * is already set keeps its value, so the real environment wins over the file, and the first of two
 * lines with the same name wins over the second. setenv must not race with other threads using the
 * environment, so the load belongs before they start.
 */
#include "shell/dotenv.h"

#include <cctype>
#include <cstdlib>

#include "platform/files.h"
#include "secrets/secrets.h"

namespace shell {
namespace {

// The cast is needed because isalpha and isdigit are undefined for negative char values. Digits
// and dots count only after the first character: "A.1" is a name, "1A" is not.
bool name_char(char c, bool first) {
  const auto u = static_cast<unsigned char>(c);
  return std::isalpha(u) || c == '_' || (!first && (std::isdigit(u) || c == '.'));
}

// A carriage return is cut at the end only, which lets files with CRLF line ends parse.
std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

}  // namespace

// Has three outcomes: nullopt for a malformed line, a pair with an empty name for a blank or
// comment line, and otherwise the name and value.
std::optional<std::pair<std::string, std::string>> parse_env_line(std::string_view line) {
  line = trim_blanks(line);
  if (line.empty() || line.front() == '#') return std::pair<std::string, std::string>{};
  // The blank after the word is part of the test, so "export=1" still sets a variable named
  // export.
  if (line.substr(0, 7) == "export " || line.substr(0, 7) == "export\t") {
    line = trim_blanks(line.substr(7));
  }
  std::size_t i = 0;
  while (i < line.size() && name_char(line[i], i == 0)) ++i;
  if (i == 0) return std::nullopt;
  std::string name(line.substr(0, i));
  std::string_view rest = trim_blanks(line.substr(i));
  if (rest.empty() || rest.front() != '=') return std::nullopt;
  rest = trim_blanks(rest.substr(1));

  std::string value;
  if (!rest.empty() && (rest.front() == '\'' || rest.front() == '"')) {
    const char quote = rest.front();
    std::size_t j = 1;
    bool closed = false;
    for (; j < rest.size(); ++j) {
      const char c = rest[j];
      if (c == quote) {
        closed = true;
        break;
      }
      // Escapes work in double quotes only: \n, \t and \r become control characters, and any other
      // character stands for itself, so \" does not close the value.
      if (quote == '"' && c == '\\' && j + 1 < rest.size()) {
        const char n = rest[++j];
        value += n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
        continue;
      }
      value += c;
    }
    if (!closed) return std::nullopt;
    // After the closing quote only blanks or a comment may follow; "a"b is malformed.
    std::string_view after = trim_blanks(rest.substr(j + 1));
    if (!after.empty() && after.front() != '#') return std::nullopt;
  } else {
    // A # starts a comment only after a space: a#b stays whole, while a b # c gives "a b". With no
    // match, find returns npos and substr takes everything.
    const std::size_t comment = rest.find(" #");
    value = std::string(trim_blanks(rest.substr(0, comment)));
  }
  return std::pair<std::string, std::string>{std::move(name), std::move(value)};
}

DotenvLoad load_dotenv(const std::filesystem::path& start) {
  DotenvLoad out;
  platform::ReadRules rules;
  rules.max_bytes = kMaxDotenvBytes;
  rules.own_only = true;  // a file another user could plant or change is not ours to load
  for (const auto& candidate : secrets::env_file_candidates(start)) {
    platform::GuardedRead read = platform::read_guarded(candidate, rules);
    // The first readable file ends the search, even if a bad line cuts it short; variables set
    // before that line stay set.
    if (read.ok()) {
      std::string_view rest = read.bytes;
      while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        auto parsed = parse_env_line(line);
        if (!parsed) break;  // the first bad line ends the load
        if (parsed->first.empty()) continue;
        ::setenv(parsed->first.c_str(), parsed->second.c_str(), /*overwrite=*/0);
      }
      out.loaded = candidate;
      return out;
    }
    // A missing candidate is normal and passed over silently; any other refusal is noted for the
    // caller, and the search goes on.
    if (read.refusal != platform::ReadRefusal::missing) {
      out.skipped.push_back("Skipped " + candidate.string() + ": " + read.reason);
    }
  }
  return out;
}

}  // namespace shell

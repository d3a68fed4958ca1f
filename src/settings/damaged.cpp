/*
 * Parses the bytes of the settings file, adds a place to the error for a repeated key, and keeps a
 * copy of content that does not parse. damaged_file ties the steps together: it finds the path,
 * reads the bytes, parses them and, on failure, hands the same bytes to keep_damaged, whose path
 * or error travels in the DamagedFile that describe puts into words. One mutex covers both the
 * making of copies and the log callback. The callback runs while that mutex is held, so it must
 * not call back into anything here that logs, keeps a copy or sets the log.
 */
#include "settings/internal/damaged.h"

#include <mutex>
#include <vector>

#include "core/local_time.h"
#include "platform/files.h"

namespace settings {
namespace {

namespace fs = std::filesystem;

// Has to agree with the name write_copy builds from the file's own name plus ".damaged-";
// otherwise earlier_copy would pass over existing copies and the same content would be kept again.
constexpr std::string_view kKeptPrefix = "settings.json.damaged-";

// One copy per content, whichever thread meets the file first.
std::mutex g_keep_mutex;
std::function<void(std::string_view)> g_log;  // guarded by g_keep_mutex

std::string place(std::string_view text, std::size_t at) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < at && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Where `key` stands for the second time among one object's keys, or npos.
// The text is known to be well-formed JSON.
std::size_t repeated_key(std::string_view text, std::string_view key) {
  struct Frame {
    bool object = false;
    std::vector<std::string> keys;
  };
  // One frame per open bracket, so a key is compared only with keys of its own object: in
  // {"a":{"b":1},"b":2} the two b's land in different frames and do not count as repeated.
  std::vector<Frame> frames;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '{' || c == '[') {
      frames.push_back({c == '{', {}});
    } else if (c == '}' || c == ']') {
      if (!frames.empty()) frames.pop_back();
    } else if (c == '"') {
      const std::size_t start = i;
      // Strings are consumed whole, so brackets inside them never touch the frames. A backslash
      // skips the byte after it, which keeps an escaped quote from ending the string.
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
      std::size_t after = i + 1;
      while (after < text.size() && (text[after] == ' ' || text[after] == '\t' ||
                                     text[after] == '\n' || text[after] == '\r')) {
        ++after;
      }
      // A string is a key only directly inside an object and with a colon after it; string values
      // and list items are skipped here.
      if (frames.empty() || !frames.back().object || after >= text.size() || text[after] != ':') {
        continue;
      }
      auto decoded = core::parse_json(text.substr(start, i + 1 - start));
      if (!decoded.ok() || !decoded->is_string()) continue;
      auto& keys = frames.back().keys;
      const std::string& name = decoded->as_string();
      if (name == key) {
        for (const auto& k : keys) {
          if (k == name) return start;
        }
      }
      keys.push_back(name);
    }
  }
  return std::string_view::npos;
}

// An earlier copy of the same bytes in `folder`, if there is one.
std::optional<fs::path> earlier_copy(const fs::path& folder, std::string_view bytes) {
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.starts_with(kKeptPrefix)) continue;
    std::error_code size_ec;
    // Comparing sizes first means only files of the same length are read in full. A failed size
    // query gives the largest possible value, which does not match either.
    if (!it->is_regular_file(size_ec) || it->file_size(size_ec) != bytes.size()) continue;
    auto held = platform::read_file_bytes(it->path());
    if (held.ok() && *held == bytes) return it->path();
  }
  return std::nullopt;
}

core::Result<fs::path> write_copy(const fs::path& file, std::string_view bytes) {
  const std::string base = file.filename().string() + ".damaged-" + core::utc_file_stamp();
  for (int n = 1;; ++n) {
    const fs::path copy = file.parent_path() / (n == 1 ? base : base + "-" + std::to_string(n));
    std::error_code ec;
    // symlink_status does not follow links, so even a link that points nowhere counts as a taken
    // name and the loop goes on to "-2", "-3" and so on.
    if (fs::exists(fs::symlink_status(copy, ec))) continue;
    QK_ASSIGN_OR_RETURN(auto out, platform::NewFile::create(copy, 0600));
    auto done = out.write(bytes);
    // Each step runs only if the one before succeeded, so the error returned is the first one met;
    // the partial copy is removed before returning.
    if (done.ok()) done = out.sync();
    if (done.ok()) done = out.close();
    if (!done.ok()) {
      (void)platform::remove_file(copy);
      return std::move(done).take_error();
    }
    return copy;
  }
}

}  // namespace

namespace internal {

core::Result<AppSettings> read_settings_text(std::string_view bytes) {
  QK_ASSIGN_OR_RETURN(auto value, core::parse_json(bytes));
  auto read = read_app_settings(value);
  if (read.ok()) return read;
  std::string error = read.error();
  constexpr std::string_view kRepeated = "duplicate field `";
  // The key is cut out of the reader's message: "duplicate field `model`" has 23 characters, less
  // the 17 of the prefix and the closing backtick leaves the 5 of "model". If that wording
  // changes, the error still comes back, only without its place.
  if (error.starts_with(kRepeated) && error.ends_with('`')) {
    const std::string key = error.substr(kRepeated.size(), error.size() - kRepeated.size() - 1);
    if (const std::size_t at = repeated_key(bytes, key); at != std::string_view::npos) {
      error += place(bytes, at);
    }
  }
  return core::err(std::move(error));
}

core::Result<fs::path> keep_damaged(const fs::path& file, std::string_view bytes,
                                    const std::string& error) {
  std::lock_guard lock(g_keep_mutex);
  // Searching and writing under one lock keeps two threads from both finding no copy and each
  // writing one. This early return also skips the log line below.
  if (auto earlier = earlier_copy(file.parent_path(), bytes)) return *earlier;
  QK_ASSIGN_OR_RETURN(auto copy, write_copy(file, bytes));
  if (g_log) {
    g_log("Could not read " + file.string() + " (" + error +
          "); the defaults are in use; the file is kept as " + copy.string());
  }
  return copy;
}

void log_line(const std::string& line) {
  std::lock_guard lock(g_keep_mutex);
  if (g_log) g_log(line);
}

}  // namespace internal

std::optional<DamagedFile> damaged_file() {
  auto path = settings_path();
  if (!path) return std::nullopt;
  auto bytes = platform::read_file_bytes(*path);
  if (!bytes) return std::nullopt;
  auto read = internal::read_settings_text(*bytes);
  if (read.ok()) return std::nullopt;
  // The bytes that failed to parse are passed on rather than read again, so the copy matches the
  // reported error even if the file changes meanwhile.
  auto kept = internal::keep_damaged(*path, *bytes, read.error());
  return DamagedFile{*path, read.error(), std::move(kept)};
}

std::string describe(const DamagedFile& d) {
  std::string text = d.file.filename().string() + " could not be read (" + d.error +
                     "); the defaults are in use; ";
  if (d.kept_as.ok()) return text + "your file is kept as " + d.kept_as->string();
  return text + "your file could not be copied (" + d.kept_as.error() +
         "), so saving the settings will not replace it";
}

void set_damaged_file_log(std::function<void(std::string_view line)> log) {
  std::lock_guard lock(g_keep_mutex);
  g_log = std::move(log);
}

}  // namespace settings

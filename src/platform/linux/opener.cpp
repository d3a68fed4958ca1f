/*
 * Asks the desktop's file manager over D-Bus to show a file and, if that fails, opens the parent
 * folder with xdg-open. Both helpers run to completion through run_process, and file_uri prepares
 * the argument for the first.
 */
#include "platform/opener.h"

#include "platform/process.h"

namespace platform {
namespace {

std::string file_uri(const std::filesystem::path& p) {
  static const char* kHex = "0123456789ABCDEF";
  std::string out = "file://";
  // unsigned char keeps bytes above 127 positive, so c >> 4 stays within 0..15 as an index into
  // kHex.
  for (unsigned char c : p.string()) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '/' ||
        c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      // A space (0x20) becomes %20; a two-byte UTF-8 letter becomes two such groups.
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

RevealResult reveal_file(const std::filesystem::path& file) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return {RevealOutcome::kFailed, {}};
  RunOptions opts;
  // The limit applies to each helper separately, so two slow ones can add up to about 20 seconds.
  opts.timeout = std::chrono::seconds(10);
  // The URI is percent-encoded, so it cannot break out of the quoted list.
  auto shown =
      run_process({"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1",
                   "--object-path", "/org/freedesktop/FileManager1", "--method",
                   "org.freedesktop.FileManager1.ShowItems", "['" + file_uri(file) + "']", ""},
                  opts);
  // A timed-out call leaves exit_code at -1 and so also goes on to the fallback.
  if (shown && shown->exit_code == 0) return {RevealOutcome::kShown, {}};
  auto opened = run_process({"xdg-open", file.parent_path().string()}, opts);
  if (!opened) return {RevealOutcome::kCouldNotStart, opened.error()};
  if (opened->exit_code != 0) return {RevealOutcome::kFailed, {}};
  return {RevealOutcome::kShown, {}};
}

}  // namespace platform

// Handing files and addresses to the desktop. Blocking; the main thread may
// call it where the caller's contract says so.
#pragma once

#include <filesystem>
#include <string>

#include "core/result.h"

namespace platform {

enum class RevealOutcome { kShown, kFailed, kCouldNotStart };

struct RevealResult {
  RevealOutcome outcome;
  std::string error;  // the system's text for kCouldNotStart
};

// Shows `file` selected in the user's file manager: the FileManager1
// ShowItems call on the session bus, else its folder through xdg-open.
// A file that does not exist is kFailed.
RevealResult reveal_file(const std::filesystem::path& file);

// Hands `url` to the user's default handler (xdg-open, started directly and
// reaped in the background); does not wait for it. Error: the system's text
// when the opener cannot be started.
core::Status open_external(const std::string& url);

}  // namespace platform

// The privacy gates the tools need and the settings panel that grants them.
// Any thread; the probes never prompt.
#pragma once

#include <string_view>

#include "core/result.h"

namespace platform {

struct PrivacyState {
  bool accessibility = false;
  bool screen_recording = false;
};

// What the platform allows today. X11 has no such gates: both true.
PrivacyState probe_privacy();

// Asks the system to prompt for `kind` ("accessibility", "screen_recording");
// nothing for any other kind, or where the platform has no prompt.
void request_privacy(std::string_view kind);

// Opens the settings panel nearest to the pane named by `anchor`
// ("Privacy_Accessibility"...), without waiting. Error: the system's text
// when the settings program cannot be started.
core::Status open_privacy_settings(std::string_view anchor);

}  // namespace platform

// The privacy gates the tools need and the settings panel that grants them.
// Any thread; the probes never prompt.
#pragma once

#include <string>
#include <string_view>

#include "core/result.h"

namespace platform {

struct PrivacyState {
  bool accessibility = false;
  bool screen_recording = false;
};

// What the platform allows today. X11 has no such gates: both true.
PrivacyState probe_privacy();

// Whether this desktop has a counterpart of the pane named by `anchor`
// ("Privacy_Automation"...) at all. Without one the permission is not needed
// here.
bool privacy_pane_exists(std::string_view anchor);

// Asks the system to prompt for `kind` ("accessibility", "screen_recording");
// nothing for any other kind, or where the platform has no prompt.
void request_privacy(std::string_view kind);

enum class SettingsOutcome { kStarted, kNoProgram, kCouldNotStart };

struct SettingsResult {
  SettingsOutcome outcome;
  // kNoProgram: where to look by hand ("Accessibility"); kCouldNotStart: the
  // system's text.
  std::string text;
};

// Opens the panel nearest to the pane named by `anchor` in the first settings
// program of the common desktops that is installed, this session's desktop
// first; does not wait for it.
SettingsResult open_privacy_settings(std::string_view anchor);

}  // namespace platform

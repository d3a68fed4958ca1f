// Privacy permissions: the state of the two gates the tools need, a prompt
// for one of them, and the settings panel that grants them. Any thread.
#pragma once

#include <string>
#include <vector>

#include "core/json.h"
#include "core/result.h"

namespace permissions {

struct PermissionStatus {
  bool accessibility = false;
  bool screen_recording = false;
  bool automation = true;  // never probed
  // The kinds this desktop has no counterpart for, in the kinds' table order.
  std::vector<std::string> not_needed;
};
core::OrderedJson to_json(const PermissionStatus& s);

// The current state; never prompts, never fails. JSON: {"accessibility",
// "screenRecording", "automation", "notNeeded"} in this order.
PermissionStatus check_permissions();

// The settings anchor of a permission kind ("accessibility" ->
// "Privacy_Accessibility"); exact, lower-case kinds only.
core::Result<std::string> settings_anchor(const std::string& kind);

// Prompts for "screen_recording" or "accessibility" where the platform can;
// nothing for other kinds. The state read afterwards.
PermissionStatus request_permission(const std::string& kind);
// Opens the desktop's settings for `kind` without waiting. Errors: "unknown
// permission kind: {}"; "failed to open system settings: {}" (this desktop's
// words) when the program cannot be started; when no settings program is
// installed, a sentence saying which settings to open by hand.
core::Status open_permission_settings(const std::string& kind);

}  // namespace permissions

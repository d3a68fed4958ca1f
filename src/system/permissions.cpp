/*
 * Reports the privacy permissions, asks for them and opens the settings that grant them. One table
 * ties each kind the page may name to its settings anchor; check_permissions walks it to list the
 * kinds without a pane here, and settings_anchor searches it by name. Requests end with a fresh
 * check, so the caller gets the state as read after the prompt call.
 */
#include "platform/permissions.h"

#include "platform/words.h"
#include "system/system.h"

namespace permissions {

core::OrderedJson to_json(const PermissionStatus& s) {
  core::OrderedJson j = core::OrderedJson::object();
  j["accessibility"] = s.accessibility;
  j["screenRecording"] = s.screen_recording;
  j["automation"] = s.automation;
  j["notNeeded"] = s.not_needed;
  return j;
}

namespace {

struct Kind {
  const char* kind;
  const char* anchor;
};
// The order of the rows is the order of not_needed in the reply.
constexpr Kind kKinds[] = {
    {"files", "Privacy_FilesAndFolders"},
    {"automation", "Privacy_Automation"},
    {"microphone", "Privacy_Microphone"},
    {"accessibility", "Privacy_Accessibility"},
    {"screen_recording", "Privacy_ScreenCapture"},
    {"speech_recognition", "Privacy_SpeechRecognition"},
};

}  // namespace

PermissionStatus check_permissions() {
  const platform::PrivacyState p = platform::probe_privacy();
  // Automation is reported as true without a probe, yet the loop below can still list it as not
  // needed.
  PermissionStatus s{p.accessibility, p.screen_recording, true, {}};
  for (const Kind& k : kKinds) {
    if (!platform::privacy_pane_exists(k.anchor)) s.not_needed.emplace_back(k.kind);
  }
  return s;
}

core::Result<std::string> settings_anchor(const std::string& kind) {
  for (const Kind& k : kKinds) {
    if (kind == k.kind) return std::string(k.anchor);
  }
  return core::err("unknown permission kind: " + kind);
}

PermissionStatus request_permission(const std::string& kind) {
  // Other kinds, known or not, are no error here: they skip the prompt and just get the current
  // state.
  if (kind == "screen_recording" || kind == "accessibility") platform::request_privacy(kind);
  return check_permissions();
}

core::Status open_permission_settings(const std::string& kind) {
  // An unknown kind returns its error from here, before anything is opened.
  QK_ASSIGN_OR_RETURN(auto anchor, settings_anchor(kind));
  auto opened = platform::open_privacy_settings(anchor);
  switch (opened.outcome) {
    case platform::SettingsOutcome::kStarted:
      return {};
    case platform::SettingsOutcome::kNoProgram:
      // This text is passed on without the "failed to open" prefix that a failed start gets below.
      return core::err(std::move(opened.text));
    case platform::SettingsOutcome::kCouldNotStart:
      break;
  }
  return core::err("failed to open " + std::string(platform::words().system_settings) + ": " +
                   opened.text);
}

}  // namespace permissions

#include "system/permissions.h"

#include <map>

#include "platform/permissions.h"

namespace permissions {

core::OrderedJson to_json(const PermissionStatus& s) {
  core::OrderedJson j = core::OrderedJson::object();
  j["accessibility"] = s.accessibility;
  j["screenRecording"] = s.screen_recording;
  j["automation"] = s.automation;
  return j;
}

PermissionStatus check_permissions() {
  const platform::PrivacyState p = platform::probe_privacy();
  return {p.accessibility, p.screen_recording, true};
}

core::Result<std::string> settings_anchor(const std::string& kind) {
  static const std::map<std::string, std::string, std::less<>> kAnchors = {
      {"files", "Privacy_FilesAndFolders"},
      {"automation", "Privacy_Automation"},
      {"microphone", "Privacy_Microphone"},
      {"accessibility", "Privacy_Accessibility"},
      {"screen_recording", "Privacy_ScreenCapture"},
      {"speech_recognition", "Privacy_SpeechRecognition"},
  };
  auto it = kAnchors.find(kind);
  if (it == kAnchors.end()) return core::err("unknown permission kind: " + kind);
  return it->second;
}

PermissionStatus request_permission(const std::string& kind) {
  if (kind == "screen_recording" || kind == "accessibility") platform::request_privacy(kind);
  return check_permissions();
}

core::Status open_permission_settings(const std::string& kind) {
  QK_ASSIGN_OR_RETURN(auto anchor, settings_anchor(kind));
  auto opened = platform::open_privacy_settings(anchor);
  if (!opened.ok()) return core::err("failed to open System Settings: " + opened.error());
  return {};
}

}  // namespace permissions

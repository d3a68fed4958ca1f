#include "platform/permissions.h"

#include <map>
#include <string>

#include "platform/process.h"

namespace platform {

PrivacyState probe_privacy() { return {true, true}; }

void request_privacy(std::string_view) {}

core::Status open_privacy_settings(std::string_view anchor) {
  // The desktop's settings program, opened at the panel closest to each pane.
  static const std::map<std::string, std::string, std::less<>> kPanels = {
      {"Privacy_FilesAndFolders", "usage"}, {"Privacy_Automation", "applications"},
      {"Privacy_Microphone", "microphone"}, {"Privacy_Accessibility", "universal-access"},
      {"Privacy_ScreenCapture", "sharing"}, {"Privacy_SpeechRecognition", "microphone"},
  };
  std::vector<std::string> argv = {"gnome-control-center"};
  if (auto it = kPanels.find(anchor); it != kPanels.end()) argv.push_back(it->second);
  return start_detached(argv);
}

}  // namespace platform

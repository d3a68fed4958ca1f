/*
 * Maps privacy pane names to the settings programs of Linux desktops. open_privacy_settings orders
 * the program table by session, takes the first program found on PATH and starts it detached with
 * the matching panel argument, or returns directions built from kPanes when none is found. The
 * probe reports both gates as open and the request does nothing. The tables are constant, while
 * the environment is read again on every call.
 */
#include "platform/permissions.h"

#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/words.h"

namespace platform {
namespace {

struct Pane {
  std::string_view anchor;
  bool exists;               // this desktop has something like it
  std::string_view by_hand;  // where a person finds it in the settings
};

constexpr std::array<Pane, 6> kPanes = {{
    {"Privacy_FilesAndFolders", false, "Privacy → File History & Trash"},
    {"Privacy_Automation", false, "Applications"},
    {"Privacy_Microphone", true, "Privacy → Microphone"},
    {"Privacy_Accessibility", true, "Accessibility"},
    {"Privacy_ScreenCapture", true, "Sharing → Screen Sharing"},
    {"Privacy_SpeechRecognition", false, "Privacy → Microphone"},
}};

// Compares the whole anchor, case included. An unknown one gives nullptr, which callers must
// handle; otherwise the pointer goes into the static table and stays valid.
const Pane* pane_of(std::string_view anchor) {
  for (const Pane& p : kPanes) {
    if (p.anchor == anchor) return &p;
  }
  return nullptr;
}

struct PanelArg {
  std::string_view anchor;
  std::string_view arg;
};

// One desktop's settings program and the panels it can open directly; a pane
// it has no panel for opens its start page.
struct SettingsProgram {
  std::string_view desktop;  // as XDG_CURRENT_DESKTOP names it
  std::string_view program;
  std::vector<PanelArg> panels;
};

const std::vector<SettingsProgram>& settings_programs() {
  static const std::vector<PanelArg> kGnomePanels = {
      {"Privacy_FilesAndFolders", "usage"}, {"Privacy_Automation", "applications"},
      {"Privacy_Microphone", "microphone"}, {"Privacy_Accessibility", "universal-access"},
      {"Privacy_ScreenCapture", "sharing"}, {"Privacy_SpeechRecognition", "microphone"},
  };
  // Table order decides within a desktop: with both KDE entries installed, systemsettings is tried
  // before systemsettings5.
  static const std::vector<SettingsProgram> kPrograms = {
      {"GNOME", "gnome-control-center", kGnomePanels},
      {"KDE", "systemsettings", {{"Privacy_Accessibility", "kcm_access"}}},
      {"KDE", "systemsettings5", {{"Privacy_Accessibility", "kcm_access"}}},
      {"XFCE", "xfce4-settings-manager", {}},
      {"X-Cinnamon",
       "cinnamon-settings",
       {{"Privacy_Accessibility", "universal-access"}, {"Privacy_Microphone", "sound"}}},
      {"MATE", "mate-control-center", {}},
      {"LXQt", "lxqt-config", {}},
      {"Budgie", "budgie-control-center", kGnomePanels},
  };
  return kPrograms;
}

// Searches PATH without starting anything, so the caller can move on to the next program. An unset
// or empty PATH counts as not found.
bool on_path(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr || *path == '\0') return false;
  std::string_view rest = path;
  for (;;) {
    const std::size_t colon = rest.find(':');
    std::string dir(rest.substr(0, colon));
    // An empty element means the current folder, as in "/usr/bin::/bin".
    if (dir.empty()) dir = ".";
    const std::string file = dir + "/" + std::string(program);
    std::error_code ec;
    // A folder can carry the execute bit too, so access alone would accept one.
    if (std::filesystem::is_regular_file(file, ec) && ::access(file.c_str(), X_OK) == 0) {
      return true;
    }
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

// Whether XDG_CURRENT_DESKTOP (a ":"-separated list) names `desktop`.
bool session_is(std::string_view desktop) {
  const char* current = std::getenv("XDG_CURRENT_DESKTOP");
  if (current == nullptr) return false;
  std::string_view rest = current;
  for (;;) {
    const std::size_t colon = rest.find(':');
    // Whole elements are compared: "ubuntu:GNOME" matches GNOME, but "GNOME-Classic" alone does
    // not.
    if (rest.substr(0, colon) == desktop) return true;
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace

PrivacyState probe_privacy() { return {true, true}; }

bool privacy_pane_exists(std::string_view anchor) {
  const Pane* p = pane_of(anchor);
  return p != nullptr && p->exists;
}

void request_privacy(std::string_view) {}

SettingsResult open_privacy_settings(std::string_view anchor) {
  // Two passes put the session's own programs first and keep table order within each group. Under
  // XFCE, xfce4-settings-manager leads and gnome-control-center comes second.
  std::vector<const SettingsProgram*> order;
  for (const SettingsProgram& p : settings_programs()) {
    if (session_is(p.desktop)) order.push_back(&p);
  }
  for (const SettingsProgram& p : settings_programs()) {
    if (!session_is(p.desktop)) order.push_back(&p);
  }
  for (const SettingsProgram* p : order) {
    if (!on_path(p->program)) continue;
    std::vector<std::string> argv = {std::string(p->program)};
    for (const PanelArg& panel : p->panels) {
      // Without a match argv stays the bare program name: for systemsettings, Privacy_Microphone
      // adds nothing, while Privacy_Accessibility adds kcm_access.
      if (panel.anchor == anchor) argv.emplace_back(panel.arg);
    }
    auto started = start_detached(argv);
    // A start failure ends the search; later programs in the list are not tried.
    if (!started.ok()) return {SettingsOutcome::kCouldNotStart, started.error()};
    return {SettingsOutcome::kStarted, {}};
  }
  const Pane* pane = pane_of(anchor);
  const std::string where(pane != nullptr ? pane->by_hand : "Privacy");
  return {SettingsOutcome::kNoProgram,
          "No settings program found (GNOME, KDE, Xfce, Cinnamon, MATE, LXQt). Open your " +
              std::string(words().system_settings) + " by hand and go to " + where + "."};
}

}  // namespace platform

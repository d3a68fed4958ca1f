// The desktop's own words for the few texts that name keys or facilities of
// one platform. Texts are built from these, never spelled out elsewhere, so
// another platform's build swaps this one table.
#pragma once

#include <string_view>

namespace platform {

struct Words {
  // The window toggle shortcut as the user presses it.
  std::string_view toggle_shortcut;
  // The operating system, as in "…controller for Linux".
  std::string_view system_name;
  // The desktop's settings program, mid-sentence ("failed to open system settings").
  std::string_view system_settings;
};

const Words& words();

}  // namespace platform

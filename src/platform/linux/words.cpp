/*
 * Holds the Linux wording in one constant table with static lifetime.
 */
#include "platform/words.h"

namespace platform {

const Words& words() {
  static constexpr Words kLinux{
      .toggle_shortcut = "Ctrl+Shift+Space",
      .system_name = "Linux",
      .system_settings = "system settings",
  };
  return kLinux;
}

}  // namespace platform

#include "platform/words.h"

namespace platform {

const Words& words() {
  static constexpr Words kLinux{
      .toggle_shortcut = "Ctrl+Shift+Space",
  };
  return kLinux;
}

}  // namespace platform

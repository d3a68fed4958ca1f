// Model and tool output reaches these text functions unfiltered: the result
// cards, the summaries and the path gate's normaliser must take any bytes
// without crashing.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "agent/internal/format.h"
#include "security/security.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static constexpr std::string_view kTools[] = {
      "open_app",          "quit_app",           "set_volume",      "focus_mode",
      "get_wifi_info",     "get_system_info",    "take_screenshot", "get_running_apps",
      "show_notification", "get_battery_status", "some_other_tool"};
  if (size == 0) return 0;
  const std::string_view tool = kTools[data[0] % std::size(kTools)];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  (void)agent::internal::format_tool_response(tool, text);
  (void)agent::internal::summarize_args(core::Json(std::string(text)));
  (void)security::lexically_normalize(std::string(text));
  return 0;
}

// The Trigger argument reader on arbitrary text: never crashes, and every
// record it accepts reads back unchanged from its own JSON form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json.h"
#include "triggers/trigger.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto value = core::parse_json(text);
  if (!value) return 0;
  auto trigger = triggers::read_trigger(*value);
  if (!trigger) return 0;
  auto again = core::parse_json(core::dump_compact(triggers::to_json(*trigger)));
  if (!again) std::abort();
  auto reread = triggers::read_trigger(*again);
  if (!reread || !(*reread == *trigger)) std::abort();
  return 0;
}

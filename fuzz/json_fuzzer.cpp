// The strict reader must never crash, and whatever it accepts must survive
// a round trip through the writer. The one-pass tape reads nothing it
// refuses, means what it means, and writes the page's pretty text as the
// generic value does.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <utility>

#include "core/json.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = core::parse_json(text);
  if (auto tape = core::JsonTape::read(text)) {
    if (!parsed) std::abort();
    const core::Json value = parsed->to_json();
    if (tape->to_json(0).dump() != value.dump()) std::abort();
    const std::pair<std::string_view, const core::Json*> plain[] = {{"s", &value}};
    const std::pair<std::string_view, core::JsonTapeValue> taped[] = {{"s", {&*tape, 0}}};
    if (core::quoted_pretty_tape_object(taped) != core::quoted_pretty_object(plain)) std::abort();
  }
  if (!parsed) return 0;
  // No JSON text holds a raw NUL byte, wherever it stands.
  if (text.find('\0') != std::string_view::npos) std::abort();
  const core::Json value = parsed->to_json();
  const std::string once = core::dump_compact(value);
  // Our compact writer writes what the library's writer writes.
  if (once != value.dump(-1, ' ', false, core::Json::error_handler_t::replace)) std::abort();
  auto again = core::parse_json(once);
  if (!again || core::dump_compact(again->to_json()) != once) std::abort();
  (void)core::read_string_list(*parsed);
  (void)core::read_string_map(*parsed);
  return 0;
}

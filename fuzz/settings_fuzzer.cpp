// The settings reader must never crash; an accepted record writes and reads
// back to the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = core::parse_json(text);
  if (!parsed) return 0;
  auto s = settings::read_app_settings(*parsed);
  if (!s) return 0;
  auto back = core::parse_json(core::dump_pretty(settings::to_json(*s)));
  if (!back) std::abort();
  auto again = settings::read_app_settings(*back);
  if (!again) std::abort();
  // NaN cannot be written as JSON; everything else must round-trip.
  if (s->max_cost_usd_per_session == s->max_cost_usd_per_session && !(*again == *s)) std::abort();
  return 0;
}

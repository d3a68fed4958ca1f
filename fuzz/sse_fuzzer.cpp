// The event-stream scanner must never crash, must find the same reply
// however the body is cut into pieces, and what it finds must be a
// JSON-RPC reply object.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "mcp_multi/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto whole = mcp_multi::extract_sse_json(body);

  // Cut into pieces whose lengths come from the body itself.
  mcp_multi::SseScanner s;
  std::optional<std::string> pieces;
  std::size_t at = 0;
  while (at < body.size() && !pieces) {
    const std::size_t len = 1 + static_cast<unsigned char>(body[at]) % 17;
    pieces = s.feed(body.substr(at, len));
    at += len;
  }
  if (!pieces) pieces = s.finish();
  if (pieces != whole) std::abort();

  if (whole) {
    auto v = core::parse_json(*whole);
    if (!v || !v->is_object() || (v->find("result") == nullptr && v->find("error") == nullptr)) {
      std::abort();
    }
  }
  return 0;
}

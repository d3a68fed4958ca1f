// The stdio line reader and reply classifier must never crash; the reader
// must hand out exactly the lines of the stream (overlong ones dropped),
// however the bytes arrive.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mcp_multi/wire.h"

namespace {

constexpr std::size_t kMaxLine = 64;

// The lines a correct reader hands out, and how many overlong ones it drops.
void reference(std::string_view s, std::vector<std::string>& lines, std::size_t& overlong) {
  std::size_t start = 0;
  for (std::size_t nl = s.find('\n'); nl != std::string_view::npos; nl = s.find('\n', start)) {
    const std::size_t len = nl + 1 - start;
    if (len > kMaxLine) {
      ++overlong;
    } else {
      lines.emplace_back(s.substr(start, len));
    }
    start = nl + 1;
  }
  if (s.size() - start > kMaxLine) ++overlong;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view stream(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> want;
  std::size_t want_overlong = 0;
  reference(stream, want, want_overlong);

  mcp_multi::LineReader reader(kMaxLine);
  std::vector<std::string> got;
  std::size_t got_overlong = 0;
  std::string line;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t len = 1 + static_cast<unsigned char>(stream[at]) % 23;
    reader.feed(stream.substr(at, len));
    at += len;
    for (;;) {
      const auto g = reader.next(line);
      if (g == mcp_multi::LineReader::Got::kNothing) break;
      if (g == mcp_multi::LineReader::Got::kOverlong) {
        ++got_overlong;
      } else {
        got.push_back(line);
      }
    }
  }
  if (got != want || got_overlong != want_overlong) std::abort();

  for (const auto& l : got) {
    const auto c = mcp_multi::classify_stdio_line(l, 3);
    if (c.kind == mcp_multi::StdioLine::Kind::kReply) {
      (void)core::dump_compact(mcp_multi::to_json(c.reply));
    }
    // Asked for a tape, the verdict is the same and so is the result.
    const auto t = mcp_multi::classify_stdio_line(l, 3, true);
    if (t.kind != c.kind || t.error != c.error) std::abort();
    if (t.kind == mcp_multi::StdioLine::Kind::kReply) {
      const auto result = t.reply.result_tape
                              ? std::optional(t.reply.result_tape->to_json(t.reply.result_at))
                              : t.reply.result;
      if (result != c.reply.result || t.reply.id != c.reply.id) std::abort();
    }
  }
  (void)mcp_multi::classify_stdio_line(reader.take_rest(), 0);
  return 0;
}

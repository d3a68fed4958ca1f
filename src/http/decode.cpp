/*
 * Turns a reply body into UTF-8 text, using ICU for other character sets. decode_text tries a
 * byte-order mark, then the charset from the content type, and falls through to plain UTF-8
 * whenever a conversion is not possible, so it returns text for every input.
 */
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <memory>

#include "core/text.h"
#include "http/client.h"

namespace http {

namespace {

// The charset parameter of a media type, unquoted; empty when absent.
std::string charset_of(std::string_view content_type) {
  std::size_t pos = 0;
  // Each pass handles one parameter after a semicolon: `text/html; charset="ISO-8859-1"` yields
  // ISO-8859-1. The first charset parameter decides.
  while ((pos = content_type.find(';', pos)) != std::string_view::npos) {
    ++pos;
    std::string_view param = content_type.substr(pos);
    param = param.substr(0, param.find(';'));
    const std::string p = core::trim(param);
    const auto eq = p.find('=');
    if (eq == std::string::npos) continue;
    if (!core::ascii_iequals(core::trim(p.substr(0, eq)), "charset")) continue;
    std::string value = core::trim(p.substr(eq + 1));
    // The size test keeps a lone quote from counting as both opening and closing one.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return value;
  }
  return {};
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// `bytes` in `charset` to UTF-8, or nullopt when the charset is unknown.
std::optional<std::string> convert(std::string_view bytes, const std::string& charset) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> conv(ucnv_open(charset.c_str(), &status));
  // ucnv_open may also leave a warning in `status`; U_FAILURE is true for errors only.
  if (U_FAILURE(status) || !conv) return std::nullopt;
  // The default to-Unicode callback substitutes U+FFFD for bytes that do
  // not decode.
  icu::UnicodeString text(bytes.data(), static_cast<int32_t>(bytes.size()), conv.get(), status);
  if (U_FAILURE(status)) return std::nullopt;
  std::string out;
  text.toUTF8String(out);
  return out;
}

bool starts_with(std::string_view s, std::string_view prefix) {
  // substr clamps to the length of `s`, so a shorter body compares unequal instead of throwing.
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string decode_text(std::string_view body, std::string_view content_type) {
  if (starts_with(body, "\xEF\xBB\xBF")) return core::to_valid_utf8(body.substr(3));
  if (starts_with(body, "\xFF\xFE")) {
    // The mark is dropped before converting: FF FE 41 00 becomes "A".
    if (auto s = convert(body.substr(2), "UTF-16LE")) return *s;
  }
  if (starts_with(body, "\xFE\xFF")) {
    if (auto s = convert(body.substr(2), "UTF-16BE")) return *s;
  }
  const std::string charset = core::ascii_lower(charset_of(content_type));
  if (charset.empty() || charset == "utf-8" || charset == "utf8") {
    return core::to_valid_utf8(body);
  }
  if (auto s = convert(body, charset)) return *s;
  // Reached when the charset is unknown to ICU.
  return core::to_valid_utf8(body);
}

}  // namespace http

/*
 * Handles UTF-8 text with ICU. Trimming, splitting, counting, cutting and repair share one
 * decoding walk, for_each_code_point, whose callback gets a code point and its byte range. Case
 * mapping and normalization instead pass whole buffers to ICU, and on an ICU failure they fall
 * back to the text they were given, repaired first in the case of map_case. No state is kept
 * between calls.
 */
#include "core/text.h"

#include <unicode/ucasemap.h>
#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace core {
namespace {

// Walks UTF-8 as code points; invalid sequences come out as U+FFFD.
template <class F>
void for_each_code_point(std::string_view s, F f) {
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  const int32_t len = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < len) {
    const int32_t start = i;
    UChar32 c = 0;
    // U8_NEXT moves i past the sequence and yields a negative value for an ill-formed one. The
    // bytes 'a', 0xFF, 'b' therefore reach f as three code points with the ranges 0-1, 1-2 and
    // 2-3.
    U8_NEXT(p, i, len, c);
    if (c < 0) c = 0xFFFD;
    f(c, start, i);
  }
}

void append_utf8(std::string& out, UChar32 c) {
  char buf[4];
  int32_t n = 0;
  UBool error = false;
  U8_APPEND(reinterpret_cast<uint8_t*>(buf), n, 4, c, error);
  if (!error) out.append(buf, static_cast<std::size_t>(n));
}

struct CaseMapDeleter {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};

// Maps the whole string in one ICU call, since case mapping can change the length and depend on
// neighbouring letters. The input is repaired first, so even the fallback returns valid UTF-8.
std::string map_case(std::string_view s, bool lower) {
  const std::string valid = to_valid_utf8(s);
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UCaseMap, CaseMapDeleter> map(ucasemap_open("", 0, &status));
  if (U_FAILURE(status)) return valid;
  std::string out(valid.size() * 3 + 8, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    // ICU functions return at once when handed a failed status, so the overflow of the first
    // attempt must be cleared before the second.
    status = U_ZERO_ERROR;
    const auto fn = lower ? ucasemap_utf8ToLower : ucasemap_utf8ToUpper;
    const int32_t n = fn(map.get(), out.data(), static_cast<int32_t>(out.size()), valid.data(),
                         static_cast<int32_t>(valid.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
      // On overflow n is the full length needed. A buffer of exactly that size has no room for a
      // terminator, which ICU reports as a warning that U_FAILURE does not count.
      out.assign(static_cast<std::size_t>(n), '\0');
      continue;
    }
    if (U_FAILURE(status)) return valid;
    out.resize(static_cast<std::size_t>(n));
    return out;
  }
  return valid;
}

bool is_space(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

// Normalizes through UTF-16, the form ICU's normalizer works on.
std::string normalize(std::string_view s, const UNormalizer2* (*instance)(UErrorCode*)) {
  // Invalid text leaves here, before any conversion, so its bytes come back untouched rather than
  // replaced.
  if (!is_valid_utf8(s)) return std::string(s);
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* norm = instance(&status);
  if (U_FAILURE(status)) return std::string(s);
  // UTF-16 never needs more units than UTF-8 needs bytes: sequences of one to three bytes give one
  // unit, four bytes give two. The extra unit is for the terminator.
  std::u16string in(s.size() + 1, u'\0');
  int32_t in_len = 0;
  u_strFromUTF8(in.data(), static_cast<int32_t>(in.size()), &in_len, s.data(),
                static_cast<int32_t>(s.size()), &status);
  if (U_FAILURE(status)) return std::string(s);
  // Only a first guess, as decomposition can lengthen the text; the overflow branch below handles
  // a longer result.
  std::u16string out(static_cast<std::size_t>(in_len) * 2 + 8, u'\0');
  int32_t out_len = unorm2_normalize(norm, in.data(), in_len, out.data(),
                                     static_cast<int32_t>(out.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {  // it said how much it needs
    status = U_ZERO_ERROR;
    out.assign(static_cast<std::size_t>(out_len) + 1, u'\0');
    out_len = unorm2_normalize(norm, in.data(), in_len, out.data(),
                               static_cast<int32_t>(out.size()), &status);
  }
  if (U_FAILURE(status)) return std::string(s);
  // One UTF-16 unit becomes at most three UTF-8 bytes, and a surrogate pair four for its two
  // units, so this size cannot overflow.
  std::string utf8(static_cast<std::size_t>(out_len) * 3 + 1, '\0');
  int32_t utf8_len = 0;
  u_strToUTF8(utf8.data(), static_cast<int32_t>(utf8.size()), &utf8_len, out.data(), out_len,
              &status);
  if (U_FAILURE(status)) return std::string(s);
  utf8.resize(static_cast<std::size_t>(utf8_len));
  return utf8;
}

}  // namespace

std::string to_nfc(std::string_view s) { return normalize(s, unorm2_getNFCInstance); }
std::string to_nfd(std::string_view s) { return normalize(s, unorm2_getNFDInstance); }

std::string to_lower(std::string_view s) { return map_case(s, true); }
std::string to_upper(std::string_view s) { return map_case(s, false); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    // Bytes of multi-byte sequences lie outside A-Z, so non-ASCII text passes through unchanged.
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool ascii_iequals(std::string_view a, std::string_view b) {
  // Lower-casing ASCII keeps the length, so differing sizes settle the answer without making
  // copies.
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

// Finds the byte range from the first to the last code point that is not white space; "  ab "
// gives begin 2 and end 4. The range is copied as it stands, so invalid bytes inside it survive.
std::string trim(std::string_view s) {
  std::size_t begin = s.size();
  std::size_t end = 0;
  for_each_code_point(s, [&](UChar32 c, int32_t start, int32_t next) {
    if (is_space(c)) return;
    if (begin == s.size()) begin = static_cast<std::size_t>(start);
    end = static_cast<std::size_t>(next);
  });
  // With nothing but white space, or no text at all, begin stays at s.size() and end at 0.
  if (begin >= end) return "";
  return std::string(s.substr(begin, end - begin));
}

// Words are rebuilt from decoded code points, so unlike in trim, invalid bytes come out as U+FFFD.
std::vector<std::string> split_whitespace(std::string_view s) {
  std::vector<std::string> out;
  std::string current;
  bool in_word = false;
  for_each_code_point(s, [&](UChar32 c, int32_t, int32_t) {
    if (is_space(c)) {
      if (in_word) out.push_back(std::move(current));
      // A moved-from string has an unspecified value; clearing it makes it ready for the next
      // word.
      current.clear();
      in_word = false;
    } else {
      append_utf8(current, c);
      in_word = true;
    }
  });
  if (in_word) out.push_back(std::move(current));
  return out;
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

// The views point into the caller's text, which must outlive them. An empty text gives one empty
// piece.
std::vector<std::string_view> lines_of(std::string_view s) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (true) {
    const std::size_t nl = s.find('\n', start);
    std::string_view line = s.substr(start, nl == std::string_view::npos ? s.npos : nl - start);
    // The "\r" is dropped only where a "\n" was found, so "a\r\nb\r" yields "a" and "b\r".
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    out.push_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  return out;
}

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for_each_code_point(s, [&](UChar32, int32_t, int32_t) { ++n; });
  return n;
}

std::string take_chars(std::string_view s, std::size_t n) {
  std::string out;
  std::size_t count = 0;
  for_each_code_point(s, [&](UChar32 c, int32_t, int32_t) {
    // The walk cannot stop early; code points past the first n are decoded and ignored.
    if (count++ < n) append_utf8(out, c);
  });
  return out;
}

// The ellipsis comes on top of n, so a shortened result has n + 1 code points: "abcd" cut to 3 is
// "abc…". Both branches return valid UTF-8.
std::string cut(std::string_view s, std::size_t n) {
  if (char_count(s) <= n) return to_valid_utf8(s);
  return take_chars(s, n) + "\u2026";
}

std::string to_valid_utf8(std::string_view s) {
  if (is_valid_utf8(s)) return std::string(s);
  std::string out;
  out.reserve(s.size());
  for_each_code_point(s, [&](UChar32 c, int32_t, int32_t) { append_utf8(out, c); });
  return out;
}

bool is_valid_utf8(std::string_view s) {
  // ASCII eight bytes at a time: tool catalogues are megabytes of it.
  std::size_t ascii = 0;
  for (std::uint64_t word = 0; ascii + sizeof word <= s.size(); ascii += sizeof word) {
    std::memcpy(&word, s.data() + ascii, sizeof word);
    // The mask tests the top bit of all eight bytes at once. On a hit, ascii stays at the start of
    // that word; only ASCII precedes it, so the slower loop begins on a sequence boundary. That
    // loop also takes a tail shorter than eight bytes.
    if ((word & 0x8080808080808080ull) != 0) break;
  }
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  for (std::size_t i = ascii; i < s.size();) {
    if (p[i] < 0x80) {
      ++i;
      continue;
    }
    // One sequence is at most four bytes.
    const auto len = static_cast<int32_t>(std::min<std::size_t>(4, s.size() - i));
    int32_t used = 0;
    UChar32 c = 0;
    U8_NEXT(p + i, used, len, c);
    if (c < 0) return false;
    i += static_cast<std::size_t>(used);
  }
  return true;
}

}  // namespace core

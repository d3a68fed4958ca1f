/*
 * Checks the text helpers on UTF-8 strings (case mapping, normalization, trimming, splitting,
 * cutting and validity) and the local time format. Most cases are tables of input and wanted
 * output, chosen where bytes, characters and what a reader sees differ in number. The time test
 * changes the time zone of the whole process and clears it again at its end.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <string>

#include "core/local_time.h"

namespace {

TEST(Text, CaseMappingIsFullUnicode) {
  EXPECT_EQ(core::to_lower("OpenAI"), "openai");
  EXPECT_EQ(core::to_lower("ÄÖÜ"), "äöü");
  EXPECT_EQ(core::to_upper("straße"), "STRASSE");  // one character becomes two
  // Only A to Z change here; the bytes of Ä are left as they are, unlike in the full mapping
  // above.
  EXPECT_EQ(core::ascii_lower("ÄB"), "Äb");
  EXPECT_TRUE(core::ascii_iequals("OPENAI_API_KEY", "openai_api_key"));
}

std::string repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(Text, NormalizationForms) {
  struct Case {
    const char* name;
    // Both wanted forms are given for each input, so composed and decomposed spellings must meet
    // in the same result. The longest growth is U+1F82: 3 bytes become four characters of 2 bytes
    // each, so ten of them go from 30 to 80 bytes.
    std::string input, nfc, nfd;
  } cases[] = {
      {"composed", "caf\u00e9", "caf\u00e9", "cafe\u0301"},
      {"decomposed", "cafe\u0301", "caf\u00e9", "cafe\u0301"},
      {"ascii", "/etc/hosts", "/etc/hosts", "/etc/hosts"},
      {"hangul", "\uD55C", "\uD55C", "\u1112\u1161\u11AB"},
      // Each U+1F82 decomposes into four code points.
      {"grows past twice its length", repeat("\u1F82", 10), repeat("\u1F82", 10),
       repeat("\u03B1\u0313\u0300\u0345", 10)},
      {"invalid UTF-8 stays as it is", "a\xFF\u00e9", "a\xFF\u00e9", "a\xFF\u00e9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core::to_nfc(c.input), c.nfc);
    EXPECT_EQ(core::to_nfd(c.input), c.nfd);
  }
}

TEST(Text, TrimAndSplitUseUnicodeWhiteSpace) {
  struct Case {
    const char* name;
    std::string input;
    std::string trimmed;
  } cases[] = {
      {"ascii", "  a b \t\n", "a b"},
      {"no-break space", "\u00A0x\u00A0", "x"},
      {"ideographic space", "\u3000x\u2003", "x"},
      {"only space", " \u2028 ", ""},
      {"zero width space is not white space", "\u200Bx", "\u200Bx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(core::trim(c.input), c.trimmed);
  }
  // A run of mixed white space counts as one separator, and space at either end gives no empty
  // piece.
  EXPECT_EQ(core::split_whitespace(" a\u00A0 b\n\nc "), (std::vector<std::string>{"a", "b", "c"}));
}

TEST(Text, LinesEndAtLineFeedOrCrLf) {
  using Lines = std::vector<std::string_view>;
  EXPECT_EQ(core::lines_of("a\r\nb\nc"), (Lines{"a", "b", "c"}));
  // A line feed at the end opens one more, empty line, and an empty text is one empty line, so the
  // result has at least one entry in both cases.
  EXPECT_EQ(core::lines_of("a\n"), (Lines{"a", ""}));
  EXPECT_EQ(core::lines_of(""), (Lines{""}));
  // A carriage return ends nothing by itself.
  EXPECT_EQ(core::lines_of("a\rb\r"), (Lines{"a\rb\r"}));
  // Only the one carriage return right before the line feed belongs to the line end; the other
  // stays in the line.
  EXPECT_EQ(core::lines_of("a\r\r\nb"), (Lines{"a\r", "b"}));
}

TEST(Text, CountsAndCutsScalarValues) {
  EXPECT_EQ(core::char_count("héllo"), 5u);
  EXPECT_EQ(core::char_count("😀"), 1u);
  EXPECT_EQ(core::cut("abc", 3), "abc");
  // The limit counts the characters kept, and the ellipsis comes on top of it: a limit of 3 gives
  // four characters. A text of exactly 3 is left alone.
  EXPECT_EQ(core::cut("abcd", 3), "abc…");
  EXPECT_EQ(core::cut("ééééé", 2), "éé…");
  EXPECT_EQ(core::cut("😀😀😀", 1), "😀…");
  EXPECT_EQ(core::to_valid_utf8("a\xFFz"), "a\uFFFDz");
}

// Long ASCII runs are checked a word at a time: a fault just after one, or
// a sequence cut by the end, must still be seen.
TEST(Text, Utf8ValidityAfterAsciiRuns) {
  const struct {
    // A std::string so that one case can hold a NUL, which is valid UTF-8 and must not end the
    // check early.
    std::string text;
    bool valid;
  } cases[] = {
      {"", true},
      {"plain ascii, longer than a word or two", true},
      {"abcdefgh\xc3\xa9", true},                 // é right after eight ASCII bytes
      {"abcdefghijklmno\xf0\x9f\x98\x80", true},  // four-byte sequence
      {"12345678\xff", false},
      {"1234567\xff", false},           // shorter than a word
      {"abcdefgh\xe2\x82", false},      // cut by the end
      {"abcdefgh\xc0\xaf", false},      // overlong
      {"abcdefgh\xed\xa0\x80", false},  // surrogate
      {"\xc3\xa9"
       "abcdefghijklmnop\x80",
       false},
      {std::string("abcdefgh\0ijk", 12), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(core::is_valid_utf8(c.text), c.valid);
  }
}

TEST(LocalTime, Rfc3339FractionAndOffset) {
  setenv("TZ", "UTC", 1);
  // A changed TZ is sure to reach the C library's zone data only after tzset, so each change is
  // followed by it.
  tzset();
  using namespace std::chrono;
  const system_clock::time_point base{seconds(1772373909)};  // 2026-03-01T14:05:09Z
  struct Case {
    const char* name;
    nanoseconds frac;
    const char* want;
  } cases[] = {
      {"whole second", nanoseconds(0), "2026-03-01T14:05:09+00:00"},
      {"milliseconds", milliseconds(123), "2026-03-01T14:05:09.123+00:00"},
      {"microseconds", microseconds(123456), "2026-03-01T14:05:09.123456+00:00"},
      {"nanoseconds", nanoseconds(123456789), "2026-03-01T14:05:09.123456789+00:00"},
      {"leading zeros", milliseconds(5), "2026-03-01T14:05:09.005+00:00"},
      {"micro with trailing zero", microseconds(100010), "2026-03-01T14:05:09.100010+00:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The clock's own unit may be coarser than a nanosecond, so the cast is explicit. The fraction
    // is written with none, 3, 6 or 9 digits, the fewest that lose nothing: 100010 microseconds
    // keep their last zero as .100010.
    EXPECT_EQ(core::rfc3339_local(base + duration_cast<system_clock::duration>(c.frac)), c.want);
  }
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  EXPECT_EQ(core::rfc3339_local(base), "2026-03-01T15:05:09+01:00");
  // A zone behind UTC by a part of an hour: 14:05 less 3:30 is 10:35, and the minutes of the
  // offset must be written too.
  setenv("TZ", "America/St_Johns", 1);
  tzset();
  EXPECT_EQ(core::rfc3339_local(base), "2026-03-01T10:35:09-03:30");
  unsetenv("TZ");
  tzset();
}

}  // namespace

// Unicode text helpers (ICU): case mapping, white space, counting and
// cutting in Unicode scalar values. Any thread. Invalid UTF-8 in the input
// is read as U+FFFD.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Full Unicode lower-/upper-casing (one character may become several).
std::string to_lower(std::string_view s);
std::string to_upper(std::string_view s);
// ASCII-only lower-casing, for protocol words.
std::string ascii_lower(std::string_view s);
bool ascii_iequals(std::string_view a, std::string_view b);

// Removes leading and trailing Unicode White_Space.
std::string trim(std::string_view s);
// Splits at runs of Unicode White_Space; no empty pieces.
std::vector<std::string> split_whitespace(std::string_view s);
bool is_blank(std::string_view s);
// The pieces between line endings ("\n" or "\r\n"), the last one included
// even when empty; a "\r" not followed by "\n" stays in its piece.
std::vector<std::string_view> lines_of(std::string_view s);

// Number of Unicode scalar values.
std::size_t char_count(std::string_view s);
// The first `n` scalar values of `s`.
std::string take_chars(std::string_view s, std::size_t n);
// `s` unchanged when it has at most `n` scalar values, else its first `n`
// followed by "…".
std::string cut(std::string_view s, std::size_t n);

// Unicode normalization forms C (composed) and D (decomposed). Text that is
// not valid UTF-8 is returned unchanged.
std::string to_nfc(std::string_view s);
std::string to_nfd(std::string_view s);

// `s` with every invalid UTF-8 sequence replaced by U+FFFD.
std::string to_valid_utf8(std::string_view s);
bool is_valid_utf8(std::string_view s);

}  // namespace core

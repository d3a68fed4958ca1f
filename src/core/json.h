// Strict JSON reading for records with declared fields, and the writers.
// Any thread. The reader keeps every object member in source order
// (duplicates included), so each record reader decides what a repeated key
// means; errors are short texts that never quote the input.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace core {

using Json = nlohmann::json;                 // generic objects: keys ascending
using OrderedJson = nlohmann::ordered_json;  // declared records: field order

// One JSON value as it stood in the text.
class JsonValue {
 public:
  enum class Kind { kNull, kBool, kInt, kUint, kFloat, kString, kArray, kObject };
  using Member = std::pair<std::string, JsonValue>;

  JsonValue() = default;
  static JsonValue boolean(bool b);
  static JsonValue integer(std::int64_t i);
  static JsonValue unsigned_integer(std::uint64_t u);
  static JsonValue floating(double d);
  static JsonValue string(std::string s);
  static JsonValue array(std::vector<JsonValue> items);
  static JsonValue object(std::vector<Member> members);
  // Converts a generic value (no duplicates possible there).
  static JsonValue from(const Json& j);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  bool is_object() const { return kind_ == Kind::kObject; }
  bool is_array() const { return kind_ == Kind::kArray; }
  bool is_string() const { return kind_ == Kind::kString; }
  bool as_bool() const { return b_; }
  std::int64_t as_int() const { return i_; }
  std::uint64_t as_uint() const { return u_; }
  double as_float() const { return d_; }
  const std::string& as_string() const { return s_; }
  const std::vector<JsonValue>& items() const { return items_; }
  const std::vector<Member>& members() const { return members_; }

  // The first member with this key, or nullptr.
  const JsonValue* find(std::string_view key) const;
  // The generic value; for a repeated key the later member wins.
  Json to_json() const;
  // "null", "boolean", "integer", "floating point", "string", "sequence", "map".
  std::string_view type_name() const;

 private:
  Kind kind_ = Kind::kNull;
  bool b_ = false;
  std::int64_t i_ = 0;
  std::uint64_t u_ = 0;
  double d_ = 0;
  std::string s_;
  std::vector<JsonValue> items_;
  std::vector<Member> members_;
};

// Parses exactly one JSON value; JSON whitespace may stand around it. Text
// must be valid UTF-8, nesting is limited to 128 levels. Errors:
// "syntax error at line {} column {}", "trailing characters at line {} column {}",
// "invalid UTF-8 at line {} column {}", "number out of range at line {} column {}"
// (a number no double holds), "recursion limit exceeded", "EOF while parsing".
Result<JsonValue> parse_json(std::string_view text);

// A generic value read straight from text in one pass, for hot paths that
// fall back to parse_json for anything unusual.
struct GenericJson {
  Json value;
  bool outer_key_repeated = false;  // the outer object names a key twice (the later is kept)
};
// The value parse_json would read, as JsonValue::to_json gives it; nullopt
// for every text parse_json refuses (ask it for the error text).
std::optional<GenericJson> parse_generic_json(std::string_view text);

// A JSON value read once into one flat list: for large texts that are
// mostly written on again (a tool catalogue), with no allocation per value.
// It reads what parse_generic_json reads and means what its value means: a
// repeated key's later member is the one that counts. Values are numbered
// in text order; a container's children follow it.
class JsonTape {
 public:
  enum class Kind : std::uint8_t { kNull, kBool, kInt, kUint, kFloat, kString, kArray, kObject };
  using Index = std::uint32_t;

  // nullopt wherever parse_generic_json declines.
  static std::optional<JsonTape> read(std::string_view text);
  static JsonTape from(const Json& j);

  Kind kind(Index i) const { return nodes_[i].kind; }
  bool boolean(Index i) const { return nodes_[i].b; }
  std::int64_t integer(Index i) const { return nodes_[i].i; }
  std::uint64_t unsigned_integer(Index i) const { return nodes_[i].u; }
  double floating(Index i) const { return nodes_[i].d; }
  std::string_view string(Index i) const { return text(nodes_[i].s); }
  // The key of an object's member value `i`.
  std::string_view key(Index i) const { return text(nodes_[i].key); }
  // A container's children in text order: first_child, then next() until end.
  Index first_child(Index i) const { return i + 1; }
  Index next(Index i) const { return nodes_[i].end; }
  Index end(Index i) const { return nodes_[i].end; }
  // An object's member `key` (the later of repeated ones), or nullopt.
  std::optional<Index> find(Index object, std::string_view key) const;
  // The outer object names a key twice.
  bool outer_key_repeated() const { return outer_key_repeated_; }
  // Every key and string is valid UTF-8 (the reader checked it; a tape made
  // from a generic value may hold any bytes).
  bool texts_are_utf8() const { return texts_are_utf8_; }
  // The generic value at `i`.
  Json to_json(Index i) const;

 private:
  friend class JsonTapeBuilder;
  struct Span {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
  };
  struct Node {
    Kind kind = Kind::kNull;
    Index end = 0;  // the index after this value and its children
    Span key;       // as a member of an object
    union {
      bool b;
      std::int64_t i;
      std::uint64_t u;
      double d;
      Span s;
    };
    Node() : i(0) {}
  };
  std::string_view text(Span s) const { return std::string_view(bytes_).substr(s.offset, s.size); }
  void add(const Json& j, Span key);

  std::vector<Node> nodes_;
  std::string bytes_;  // keys and strings, unescaped
  bool outer_key_repeated_ = false;
  bool texts_are_utf8_ = false;
};

// ---- record readers -------------------------------------------------------

struct FieldSpec {
  std::string_view key;
  bool required;  // absent: "missing field `{key}`"; otherwise the reader's default
};

// The members of one declared record, matched to its fields. Object form:
// keys exact, unknown keys skipped, a known key twice is an error. List form:
// values in field order; trailing non-required values may be left off; an
// extra value is an error.
class RecordFields {
 public:
  // `record` names the expected value in errors, e.g. "struct AppSettings".
  // `fields` is kept, not copied: a static table.
  static Result<RecordFields> read(const JsonValue& v, std::string_view record,
                                   std::span<const FieldSpec> fields);
  // The value given for the field named `key`, or nullptr when absent (and
  // for a key that is not one of the fields read).
  const JsonValue* get(std::string_view key) const;
  // The field named `key` as declared; nullptr for a key not among them.
  const FieldSpec* spec(std::string_view key) const;

 private:
  std::span<const FieldSpec> fields_;
  std::vector<const JsonValue*> values_;
};

// Typed readers; each refuses null and the wrong JSON type with
// "invalid type: {type}, expected {what}". Integers must be integer tokens
// (no fraction or exponent) within the type's range.
Result<std::string> read_string(const JsonValue& v);
Result<bool> read_bool(const JsonValue& v);
Result<std::int64_t> read_i64(const JsonValue& v);
Result<std::uint32_t> read_u32(const JsonValue& v);
Result<double> read_f64(const JsonValue& v);
Result<std::vector<std::string>> read_string_list(const JsonValue& v);
// A map of texts; a key given twice keeps the later value.
Result<std::vector<std::pair<std::string, std::string>>> read_string_map(const JsonValue& v);

// Reads the field named `key` of `f` into `out` with `reader` when present
// (absent keeps `out`, the caller's default). Errors name the field.
template <class T, class Reader>
Status read_field(const RecordFields& f, std::string_view key, T& out, Reader reader) {
  const JsonValue* v = f.get(key);
  if (v == nullptr) return {};
  auto r = reader(*v);
  if (!r.ok()) return err(r.error() + " at `" + std::string(key) + "`");
  out = std::move(r).value();
  return {};
}

// As read_field, for an optional field: absent or null gives no value.
template <class T, class Reader>
Status read_optional_field(const RecordFields& f, std::string_view key, std::optional<T>& out,
                           Reader reader) {
  const JsonValue* v = f.get(key);
  if (v == nullptr || v->is_null()) {
    out.reset();
    return {};
  }
  auto r = reader(*v);
  if (!r.ok()) return err(r.error() + " at `" + std::string(key) + "`");
  out = std::move(r).value();
  return {};
}

// ---- writers ----------------------------------------------------------------

// Compact form; invalid UTF-8 in texts is replaced, never thrown. A
// raw_json value in an ordered one is written as its text.
std::string dump_compact(const Json& j);
std::string dump_compact(const OrderedJson& j);
// dump_compact's text appended to `out`.
void append_compact(std::string& out, const Json& j);
void append_compact(std::string& out, const OrderedJson& j);
// dump_compact's text as pieces to write one after another: each raw_json
// value's text stays where it is (in `j`, which must outlive this) instead
// of being copied, so a large raw text costs no second buffer.
class CompactPieces {
 public:
  explicit CompactPieces(const OrderedJson& j);
  // The pieces in order; valid while this and `j` live and stay unchanged.
  std::vector<std::string_view> pieces() const;

 private:
  using Cut = std::pair<std::size_t, std::string_view>;  // where in text_, which raw text
  std::string text_;
  std::vector<Cut> cuts_;
};
// Pretty form: two blanks per level, `{}`/`[]` for empty, no final line break.
std::string dump_pretty(const Json& j);
std::string dump_pretty(const OrderedJson& j);

// Generic object (keys ascending) as an ordered value, keeping that order.
OrderedJson ordered(const Json& j);

// The text dump_compact writes for the string dump_pretty(value) would
// give, where `value` is an object of these members in this order: one pass,
// no pretty text escaped again. Not owned: the values.
std::string quoted_pretty_object(std::span<const std::pair<std::string_view, const Json*>> members);

// The same, for values held in tapes.
struct JsonTapeValue {
  const JsonTape* tape = nullptr;
  JsonTape::Index index = 0;
};
std::string quoted_pretty_tape_object(
    std::span<const std::pair<std::string_view, JsonTapeValue>> members);
// That text as a raw_json value, written once, straight into the value's
// own storage (reserved from the tapes' sizes).
OrderedJson raw_quoted_pretty_tape_object(
    std::span<const std::pair<std::string_view, JsonTapeValue>> members);

// A value standing for JSON text already written (e.g. by
// quoted_pretty_object): dump_compact writes `text` unchanged in its place.
// Any other writer sees a binary value.
OrderedJson raw_json(std::string_view text);

}  // namespace core

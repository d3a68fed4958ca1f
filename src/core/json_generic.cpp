// JsonTape and parse_generic_json: Boost.JSON's lexer (about three times as
// fast as the strict reader's on a large tools/list reply) filling one flat
// tape. It accepts nothing the strict reader refuses and reads numbers from
// their text as nlohmann does; where it cannot be sure it declines, and the
// caller asks the strict reader.
#include <algorithm>
#include <boost/container/small_vector.hpp>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/src.hpp>  // the parser's compiled half, built only here
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace core {
namespace {

namespace bj = boost::json;

constexpr std::size_t kMaxDepth = 128;  // as the strict reader

struct Number {
  JsonTape::Kind kind = JsonTape::Kind::kUint;
  std::int64_t i = 0;
  std::uint64_t u = 0;
  double d = 0;
};

// The number's kind and value from its text, as nlohmann reads them: an
// integer token is unsigned, or signed when it has a minus, or floating
// point beyond 64 bits; anything else is floating point, correctly rounded.
// nullopt for a number out of range either way (left to the strict reader).
std::optional<Number> read_number(std::string_view text) {
  const char* first = text.data();
  const char* end = first + text.size();
  const bool integer = text.find_first_of(".eE") == std::string_view::npos;
  Number n;
  if (integer && text.front() == '-') {
    auto r = std::from_chars(first, end, n.i);
    if (r.ec == std::errc() && r.ptr == end) {
      n.kind = JsonTape::Kind::kInt;
      return n;
    }
  } else if (integer) {
    auto r = std::from_chars(first, end, n.u);
    if (r.ec == std::errc() && r.ptr == end) {
      n.kind = JsonTape::Kind::kUint;
      return n;
    }
  }
  auto r = std::from_chars(first, end, n.d);
  if (r.ec != std::errc() || r.ptr != end || !std::isfinite(n.d)) return std::nullopt;
  n.kind = JsonTape::Kind::kFloat;
  return n;
}

// The handler members every reader here shares: no comments, and the
// size limits of none but the strict reader's depth.
struct Sax {
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

  static bool decline(bj::error_code& ec) {
    ec = bj::error::syntax;
    return false;
  }
  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_comment_part(bj::string_view, bj::error_code& ec) { return decline(ec); }
  bool on_comment(bj::string_view, bj::error_code& ec) { return decline(ec); }
};

}  // namespace

// Fills a tape: keys and strings into its bytes, one node per value.
class JsonTapeBuilder : public Sax {
 public:
  explicit JsonTapeBuilder(JsonTape& tape) : tape_(tape) {}

  bool on_array_begin(bj::error_code& ec) { return open(JsonTape::Kind::kArray, ec); }
  bool on_array_end(std::size_t, bj::error_code&) { return close(); }
  bool on_object_begin(bj::error_code& ec) { return open(JsonTape::Kind::kObject, ec); }
  bool on_object_end(std::size_t, bj::error_code&) { return close(); }
  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    append_text(s);
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code& ec) {
    append_text(s);
    JsonTape::Node& n = place(JsonTape::Kind::kString);
    n.s = end_text();
    return fits(ec);
  }
  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    append_text(s);
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code& ec) {
    append_text(s);
    key_ = end_text();
    if (stack_.size() == 1) outer_keys_.push_back(key_);
    return fits(ec);
  }
  // Once the text is read: does the outer object name a key twice? Sorted,
  // so an object of a great many keys costs no more than its reading.
  void finish() {
    std::sort(outer_keys_.begin(), outer_keys_.end(),
              [this](JsonTape::Span a, JsonTape::Span b) { return tape_.text(a) < tape_.text(b); });
    for (std::size_t i = 1; i < outer_keys_.size(); ++i) {
      if (tape_.text(outer_keys_[i - 1]) == tape_.text(outer_keys_[i])) {
        tape_.outer_key_repeated_ = true;
      }
    }
  }
  bool on_number_part(bj::string_view s, bj::error_code&) {
    number_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t, bj::string_view s, bj::error_code& ec) { return number(s, ec); }
  bool on_uint64(std::uint64_t, bj::string_view s, bj::error_code& ec) { return number(s, ec); }
  bool on_double(double, bj::string_view s, bj::error_code& ec) { return number(s, ec); }
  bool on_bool(bool b, bj::error_code&) {
    place(JsonTape::Kind::kBool).b = b;
    return true;
  }
  bool on_null(bj::error_code&) {
    place(JsonTape::Kind::kNull);
    return true;
  }

 private:
  // A piece of the key or string being read (the lexer may hand it over in parts).
  void append_text(bj::string_view s) {
    if (!in_text_) text_start_ = tape_.bytes_.size();
    in_text_ = true;
    tape_.bytes_.append(s.data(), s.size());
  }
  JsonTape::Span end_text() {
    in_text_ = false;
    return {static_cast<std::uint32_t>(text_start_),
            static_cast<std::uint32_t>(tape_.bytes_.size() - text_start_)};
  }
  // Offsets are 32 bits: a text beyond that is declined.
  bool fits(bj::error_code& ec) const {
    return tape_.bytes_.size() <= std::numeric_limits<std::uint32_t>::max() || Sax::decline(ec);
  }
  JsonTape::Node& place(JsonTape::Kind kind) {
    JsonTape::Node& n = tape_.nodes_.emplace_back();
    n.kind = kind;
    n.end = static_cast<JsonTape::Index>(tape_.nodes_.size());
    if (!stack_.empty() && tape_.nodes_[stack_.back()].kind == JsonTape::Kind::kObject) {
      n.key = key_;
    }
    return n;
  }
  bool open(JsonTape::Kind kind, bj::error_code& ec) {
    if (stack_.size() >= kMaxDepth) return decline(ec);
    if (tape_.nodes_.size() >= std::numeric_limits<JsonTape::Index>::max()) return decline(ec);
    place(kind);
    stack_.push_back(static_cast<JsonTape::Index>(tape_.nodes_.size() - 1));
    return true;
  }
  bool close() {
    tape_.nodes_[stack_.back()].end = static_cast<JsonTape::Index>(tape_.nodes_.size());
    stack_.pop_back();
    return true;
  }
  bool number(bj::string_view last, bj::error_code& ec) {
    number_.append(last.data(), last.size());
    const auto n = read_number(number_);
    number_.clear();
    if (!n) return decline(ec);
    JsonTape::Node& node = place(n->kind);
    if (n->kind == JsonTape::Kind::kInt) {
      node.i = n->i;
    } else if (n->kind == JsonTape::Kind::kUint) {
      node.u = n->u;
    } else {
      node.d = n->d;
    }
    return true;
  }

  JsonTape& tape_;
  // The open containers (outermost first) and the outer object's keys, held
  // in place up to a usual reply's depth and size: a short line is read with
  // no allocation but the tape's own.
  boost::container::small_vector<JsonTape::Index, 16> stack_;
  JsonTape::Span key_;
  boost::container::small_vector<JsonTape::Span, 16> outer_keys_;
  std::string number_;
  std::size_t text_start_ = 0;
  bool in_text_ = false;
};

namespace {

bool is_json_whitespace(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// Runs `parser` over the whole text; false where the strict reader must decide.
template <class Handler>
bool read_all(std::string_view text, bj::basic_parser<Handler>& parser) {
  bj::error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  return !ec && parser.done() && is_json_whitespace(text.substr(used));
}

// The strict reader reads these texts in its own way.
// (UTF-8 is checked by the lexer, as by the strict reader's.)
bool left_to_strict_reader(std::string_view text) {
  return text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos;
}

bj::parse_options options() {
  bj::parse_options o;
  o.max_depth = kMaxDepth + 1;  // the handler's own limit comes first
  return o;
}

}  // namespace

std::optional<GenericJson> parse_generic_json(std::string_view text) {
  auto tape = JsonTape::read(text);
  if (!tape) return std::nullopt;
  return GenericJson{tape->to_json(0), tape->outer_key_repeated()};
}

std::optional<JsonTape> JsonTape::read(std::string_view text) {
  if (left_to_strict_reader(text)) return std::nullopt;
  JsonTape tape;
  // One allocation each, not by doubling: the texts are never longer than
  // the line, and a value seldom takes under 16 of its bytes.
  tape.nodes_.reserve(16 + text.size() / 16);
  tape.bytes_.reserve(text.size());
  bj::basic_parser<JsonTapeBuilder> parser(options(), tape);
  if (!read_all(text, parser)) return std::nullopt;
  parser.handler().finish();
  tape.texts_are_utf8_ = true;  // the lexer refuses anything else
  return tape;
}

std::optional<JsonTape::Index> JsonTape::find(Index object, std::string_view key) const {
  std::optional<Index> found;
  for (Index c = first_child(object); c < end(object); c = next(c)) {
    if (this->key(c) == key) found = c;
  }
  return found;
}

Json JsonTape::to_json(Index i) const {
  switch (kind(i)) {
    case Kind::kNull:
      return Json(nullptr);
    case Kind::kBool:
      return Json(boolean(i));
    case Kind::kInt:
      return Json(integer(i));
    case Kind::kUint:
      return Json(unsigned_integer(i));
    case Kind::kFloat:
      return Json(floating(i));
    case Kind::kString:
      return Json(std::string(string(i)));
    case Kind::kArray: {
      Json a = Json::array();
      for (Index c = first_child(i); c < end(i); c = next(c)) a.push_back(to_json(c));
      return a;
    }
    case Kind::kObject: {
      Json o = Json::object();
      // A repeated key: the later member, as the generic reader keeps it.
      for (Index c = first_child(i); c < end(i); c = next(c)) o[std::string(key(c))] = to_json(c);
      return o;
    }
  }
  return Json(nullptr);
}

void JsonTape::add(const Json& j, Span key) {
  const auto at = static_cast<Index>(nodes_.size());
  Node& n = nodes_.emplace_back();
  n.key = key;
  const auto text = [this](std::string_view s) {
    const Span span{static_cast<std::uint32_t>(bytes_.size()),
                    static_cast<std::uint32_t>(s.size())};
    bytes_.append(s);
    return span;
  };
  switch (j.type()) {
    case Json::value_t::boolean:
      n.kind = Kind::kBool;
      n.b = j.get<bool>();
      break;
    case Json::value_t::number_integer:
      n.kind = Kind::kInt;
      n.i = j.get<std::int64_t>();
      break;
    case Json::value_t::number_unsigned:
      n.kind = Kind::kUint;
      n.u = j.get<std::uint64_t>();
      break;
    case Json::value_t::number_float:
      n.kind = Kind::kFloat;
      n.d = j.get<double>();
      break;
    case Json::value_t::string:
      n.kind = Kind::kString;
      n.s = text(j.get_ref<const std::string&>());
      break;
    case Json::value_t::array:
      n.kind = Kind::kArray;
      for (const auto& v : j) add(v, {});
      break;
    case Json::value_t::object:
      n.kind = Kind::kObject;
      for (const auto& [k, v] : j.items()) add(v, text(k));
      break;
    default:  // null; a binary value is no JSON and stands as null
      n.kind = Kind::kNull;
      break;
  }
  nodes_[at].end = static_cast<Index>(nodes_.size());  // `n` may have moved
}

JsonTape JsonTape::from(const Json& j) {
  JsonTape tape;
  tape.add(j, {});
  return tape;
}

}  // namespace core

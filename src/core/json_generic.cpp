// parse_generic_json: Boost.JSON's lexer (about twice as fast as the strict
// reader's on a large tools/list reply) feeding our generic value. It
// accepts nothing the strict reader refuses and reads numbers from their
// text as nlohmann does; where it cannot be sure it declines, and the
// caller asks the strict reader.
#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/src.hpp>  // the parser's compiled half, built only here
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

#include "core/json.h"

namespace core {
namespace {

namespace bj = boost::json;

constexpr std::size_t kMaxDepth = 128;  // as the strict reader

class Builder {
 public:
  static constexpr std::size_t max_array_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_object_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_string_size = static_cast<std::size_t>(-1);
  static constexpr std::size_t max_key_size = static_cast<std::size_t>(-1);

  bool on_document_begin(bj::error_code&) { return true; }
  bool on_document_end(bj::error_code&) { return true; }
  bool on_array_begin(bj::error_code& ec) { return open(Json::array(), ec); }
  bool on_array_end(std::size_t, bj::error_code&) { return close(); }
  bool on_object_begin(bj::error_code& ec) { return open(Json::object(), ec); }
  bool on_object_end(std::size_t, bj::error_code&) { return close(); }
  bool on_string_part(bj::string_view s, std::size_t, bj::error_code&) {
    text_.append(s.data(), s.size());
    return true;
  }
  bool on_string(bj::string_view s, std::size_t, bj::error_code&) {
    text_.append(s.data(), s.size());
    place(Json(std::move(text_)));
    text_.clear();
    return true;
  }
  bool on_key_part(bj::string_view s, std::size_t, bj::error_code&) {
    key_.append(s.data(), s.size());
    return true;
  }
  bool on_key(bj::string_view s, std::size_t, bj::error_code&) {
    key_.append(s.data(), s.size());
    if (stack_.size() == 1 && stack_.back()->contains(key_)) result_.outer_key_repeated = true;
    return true;
  }
  bool on_number_part(bj::string_view s, bj::error_code&) {
    text_.append(s.data(), s.size());
    return true;
  }
  bool on_int64(std::int64_t, bj::string_view s, bj::error_code& ec) { return number(s, ec); }
  bool on_uint64(std::uint64_t, bj::string_view s, bj::error_code& ec) { return number(s, ec); }
  bool on_double(double, bj::string_view s, bj::error_code& ec) { return number(s, ec); }
  bool on_bool(bool b, bj::error_code&) {
    place(Json(b));
    return true;
  }
  bool on_null(bj::error_code&) {
    place(Json(nullptr));
    return true;
  }
  bool on_comment_part(bj::string_view, bj::error_code& ec) { return decline(ec); }
  bool on_comment(bj::string_view, bj::error_code& ec) { return decline(ec); }

  GenericJson take() { return std::move(result_); }

 private:
  static bool decline(bj::error_code& ec) {
    ec = bj::error::syntax;
    return false;
  }
  Json* place(Json v) {
    if (stack_.empty()) {
      result_.value = std::move(v);
      return &result_.value;
    }
    Json& top = *stack_.back();
    if (top.is_object()) {
      Json& slot = top[std::move(key_)];
      key_.clear();
      slot = std::move(v);  // a repeated key: the later value, as to_json
      return &slot;
    }
    top.push_back(std::move(v));
    return &top.back();
  }
  bool open(Json v, bj::error_code& ec) {
    if (stack_.size() >= kMaxDepth) return decline(ec);
    stack_.push_back(place(std::move(v)));
    return true;
  }
  bool close() {
    stack_.pop_back();
    return true;
  }
  // The number's kind and value from its text, as nlohmann reads them: an
  // integer token is unsigned, or signed when it has a minus, or floating
  // point beyond 64 bits; anything else is floating point, correctly rounded.
  bool number(bj::string_view last, bj::error_code& ec) {
    text_.append(last.data(), last.size());
    const char* first = text_.data();
    const char* end = first + text_.size();
    const bool integer = text_.find_first_of(".eE") == std::string::npos;
    bool ok = false;
    if (integer && text_.front() == '-') {
      std::int64_t i = 0;
      auto r = std::from_chars(first, end, i);
      if ((ok = r.ec == std::errc() && r.ptr == end)) place(Json(i));
    } else if (integer) {
      std::uint64_t u = 0;
      auto r = std::from_chars(first, end, u);
      if ((ok = r.ec == std::errc() && r.ptr == end)) place(Json(u));
    }
    if (!ok) {
      double d = 0;
      auto r = std::from_chars(first, end, d);
      // Out of range (either way) is left to the strict reader.
      if (r.ec != std::errc() || r.ptr != end || !std::isfinite(d)) return decline(ec);
      place(Json(d));
    }
    text_.clear();
    return true;
  }

  std::vector<Json*> stack_;  // the open containers, outermost first
  std::string key_;
  std::string text_;  // the string or number being read
  GenericJson result_;
};

bool is_json_whitespace(std::string_view s) {
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

}  // namespace

std::optional<GenericJson> parse_generic_json(std::string_view text) {
  // The strict reader reads these texts in its own way.
  // (UTF-8 is checked by the lexer, as by the strict reader's.)
  if (text.starts_with("\xEF\xBB\xBF") || text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  bj::parse_options options;
  options.max_depth = kMaxDepth + 1;  // the builder's own limit comes first
  bj::basic_parser<Builder> parser(options);
  bj::error_code ec;
  const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
  if (ec || !parser.done() || !is_json_whitespace(text.substr(used))) return std::nullopt;
  return parser.handler().take();
}

}  // namespace core

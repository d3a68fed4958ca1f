/*
 * Loads the JSON declaration of records once and derives from it default values, filled samples
 * and lists of differences. Samples and checks recurse: a field whose kind names a record, or a
 * list of one, leads back into the function that handles a whole record. The two drift functions
 * return their findings as lines of text, so a test can show all of them at once, while an
 * undeclared record name fails the running test directly. The parsed declaration is the one piece
 * of shared state and does not change after loading.
 */
#include "support/declared_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>

#include "support/temp_home.h"

namespace testing_support {

const OJson& records_declaration() {
  // The file is parsed on the first call and kept. The expectation below sits outside this
  // initializer, so with a bad file each test that gets here fails, not just the first.
  static const OJson declaration = [] {
    const std::string text = read_file(std::string(QUILL_SOURCE_DIR) + "/contract/records.json");
    OJson parsed = OJson::parse(text, nullptr, /*allow_exceptions=*/false);
    return parsed.is_discarded() ? OJson() : parsed;
  }();
  EXPECT_TRUE(declaration.is_object()) << "contract/records.json is missing or not JSON";
  return declaration;
}

OJson declared_defaults(std::string_view name) {
  const OJson& records = records_declaration().value("records", OJson::object());
  const auto record = records.find(std::string(name));
  if (record == records.end()) {
    ADD_FAILURE() << "contract/records.json declares no record " << name;
    return nullptr;
  }
  OJson out = OJson::object();
  for (const auto& [key, field] : record->items()) {
    if (key == "$doc") continue;
    const std::string kind = field.value("kind", "");
    // A kind that names a record recurses; anything else, lists of records included, takes its
    // declared default, or null if it has none. Records that directly contain each other in a
    // cycle would never finish.
    out[key] = records.contains(kind) ? declared_defaults(kind) : field.value("default", OJson());
  }
  return out;
}

OJson patched(OJson base, std::string_view patch) {
  // A patch that is not valid JSON throws from parse instead of returning base unchanged.
  base.merge_patch(OJson::parse(patch));
  return base;
}

namespace {

const OJson& records() {
  static const OJson none = OJson::object();
  const OJson& d = records_declaration();
  // On a null declaration contains is false, so callers get an empty object and report an
  // undeclared record.
  return d.contains("records") ? d["records"] : none;
}

bool is_record(const std::string& kind) { return records().contains(kind); }

std::string list_of(const std::string& kind) {
  // "Foo[]" gives "Foo"; a kind without the suffix, or a bare "[]", gives an empty string, which
  // callers then look up as a record name.
  return kind.size() > 2 && kind.ends_with("[]") ? kind.substr(0, kind.size() - 2) : "";
}

OJson sample_of(const OJson& field) {
  const std::string kind = field.value("kind", "");
  if (is_record(kind)) return declared_sample(kind);
  if (const std::string item = list_of(kind); is_record(item)) {
    // The explicit array call keeps this a one-element list whatever the sample inside looks like.
    return OJson::array({declared_sample(item)});
  }
  if (kind == "text") {
    return field.contains("words") && !field["words"].empty() ? field["words"][0] : OJson("x");
  }
  if (kind == "boolean") return true;
  if (kind == "u32" || kind == "u64" || kind == "i64") return 1;
  if (kind == "f64") return 1.5;
  if (kind == "texts") return OJson::array({"x"});
  // Nested braces holding a string and a value make an object, here {"k":"v"}, not a list of
  // lists.
  if (kind == "text map") return OJson{{"k", "v"}};
  if (kind == "any") return OJson{{"a", 1}};
  ADD_FAILURE() << "unknown kind " << kind;
  return nullptr;
}

// Whether `v` is of the field's kind; nested records add their own lines.
bool of_kind(const OJson& v, const OJson& field, const std::string& where, bool whole,
             std::vector<std::string>& out) {
  const std::string kind = field.value("kind", "");
  const auto every = [&v](auto pred) { return std::all_of(v.begin(), v.end(), pred); };
  if (is_record(kind)) {
    // A value that is not an object yields two lines: for 3 in field p of Bar with kind Foo,
    // "Bar.p.Foo: not an object: 3" from here and "Bar.p: 3 is not Foo" from the caller.
    for (auto& line : written_drift(kind, v, whole)) out.push_back(where + "." + line);
    return v.is_object();
  }
  if (const std::string item = list_of(kind); is_record(item)) {
    if (!v.is_array()) return false;
    for (const auto& e : v) {
      for (auto& line : written_drift(item, e, whole)) out.push_back(where + "[]." + line);
    }
    // Faulty elements have already added their own lines, so the list itself still counts as being
    // of its kind.
    return true;
  }
  if (kind == "text") {
    if (!v.is_string()) return false;
    // Listed words bind only when openWords is absent or false; otherwise any string passes.
    if (!field.contains("words") || field.value("openWords", false)) return true;
    const OJson& words = field["words"];
    return std::find(words.begin(), words.end(), v) != words.end();
  }
  if (kind == "boolean") return v.is_boolean();
  // 4294967295 passes and 4294967296 does not. An unsigned value above the signed 64-bit range
  // turns negative in the conversion and is refused by the lower bound.
  if (kind == "u32")
    return v.is_number_integer() && v.get<std::int64_t>() >= 0 &&
           v.get<std::int64_t>() <= 0xFFFFFFFFll;
  // Parsed non-negative numbers are stored as unsigned, while one built from a C++ int is stored
  // as signed, so both forms are accepted.
  if (kind == "u64")
    return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
  // An unsigned value fits up to 9223372036854775807; one more is refused.
  if (kind == "i64")
    return v.is_number_integer() &&
           !(v.is_number_unsigned() && v.get<std::uint64_t>() > 0x7FFFFFFFFFFFFFFFull);
  if (kind == "f64") return v.is_number();
  if (kind == "texts") return v.is_array() && every([](const OJson& e) { return e.is_string(); });
  if (kind == "text map")
    return v.is_object() && every([](const OJson& e) { return e.is_string(); });
  if (kind == "any") return true;
  return false;
}

// A value the field's reader must refuse: of another JSON type.
std::optional<OJson> wrong_kind(const OJson& field) {
  const std::string kind = field.value("kind", "");
  // Every JSON type is valid here, so there is no wrong value to try.
  if (kind == "any") return std::nullopt;
  if (kind == "text") return 1.5;
  return "x";
}

}  // namespace

std::vector<std::pair<std::string, OJson>> declared_fields(std::string_view name) {
  std::vector<std::pair<std::string, OJson>> out;
  const auto record = records().find(std::string(name));
  if (record == records().end()) {
    ADD_FAILURE() << "contract/records.json declares no record " << name;
    return out;
  }
  for (const auto& [key, field] : record->items()) {
    if (key != "$doc") out.emplace_back(key, field);
  }
  return out;
}

// Recursion ends only if no record reaches itself, not even through a list, because lists are
// sampled with one element.
OJson declared_sample(std::string_view name) {
  OJson out = OJson::object();
  for (const auto& [key, field] : declared_fields(name)) out[key] = sample_of(field);
  return out;
}

std::vector<std::string> written_drift(std::string_view name, const OJson& written, bool whole) {
  std::vector<std::string> out;
  const std::string record(name);
  if (!written.is_object()) return {record + ": not an object: " + written.dump()};
  const auto fields = declared_fields(name);
  // The search for a key starts here and never goes back. With fields a, b and written keys b, a,
  // finding b reports a as not written, and a then finds no match from index 2 on and is reported
  // as out of order.
  std::size_t next = 0;  // the declared field the next written key may be
  for (const auto& [key, value] : written.items()) {
    std::size_t at = next;
    while (at < fields.size() && fields[at].first != key) ++at;
    if (at == fields.size()) {
      const bool declared =
          std::any_of(fields.begin(), fields.end(), [&](const auto& f) { return f.first == key; });
      out.push_back(record + "." + key +
                    (declared ? ": out of the declared order" : ": not declared"));
      // The position stays where it was, so an unknown key does not disturb the matching of the
      // keys after it.
      continue;
    }
    for (std::size_t skipped = next; skipped < at; ++skipped) {
      const auto& [k, f] = fields[skipped];
      if (whole || !f.value("optional", false)) out.push_back(record + "." + k + ": not written");
    }
    next = at + 1;
    const OJson& field = fields[at].second;
    const std::string where = record + "." + key;
    // Null is settled before the kind is looked at, so even a field of kind "any" must be declared
    // nullable to hold it.
    if (value.is_null()) {
      if (!field.value("null", false)) out.push_back(where + ": null, declared not nullable");
    } else if (!of_kind(value, field, where, whole, out)) {
      out.push_back(where + ": " + value.dump() + " is not " + field.value("kind", ""));
    }
  }
  for (std::size_t skipped = next; skipped < fields.size(); ++skipped) {
    const auto& [k, f] = fields[skipped];
    if (whole || !f.value("optional", false)) out.push_back(record + "." + k + ": not written");
  }
  return out;
}

std::vector<std::string> reader_drift(std::string_view name, const OJson& sample,
                                      const std::function<std::string(const std::string&)>& read) {
  std::vector<std::string> out;
  const std::string record(name);
  // If the untouched sample is refused, the variants below would fail for the same reason, so this
  // is the only line returned.
  if (std::string e = read(sample.dump()); !e.empty()) {
    return {record + ": the whole sample is refused: " + e};
  }
  for (const auto& [key, field] : declared_fields(name)) {
    const std::string where = record + "." + key;
    OJson without = sample;
    without.erase(key);
    const std::string want = field.value("optional", false) ? "" : "missing field `" + key + "`";
    if (std::string got = read(without.dump()); got != want) {
      out.push_back(where + " left out: got \"" + got + "\", want \"" + want + "\"");
    }
    if (auto wrong = wrong_kind(field)) {
      OJson with = sample;
      with[key] = *wrong;
      const std::string got = read(with.dump());
      // An accepted wrong value gives an empty answer, which lacks the name too and is therefore
      // reported as well.
      if (got.find("`" + key + "`") == std::string::npos) {
        out.push_back(where + " of another kind: got \"" + got + "\", which does not name it");
      }
    }
  }
  return out;
}

}  // namespace testing_support

// The records declaration (contract/records.json) for tests: the default
// value of a declared record, written once there, and values made from it.
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

using OJson = nlohmann::ordered_json;

// The declaration as written, keys in file order. A missing or malformed
// file fails the calling test and gives null.
const OJson& records_declaration();

// The default value of the declared record `name` ("AppSettings"), fields in
// the declared order; a field whose kind is a record holds that record's
// defaults. Fails the calling test for an undeclared record.
OJson declared_defaults(std::string_view name);

// `base` with the JSON object `patch` merged in (RFC 7386: members replace,
// objects merge, null removes); base's keys keep their order.
OJson patched(OJson base, std::string_view patch);

// The fields of the declared record `name` in order (its "$doc" left out).
// Fails the calling test for an undeclared record.
std::vector<std::pair<std::string, OJson>> declared_fields(std::string_view name);

// A value of the declared record `name` with every field set, optional ones
// too: texts "x" (or the first of the field's words), integers 1, f64 1.5,
// true, one-element lists, nested records likewise.
OJson declared_sample(std::string_view name);

// One line per difference between a record the back end wrote and the
// declaration of `name`: a key not declared or out of the declared order, a
// declared key left out (with `whole`, any; else only a non-optional one),
// null where the field is not nullable, a value not of its kind. Nested
// records and lists of records are checked likewise. Empty when they agree.
std::vector<std::string> written_drift(std::string_view name, const OJson& written,
                                       bool whole = true);

// One line per difference between a reader of the declared record `name` and
// the declaration, driven from `sample` (a whole record the reader accepts):
// without each field, the reader must answer "missing field `{key}`" for a
// non-optional one and accept the rest; with a value of another kind in a
// field (not "any"), its error must name the field. `read` answers "" when
// it accepts the text, else its error.
std::vector<std::string> reader_drift(std::string_view name, const OJson& sample,
                                      const std::function<std::string(const std::string&)>& read);

}  // namespace testing_support

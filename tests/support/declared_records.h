// The records declaration (contract/records.json) for tests: the default
// value of a declared record, written once there, and values made from it.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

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

}  // namespace testing_support

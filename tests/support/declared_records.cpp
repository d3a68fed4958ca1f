#include "support/declared_records.h"

#include <gtest/gtest.h>

#include <string>

#include "support/temp_home.h"

namespace testing_support {

const OJson& records_declaration() {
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
    const std::string kind = field.value("kind", "");
    out[key] = records.contains(kind) ? declared_defaults(kind) : field.value("default", OJson());
  }
  return out;
}

OJson patched(OJson base, std::string_view patch) {
  base.merge_patch(OJson::parse(patch));
  return base;
}

}  // namespace testing_support

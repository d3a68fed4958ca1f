/*
 * Checks that parse errors name the kind of fault and its position.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"

namespace {

TEST(ParseJsonErrorsTest, NamesTheKindOfFault) {
  struct Case {
    std::string name;
    std::string text;
    std::string want;
  };
  // Cut-off input is reported at its last character, so the six characters of {"id": give column
  // 6; surplus text is reported where it starts.
  const std::vector<Case> cases = {
      {"open object", "{", "EOF while parsing at line 1 column 1"},
      {"value missing", "{\"id\":", "EOF while parsing at line 1 column 6"},
      {"open array", "[1,", "EOF while parsing at line 1 column 3"},
      {"trailing", "{} x", "trailing characters at line 1 column 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = core::parse_json(c.text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.want);
  }
}

}  // namespace

#include "triggers/internal/run_gate.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using triggers::internal::RunGate;
using Refusal = RunGate::Refusal;

// Steps over one gate of two places: a trigger with a run going is refused,
// a full gate refuses the others, each trigger's first refusal alone is told,
// and an ended run frees its place.
TEST(RunGateTest, OneRunPerTriggerAndAFewAtOnce) {
  RunGate gate(2);
  std::vector<std::optional<RunGate::Pass>> held;
  struct Step {
    const char* name;
    std::string id;
    Refusal want;
    bool first_refusal;
  };
  const std::vector<Step> steps = {
      {"a starts", "a", Refusal::none, false},
      {"a again while going", "a", Refusal::still_running, true},
      {"a a third time: not told again", "a", Refusal::still_running, false},
      {"b starts", "b", Refusal::none, false},
      {"c finds the gate full", "c", Refusal::full, true},
      {"c again", "c", Refusal::full, false},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.name);
    auto got = gate.enter(s.id);
    EXPECT_EQ(got.refusal, s.want);
    EXPECT_EQ(got.pass.has_value(), s.want == Refusal::none);
    EXPECT_EQ(got.first_refusal, s.first_refusal);
    if (got.pass) held.push_back(std::move(got.pass));
  }
  EXPECT_EQ(gate.running(), 2u);
  held.front().reset();  // a's run ends
  EXPECT_EQ(gate.running(), 1u);
  auto c = gate.enter("c");
  EXPECT_TRUE(c.pass.has_value());
  auto a = gate.enter("a");
  EXPECT_EQ(a.refusal, Refusal::full);
  EXPECT_FALSE(a.first_refusal);
  RunGate copy = gate;  // copies share the count
  EXPECT_EQ(copy.running(), 2u);
  RunGate::Pass moved = std::move(*c.pass);
  c.pass.reset();  // a moved-from pass frees nothing
  EXPECT_EQ(gate.running(), 2u);
}

}  // namespace

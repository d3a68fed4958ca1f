#include "platform/linux/internal/blur_guard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::internal::BlurGuard;

// Each step as the window meets it: 's' shown, 'c' a focus change from X,
// '+' / '-' the state settled with / without the focus.
bool hide_applies_after(const std::string& steps) {
  BlurGuard g;
  for (char step : steps) {
    switch (step) {
      case 's':
        g.shown();
        break;
      case 'c':
        g.focus_changed();
        break;
      case '+':
        g.settled(true);
        break;
      case '-':
        g.settled(false);
        break;
      default:
        ADD_FAILURE() << "unknown step " << step;
    }
  }
  return g.hide_applies();
}

TEST(BlurGuard, AHideAppliesOnlyToTheShowingItsBlurSettledIn) {
  struct Case {
    const char* steps;
    bool applies;
    const char* what;
  };
  const std::vector<Case> cases = {
      {"", false, "nothing heard"},
      {"sc+", false, "shown with the focus"},
      {"sc+c-", true, "another window took the focus"},
      {"sc+c-s", false, "shown again before the page's hide landed"},
      // The hide's focus change settles just after the next show, before
      // that show's focus arrives: the blur is the old showing's.
      {"sc+cs-", false, "hidden and at once shown again"},
      {"sc+cs-c+", false, "and the new showing's focus then came"},
      {"sc+cs-c+c-", true, "a real blur of the new showing"},
      {"sc+c-c+", false, "the focus came back before the page's hide landed"},
      // A focus change X reports only after the next show belongs to it.
      {"sc+sc-", true, "a blur X reported in the new showing"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(hide_applies_after(c.steps), c.applies) << c.what << " (" << c.steps << ")";
}

}  // namespace

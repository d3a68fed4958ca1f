// The tool policy: which tool calls run at once, need the user's approval or
// are refused, and how risky each is. Functions of their arguments alone (a
// fixed table and the settings); reentrant, any thread.
#pragma once

#include <string_view>

#include "settings/settings.h"

namespace security {

class Policy {
 public:
  enum Value { Auto, Ask, Deny };

  constexpr Policy(Value v) : v_(v) {}
  constexpr operator Value() const { return v_; }

  // "auto" and "deny" (ASCII letters compared without case, no trimming);
  // every other word, "ask" and "" included, is Ask.
  static Policy parse(std::string_view word);

 private:
  Value v_;
};

enum class ToolCategory {
  ReadOnly,
  Media,
  Navigation,
  Create,
  Write,
  Send,
  SystemControl,
  Unknown
};

// The fixed classification of 79 tool names; exact, case-sensitive match,
// everything else is Unknown.
ToolCategory categorize(std::string_view tool);

// "low", "medium", "high" or "unknown"; never depends on the settings.
std::string_view risk_word(ToolCategory category);

// An override for exactly this name wins; then the category's own policy;
// `global_default` only for Unknown names.
Policy resolve_policy(std::string_view tool, const settings::SecuritySettings& security);

}  // namespace security

/*
 * Checks how settings turn into a model provider and how chat messages turn into provider
 * messages. A table of settings and stored keys is fed to build_provider together with a lookup
 * that logs its queries; the outcome is then compared by concrete class, model, base address and
 * keys asked for. The second test covers the role mapping of to_provider_message.
 */
#include <gtest/gtest.h>

#include <map>

#include "llm/llm.h"
#include "support/temp_home.h"

namespace {

struct Case {
  std::string name;
  std::string provider;
  std::string model;
  std::map<std::string, std::string> stored;
  std::string want_kind;  // "openai", "openrouter", "anthropic", "ollama" or "error"
  // Holds the expected model, or the full error text when want_kind is "error".
  std::string want_model_or_error;
  // The accounts looked up, in order; empty for Ollama, which needs no key.
  std::vector<std::string> want_asked;
};

// Provider names are matched exactly: different case, a leading blank or an empty name all select
// OpenAI. Only an empty model is replaced by the default; two blanks are passed on as they are.
TEST(BuildProvider, PicksTheServiceTheModelAndTheKey) {
  testing_support::TempHome home;
  const std::map<std::string, std::string> all = {
      {"openai", "sk-o"}, {"anthropic", "sk-a"}, {"openrouter", "sk-r"}};
  const Case cases[] = {
      {"openai default model", "openai", "", all, "openai", "gpt-4o-mini", {"openai"}},
      {"openai given model", "openai", "gpt-4.1", all, "openai", "gpt-4.1", {"openai"}},
      {"blank model used unchanged", "openai", "  ", all, "openai", "  ", {"openai"}},
      {"capitalised name is OpenAI", "Anthropic", "", all, "openai", "gpt-4o-mini", {"openai"}},
      {"leading blank is OpenAI", " anthropic", "", all, "openai", "gpt-4o-mini", {"openai"}},
      {"empty name is OpenAI", "", "", all, "openai", "gpt-4o-mini", {"openai"}},
      {"anthropic default", "anthropic", "", all, "anthropic", "claude-sonnet-4-5", {"anthropic"}},
      {"openrouter default",
       "openrouter",
       "",
       all,
       "openrouter",
       "openai/gpt-4o-mini",
       {"openrouter"}},
      {"ollama empty model stays empty", "ollama", "", {}, "ollama", "", {}},
      {"openai without key",
       "openai",
       "m",
       {},
       "error",
       "No OpenAI API key configured. Add one in Settings → Provider.",
       {"openai"}},
      {"anthropic without key",
       "anthropic",
       "m",
       {{"openai", "sk-o"}},
       "error",
       "No Anthropic API key configured. Add one in Settings → Provider.",
       {"anthropic"}},
      {"openrouter without key",
       "openrouter",
       "",
       {},
       "error",
       "No OpenRouter API key configured. Add one in Settings → Provider.",
       {"openrouter"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> asked;
    llm::KeyLookup keys = [&](std::string_view p) -> std::optional<std::string> {
      // Logged before the search, so a lookup that finds nothing is seen as well.
      asked.emplace_back(p);
      // The map compares std::string keys only, so the view has to be turned into a string.
      auto it = c.stored.find(std::string(p));
      if (it == c.stored.end()) return std::nullopt;
      return it->second;
    };
    settings::AppSettings s;
    s.provider = c.provider;
    s.model = c.model;
    s.ollama_base_url = "http://127.0.0.1:1/";
    auto built = llm::build_provider(s, keys);
    // Checked ahead of the error branch, so it also holds for failed builds: a missing key is
    // looked up once, and no other service's key is tried instead.
    EXPECT_EQ(asked, c.want_asked);
    if (c.want_kind == "error") {
      ASSERT_FALSE(built.ok());
      EXPECT_EQ(built.error(), c.want_model_or_error);
      continue;
    }
    ASSERT_TRUE(built.ok()) << built.error();
    // A plain view of the object; built keeps ownership until the end of this pass.
    const llm::LlmProvider* p = built->get();
    if (c.want_kind == "openai" || c.want_kind == "openrouter") {
      // OpenAI and OpenRouter share one class, so the cast cannot tell them apart and the base
      // address below has to. A wrong class yields null and stops the test before it is used.
      const auto* o = dynamic_cast<const llm::OpenAiProvider*>(p);
      ASSERT_NE(o, nullptr);
      EXPECT_EQ(o->model(), c.want_model_or_error);
      EXPECT_EQ(o->base_url(), c.want_kind == "openai" ? "https://api.openai.com/v1"
                                                       : "https://openrouter.ai/api/v1");
    } else if (c.want_kind == "anthropic") {
      const auto* a = dynamic_cast<const llm::AnthropicProvider*>(p);
      ASSERT_NE(a, nullptr);
      EXPECT_EQ(a->model(), c.want_model_or_error);
    } else {
      const auto* o = dynamic_cast<const llm::OllamaProvider*>(p);
      ASSERT_NE(o, nullptr);
      EXPECT_EQ(o->model(), c.want_model_or_error);
    }
  }
}

// Only the exact role "assistant" gives an assistant message, with no tool calls. Anything else,
// including "Assistant", "system" and an empty role, is treated as the user's text.
TEST(ChatMessage, BecomesAProviderMessage) {
  testing_support::TempHome home;
  const auto a = llm::to_provider_message({"assistant", "hi"});
  ASSERT_TRUE(std::holds_alternative<llm::AssistantMessage>(a));
  EXPECT_EQ(std::get<llm::AssistantMessage>(a).content, "hi");
  EXPECT_TRUE(std::get<llm::AssistantMessage>(a).tool_calls.empty());
  for (const std::string role : {"user", "system", "Assistant", ""}) {
    SCOPED_TRACE(role);
    const auto u = llm::to_provider_message({role, "x"});
    ASSERT_TRUE(std::holds_alternative<llm::UserMessage>(u));
    EXPECT_EQ(std::get<llm::UserMessage>(u).text, "x");
  }
}

}  // namespace

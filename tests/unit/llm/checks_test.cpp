/*
 * Tests probe_provider, which tells whether a model service can be used with the current key,
 * model and address. The fixture's probe() runs one check to its end with the fixture's key store,
 * while roots_for() points the cloud services at a local fake server. The tests then compare the
 * message with exact text and inspect what the server received and which keys were asked for.
 * Replies range from plain statuses to refused connections and a server that stays silent.
 */
#include <gtest/gtest.h>

#include <map>

#include "llm/llm.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"
#include "support/temp_home.h"

namespace {

using namespace std::chrono_literals;
using testing_support::FakeHttpServer;
using testing_support::FakeReply;
using testing_support::RecordedRequest;
using testing_support::run_task;

// A key store of fixed keys that remembers what was asked for.
struct Keys {
  std::map<std::string, std::string> stored;
  std::vector<std::string> asked;
  // The returned function points back at this object, so the store must outlive it and stay in
  // place; as a fixture member it does both.
  llm::KeyLookup lookup() {
    return [this](std::string_view p) -> std::optional<std::string> {
      // Noted before the search, so queries for missing keys count too.
      asked.emplace_back(p);
      auto it = stored.find(std::string(p));
      if (it == stored.end()) return std::nullopt;
      return it->second;
    };
  }
};

class ChecksTest : public ::testing::Test {
 protected:
  // One server stands in for three services. The bases differ because the check appends "/models"
  // to the first two but "/v1/models" to Anthropic's, whose base has no version part. Ollama is
  // not set here; its address normally comes in through probe()'s base argument.
  llm::ApiRoots roots_for(const FakeHttpServer& server) {
    llm::ApiRoots roots;
    roots.set("openai", server.url() + "/v1")
        .set("openrouter", server.url() + "/api/v1")
        .set("anthropic", server.url());
    return roots;
  }
  // Blocks until the check has finished. The cloud tests leave base empty, since only the Ollama
  // check is given an address here.
  core::Result<std::string> probe(std::string provider, std::string model, std::string base,
                                  llm::ApiRoots roots = {},
                                  std::chrono::milliseconds timeout = 10s) {
    return run_task(llm::probe_provider(std::move(provider), std::move(model), std::move(base),
                                        keys.lookup(), std::move(roots), timeout));
  }
  testing_support::TempHome home;
  // The second, empty member is the log of queries. Each test gets its own fixture, so changing
  // the keys in one does not affect another.
  Keys keys{{{"openai", "sk-o"}, {"openrouter", "sk-r"}, {"anthropic", "sk-a"}}, {}};
};

// Only 200 counts as reachable; even 204 is reported as a failure with its number. Names that
// match no service, such as "Anthropic" or an empty one, are checked as OpenAI.
TEST_F(ChecksTest, CloudStatusesMapToTexts) {
  // The handler reads this through a reference, so it has to be set before each probe; a single
  // server then serves the whole table.
  unsigned status = 200;
  FakeHttpServer server(
      [&](const RecordedRequest&) { return FakeReply::json(status, R"({"data":[]})"); });
  struct Case {
    std::string provider;
    unsigned status;
    bool want_ok;
    std::string want;
  };
  const Case cases[] = {
      {"openai", 200, true, "OpenAI reachable"},
      {"openai", 401, false, "Invalid API key"},
      {"openai", 429, false, "OpenAI rate limit reached — try again shortly"},
      {"openai", 204, false, "OpenAI returned HTTP 204"},
      {"openai", 403, false, "OpenAI returned HTTP 403"},
      {"openrouter", 200, true, "OpenRouter reachable"},
      {"openrouter", 401, false, "Invalid OpenRouter API key"},
      {"openrouter", 429, false, "OpenRouter rate limit reached — try again shortly"},
      {"openrouter", 500, false, "OpenRouter returned HTTP 500"},
      {"anthropic", 200, true, "Anthropic reachable"},
      {"anthropic", 401, false, "Invalid Anthropic API key"},
      {"anthropic", 429, false, "Anthropic rate limit reached — try again shortly"},
      {"anthropic", 404, false, "Anthropic returned HTTP 404"},
      {"Anthropic", 200, true, "OpenAI reachable"},
      {"", 200, true, "OpenAI reachable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider + " " + std::to_string(c.status));
    status = c.status;
    auto result = probe(c.provider, "ignored", "", roots_for(server));
    // Prints whichever text the result holds, as asking for the other one would be wrong for that
    // state.
    ASSERT_EQ(result.ok(), c.want_ok) << (result.ok() ? result.value() : result.error());
    EXPECT_EQ(c.want_ok ? result.value() : result.error(), c.want);
  }
}

// The check reads the model list with a bodiless GET, so it needs no model name and generates no
// text.
TEST_F(ChecksTest, CloudRequestsAskForTheModelList) {
  FakeHttpServer server([](const RecordedRequest&) { return FakeReply::json(200, "{}"); });
  struct Case {
    std::string provider, target, header, value;
  };
  const Case cases[] = {
      {"openai", "/v1/models", "Authorization", "Bearer sk-o"},
      {"openrouter", "/api/v1/models", "Authorization", "Bearer sk-r"},
      {"anthropic", "/v1/models", "x-api-key", "sk-a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    ASSERT_TRUE(probe(c.provider, "", "", roots_for(server)).ok());
    // The server is shared by the cases, so the latest request is the one belonging to this case.
    const RecordedRequest got = server.requests().back();
    EXPECT_EQ(got.method, "GET");
    EXPECT_EQ(got.target, c.target);
    EXPECT_EQ(got.header(c.header), c.value);
    EXPECT_EQ(got.body, "");
    if (c.provider == "anthropic") {
      EXPECT_EQ(got.header("anthropic-version"), "2023-06-01");
      EXPECT_EQ(got.header("Authorization"), std::nullopt);
    }
  }
}

// A missing key ends the check before any connection is made.
TEST_F(ChecksTest, MissingKeysSendNothing) {
  FakeHttpServer server([](const RecordedRequest&) { return FakeReply::json(200, "{}"); });
  keys.stored.clear();
  struct Case {
    std::string provider, want_account, want;
  };
  const Case cases[] = {
      {"openai", "openai", "No OpenAI API key configured. Save a key first."},
      {" openai", "openai", "No OpenAI API key configured. Save a key first."},
      {"openrouter", "openrouter", "No OpenRouter API key configured. Save a key first."},
      {"anthropic", "anthropic", "No Anthropic API key configured. Save a key first."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.provider);
    // Emptied for each case so that the comparison below proves exactly one lookup.
    keys.asked.clear();
    auto result = probe(c.provider, "m", "", roots_for(server));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), c.want);
    EXPECT_EQ(keys.asked, std::vector<std::string>{c.want_account});
  }
  // Placed after the loop, it covers all four cases at once.
  EXPECT_TRUE(server.requests().empty());
}

// A refused connection and a timeout share the same prefix but name different causes.
TEST_F(ChecksTest, NetworkFailures) {
  const auto port = std::to_string(testing_support::unused_port());
  const std::string dead = "http://127.0.0.1:" + port;
  auto refused = probe("openrouter", "", "", llm::ApiRoots().set("openrouter", dead));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Network error reaching OpenRouter: failed to connect to 127.0.0.1:" +
                                 port + ": Connection refused");

  FakeHttpServer silent([](const RecordedRequest&) { return FakeReply::hang(); });
  const auto start = std::chrono::steady_clock::now();
  auto timed_out = probe("anthropic", "", "", roots_for(silent), 300ms);
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error(), "Network error reaching Anthropic: request timed out");
  // Far below the usual ten seconds, so it shows that the 300 ms passed in are really used.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// Waits out the full ten seconds in real time. The lower bound catches a check that gives up
// early, and the upper one leaves two seconds of slack for a slow machine.
TEST_F(ChecksTest, SilentServiceEndsAfterTenSeconds) {
  FakeHttpServer silent([](const RecordedRequest&) { return FakeReply::hang(); });
  const auto begin = std::chrono::steady_clock::now();
  auto timed_out = probe("openai", "", "", roots_for(silent), 10s);
  const auto took = std::chrono::steady_clock::now() - begin;
  ASSERT_FALSE(timed_out.ok());
  EXPECT_EQ(timed_out.error(), "Network error reaching OpenAI: request timed out");
  EXPECT_GE(took, 9900ms);
  EXPECT_LT(took, 12s);
}

// A name without a tag means ":latest" on both sides: "llama3.1" finds "llama3.1:latest", and
// "qwen2.5:latest" finds the untagged "qwen2.5". A different tag such as ":8b" does not match.
TEST_F(ChecksTest, OllamaChecksTheInstalledModels) {
  FakeHttpServer server([](const RecordedRequest&) {
    return FakeReply::json(200, R"({"models":[{"name":"llama3.1:latest"},{"name":"qwen2.5"}]})");
  });
  struct Case {
    std::string name, model, base;
    bool want_ok;
    std::string want;
  };
  const Case cases[] = {
      {"installed, trimmed", " qwen2.5 ", " " + server.url() + "/ ", true,
       "Ollama reachable — model 'qwen2.5' installed"},
      {"no tag reads as latest", "llama3.1", server.url(), true,
       "Ollama reachable — model 'llama3.1' installed"},
      {"latest of an untagged listing", "qwen2.5:latest", server.url(), true,
       "Ollama reachable — model 'qwen2.5:latest' installed"},
      {"another tag", "llama3.1:8b", server.url(), false,
       "Model 'llama3.1:8b' not installed — pull it first"},
      {"exact name with tag", "llama3.1:latest", server.url(), true,
       "Ollama reachable — model 'llama3.1:latest' installed"},
      {"blank model", "  ", server.url(), false, "Select a model first"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = probe("ollama", c.model, c.base);
    ASSERT_EQ(result.ok(), c.want_ok) << (result.ok() ? result.value() : result.error());
    EXPECT_EQ(c.want_ok ? result.value() : result.error(), c.want);
  }
  // Six cases but five requests: a blank model is turned down before anything is sent.
  EXPECT_EQ(server.requests().size(), 5u);
  EXPECT_EQ(server.requests()[0].target, "/api/tags");
  EXPECT_TRUE(keys.asked.empty());

  const auto port = std::to_string(testing_support::unused_port());
  auto down = probe("ollama", "m", "http://127.0.0.1:" + port + "/");
  ASSERT_FALSE(down.ok());
  // The message repeats the address as it was given, with its trailing slash.
  EXPECT_EQ(down.error(), "Ollama not reachable at http://127.0.0.1:" + port + "/");
  // A blank address means the local default; the test points the default at
  // addresses it holds, as anything may listen on the real one.
  llm::ApiRoots at_server;
  at_server.set("ollama", server.url());
  auto fallback = probe("ollama", "llama3.1:latest", "  ", at_server);
  ASSERT_TRUE(fallback.ok()) << fallback.error();
  // One more than the five above, which proves that the blank address led to the configured
  // default.
  EXPECT_EQ(server.requests().size(), 6u);
  llm::ApiRoots at_nothing;
  at_nothing.set("ollama", "http://127.0.0.1:" + port);
  auto nothing = probe("ollama", "m", "", at_nothing);
  ASSERT_FALSE(nothing.ok());
  EXPECT_EQ(nothing.error(), "Ollama not reachable at http://127.0.0.1:" + port);
  // Fresh roots already hold the local default, read here without contacting it.
  EXPECT_EQ(llm::ApiRoots{}.of("ollama").value(), "http://localhost:11434");
}

}  // namespace

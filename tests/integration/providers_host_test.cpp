// Provider checks and the Ollama commands through the real binary, against
// loopback fakes of the services (only the Ollama address is a setting, so
// the cloud services are reached here only up to their missing-key texts).
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>

#include "support/fake_http_server.h"
#include "support/host_process.h"
#include "support/secret_service.h"
#include "support/temp_home.h"

namespace {

using namespace std::chrono_literals;
using testing_support::error_of;
using testing_support::FakeHttpServer;
using testing_support::FakeReply;
using testing_support::HostProcess;
using testing_support::OJson;
using testing_support::ok_result;
using testing_support::RecordedRequest;
using testing_support::SecretServiceSession;
using testing_support::TempHome;

// The base address matters only to the Ollama cases; the cloud cases pass it and the model empty
// and still expect the missing-key text.
OJson check(HostProcess& host, const std::string& provider, const std::string& model,
            const std::string& base) {
  return host.call("test_provider_connection",
                   {{"provider", provider}, {"model", model}, {"ollamaBaseUrl", base}});
}

// The middle entry has no name. The status test expects exactly the two named models, so such an
// entry must be skipped without spoiling the rest of the list.
FakeReply tags() {
  return FakeReply::json(
      200, R"({"models":[{"name":"llama3.1:latest"},{"size":3},{"name":"qwen2.5"}]})");
}

// GoogleTest builds a new fixture for each test, so settings saved by one test are not seen by the
// next.
class ProvidersHost : public ::testing::Test {
 protected:
  TempHome home_;
};

TEST_F(ProvidersHost, CloudChecksWithoutKeysSendNothing) {
  SecretServiceSession session(home_.path());
  ASSERT_TRUE(session.ready());
  auto env = session.env();
  // The variable is set but empty, which must count as no key at all. The cases below also spell
  // the provider in two ways, openai and OpenAI, and expect the same answer.
  env["OPENAI_API_KEY"] = "";
  HostProcess host(home_.path(), env);
  const std::pair<std::string, std::string> cases[] = {
      {"openai", "No OpenAI API key configured. Save a key first."},
      {"OpenAI", "No OpenAI API key configured. Save a key first."},
      {"openrouter", "No OpenRouter API key configured. Save a key first."},
      {"anthropic", "No Anthropic API key configured. Save a key first."},
  };
  for (const auto& [provider, want] : cases) {
    SCOPED_TRACE(provider);
    EXPECT_EQ(error_of(check(host, provider, "", "")), want);
  }
}

TEST_F(ProvidersHost, AnthropicCheckIgnoresTheOpenAiVariable) {
  SecretServiceSession session(home_.path());
  ASSERT_TRUE(session.ready());
  auto env = session.env();
  // Here the variable does hold a value, so a check that fell back to it for every provider would
  // no longer give the missing-key text.
  env["OPENAI_API_KEY"] = "sk-env";
  HostProcess host(home_.path(), env);
  EXPECT_EQ(error_of(check(host, "anthropic", "", "")),
            "No Anthropic API key configured. Save a key first.");
}

TEST_F(ProvidersHost, OllamaCheck) {
  FakeHttpServer server([](const RecordedRequest&) { return tags(); });
  // Replies correctly but only after 4 seconds. The expected text is the same as for a dead
  // address, so the check has to give up waiting before then.
  FakeHttpServer late([](const RecordedRequest&) {
    FakeReply r = tags();
    r.delay = 4s;
    return r;
  });
  const std::string dead = "http://127.0.0.1:" + std::to_string(testing_support::unused_port());
  HostProcess host(home_.path());
  struct Case {
    std::string name, model, base;
    bool want_ok;
    std::string want;
  };
  // A model without a tag matches its latest entry, so llama3.1 finds llama3.1:latest, while
  // llama3.1:70b names a tag of its own and does not. The unreachable texts repeat the address
  // just as it was given, including a final slash.
  const Case cases[] = {
      {"installed", "qwen2.5", server.url() + "/", true,
       "Ollama reachable — model 'qwen2.5' installed"},
      {"listed as llama3.1:latest", "llama3.1", server.url(), true,
       "Ollama reachable — model 'llama3.1' installed"},
      {"another tag", "llama3.1:70b", server.url(), false,
       "Model 'llama3.1:70b' not installed — pull it first"},
      {"blank model", " ", server.url(), false, "Select a model first"},
      {"nothing listening", "qwen2.5", dead + "/", false, "Ollama not reachable at " + dead + "/"},
      {"answers after 4 s", "qwen2.5", late.url(), false, "Ollama not reachable at " + late.url()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const OJson answer = check(host, "ollama", c.model, c.base);
    if (c.want_ok) {
      EXPECT_EQ(ok_result(answer), c.want);
    } else {
      EXPECT_EQ(error_of(answer), c.want);
    }
  }
  // The first request came from the case whose address ends in a slash, so this shows that the
  // slash is not doubled in the path.
  EXPECT_EQ(server.requests().at(0).target, "/api/tags");
  // A missing argument runs nothing.
  EXPECT_FALSE(error_of(host.call("test_provider_connection",
                                  {{"provider", "ollama"}, {"model", "qwen2.5"}}))
                   .empty());
  // Only the first three cases reach this server: the blank model is refused before asking, two
  // cases use other addresses, and the call without an address adds nothing.
  EXPECT_EQ(server.requests().size(), 3u);
}

// A service that is slow or answers badly is not a command error here: the call succeeds and
// reports running as false with an empty model list.
TEST_F(ProvidersHost, OllamaStatus) {
  FakeHttpServer server([](const RecordedRequest&) { return tags(); });
  FakeHttpServer late([](const RecordedRequest&) {
    FakeReply r = tags();
    r.delay = 4s;
    return r;
  });
  // One server gives two failures, chosen by the base address: with /x appended the list request
  // gets status 500, and without it status 200 with a body that is not JSON.
  FakeHttpServer broken([](const RecordedRequest& r) {
    if (r.target == "/x/api/tags") return FakeReply::json(500, R"({"error":"boom"})");
    return FakeReply::text(200, "<html>", "text/html");
  });
  HostProcess host(home_.path());
  const OJson running = {{"running", true}, {"models", {"llama3.1:latest", "qwen2.5"}}};
  const OJson down = {{"running", false}, {"models", OJson::array()}};
  EXPECT_EQ(ok_result(host.call("ollama_status", {{"baseUrl", server.url() + "/"}})), running);
  EXPECT_EQ(ok_result(host.call("ollama_status", {{"baseUrl", late.url()}})), down);
  EXPECT_EQ(ok_result(host.call("ollama_status", {{"baseUrl", broken.url() + "/x"}})), down);
  EXPECT_EQ(ok_result(host.call("ollama_status", {{"baseUrl", broken.url()}})), down);

  // A blank or absent address falls back to the settings.
  OJson settings = ok_result(host.call("get_settings"));
  // From here the saved address is the only way to the working server, since the next two calls
  // give a blank address and none.
  settings["ollamaBaseUrl"] = server.url();
  ok_result(host.call("save_settings", {{"settings", settings}}));
  EXPECT_EQ(ok_result(host.call("ollama_status", {{"baseUrl", "  "}})), running);
  EXPECT_EQ(ok_result(host.call("ollama_status")), running);
  // One request came from the explicit address and two through the settings.
  EXPECT_EQ(server.requests().size(), 3u);
}

TEST_F(ProvidersHost, OllamaPull) {
  // The reply is chosen by the model name in the body. The quotes belong to the search, so only a
  // complete JSON string matches and not a part of a longer name.
  FakeHttpServer server([](const RecordedRequest& r) {
    if (r.body.find("\"missing\"") != std::string::npos) {
      return FakeReply::json(500, R"({"error":"pull model manifest: file does not exist"})");
    }
    if (r.body.find("\"html\"") != std::string::npos) {
      return FakeReply::text(502, "<html>Bad Gateway</html>", "text/html");
    }
    // Success is held back for half a second, so the command has to wait for the reply before it
    // can report the pull as done.
    FakeReply slow = FakeReply::json(200, R"({"status":"success"})");
    slow.delay = 500ms;
    return slow;
  });
  HostProcess host(home_.path());
  EXPECT_EQ(ok_result(host.call("ollama_pull", {{"model", "llama3.1"}, {"baseUrl", server.url()}})),
            "Model 'llama3.1' pulled successfully");
  // Compared as raw text, so key order and spacing count. With stream set to false Ollama sends
  // one final object instead of a series of progress lines.
  EXPECT_EQ(server.requests().at(0).body, R"({"name":"llama3.1","stream":false})");
  EXPECT_EQ(error_of(host.call("ollama_pull", {{"model", "missing"}, {"baseUrl", server.url()}})),
            "Pull failed (500 Internal Server Error): pull model manifest: file does not exist");
  // The status is 502, yet the expected error is about parsing: a body that is not JSON takes
  // precedence over the status, which is reported only with a readable error text as in the case
  // above.
  EXPECT_EQ(error_of(host.call("ollama_pull", {{"model", "html"}, {"baseUrl", server.url()}})),
            "Failed to parse Ollama response: syntax error at line 1 column 1");
  const std::string dead = "http://127.0.0.1:" + std::to_string(testing_support::unused_port());
  // Only the start of the message is compared, which leaves the address and the system's wording
  // after it open.
  EXPECT_EQ(error_of(host.call("ollama_pull", {{"model", "m"}, {"baseUrl", dead}}))
                .rfind("Ollama request failed: failed to connect to ", 0),
            0u);
}

}  // namespace

// Provider API keys through the real binary against a real Secret Service
// (a private session bus with a throwaway gnome-keyring).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/host_process.h"
#include "support/secret_service.h"
#include "support/temp_home.h"

namespace {

using testing::StartsWith;
using testing_support::error_of;
using testing_support::HostProcess;
using testing_support::OJson;
using testing_support::ok_result;
using testing_support::secret_tool;
using testing_support::SecretServiceSession;
using testing_support::TempHome;

// Only one trailing newline is dropped, so other whitespace left on a stored key still makes the
// comparison fail. An empty optional from secret_tool is passed on unchanged, which lets callers
// tell a missing item from one whose password is empty.
std::optional<std::string> lookup(const std::string& account) {
  auto out = secret_tool({"lookup", "service", "quillARK", "account", account});
  if (out && !out->empty() && out->back() == '\n') out->pop_back();
  return out;
}

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa".
std::size_t count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Takes the map by value and hands back the changed copy, so one session environment can serve
// several hosts with different values. An entry already under the key is replaced.
std::map<std::string, std::string> with(std::map<std::string, std::string> env,
                                        const std::string& key, const std::string& value) {
  env[key] = value;
  return env;
}

// Goes through ok_result, so this helper is for calls expected to succeed; calls expected to fail
// are checked with error_of instead.
bool has_key(HostProcess& host, const std::string& provider) {
  return ok_result(host.call("has_api_key_cmd", {{"provider", provider}})) == true;
}

// No file of ours may hold a key.
void expect_no_file_holds(const std::filesystem::path& dir, const std::string& key) {
  // The directory iterator throws on a missing path, and a folder that was never created holds no
  // key.
  if (!std::filesystem::exists(dir)) return;
  for (const auto& f : std::filesystem::recursive_directory_iterator(dir)) {
    if (!f.is_regular_file()) continue;
    EXPECT_EQ(testing_support::read_file(f.path()).find(key), std::string::npos) << f.path();
  }
}

class ApiKeysTest : public testing::Test {
 protected:
  // Being a fixture member, it outlives the session and hosts declared in the test bodies, which
  // work inside this folder.
  TempHome home_;
};

TEST_F(ApiKeysTest, KeysLiveInTheSecretServiceUnderTheNormalisedAccount) {
  SecretServiceSession session(home_.path());
  ASSERT_TRUE(session.ready());
  // A key in this variable alone makes has_key true for openai, as OpenAiKeyFromTheEnvironment
  // shows. It is pinned here so that the answers below speak for the stored item.
  HostProcess host(home_.path(), with(session.env(), "OPENAI_API_KEY", ""));

  EXPECT_FALSE(has_key(host, "openai"));
  EXPECT_EQ(ok_result(host.call("set_api_key",
                                {{"provider", "OpenAI "}, {"key", " \n sk-test-123 \r\n"}})),
            nullptr);
  // Read back with a separate program, so the host cannot vouch for itself. Provider "OpenAI "
  // becomes the account "openai-api-key" and the key loses the blanks and line ends around it.
  EXPECT_EQ(lookup("openai-api-key"), "sk-test-123");
  EXPECT_TRUE(has_key(host, "openai"));
  // Reads normalise the provider as writes do: " OPENAI\t" finds the item stored for "OpenAI ".
  EXPECT_TRUE(has_key(host, " OPENAI\t"));
  EXPECT_FALSE(has_key(host, "anthropic"));

  // Storing again replaces the password of the one item.
  ok_result(host.call("set_api_key", {{"provider", "openai"}, {"key", "sk-second"}}));
  EXPECT_EQ(lookup("openai-api-key"), "sk-second");
  // lookup yields a single password and would not reveal a second item, so the search lists every
  // match and one label line is expected per item.
  auto all = secret_tool({"search", "--all", "service", "quillARK"});
  ASSERT_TRUE(all);
  EXPECT_EQ(count(*all, "label = "), 1u) << *all;

  // A blank key deletes; deleting what is not there succeeds.
  EXPECT_EQ(ok_result(host.call("set_api_key", {{"provider", "openai"}, {"key", " \t\n"}})),
            nullptr);
  // nullopt rather than an empty string: the blank key removed the item instead of storing a blank
  // password.
  EXPECT_EQ(lookup("openai-api-key"), std::nullopt);
  EXPECT_FALSE(has_key(host, "openai"));
  EXPECT_EQ(ok_result(host.call("set_api_key", {{"provider", "openai"}, {"key", ""}})), nullptr);
  EXPECT_EQ(ok_result(host.call("remove_api_key", {{"provider", "openrouter"}})), nullptr);

  // remove_api_key deletes the item.
  ok_result(host.call("set_api_key", {{"provider", "Anthropic"}, {"key", "sk-ant"}}));
  EXPECT_TRUE(has_key(host, "anthropic"));
  EXPECT_EQ(ok_result(host.call("remove_api_key", {{"provider", "anthropic "}})), nullptr);
  EXPECT_EQ(lookup("anthropic-api-key"), std::nullopt);
  EXPECT_FALSE(has_key(host, "anthropic"));

  // Checked last, after both keys have been stored, replaced and deleted, so a copy left behind by
  // any of those steps would show.
  expect_no_file_holds(home_.app_folder(), "sk-test-123");
  expect_no_file_holds(home_.app_folder(), "sk-second");
}

TEST_F(ApiKeysTest, ItemsStoredByOtherProgramsAreRead) {
  SecretServiceSession session(home_.path());
  ASSERT_TRUE(session.ready());
  // The label differs from anything meaningful on purpose of the check: the item has to be found
  // by its service and account attributes.
  ASSERT_TRUE(secret_tool(
      {"store", "--label=x", "service", "quillARK", "account", "openrouter-api-key"}, "sk-or"));
  ASSERT_TRUE(secret_tool(
      {"store", "--label=x", "service", "quillARK", "account", "anthropic-api-key"}, "   "));
  HostProcess host(home_.path(), with(session.env(), "OPENAI_API_KEY", ""));
  EXPECT_TRUE(has_key(host, "OpenRouter"));
  EXPECT_FALSE(has_key(host, "anthropic"));  // a blank password is no key
}

TEST_F(ApiKeysTest, OpenAiKeyFromTheEnvironment) {
  SecretServiceSession session(home_.path());
  ASSERT_TRUE(session.ready());
  HostProcess host(home_.path(), with(session.env(), "OPENAI_API_KEY", "sk-env"));
  // Nothing is stored in this session, so each answer comes from the variable alone. Letter case
  // is ignored, but " openai" with its leading blank does not match, unlike the lookup of stored
  // items, which trims.
  const std::pair<const char*, bool> cases[] = {
      {"openai", true},   {"OPENAI", true},     {"OpenAi", true},
      {" openai", false}, {"anthropic", false}, {"openrouter", false},
  };
  for (const auto& [provider, want] : cases) {
    SCOPED_TRACE(provider);
    EXPECT_EQ(has_key(host, provider), want);
  }
  // Removing the stored key leaves the variable in force.
  ok_result(host.call("set_api_key", {{"provider", "openai"}, {"key", "sk-stored"}}));
  ok_result(host.call("remove_api_key", {{"provider", "openai"}}));
  EXPECT_TRUE(has_key(host, "openai"));
}

TEST_F(ApiKeysTest, WithoutASecretServiceReadsFindNothingAndWritesFail) {
  struct Case {
    const char* name;
    SecretServiceSession::Mode mode;
    // Laid over the session's own environment, so an entry here wins over the bus address the
    // session supplies.
    std::map<std::string, std::string> env;
  };
  // Lies in the fresh home and no socket is ever made there, so connecting to it fails.
  const auto dead_bus = "unix:path=" + (home_.path() / "no-such-bus").string();
  const Case cases[] = {
      {"bus without the service", SecretServiceSession::Mode::kBusOnly, {}},
      {"unreachable bus",
       SecretServiceSession::Mode::kBusOnly,
       {{"DBUS_SESSION_BUS_ADDRESS", dead_bus}}},
      {"no bus known",
       SecretServiceSession::Mode::kBusOnly,
       {{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", home_.path().string()}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SecretServiceSession session(home_.path(), c.mode);
    ASSERT_TRUE(session.ready());
    auto env = session.env();
    for (const auto& [k, v] : c.env) env[k] = v;
    {
      // The inner block ends this host before the next one starts on the same home with another
      // environment.
      HostProcess host(home_.path(), with(env, "OPENAI_API_KEY", ""));
      // A failed read counts as no key and is not reported as an error, while the writes below
      // must report theirs.
      EXPECT_FALSE(has_key(host, "openai"));
      EXPECT_THAT(error_of(host.call("set_api_key", {{"provider", "openai"}, {"key", "sk-x"}})),
                  StartsWith("Failed to store API key: "));
      EXPECT_THAT(error_of(host.call("remove_api_key", {{"provider", "openai"}})),
                  StartsWith("Failed to delete API key: "));
      // A blank key takes the deletion path, so the message speaks of deleting although the
      // command is set_api_key.
      EXPECT_THAT(error_of(host.call("set_api_key", {{"provider", "openai"}, {"key", " "}})),
                  StartsWith("Failed to delete API key: "));
    }
    HostProcess host(home_.path(), with(env, "OPENAI_API_KEY", "sk-env"));
    // The variable is still honoured when the service cannot be reached.
    EXPECT_TRUE(has_key(host, "openai"));
    // A failed store must not fall back to writing the key into a file.
    expect_no_file_holds(home_.app_folder(), "sk-x");
  }
}

TEST_F(ApiKeysTest, ArgumentErrorsComeFromTheShell) {
  // No secret service is started: both calls fail on their arguments, with other wording than the
  // "Failed to store API key: " of a missing service.
  HostProcess host(home_.path(), {{"DBUS_SESSION_BUS_ADDRESS", ""}});
  EXPECT_EQ(error_of(host.call("set_api_key", {{"provider", "openai"}})),
            "command `set_api_key`: argument `key` is missing");
  EXPECT_EQ(error_of(host.call("has_api_key_cmd", {{"provider", 5}})),
            "command `has_api_key_cmd`: argument `provider` was refused: invalid type: integer, "
            "expected a string");
}

}  // namespace

/*
 * Checks how API keys are named, saved and looked up, with an in-memory store in place of the real
 * one. A lookup takes a usable stored key first and, for the openai provider alone, falls back to
 * OPENAI_API_KEY. Lookups give just a key or nothing, even when the store fails, while saving and
 * deleting return the store's error with a prefix. Tests that look up the openai key fix the
 * variable with ScopedEnv, so the machine's own setting cannot change the result.
 */
#include "secrets/secrets.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace {

// Stands in for the Secret Service in tests of the key logic only; the
// real store is exercised by the integration tests.
class MemoryKeyStore final : public platform::KeyStore {
 public:
  core::Result<std::optional<std::string>> read(std::string_view service,
                                                std::string_view account) override {
    if (failing) return core::err("store locked");
    auto it = items.find({std::string(service), std::string(account)});
    // A missing entry is a success with an empty value, which keeps it apart from a store that
    // fails.
    if (it == items.end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  core::Status write(std::string_view service, std::string_view account,
                     std::string_view password) override {
    if (failing) return core::err("store locked");
    items[{std::string(service), std::string(account)}] = std::string(password);
    return {};
  }
  core::Status remove(std::string_view service, std::string_view account) override {
    if (failing) return core::err("store locked");
    // Erasing an absent entry does nothing and still succeeds; the tests that delete a key never
    // stored count on this.
    items.erase({std::string(service), std::string(account)});
    return {};
  }

  std::map<std::pair<std::string, std::string>, std::string> items;
  bool failing = false;
};

// Sets or unsets one environment variable for the length of a scope and puts the earlier state
// back at the end, including "not set". The name is kept as a pointer, so it must outlive the
// object; the tests pass literals.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before the change, because the pointer from getenv may not survive
    // setenv or unsetenv.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(Secrets, EntryNamesTheAccountFromTheTrimmedLowerCasedProvider) {
  // Trimming covers the no-break space and lower-casing goes beyond ASCII. An empty provider is
  // not refused and gives just the suffix.
  const std::pair<const char*, const char*> cases[] = {
      {"openai", "openai-api-key"},
      {"OpenAI ", "openai-api-key"},
      {"\u00a0\tAnthropic\n", "anthropic-api-key"},
      {"ÄÖÜ", "äöü-api-key"},
      {"", "-api-key"},
  };
  for (const auto& [provider, account] : cases) {
    SCOPED_TRACE(provider);
    auto e = secrets::entry(provider);
    ASSERT_TRUE(e.ok()) << e.error();
    EXPECT_EQ(e->service, "quillARK");
    EXPECT_EQ(e->account, account);
  }
  // The length is given because a plain literal would stop at the NUL: "open", the NUL and "ai"
  // make 7 bytes.
  EXPECT_EQ(secrets::entry(std::string("open\0ai", 7)).error(),
            "Failed to open keychain entry: the name contains a NUL character");
}

TEST(Secrets, SetTrimsAndBlankDeletes) {
  ScopedEnv env("OPENAI_API_KEY", std::nullopt);
  MemoryKeyStore store;
  const std::pair<std::string, std::string> account{"quillARK", "openai-api-key"};

  ASSERT_TRUE(secrets::set_api_key(store, "OpenAI ", " \n sk-1 \r\n").ok());
  EXPECT_EQ(store.items.at(account), "sk-1");
  EXPECT_EQ(secrets::get_api_key(store, "openai"), "sk-1");

  ASSERT_TRUE(secrets::set_api_key(store, "openai", " \t\n").ok());
  EXPECT_EQ(store.items.count(account), 0u);
  EXPECT_TRUE(secrets::set_api_key(store, "openai", "").ok());    // none stored: still fine
  EXPECT_TRUE(secrets::delete_api_key(store, "anthropic").ok());  // likewise
}

TEST(Secrets, StoredKeysAreReturnedUntrimmedUnlessBlankOrNotUtf8) {
  ScopedEnv env("OPENAI_API_KEY", std::nullopt);
  struct Case {
    const char* name;
    std::string stored;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"plain", "sk-a", "sk-a"},
      {"kept untrimmed", " sk-a \n", " sk-a \n"},
      {"blank", " \u3000 ", std::nullopt},
      {"empty", "", std::nullopt},
      {"not UTF-8", "sk-\xff", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryKeyStore store;
    // Written straight into the map because set_api_key trims, so it could not store the values
    // with outer blanks.
    store.items[{"quillARK", "anthropic-api-key"}] = c.stored;
    EXPECT_EQ(secrets::get_api_key(store, "anthropic"), c.want);
  }
}

TEST(Secrets, OpenAiEnvironmentFallback) {
  struct Case {
    const char* name;
    const char* provider;
    std::optional<std::string> env;
    bool store_fails;
    std::optional<std::string> want;
  };
  // The fallback compares the provider without regard to case but does not trim it: " openai" gets
  // nothing, although the entry name for it would be trimmed. The variable's value comes back
  // untrimmed, and a blank or non-UTF-8 one counts as unset.
  const Case cases[] = {
      {"lower", "openai", "sk-env", false, "sk-env"},
      {"upper", "OPENAI", "sk-env", false, "sk-env"},
      {"mixed", "OpenAi", " sk-env ", false, " sk-env "},
      {"leading blank not trimmed", " openai", "sk-env", false, std::nullopt},
      {"anthropic never", "anthropic", "sk-env", false, std::nullopt},
      {"openrouter never", "openrouter", "sk-env", false, std::nullopt},
      {"blank variable", "openai", " \t", false, std::nullopt},
      {"unset", "openai", std::nullopt, false, std::nullopt},
      {"not UTF-8", "openai", "sk-\xc3", false, std::nullopt},
      {"store refuses", "openai", "sk-env", true, "sk-env"},
      {"store refuses, no fallback", "anthropic", "sk-env", true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env("OPENAI_API_KEY", c.env);
    MemoryKeyStore store;
    // A failing store is treated as having no key, so openai still gets the variable and anthropic
    // gets nothing.
    store.failing = c.store_fails;
    EXPECT_EQ(secrets::get_api_key(store, c.provider), c.want);
  }
}

TEST(Secrets, StoredKeyWinsOverTheEnvironment) {
  ScopedEnv env("OPENAI_API_KEY", "sk-env");
  MemoryKeyStore store;
  ASSERT_TRUE(secrets::set_api_key(store, "openai", "sk-stored").ok());
  EXPECT_EQ(secrets::get_api_key(store, "openai"), "sk-stored");
  ASSERT_TRUE(secrets::delete_api_key(store, "openai").ok());
  EXPECT_EQ(secrets::get_api_key(store, "openai"),
            "sk-env");  // removal leaves the variable in force
}

TEST(Secrets, StoreFailuresAreWrappedAndNeverCarryTheKey) {
  MemoryKeyStore store;
  store.failing = true;
  // Comparing the whole text shows that the key is not part of the message.
  EXPECT_EQ(secrets::set_api_key(store, "openai", "sk-secret").error(),
            "Failed to store API key: store locked");
  // A blank key takes the delete path, so the error speaks of deleting although the call was
  // set_api_key.
  EXPECT_EQ(secrets::set_api_key(store, "openai", " ").error(),
            "Failed to delete API key: store locked");
  EXPECT_EQ(secrets::delete_api_key(store, "openai").error(),
            "Failed to delete API key: store locked");
  // The name is checked before the store is used: the store is still failing here, yet the error
  // is about the NUL.
  EXPECT_EQ(secrets::set_api_key(store, std::string("a\0b", 3), "sk").error(),
            "Failed to open keychain entry: the name contains a NUL character");
}

}  // namespace

// The Secret Service store itself, against a throwaway gnome-keyring on a
// private bus: exact bytes, and lookups from several threads at once (agent
// runs and provider checks read keys on worker threads).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/key_store.h"
#include "secrets/secrets.h"
#include "support/secret_service.h"
#include "support/temp_home.h"

namespace {

TEST(SystemKeyStore, StoresExactBytesAndServesManyThreads) {
  testing_support::TempHome home;
  testing_support::SecretServiceSession session(home.path());
  ASSERT_TRUE(session.ready());
  auto& store = platform::system_key_store();

  const std::string odd("k\0ey \xe2\x82\xac", 8);
  ASSERT_TRUE(store.write("quillARK", "test-api-key", odd).ok());
  auto read = store.read("quillARK", "test-api-key");
  ASSERT_TRUE(read.ok()) << read.error();
  EXPECT_EQ(read.value(), odd);
  ASSERT_TRUE(store.remove("quillARK", "test-api-key").ok());
  EXPECT_EQ(store.read("quillARK", "test-api-key").value_or("?"), std::nullopt);
  EXPECT_EQ(store.write("quillARK", std::string("a\0b", 3), "x").error(),
            "an item name contains a NUL character");

  ASSERT_TRUE(secrets::set_api_key("anthropic", "sk-ant").ok());
  std::atomic<int> wrong{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      for (int i = 0; i < 15; ++i) {
        if (secrets::get_api_key("anthropic") != "sk-ant") ++wrong;
      }
    });
  }
  for (int i = 0; i < 10; ++i) {
    EXPECT_TRUE(secrets::set_api_key("openrouter", "sk-or-" + std::to_string(i)).ok());
  }
  for (auto& t : readers) t.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(secrets::get_api_key("openrouter"), "sk-or-9");
}

}  // namespace

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

#include "db/db.h"
#include "platform/paths.h"
#include "support/temp_home.h"
#include "triggers/triggers.h"

namespace {

using triggers::Trigger;

std::vector<std::string> ids(const std::vector<Trigger>& ts) {
  std::vector<std::string> out;
  for (const auto& t : ts) out.push_back(t.id);
  return out;
}

TEST(TriggerStoreTest, CreateReplaceEnableAndDelete) {
  testing_support::TempHome home;
  const Trigger a{"trg-1", "Every hour", "prompt", "Summarise my inbox", 3600, std::nullopt, true};
  const Trigger b{"trg-2", "Docs", "workflow", "wf-9", std::nullopt, "/home/u/docs", false};
  const Trigger c{"trg-3", "Negative", "prompt", "p", -5, std::nullopt, true};
  ASSERT_TRUE(triggers::create_trigger(a).ok());
  ASSERT_TRUE(triggers::create_trigger(b).ok());
  ASSERT_TRUE(triggers::create_trigger(c).ok());
  auto listed = db::list_triggers();
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->size(), 3u);
  EXPECT_EQ((*listed)[0].id == "trg-1" ? (*listed)[0] : (*listed)[1], a);

  ASSERT_TRUE(triggers::set_trigger_enabled("trg-2", true).ok());
  ASSERT_TRUE(triggers::set_trigger_enabled("trg-1", false).ok());
  ASSERT_TRUE(triggers::set_trigger_enabled("no-such-id", false).ok());
  auto after = db::list_triggers();
  ASSERT_TRUE(after.ok());
  std::map<std::string, Trigger> by_id;
  for (const auto& t : *after) by_id[t.id] = t;
  EXPECT_FALSE(by_id["trg-1"].enabled);
  EXPECT_TRUE(by_id["trg-2"].enabled);
  EXPECT_EQ(by_id["trg-3"].interval_secs, -5);

  ASSERT_TRUE(triggers::delete_trigger("trg-3").ok());
  ASSERT_TRUE(triggers::delete_trigger("trg-3").ok()) << "deleting a missing row succeeds";
  EXPECT_EQ(db::list_triggers()->size(), 2u);
}

TEST(TriggerStoreTest, ReplacingATriggerListsItLast) {
  testing_support::TempHome home;
  const Trigger a{"a", "A", "prompt", "p", 60, std::nullopt, true};
  const Trigger b{"b", "B", "prompt", "p", 60, std::nullopt, true};
  ASSERT_TRUE(triggers::create_trigger(a).ok());
  ASSERT_TRUE(triggers::create_trigger(b).ok());
  // Creation times have whole seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  Trigger a2 = a;
  a2.name = "A again";
  ASSERT_TRUE(triggers::create_trigger(a2).ok());
  auto listed = db::list_triggers();
  ASSERT_TRUE(listed.ok());
  EXPECT_EQ(ids(*listed), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(listed->back().name, "A again");
}

TEST(TriggerStoreTest, StoreErrorsAreReturned) {
  testing_support::TempHome home;
  platform::simulate_no_home_for_testing(true);
  EXPECT_EQ(triggers::delete_trigger("x").error(), "Could not find config directory");
  platform::simulate_no_home_for_testing(false);
}

}  // namespace

/*
 * Checks how triggers are stored, listed and converted to and from JSON. Some tests write rows
 * with plain SQL, to reach values and types that create_trigger can't produce, and read them back
 * through list_triggers. Others go through create, enable and delete, or give read_trigger JSON in
 * its accepted and refused forms. Tests that touch the store have a temporary home of their own,
 * which must exist before the first store call.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <map>
#include <thread>

#include "db/db.h"
#include "platform/paths.h"
#include "support/temp_home.h"
#include "triggers/triggers.h"

namespace {

using triggers::Trigger;

// Rows written straight into the store's table, read back by list_triggers.
class TriggerRowsTest : public testing::Test {
 protected:
  // The ASSERT macros need a function that returns void. On failure they leave only exec, and the
  // calling test goes on.
  void exec(const std::string& sql) {
    auto c = db::open();
    ASSERT_TRUE(c.ok()) << c.error();
    auto r = c->execute(sql);
    ASSERT_TRUE(r.ok()) << sql << ": " << r.error();
  }
  testing_support::TempHome home_;
};

TEST_F(TriggerRowsTest, ListTriggersOldestFirstWithSignedIntervals) {
  // The rows go in as b, a, c but are expected by creation time as a, b, c. The enabled value 7
  // reads as true, since anything but 0 counts. The intervals -5 and the largest 64-bit number
  // must come back unchanged.
  exec(
      "INSERT INTO triggers (id, name, kind, payload, interval_secs, watch_path, enabled, "
      "created_at) VALUES "
      "('b', 'B', 'workflow', 'wf-1', -5, NULL, 0, '2026-01-02 00:00:00'),"
      "('a', 'A', 'prompt', 'hi', NULL, '/tmp/w', 7, '2026-01-01 00:00:00'),"
      "('c', 'C', 'prompt', 'x', 9223372036854775807, NULL, 1, '2026-01-03 00:00:00')");
  // Leaves out the interval, path, enabled flag and creation time. The expected record shows the
  // table's defaults: no interval, no path, enabled, and a creation time that sorts after the
  // other three.
  exec("INSERT INTO triggers (id, name, kind, payload) VALUES ('d', 'D', 'prompt', 'p')");
  auto t = triggers::list_triggers();
  ASSERT_TRUE(t.ok()) << t.error();
  const std::vector<Trigger> want{
      {"a", "A", "prompt", "hi", std::nullopt, "/tmp/w", true},
      {"b", "B", "workflow", "wf-1", -5, std::nullopt, false},
      {"c", "C", "prompt", "x", std::numeric_limits<std::int64_t>::max(), std::nullopt, true},
      {"d", "D", "prompt", "p", std::nullopt, std::nullopt, true},
  };
  EXPECT_EQ(t.value(), want);
}

TEST_F(TriggerRowsTest, ARowThatCannotBeConvertedFailsTheWholeList) {
  struct Case {
    const char* name;
    const char* values;
    const char* want;
  };
  const Case cases[] = {
      {"interval as text", "'bad', 'x', 'prompt', 'p', 'soon', NULL, 1",
       "invalid column type Text at index 4 (interval_secs), expected integer"},
      {"interval as real", "'bad', 'x', 'prompt', 'p', 1.5, NULL, 1",
       "invalid column type Real at index 4 (interval_secs), expected integer"},
      {"enabled as text", "'bad', 'x', 'prompt', 'p', NULL, NULL, 'yes'",
       "invalid column type Text at index 6 (enabled), expected integer"},
      {"payload as blob", "'bad', 'x', 'prompt', x'00', NULL, NULL, 1",
       "invalid column type Blob at index 3 (payload), expected text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the bad row of the case before, which would otherwise still fail the list and also
    // has the same id.
    exec("DELETE FROM triggers");
    // A good row with an early date sorts first, so the error must win even after a row that
    // converts well.
    exec(
        "INSERT INTO triggers (id, name, kind, payload, created_at) VALUES ('ok', 'n', 'prompt', "
        "'p', '2000-01-01 00:00:00')");
    exec(std::string("INSERT INTO triggers (id, name, kind, payload, interval_secs, watch_path, "
                     "enabled) VALUES (") +
         c.values + ")");
    auto t = triggers::list_triggers();
    ASSERT_FALSE(t.ok());
    EXPECT_EQ(t.error(), c.want);
  }
}

TEST(TriggerRecord, ReadsTheArgumentForm) {
  struct Case {
    const char* name;
    const char* json;
    // Empty for input that must be refused; want_error is compared only then.
    std::optional<Trigger> want;
    const char* want_error;
  };
  // Null is accepted for the interval and the path but not for enabled, which may only be left out
  // and is then true. The list form fills the fields by position and may stop early. The value
  // 9223372036854775808 is one more than a signed 64-bit integer can hold. An unknown key such as
  // createdAt is ignored.
  const Case cases[] = {
      {"minimal", R"({"id":"t","name":"n","kind":"prompt","payload":"p"})",
       Trigger{"t", "n", "prompt", "p", std::nullopt, std::nullopt, true}, ""},
      {"full",
       R"({"id":"t","name":"n","kind":"workflow","payload":"wf","intervalSecs":60,"watchPath":"/w","enabled":false,"createdAt":"x"})",
       Trigger{"t", "n", "workflow", "wf", 60, "/w", false}, ""},
      {"nulls",
       R"({"id":"t","name":"n","kind":"k","payload":"p","intervalSecs":null,"watchPath":null})",
       Trigger{"t", "n", "k", "p", std::nullopt, std::nullopt, true}, ""},
      {"negative interval", R"({"id":"t","name":"n","kind":"k","payload":"p","intervalSecs":-1})",
       Trigger{"t", "n", "k", "p", -1, std::nullopt, true}, ""},
      {"list form", R"(["t","n","k","p",5])", Trigger{"t", "n", "k", "p", 5, std::nullopt, true},
       ""},
      {"interval beyond i64",
       R"({"id":"t","name":"n","kind":"k","payload":"p","intervalSecs":9223372036854775808})",
       std::nullopt, "invalid value: integer out of range, expected i64 at `intervalSecs`"},
      {"interval fraction", R"({"id":"t","name":"n","kind":"k","payload":"p","intervalSecs":1.5})",
       std::nullopt, "invalid type: floating point, expected i64 at `intervalSecs`"},
      {"enabled null", R"({"id":"t","name":"n","kind":"k","payload":"p","enabled":null})",
       std::nullopt, "invalid type: null, expected a boolean at `enabled`"},
      {"missing payload", R"({"id":"t","name":"n","kind":"k"})", std::nullopt,
       "missing field `payload`"},
      {"key twice", R"({"id":"t","id":"u","name":"n","kind":"k","payload":"p"})", std::nullopt,
       "duplicate field `id`"},
      {"not an object", R"("t")", std::nullopt, "invalid type: string, expected struct Trigger"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The text must parse in each case, including the doubled key and the oversized number, so the
    // expected errors come from read_trigger and not from the parser.
    auto v = core::parse_json(c.json);
    ASSERT_TRUE(v.ok()) << v.error();
    auto t = triggers::read_trigger(*v);
    if (c.want) {
      ASSERT_TRUE(t.ok()) << t.error();
      EXPECT_EQ(t.value(), *c.want);
    } else {
      ASSERT_FALSE(t.ok());
      EXPECT_EQ(t.error(), c.want_error);
    }
  }
}

// A missing path is written as null and not left out, and the negative interval keeps its sign.
// Comparing the dumped text also fixes the order of the keys.
TEST(TriggerRecord, JsonFormKeepsFieldOrderAndWritesEveryKey) {
  EXPECT_EQ(
      triggers::to_json(Trigger{"t", "n", "prompt", "p", -3, std::nullopt, false}).dump(),
      R"({"id":"t","name":"n","kind":"prompt","payload":"p","intervalSecs":-3,"watchPath":null,"enabled":false})");
}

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
  auto listed = triggers::list_triggers();
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->size(), 3u);
  // Rows made within the same second can tie on creation time, so trg-1 isn't assumed to come
  // first; if it doesn't, the second row is compared.
  EXPECT_EQ((*listed)[0].id == "trg-1" ? (*listed)[0] : (*listed)[1], a);

  ASSERT_TRUE(triggers::set_trigger_enabled("trg-2", true).ok());
  ASSERT_TRUE(triggers::set_trigger_enabled("trg-1", false).ok());
  // An id that matches no row still counts as success, so callers can't use the result to learn
  // whether the trigger exists.
  ASSERT_TRUE(triggers::set_trigger_enabled("no-such-id", false).ok());
  auto after = triggers::list_triggers();
  ASSERT_TRUE(after.ok());
  // Keyed by id, so the checks below don't depend on the order of the list.
  std::map<std::string, Trigger> by_id;
  for (const auto& t : *after) by_id[t.id] = t;
  EXPECT_FALSE(by_id["trg-1"].enabled);
  EXPECT_TRUE(by_id["trg-2"].enabled);
  EXPECT_EQ(by_id["trg-3"].interval_secs, -5);

  ASSERT_TRUE(triggers::delete_trigger("trg-3").ok());
  ASSERT_TRUE(triggers::delete_trigger("trg-3").ok()) << "deleting a missing row succeeds";
  EXPECT_EQ(triggers::list_triggers()->size(), 2u);
}

TEST(TriggerStoreTest, ReplacingATriggerListsItLast) {
  testing_support::TempHome home;
  const Trigger a{"a", "A", "prompt", "p", 60, std::nullopt, true};
  const Trigger b{"b", "B", "prompt", "p", 60, std::nullopt, true};
  ASSERT_TRUE(triggers::create_trigger(a).ok());
  ASSERT_TRUE(triggers::create_trigger(b).ok());
  // Creation times have whole seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));
  // The wait of 1.1 s is longer than the one-second step of the stored times, so the replacement
  // gets a later time than b. Without it the two could tie and the order would prove nothing.
  Trigger a2 = a;
  a2.name = "A again";
  ASSERT_TRUE(triggers::create_trigger(a2).ok());
  auto listed = triggers::list_triggers();
  ASSERT_TRUE(listed.ok());
  // Two ids and not three: creating a trigger with a known id replaces the old row. The
  // replacement gets a new creation time, which moves a behind b.
  EXPECT_EQ(ids(*listed), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(listed->back().name, "A again");
}

TEST(TriggerStoreTest, StoreErrorsAreReturned) {
  testing_support::TempHome home;
  platform::simulate_no_home_for_testing(true);
  // EXPECT doesn't leave the test on a mismatch, so the switch below is turned off again even when
  // this check fails.
  EXPECT_EQ(triggers::delete_trigger("x").error(), "Could not find config directory");
  platform::simulate_no_home_for_testing(false);
}

}  // namespace

/*
 * Checks how a command table reads arguments, runs command bodies and turns failures into answers.
 * The fixture registers a small inline command for each argument kind, and the tests call these by
 * name through invoke, passing the arguments as JSON text. A failed read leaves the body early,
 * before it counts its run, so body_runs separates a refusal from a body that got through. Further
 * tests cover the wording of errors, exact name matching, coroutine tasks and bodies that throw.
 */
#include "shell/command_table.h"

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <future>
#include <thread>

#include "core/runtime.h"
#include "table_invoke.h"

namespace {

using shell::Answer;
using shell::Call;
using shell::CommandTable;
using shell::OrderedJson;

using shell_test::invoke;

class CommandTableTest : public ::testing::Test {
 protected:
  core::Runtime runtime{2};
  // Built from the runtime's executor, so runtime must be declared first; destruction then runs in
  // reverse and removes the table before the runtime.
  CommandTable table{runtime.executor()};
  // Counts the bodies that got past their argument reads. ArgumentKinds resets it for each row,
  // because one fixture serves the whole list of cases.
  int body_runs = 0;

  void SetUp() override {
    // One command per argument kind; each echoes what it read.
    table.add_inline("text", [this](const Call& c) -> Answer {
      QK_ASSIGN_OR_RETURN(auto v, c.args.text("value"));
      // Must follow the read: the macro returns on a refused argument, which leaves the count at
      // 0.
      ++body_runs;
      return OrderedJson(v);
    });
    table.add_inline("optional_text", [this](const Call& c) -> Answer {
      QK_ASSIGN_OR_RETURN(auto v, c.args.optional_text("value"));
      ++body_runs;
      // An absent value and an explicit null both arrive here as no value, and the marker makes
      // that visible in the answer.
      return v ? OrderedJson(*v) : OrderedJson("<none>");
    });
    table.add_inline("integer", [this](const Call& c) -> Answer {
      QK_ASSIGN_OR_RETURN(auto v, c.args.integer("value"));
      ++body_runs;
      return OrderedJson(v);
    });
    table.add_inline("optional_integer", [this](const Call& c) -> Answer {
      QK_ASSIGN_OR_RETURN(auto v, c.args.optional_integer("value"));
      ++body_runs;
      // Tests whether a value is present, not whether it is nonzero, so a 0 would be echoed as 0.
      return v ? OrderedJson(*v) : OrderedJson("<none>");
    });
    table.add_inline("boolean", [this](const Call& c) -> Answer {
      QK_ASSIGN_OR_RETURN(auto v, c.args.boolean("value"));
      ++body_runs;
      return OrderedJson(v);
    });
    table.add_inline("texts", [this](const Call& c) -> Answer {
      QK_ASSIGN_OR_RETURN(auto v, c.args.texts("value"));
      ++body_runs;
      return OrderedJson(v);
    });
    table.add_inline("any", [this](const Call& c) -> Answer {
      QK_ASSIGN_OR_RETURN(auto v, c.args.any("value"));
      ++body_runs;
      // Keys come out in ascending order, not as written: an input with b before a is answered
      // with a first.
      return core::ordered(v);
    });
    table.add_inline("two", [this](const Call& c) -> Answer {
      // Read before second, so for an input holding only second as 1.5 the answer names the
      // missing first, although second is bad too.
      QK_ASSIGN_OR_RETURN(auto a, c.args.text("first"));
      QK_ASSIGN_OR_RETURN(auto b, c.args.integer("second"));
      ++body_runs;
      return OrderedJson(a + std::to_string(b));
    });
  }
};

struct ArgCase {
  const char* name;
  const char* cmd;
  const char* args;
  std::string want;  // compact result, or "error:<part of the text>"
};

TEST_F(CommandTableTest, ArgumentKinds) {
  // The readers do not convert: 2.5 is not cut to an integer, "7" is not parsed as one, and 0 is
  // not taken for false. 9223372036854775808 is one more than the largest signed 64-bit value, so
  // it is reported as out of range and not wrapped.
  const ArgCase cases[] = {
      {"text", "text", R"({"value":"x"})", R"("x")"},
      {"text absent", "text", R"({})", "error:command `text`: argument `value` is missing"},
      {"text null", "text", R"({"value":null})",
       "error:command `text`: argument `value` was refused: invalid type: null, expected a string"},
      {"text wrong type", "text", R"({"value":5})",
       "error:invalid type: integer, expected a string"},
      {"optional text absent", "optional_text", R"({})", R"("<none>")"},
      {"optional text null", "optional_text", R"({"value":null})", R"("<none>")"},
      {"optional text wrong type", "optional_text", R"({"value":[]})", "error:expected a string"},
      {"integer", "integer", R"({"value":-7})", "-7"},
      {"integer fraction", "integer", R"({"value":2.5})", "error:expected i64"},
      {"integer as text", "integer", R"({"value":"7"})", "error:invalid type: string"},
      {"integer out of range", "integer", R"({"value":9223372036854775808})",
       "error:integer out of range"},
      {"optional integer absent", "optional_integer", R"({})", R"("<none>")"},
      {"optional integer null", "optional_integer", R"({"value":null})", R"("<none>")"},
      {"optional integer fraction", "optional_integer", R"({"value":2.5})", "error:expected i64"},
      {"boolean", "boolean", R"({"value":false})", "false"},
      {"boolean as number", "boolean", R"({"value":0})", "error:expected a boolean"},
      {"texts", "texts", R"({"value":["a","b"]})", R"(["a","b"])"},
      {"texts with a number", "texts", R"({"value":["a",1]})", "error:expected a string"},
      {"any null passes", "any", R"({"value":null})", "null"},
      {"any object keys ascending", "any", R"({"value":{"b":1,"a":2}})", R"({"a":2,"b":1})"},
      {"any absent", "any", R"({})", "error:argument `value` is missing"},
      {"extra keys ignored", "text", R"({"value":"x","limit":3})", R"("x")"},
      {"first bad argument wins", "two", R"({"second":1.5})", "error:argument `first` is missing"},
      {"args not an object", "text", R"([1])", "error:the arguments must be a JSON object"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    body_runs = 0;
    Answer a = invoke(table, c.cmd, c.args);
    const std::string want = c.want;
    if (want.rfind("error:", 0) == 0) {
      ASSERT_FALSE(a.ok()) << core::dump_compact(a.value());
      // The prefix "error:" is 6 characters long, and what follows it may stand anywhere in the
      // message. For "error:expected i64" it is enough that "expected i64" occurs, whereas a
      // successful result has to match in full.
      EXPECT_NE(a.error().find(want.substr(6)), std::string::npos) << a.error();
      EXPECT_EQ(body_runs, 0) << "the body must not run";
    } else {
      ASSERT_TRUE(a.ok()) << a.error();
      EXPECT_EQ(core::dump_compact(a.value()), want);
      EXPECT_EQ(body_runs, 1);
    }
  }
}

TEST_F(CommandTableTest, ShellErrorsAvoidTheWordsThePageClassifiesBy) {
  // Each pair is a command and its arguments, chosen to be refused in a different way: value
  // absent, value null, command unknown, fraction for an integer, and arguments that are not an
  // object.
  const char* probes[][2] = {{"text", "{}"},
                             {"text", R"({"value":null})"},
                             {"nope", "{}"},
                             {"integer", R"({"value":1.5})"},
                             {"text", "[]"}};
  for (const auto& p : probes) {
    Answer a = invoke(table, p[0], p[1]);
    ASSERT_FALSE(a.ok());
    std::string lower = a.error();
    // The cast to unsigned char is required, since tolower has undefined behaviour for negative
    // values, which a plain char can hold for non-ASCII bytes.
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Matched as substrings of the whole message, which can include the command and argument
    // names, so a name containing "tool" would fail here as well.
    for (const char* word : {"api key", "401", "unauthorized", "tool", "budget"}) {
      EXPECT_EQ(lower.find(word), std::string::npos) << a.error();
    }
  }
}

TEST_F(CommandTableTest, UnknownNamesAreMatchedExactly) {
  for (const char* name : {"Text", "text ", " text", "TEXT", ""}) {
    SCOPED_TRACE(name);
    Answer a = invoke(table, name, R"({"value":"x"})");
    ASSERT_FALSE(a.ok());
    // The name is quoted back untrimmed and in its own case. An empty one therefore leaves two
    // spaces in a row between "command" and "not".
    EXPECT_EQ(a.error(), "command " + std::string(name) + " not found");
  }
}

TEST_F(CommandTableTest, TasksRunOnTheRuntimeAndThrowingBodiesAreAnswered) {
  const auto main_id = std::this_thread::get_id();
  // The test thread's id is captured by value, and the answer is true only if the coroutine body
  // ran on another thread.
  table.add_task("where", [main_id](Call) -> boost::asio::awaitable<Answer> {
    co_return OrderedJson(std::this_thread::get_id() != main_id);
  });
  table.add_task("task_throws", [](Call) -> boost::asio::awaitable<Answer> {
    throw std::runtime_error("oops");
    // Never reached, but its presence makes the lambda a coroutine. Without it the exception would
    // leave the plain call itself instead of being raised inside the task.
    co_return OrderedJson();
  });
  // An int is not a std::exception, so this also covers handlers that would catch only that type.
  table.add_inline("inline_throws", [](const Call&) -> Answer { throw 7; });
  // Takes the call by value so that the coroutine frame owns its copy; a reference could dangle
  // once the task runs after the caller has moved on.
  table.add_task("task_args", [](Call c) -> boost::asio::awaitable<Answer> {
    // A coroutine may not use a plain return, so this needs the co_return form of the macro.
    QK_CO_ASSIGN_OR_RETURN(auto v, c.args.integer("n"));
    co_return OrderedJson(v * 2);
  });

  Answer where = invoke(table, "where", "{}");
  ASSERT_TRUE(where.ok());
  EXPECT_EQ(where.value(), true);
  for (const char* cmd : {"task_throws", "inline_throws"}) {
    SCOPED_TRACE(cmd);
    Answer a = invoke(table, cmd, "{}");
    ASSERT_FALSE(a.ok());
    // Both failures give the same fixed text, and the thrown "oops" does not appear in the answer.
    EXPECT_EQ(a.error(), "command `" + std::string(cmd) + "` failed unexpectedly");
  }
  Answer bad = invoke(table, "task_args", R"({"n":"x"})");
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("argument `n`"), std::string::npos);
  Answer good = invoke(table, "task_args", R"({"n":21})");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good.value(), 42);
}

}  // namespace

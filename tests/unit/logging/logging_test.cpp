/*
 * Checks the logging module by what it leaves on disk. The tests work in a TempHome, trigger some
 * logging and read the log file under that home's app folder back through log_of. Faults are
 * provoked in three ways: a direct fatal call, an exception escaping a thread, and one escaping a
 * task. The first two end the process and so run as death tests; all three share
 * expect_panic_record for the record they must leave.
 */
#include "logging/logging.h"

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <regex>
#include <stdexcept>
#include <thread>

#include "core/runtime.h"
#include "support/temp_home.h"

namespace {

using testing_support::read_file;
using testing_support::TempHome;

std::filesystem::path log_of(const TempHome& home) {
  return home.app_folder() / "logs" / "quillark.log";
}

TEST(Logging, LineFormat) {
  TempHome home;
  logging::write_line("INFO", "hello\nworld");
  const std::string text = read_file(log_of(home));
  // regex_match must cover the whole file, so a write without init adds no start line. The
  // fraction may be missing or have 3, 6 or 9 digits, and the line break inside the message stays
  // as it is.
  const std::regex line(
      R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?[+-]\d\d:\d\d \[INFO\] hello\nworld\n$)");
  EXPECT_TRUE(std::regex_match(text, line)) << text;
}

TEST(Logging, InitWritesTheStartLineOnce) {
  TempHome home;
  logging::init();
  logging::init();
  const std::string text = read_file(log_of(home));
  EXPECT_NE(text.find("[INFO] quillARK started\n"), std::string::npos);
  // Equal first and last positions mean a single occurrence. Both would also be npos if the text
  // were missing, which the check before this one rules out.
  EXPECT_EQ(text.find("quillARK started"), text.rfind("quillARK started")) << text;
}

TEST(Logging, LogsFolderThatCannotBeCreated) {
  TempHome home;
  // A plain file takes the folder's name, so creating the folder has to fail.
  testing_support::write_file(home.app_folder() / "logs", "a file, not a folder");
  logging::write_line("INFO", "lost");  // silently dropped
  EXPECT_EQ(logging::get_log_path(), "");
  auto opened = logging::open_logs();
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().rfind("Failed to create logs directory: ", 0), 0u) << opened.error();
}

TEST(Logging, OpenLogsOnAMissingFile) {
  TempHome home;
  auto opened = logging::open_logs();
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), "Failed to reveal log file");
}

// The record the fault handler leaves: "{message} at {location}" then a backtrace.
void expect_panic_record(const TempHome& home, const std::string& message,
                         const std::string& location_pattern) {
  // The message goes into the pattern unescaped, so callers must pass text without regex special
  // characters.
  const std::string text = read_file(log_of(home));
  const std::regex first(R"(\[PANIC\] )" + message + " at " + location_pattern + "\n");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, first)) << text;
  const std::string rest = text.substr(static_cast<std::size_t>(m.position(0) + m.length(0)));
  EXPECT_NE(rest.find(" 0# "), std::string::npos) << "backtrace expected:\n" << rest;
}

TEST(LoggingDeathTest, FatalRecordsMessageLocationAndBacktrace) {
  TempHome home;
  // The statement runs in a child process, but the log is a file, so the parent can read the
  // record afterwards.
  EXPECT_DEATH(
      {
        logging::init();
        logging::fatal("disk vanished");
      },
      "disk vanished");
  expect_panic_record(home, "disk vanished", R"(.*logging_test\.cpp:\d+:\d+)");
}

TEST(LoggingDeathTest, UncaughtExceptionsKeepTheirText) {
  struct Case {
    const char* name;
    void (*fault)();
    const char* message;
  } cases[] = {
      {"std::exception", [] { throw std::runtime_error("bad state"); }, "bad state"},
      {"thrown text", [] { throw std::string("built text"); }, "built text"},
      {"literal", [] { throw "literal text"; }, "literal text"},
      {"other payload", [] { throw 42; }, "unknown panic payload"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempHome home;
    EXPECT_DEATH(
        {
          logging::init();
          std::thread t(c.fault);  // escapes the thread: std::terminate
          t.join();
        },
        "");
    expect_panic_record(home, c.message, "<unknown>:0:0");
  }
}

TEST(Logging, ExceptionEscapingATaskIsRecordedAndTheProcessGoesOn) {
  TempHome home;
  logging::init();
  {
    core::Runtime runtime(2);
    // The co_return makes this lambda a coroutine; without it the throw would happen at the call,
    // not inside the task.
    core::spawn_detached(runtime.executor(), []() -> boost::asio::awaitable<void> {
      throw std::runtime_error("task blew up");
      co_return;
    }());
    // Polls for at most 200 times 10 ms, about 2 s, because the task runs on another thread.
    for (int i = 0; i < 200 && read_file(log_of(home)).find("task blew up") == std::string::npos;
         ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  expect_panic_record(home, "task blew up", "<task>:0:0");
}

}  // namespace

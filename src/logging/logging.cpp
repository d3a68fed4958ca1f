/*
 * Turns log records and fatal faults into lines appended to one file, and hands that file's path
 * to the rest of the program. Each record goes through write_line, which asks log_file_path for
 * the path afresh, so no open file handle is shared between threads. Faults from std::terminate,
 * failed tasks and fatal meet in record_panic, which adds a backtrace. Until init has run, only
 * explicit calls are recorded.
 */
#include "logging/logging.h"

#include <boost/stacktrace.hpp>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>

#include "core/local_time.h"
#include "core/runtime.h"
#include "core/text.h"
#include "platform/files.h"
#include "platform/opener.h"
#include "platform/paths.h"

namespace logging {
namespace {

std::once_flag g_init;
std::terminate_handler g_kept_handler = nullptr;

std::string backtrace_text() {
  std::ostringstream out;
  out << boost::stacktrace::stacktrace();
  return out.str();
}

// Records the fault before handing over to the earlier handler, which may not return; the abort
// covers one that does, or none at all.
[[noreturn]] void on_terminate() {
  const std::exception_ptr e = std::current_exception();
  const std::string message = e ? panic_message(e) : "std::terminate called";
  record_panic(message, "<unknown>:0:0");
  if (g_kept_handler != nullptr) g_kept_handler();
  std::abort();
}

}  // namespace

core::Result<std::filesystem::path> log_file_path() {
  auto folder = platform::app_folder();
  if (!folder) return core::err("Could not find config directory");
  const auto logs = *folder / "logs";
  // Made on every call, so a logs folder deleted while the process runs is back for the next
  // record.
  if (auto made = platform::create_folders(logs); !made) {
    return core::err("Failed to create logs directory: " + made.error());
  }
  return logs / "quillark.log";
}

void write_line(std::string_view level, std::string_view message) {
  auto path = log_file_path();
  if (!path) return;
  std::string record = core::rfc3339_now();
  record += " [";
  record += level;
  record += "] ";
  record += message;
  record += '\n';
  // The log is best effort: a record that cannot be written is dropped.
  [[maybe_unused]] const core::Status appended = platform::append_to_file(*path, record);
}

void write_line_once(std::string_view level, std::string_view message) {
  static std::mutex mutex;
  static std::set<std::string, std::less<>> seen;
  {
    std::lock_guard lock(mutex);
    // The newline keeps level and message apart: "A" with "BC" and "AB" with "C" give different
    // keys. The key is kept even if the write is then dropped, so that record is not tried again.
    if (!seen.emplace(std::string(level) + '\n' + std::string(message)).second) return;
  }
  // Written after the lock is released, so a slow disk does not hold up other threads' duplicate
  // checks.
  write_line(level, message);
}

void init() {
  std::call_once(g_init, [] {
    write_line("INFO", "quillARK started");
    g_kept_handler = std::set_terminate(on_terminate);
    core::set_task_fault_hook([](std::exception_ptr e) {
      const std::string message = panic_message(e);
      record_panic(message, "<task>:0:0");
      std::cerr << "quillark: a task failed: " << message << "\n";
    });
  });
}

void record_panic(std::string_view message, std::string_view location) {
  std::string record(message);
  record += " at ";
  record += location;
  record += '\n';
  record += backtrace_text();
  write_line("PANIC", record);
}

[[noreturn]] void fatal(std::string_view message, std::source_location where) {
  const std::string location = std::string(where.file_name()) + ":" + std::to_string(where.line()) +
                               ":" + std::to_string(where.column());
  record_panic(message, location);
  std::cerr << "quillark: panicked at " << location << ":\n" << message << "\n";
  // Abort does not run the terminate handler, so the fault is recorded once.
  std::abort();
}

// Needs a non-null exception pointer, as rethrowing a null one is undefined; on_terminate tests
// for that first.
std::string panic_message(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return ex.what();
  } catch (const std::string& s) {
    return s;
  } catch (const char* s) {
    return s != nullptr ? s : "unknown panic payload";
  } catch (...) {
    return "unknown panic payload";
  }
}

std::string get_log_path() {
  auto path = log_file_path();
  if (!path) return "";
  // A file name on disk may hold bytes that are not UTF-8.
  return core::to_valid_utf8(path->string());
}

core::Status open_logs() {
  QK_ASSIGN_OR_RETURN(auto path, log_file_path());
  const auto r = platform::reveal_file(path);
  switch (r.outcome) {
    case platform::RevealOutcome::kShown:
      return {};
    case platform::RevealOutcome::kFailed:
      return core::err("Failed to reveal log file");
    case platform::RevealOutcome::kCouldNotStart:
      return core::err("Failed to open logs: " + r.error);
  }
  return {};
}

}  // namespace logging

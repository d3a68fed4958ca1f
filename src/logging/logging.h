// quillark.log in app_folder/logs and the fault handler. Any thread may write;
// init() runs once, first of all, on the main thread.
#pragma once

#include <exception>
#include <filesystem>
#include <source_location>
#include <string>
#include <string_view>

#include "core/result.h"

namespace logging {

// app_folder/logs/quillark.log, creating the logs folder (and its parents).
// Errors: "Could not find config directory", "Failed to create logs directory: {}".
core::Result<std::filesystem::path> log_file_path();

// Appends "{time} [{level}] {message}\n" with one write; never fails anyone.
void write_line(std::string_view level, std::string_view message);

// write_line, the first time this process sees this level and message; later
// calls with the same ones write nothing (for a skipped file met at every read).
void write_line_once(std::string_view level, std::string_view message);

// Writes "quillARK started" at INFO and installs the fault handler (for
// std::terminate and for exceptions escaping runtime tasks), keeping the
// handler installed before it. Later calls do nothing.
void init();

// An explicit unrecoverable fault: records "{message} at {file}:{line}:{column}"
// with a backtrace at PANIC, reports to standard error, then aborts.
[[noreturn]] void fatal(std::string_view message,
                        std::source_location where = std::source_location::current());

// Records a fault (message, location, a backtrace of the current thread) at
// PANIC, the process going on; used for exceptions escaping a task.
void record_panic(std::string_view message, std::string_view location);

// The message an exception carries: what() of a std::exception, a thrown
// text, else "unknown panic payload".
std::string panic_message(std::exception_ptr e);

// Commands. get_log_path: the path, or "" when it cannot be computed.
std::string get_log_path();
// open_logs: reveals the file in the file manager. Errors: those of
// log_file_path, "Failed to open logs: {}", "Failed to reveal log file".
core::Status open_logs();

}  // namespace logging

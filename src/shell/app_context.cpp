/*
 * Assembles the application's fixed description, from its names and start address to the
 * operations the page may call, and separately decides which addresses may be opened.
 * build_app_context fills the record from build constants and the bridge contract, and fails if
 * the contract does or the version is malformed. build_app_context_on_context_thread runs it on a
 * thread with an 8 MiB stack and ends the process when no context results, so its caller has no
 * error to handle.
 */
#include "shell/app_context.h"

#include <array>
#include <cctype>
#include <cstdlib>
#include <iostream>
#include <optional>

#include "logging/logging.h"
#include "platform/threads.h"
#include "shell/build_config.h"
#include "shell/contract.h"

namespace shell {
namespace {

// Accepts exactly three dot-separated groups of digits without leading zeros: "1.10.0" passes,
// while "1.2", "1.02.0" and "1.2.3-beta" fail.
bool is_semver(std::string_view v) {
  int parts = 0;
  std::size_t i = 0;
  // The bound includes v.size() so that a trailing dot, as in "1.2.", starts one more group, finds
  // it empty and is refused.
  while (i <= v.size()) {
    const std::size_t start = i;
    while (i < v.size() && std::isdigit(static_cast<unsigned char>(v[i]))) ++i;
    if (i == start) return false;
    if (i - start > 1 && v[start] == '0') return false;
    ++parts;
    if (i == v.size()) break;
    if (v[i] != '.') return false;
    ++i;
  }
  return parts == 3;
}

}  // namespace

core::Result<AppContext> build_app_context() {
  AppContext c;
  c.product_name = "quillARK";
  c.version = QUILL_APP_VERSION;
  c.identifier = "com.quillark.launcher";
  c.description = "Local-first, macOS-native AI agent & full MCP host";
  c.package_name = "quillark";
  c.window_label = "main";
  c.scheme = "quillark";
  c.origin_prefix = "quillark://app/";
  c.start_url = "quillark://app/index.html";
  // The page renders model output: nothing but our own files may load or run.
  c.content_security_policy =
      "default-src 'self'; img-src 'self' data:; style-src 'self' 'unsafe-inline'; "
      "font-src 'self'; connect-src 'self'; script-src 'self'";
  c.workflows_url = QUILLARK_WORKFLOWS_URL;
  // What the page may call besides commands: the declared operations.
  QK_ASSIGN_OR_RETURN(const Contract contract, bridge_contract());
  for (const auto& op : contract.window_operations) c.window_operations.insert(op.name);
  for (const auto& op : contract.app_operations) c.app_operations.insert(op.name);
  c.update_feed = QUILL_UPDATE_FEED;
  c.update_public_key = QUILL_UPDATE_PUBLIC_KEY;
  if (!is_semver(c.version)) return core::err("the version " + c.version + " is not a version");
  return c;
}

AppContext build_app_context_on_context_thread() {
  // Left empty until the thread stores something, which tells a run without a result from one that
  // returned an error.
  std::optional<core::Result<AppContext>> result;
  const core::Status ran =
      platform::run_on_thread(8 * 1024 * 1024, [&result] { result = build_app_context(); });
  if (!ran.ok()) logging::fatal("unable to create thread with 8MiB stack");
  if (!result || !result->ok()) {
    std::cerr << "quillark: error while creating the application context: "
              << (result ? result->error() : std::string("no result")) << "\n";
    std::exit(101);
  }
  return std::move(*result).value();
}

bool is_openable_address(std::string_view url) {
  static constexpr std::array<std::string_view, 4> kPrefixes = {"http://", "https://",
                                                                "mailto:", "tel:"};
  for (std::string_view p : kPrefixes) {
    if (url.size() > p.size() && url.substr(0, p.size()) == p) {
      // Converted to unsigned first because isalnum is undefined for negative values, which a
      // plain char can hold for non-ASCII bytes.
      const unsigned char c = static_cast<unsigned char>(url[p.size()]);
      return std::isalnum(c) || c == '_';
    }
  }
  return false;
}

}  // namespace shell

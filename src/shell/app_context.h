// The fixed configuration the desktop shell is built from: identity, the one
// window, the page's origin and security policy, and what the page may call.
// Built once at start-up on a thread of its own; read-only afterwards.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <string_view>

#include "core/result.h"

namespace shell {

struct AppContext {
  // Identity.
  std::string product_name;  // "quillARK", also the window title
  std::string version;       // "1.0.0"
  std::string identifier;    // "com.quillark.launcher"
  std::string description;
  std::string package_name;  // "quillark"

  // The window.
  std::string window_label;  // "main"
  int width = 600;           // logical pixels
  int height = 140;
  bool transparent = true;
  bool decorated = false;
  bool always_on_top = true;
  bool resizable = false;
  bool centered = true;

  // The page.
  std::string scheme;         // "quillark"
  std::string origin_prefix;  // "quillark://app/"
  std::string start_url;      // "quillark://app/index.html"
  std::string content_security_policy;
  // The workflow web page linked from the workflows view, set at build time
  // (CMake cache variable QUILLARK_WORKFLOWS_URL); empty: the page shows no link.
  std::string workflows_url;

  // Shell operations the page may use, besides invoking commands and listening:
  // those contract/bridge.json declares.
  std::set<std::string, std::less<>> window_operations;
  std::set<std::string, std::less<>> app_operations;

  // The updater: the release manifest's https:// address and the Base64
  // minisign public key its archives are signed with; both empty in a build
  // that does not update itself.
  std::string update_feed;
  std::string update_public_key;
};

// The context with its fixed values and the declared window and app
// operations. Error: the name of the value that does not parse, or what is
// wrong with the compiled-in declaration (neither happens in a tested build).
core::Result<AppContext> build_app_context();

// Runs build_app_context() on a thread with an 8 MiB stack and joins it.
// A thread that cannot be created is fatal ("unable to create thread with
// 8MiB stack"); a context that cannot be built writes one line to standard
// error and exits with code 101.
AppContext build_app_context_on_context_thread();

// The shell's link rule: "http://", "https://", "mailto:" or "tel:"
// followed by a word character (a letter, digit or "_").
bool is_openable_address(std::string_view url);

}  // namespace shell

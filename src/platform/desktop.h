// The desktop facilities the shell drives: the main loop, the one window with
// its web view, the tray icon and the global shortcut.
// Main thread only, except post_to_main() and exit_now(), which any thread may call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.h"

namespace platform {

// ---- main loop ----------------------------------------------------------------

// Opens the display and prepares the toolkit. Error: "cannot open the display"
// when no display is reachable.
core::Status init_desktop();
// Runs the main loop on the main thread for the rest of the process: the
// application ends through exit_now (the tray's quit), never by leaving it.
void run_main_loop();
// Runs `fn` on the main thread, after everything posted before it. Any thread.
void post_to_main(std::function<void()> fn);
// Ends the process at once with `code`: no destructor and no handler runs.
[[noreturn]] void exit_now(int code);

// ---- one instance per user and display -----------------------------------------

class InstanceClaim {
 public:
  virtual ~InstanceClaim() = default;
};

struct Instance {
  // Held while this process is the one instance; empty when it handed over.
  std::unique_ptr<InstanceClaim> claim;
  // A running instance was asked to show its window: this start is done.
  bool handed_over = false;
};

// Makes this process the one instance for `profile` (the data folder it
// works on) on this display, through a name on the session bus; call before
// the window exists. While the claim lives, `on_show` runs on the main thread
// whenever a later start asks. A later start hands over to the running one.
// Without a session bus every start runs on its own. Error: "another quillARK
// runs here but did not answer: {}".
core::Result<Instance> claim_instance(std::string_view profile, std::function<void()> on_show);

// ---- window and web view ------------------------------------------------------

struct Size {
  int width = 0;
  int height = 0;
};
struct Point {
  int x = 0;
  int y = 0;
};
// Sizes and positions in physical pixels.
struct Monitor {
  std::optional<std::string> name;
  Size size;
  Point position;
  double scale_factor = 1.0;
};

struct WindowConfig {
  std::string title;
  int width = 600;   // logical pixels
  int height = 140;  // logical pixels
  bool transparent = true;
  bool decorated = false;
  bool always_on_top = true;
  bool resizable = false;
  bool centered = true;
  // Left out of the taskbar and the pager (and so of window cycling), as a
  // launcher's accessory window is.
  bool skip_taskbar = true;
};

// One file the web view serves. `data` is owned by the asset table and lives
// as long as the process.
struct ServedFile {
  std::string mime;
  const unsigned char* data = nullptr;
  std::size_t size = 0;
};

struct WebViewConfig {
  // Served scheme ("quillark") and the address the page starts at.
  std::string scheme;
  std::string start_url;
  // Only documents whose address begins with this may talk to the shell or be
  // navigated to ("quillark://app/").
  std::string origin_prefix;
  // Run at document start in the top frame, before any page script.
  std::string bridge_script;
  // Name of the one script-message handler.
  std::string message_handler;
  // Added to every served response, 404s included (the content security policy).
  std::vector<std::pair<std::string, std::string>> response_headers;
  // Looks a path ("/index.html") up; nullopt answers 404.
  std::function<std::optional<ServedFile>(std::string_view path)> assets;
  // A message of our own origin (the JSON text the page posted).
  std::function<void(std::string message)> on_message;
  // A request for a new window (a link with target="_blank", window.open):
  // the address, never loaded in the view.
  std::function<void(std::string url)> on_new_window;
  // The first time the window gains or loses the focus, and each change after,
  // once the new state has held for a moment (a burst of changes is one).
  std::function<void(bool focused)> on_focus_changed;
  // WebDriver sessions may drive this view (automation mode).
  bool automation = false;
  // Off: WebKit never composites on the GPU (saves memory for a small window).
  bool hardware_acceleration = false;
};

// The window "main" and its web view. Sizes in logical pixels unless told.
class AppWindow {
 public:
  virtual ~AppWindow() = default;
  virtual void show() = 0;
  virtual void hide() = 0;
  // Hides for a blur the page heard of, unless the window was shown again
  // since that blur was reported: such a request is out of date.
  virtual void hide_after_blur() = 0;
  virtual void focus() = 0;
  virtual void center() = 0;
  virtual void set_size(int width, int height) = 0;
  virtual void set_position(int x, int y) = 0;
  virtual bool is_visible() const = 0;
  virtual Size inner_size() const = 0;       // physical pixels
  virtual Point outer_position() const = 0;  // physical pixels
  virtual double scale_factor() const = 0;
  virtual std::vector<Monitor> monitors() const = 0;
  virtual std::optional<Monitor> current_monitor() const = 0;
  // Runs `script` in the page's top frame; the result is dropped.
  virtual void evaluate_script(const std::string& script) = 0;
};

// Creates the window (hidden) with its web view and starts loading the page.
std::unique_ptr<AppWindow> create_app_window(const WindowConfig& window, WebViewConfig view);

// ---- tray ---------------------------------------------------------------------

struct TrayMenuEntry {
  std::string id;     // empty for a separator
  std::string label;  // empty for a separator
};

struct TrayConfig {
  std::string id;
  std::string title;
  std::string tooltip;
  // 32 x 32 RGBA, rows top to bottom.
  std::vector<std::uint8_t> icon_rgba;
  std::vector<TrayMenuEntry> menu;
  std::function<void()> on_activate;                   // a primary click on the icon
  std::function<void(const std::string& id)> on_menu;  // a menu entry chosen
};

class Tray {
 public:
  virtual ~Tray() = default;
};

// Publishes the icon to the tray host of the session and registers again
// whenever a host appears. With no session bus the tray is absent; the
// application runs all the same (one line goes to standard error).
std::unique_ptr<Tray> create_tray(TrayConfig config);

// ---- global shortcut ----------------------------------------------------------

class GlobalShortcut {
 public:
  virtual ~GlobalShortcut() = default;
};

// Grabs `accelerator` ("CmdOrCtrl+Shift+Space"-style: modifiers and one key,
// joined by "+") for the whole session; `on_release` runs on the main thread
// once per press, when the key is let go (auto-repeat while held is ignored).
// Errors: "unsupported shortcut: {}", "the shortcut {} is taken by another
// application" (the keys as this desktop names them: "Ctrl+Shift+Space"),
// "global shortcuts need an X11 display".
core::Result<std::unique_ptr<GlobalShortcut>> register_global_shortcut(
    std::string_view accelerator, std::function<void()> on_release);

}  // namespace platform

/*
 * Builds the main window and its web view from the context, adds the shortcut and the tray, and
 * then stays in the main loop until it ends. Page messages go to the bridge, file requests to the
 * asset table, and focus changes to the event sink. The shared slot is how code outside this
 * function reaches the window, so it is filled once the window exists and emptied when the loop
 * returns.
 */
#include "shell/desktop_host.h"

#include <iostream>

#include "platform/opener.h"

namespace shell {
namespace {

// The shortcut's text in the accelerator syntax; Ctrl here.
constexpr const char* kToggleShortcut = "CmdOrCtrl+Shift+Space";

}  // namespace

int run_desktop(const AppContext& context, CommandTable& table, std::shared_ptr<WindowSlot> slot,
                std::shared_ptr<core::EventSink> events, DesktopOptions options) {
  // Declared before the window so that it is destroyed after it: on_message holds a reference to
  // this local.
  Bridge bridge(context, table, slot);

  platform::WindowConfig window;
  window.title = context.product_name;
  window.width = context.width;
  window.height = context.height;
  window.transparent = context.transparent;
  window.decorated = context.decorated;
  window.always_on_top = context.always_on_top;
  window.resizable = context.resizable;
  window.centered = context.centered;

  platform::WebViewConfig view;
  view.scheme = context.scheme;
  view.start_url = context.start_url;
  view.origin_prefix = context.origin_prefix;
  view.message_handler = "quillark";
  view.bridge_script = bridge_script(view.message_handler);
  view.response_headers = {{"Content-Security-Policy", context.content_security_policy}};
  view.assets = [assets =
                     options.assets](std::string_view path) -> std::optional<platform::ServedFile> {
    // A path with no asset gives nullopt, not an empty file.
    auto f = find_asset(assets, path);
    if (!f) return std::nullopt;
    return platform::ServedFile{std::string(mime_type_for(f->path)), f->data, f->size};
  };
  view.on_message = [&bridge](std::string message) { bridge.handle_message(message); };
  view.on_new_window = [](std::string url) {
    // Links with target="_blank": only the four allowed kinds leave the app.
    if (is_openable_address(url)) (void)platform::open_external(url);
  };
  // Repeated reports of the same state are dropped. last starts empty, so the first report is
  // always sent: true, true, false emits true and then false. The lambda is mutable because last
  // lives in it between calls.
  view.on_focus_changed = [events, last = std::optional<bool>()](bool focused) mutable {
    if (last == focused) return;
    last = focused;
    events->emit(kFocusEvent, focused);
  };
  view.automation = options.automation;
  view.hardware_acceleration = options.hardware_acceleration;

  std::unique_ptr<platform::AppWindow> main_window = platform::create_app_window(window, view);
  // The slot only borrows the window; main_window stays the owner.
  slot->window = main_window.get();

  // The setup step: show and focus, then the shortcut and the tray.
  main_window->show();
  main_window->focus();

  platform::AppWindow* w = main_window.get();
  auto shortcut =
      platform::register_global_shortcut(kToggleShortcut, [w] { toggle_main_window(*w); });
  // A refused shortcut is not fatal: it is reported on stderr, and the tray can still toggle the
  // window.
  if (!shortcut.ok()) std::cerr << "quillark: " << shortcut.error() << "\n";

  TrayActions actions = options.tray_actions;
  // Filled in before on_menu copies the actions below; a quit action given by the caller is kept.
  if (!actions.quit) actions.quit = [](int code) { platform::exit_now(code); };
  platform::TrayConfig tray;
  tray.id = kTrayId;
  tray.title = context.product_name;
  tray.tooltip = tray_tooltip();
  tray.icon_rgba = build_tray_icon();
  tray.menu = tray_menu_entries();
  tray.on_activate = [w] { toggle_main_window(*w); };
  // Reads the window from the slot at each menu choice, so the handler sees null once the slot has
  // been emptied.
  tray.on_menu = [slot, events, actions](const std::string& id) {
    handle_tray_menu(id, slot->window, *events, actions);
  };
  auto tray_icon = platform::create_tray(std::move(tray));

  platform::run_main_loop();
  // Must come before the return, which destroys main_window; otherwise other holders of the slot
  // would keep a dangling pointer.
  slot->window = nullptr;
  return 0;
}

}  // namespace shell

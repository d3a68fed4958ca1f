// The page <-> shell bridge: the script that gives the page `window.quillark`,
// and the shell's side of its messages. Main thread, except the event sink,
// which any thread may use.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.h"
#include "shell/app_context.h"
#include "shell/command_table.h"

namespace shell {

// The event that tells the page its window gained (true) or lost (false) the
// focus; the script's window.onFocusChanged listens to it.
inline constexpr std::string_view kFocusEvent = "quillark://focus";

// The script injected at document start. `handler` names the script-message
// handler it posts to.
std::string bridge_script(const std::string& handler);

// The window and app operations the bridge has bodies for, by name (the
// contract test holds them to the declaration).
std::vector<std::string> bridge_window_operations();
std::vector<std::string> bridge_app_operations();

// The window operations' results: {width, height}, {x, y} and a display
// {name (null when unknown), size, position, scaleFactor}, in these orders.
OrderedJson size_json(platform::Size s);
OrderedJson point_json(platform::Point p);
OrderedJson monitor_json(const platform::Monitor& m);

// The window once it exists; main thread only.
struct WindowSlot {
  platform::AppWindow* window = nullptr;
};

// Events for the page: evaluated in it on the main thread, in emission order.
// Events emitted while the window does not exist yet are dropped.
class PageEventSink : public core::EventSink {
 public:
  explicit PageEventSink(std::shared_ptr<WindowSlot> slot) : slot_(std::move(slot)) {}
  void emit(std::string_view event, OrderedJson payload) override;

 private:
  std::shared_ptr<WindowSlot> slot_;
};

// Serves the page's messages {"kind": "invoke"|"window"|"app"|"open", "id", …}
// and answers through window.__quillark_dispatch. Lives as long as the window.
class Bridge {
 public:
  Bridge(const AppContext& context, CommandTable& table, std::shared_ptr<WindowSlot> slot);

  // One message from our own page. Every message with a numeric id is
  // answered once; others are dropped.
  void handle_message(const std::string& message);

 private:
  void reply(std::int64_t id, Answer answer);
  Answer window_operation(const std::string& op, const core::JsonValue* args);
  Answer app_operation(const std::string& op);

  const AppContext& context_;
  CommandTable& table_;
  std::shared_ptr<WindowSlot> slot_;
};

}  // namespace shell

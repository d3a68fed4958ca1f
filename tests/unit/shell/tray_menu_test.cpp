// What each tray entry does, and in which order, against a recording window.
#include "shell/tray_menu.h"

#include <gtest/gtest.h>

namespace {

// The window, the event sink and the actions all append to one list, which makes the order between
// them visible; separate lists would lose it.
struct Log {
  std::vector<std::string> steps;
};

// Records the calls whose order matters and keeps just enough state for the toggle to work. The
// log is held by reference and must outlive the window. Moving, sizing and centring leave no
// trace, so a test cannot notice them.
class LoggingWindow : public platform::AppWindow {
 public:
  explicit LoggingWindow(Log& log) : log_(log) {}
  void show() override {
    log_.steps.push_back("show");
    visible_ = true;
  }
  void hide() override {
    log_.steps.push_back("hide");
    visible_ = false;
  }
  // The call is recorded, but the window still counts as visible afterwards, unlike after `hide`.
  void hide_after_blur() override { log_.steps.push_back("hide after blur"); }
  void focus() override { log_.steps.push_back("focus"); }
  void center() override {}
  void set_size(int, int) override {}
  void set_position(int, int) override {}
  bool is_visible() const override { return visible_; }
  platform::Size inner_size() const override { return {}; }
  platform::Point outer_position() const override { return {}; }
  double scale_factor() const override { return 1; }
  std::vector<platform::Monitor> monitors() const override { return {}; }
  std::optional<platform::Monitor> current_monitor() const override { return std::nullopt; }
  void evaluate_script(const std::string&) override {}

 private:
  Log& log_;
  bool visible_ = false;
};

class LoggingSink : public core::EventSink {
 public:
  explicit LoggingSink(Log& log) : log_(log) {}
  void emit(std::string_view event, core::OrderedJson payload) override {
    // The payload is part of the step, so an event sent without data reads `emit new-session
    // null`.
    log_.steps.push_back("emit " + std::string(event) + " " + payload.dump());
  }

 private:
  Log& log_;
};

// The order differs by entry: a new session is cleared and announced before the window appears,
// while the workflows and settings events go out once it is shown and focused.
TEST(TrayMenuTest, EachEntryActsInOrder) {
  struct Case {
    const char* id;
    bool window;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"show", true, {"show", "focus"}},
      {"hide", true, {"hide"}},
      {"new_session", true, {"clear main", "emit new-session null", "show", "focus"}},
      {"workflows", true, {"show", "focus", "emit open-workflows null"}},
      {"settings", true, {"show", "focus", "emit open-settings null"}},
      {"restart_mcp", true, {"restart"}},
      {"quit", true, {"quit 0"}},
      {"unknown", true, {}},
      // Without the window only the entries that do not need it act.
      {"new_session", false, {}},
      {"settings", false, {}},
      {"restart_mcp", false, {"restart"}},
      {"quit", false, {"quit 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.id) + (c.window ? "" : " without window"));
    // The log is new for each case and declared first, so it outlives the window, the sink and the
    // actions that refer to it.
    Log log;
    LoggingWindow window(log);
    LoggingSink sink(log);
    shell::TrayActions actions;
    actions.clear_session = [&log](const std::string& label) {
      log.steps.push_back("clear " + label);
    };
    actions.restart_mcp_servers = [&log] { log.steps.push_back("restart"); };
    actions.quit = [&log](int code) { log.steps.push_back("quit " + std::to_string(code)); };
    // A null window stands for one that does not exist. A new session then does nothing at all,
    // not even the clearing, while restart and quit go on.
    shell::handle_tray_menu(c.id, c.window ? &window : nullptr, sink, actions);
    EXPECT_EQ(log.steps, c.want);
  }
}

// The window starts hidden, so the first call shows and focuses it. The second sees it visible and
// hides it, with no focus step.
TEST(TrayMenuTest, ToggleHidesOrShowsAndFocuses) {
  Log log;
  LoggingWindow window(log);
  shell::toggle_main_window(window);
  shell::toggle_main_window(window);
  EXPECT_EQ(log.steps, (std::vector<std::string>{"show", "focus", "hide"}));
}

}  // namespace

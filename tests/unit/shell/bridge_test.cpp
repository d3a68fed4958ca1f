// The shell's side of the bridge with a recording window: what the page may
// call, what it is refused, and how answers travel back.
#include "shell/bridge.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include "core/json.h"

namespace {

// Records what the bridge asks of a window: commands go to calls in order, page scripts go to
// scripts, and the queries return fixed values that the cases below expect. Only show and hide
// change what is_visible answers.
class RecordingWindow : public platform::AppWindow {
 public:
  void show() override {
    calls.push_back("show");
    visible = true;
  }
  void hide() override {
    calls.push_back("hide");
    visible = false;
  }
  void hide_after_blur() override { calls.push_back("hide after blur"); }
  void focus() override { calls.push_back("focus"); }
  void center() override { calls.push_back("center"); }
  void set_size(int w, int h) override {
    calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
  }
  void set_position(int x, int y) override {
    calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
  }
  bool is_visible() const override { return visible; }
  platform::Size inner_size() const override { return {1200, 280}; }
  platform::Point outer_position() const override { return {10, 20}; }
  double scale_factor() const override { return 2; }
  std::vector<platform::Monitor> monitors() const override {
    return {platform::Monitor{std::string("DP-1"), {2560, 1440}, {0, 0}, 2}};
  }
  // Having no current monitor has to reach the page as a null result, not as an error.
  std::optional<platform::Monitor> current_monitor() const override { return std::nullopt; }
  void evaluate_script(const std::string& script) override { scripts.push_back(script); }

  std::vector<std::string> calls;
  std::vector<std::string> scripts;
  bool visible = true;
};

class BridgeTest : public ::testing::Test {
 protected:
  BridgeTest() : table_(runtime_.get_executor()) {
    // The members, bridge_ included, are constructed before this body runs. The bridge still sees
    // the context, the window and the echo command set up here, because it works on the same
    // objects and not on earlier copies.
    context_ = shell::build_app_context().value();
    slot_->window = &window_;
    // Echoes the text together with the calling window's name, so one answer shows that both
    // arrived. A failed read hands its own error back as the answer.
    table_.add_inline("echo", [](const shell::Call& c) -> shell::Answer {
      auto t = c.args.text("text");
      if (!t.ok()) return std::move(t).take_error();
      return core::OrderedJson({{"text", t.value()}, {"window", c.window}});
    });
  }

  // Sends one message and returns the dispatched answer (the payload of the
  // last script evaluated), after draining the main-thread queue.
  core::Json send(const std::string& message) {
    // Clearing first means that an empty list after the call can only stand for a message that got
    // no answer.
    window_.scripts.clear();
    bridge_.handle_message(message);
    // FALSE keeps an iteration from blocking, and the loop ends when no source is ready. Without
    // it, answers still waiting in the queue would be missed.
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    if (window_.scripts.empty()) return nullptr;
    const std::string& s = window_.scripts.back();
    const auto open = s.find("__quillark_dispatch({");
    // The marker is 21 characters long and its last one is the payload's own opening brace, so the
    // payload starts at open + 20. The final 2 characters of the script come after the payload and
    // are cut: with open at 0 and a script of 60 characters, the body is the 38 characters from 20
    // to 57.
    const std::string body = s.substr(open + 20, s.size() - open - 20 - 2);
    return core::Json::parse(body);
  }

  boost::asio::io_context runtime_;
  shell::AppContext context_;
  shell::CommandTable table_;
  RecordingWindow window_;
  std::shared_ptr<shell::WindowSlot> slot_ = std::make_shared<shell::WindowSlot>();
  // Has to stay below context_, table_ and slot_, since members are initialised in declaration
  // order and this one is built from those three. For the same reason runtime_ comes before
  // table_.
  shell::Bridge bridge_{context_, table_, slot_};
};

TEST_F(BridgeTest, AnswersEachKindOfMessage) {
  struct Case {
    const char* name;
    const char* message;
    const char* want;
  };
  // Each answer carries the id of its message. Leaving out args counts as passing no arguments, so
  // echo complains about the missing text; command names are case-sensitive, so Echo is unknown. A
  // refused operation still gets an answer, with ok set to false.
  const Case cases[] = {
      {"invoke", R"({"kind":"invoke","id":1,"cmd":"echo","args":{"text":"hi"}})",
       R"({"id":1,"ok":true,"result":{"text":"hi","window":"main"}})"},
      {"invoke without args", R"({"kind":"invoke","id":2,"cmd":"echo"})",
       R"({"id":2,"ok":false,"error":"command `echo`: argument `text` is missing"})"},
      {"unknown command", R"({"kind":"invoke","id":3,"cmd":"Echo","args":{}})",
       R"({"id":3,"ok":false,"error":"command Echo not found"})"},
      {"command name not text", R"({"kind":"invoke","id":4,"cmd":7})",
       R"({"id":4,"ok":false,"error":"invoke: the command name must be a string"})"},
      {"inner size", R"({"kind":"window","id":5,"op":"innerSize","args":{}})",
       R"({"id":5,"ok":true,"result":{"width":1200,"height":280}})"},
      {"position", R"({"kind":"window","id":6,"op":"outerPosition"})",
       R"({"id":6,"ok":true,"result":{"x":10,"y":20}})"},
      {"monitors", R"({"kind":"window","id":7,"op":"availableMonitors"})",
       R"({"id":7,"ok":true,"result":[{"name":"DP-1","size":{"width":2560,"height":1440},"position":{"x":0,"y":0},"scaleFactor":2.0}]})"},
      {"no current monitor", R"({"kind":"window","id":8,"op":"currentMonitor"})",
       R"({"id":8,"ok":true,"result":null})"},
      {"close refused", R"({"kind":"window","id":9,"op":"close"})",
       R"({"id":9,"ok":false,"error":"window.close not allowed"})"},
      {"focus refused", R"({"kind":"window","id":10,"op":"setFocus"})",
       R"({"id":10,"ok":false,"error":"window.setFocus not allowed"})"},
      {"bad size", R"({"kind":"window","id":11,"op":"setSize","args":{"width":0,"height":5}})",
       R"({"id":11,"ok":false,"error":"window.setSize: width and height must be positive numbers"})"},
      {"size not numbers", R"({"kind":"window","id":12,"op":"setSize","args":{"width":"1"}})",
       R"({"id":12,"ok":false,"error":"window.setSize: width and height must be positive numbers"})"},
      {"app name", R"({"kind":"app","id":13,"op":"name"})",
       R"({"id":13,"ok":true,"result":"quillARK"})"},
      {"app exit refused", R"({"kind":"app","id":14,"op":"exit"})",
       R"({"id":14,"ok":false,"error":"app.exit not allowed"})"},
      {"file address refused", R"({"kind":"open","id":15,"url":"file:///etc/passwd"})",
       R"({"id":15,"ok":false,"error":"openExternal: the address is not allowed"})"},
      {"unknown kind", R"({"kind":"eval","id":16})",
       R"({"id":16,"ok":false,"error":"unknown bridge message: eval"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sides are parsed and dumped the same way, so spacing in the expected text does not
    // matter. Number forms do: a scale factor of 2 has to come back as 2.0.
    EXPECT_EQ(send(c.message).dump(), core::Json::parse(c.want).dump());
  }
}

TEST_F(BridgeTest, WorkflowsAddressComesFromTheContext) {
  // Changed after the bridge was built, so the address must be looked up when the message arrives.
  context_.workflows_url = "https://example.com/workflows";
  EXPECT_EQ(send(R"({"kind":"app","id":1,"op":"workflowsUrl"})")["result"],
            "https://example.com/workflows");
  // An empty address is passed on as empty text, not turned into null or an error.
  context_.workflows_url.clear();
  EXPECT_EQ(send(R"({"kind":"app","id":2,"op":"workflowsUrl"})")["result"], "");
}

TEST_F(BridgeTest, WindowOperationsReachTheWindow) {
  // The window takes whole numbers, so 480.4 arrives as 480.
  send(R"({"kind":"window","id":1,"op":"setSize","args":{"width":480.4,"height":300}})");
  // Negative coordinates are passed through, unlike sizes, which must be positive.
  send(R"({"kind":"window","id":2,"op":"setPosition","args":{"x":-5,"y":7}})");
  send(R"({"kind":"window","id":3,"op":"hide"})");
  // Refused before it reaches the window, so the expected calls go straight from hide to center.
  send(R"({"kind":"window","id":4,"op":"close"})");
  send(R"({"kind":"window","id":5,"op":"center"})");
  EXPECT_EQ(window_.calls,
            (std::vector<std::string>{"size 480x300", "move -5,7", "hide", "center"}));
  // False because the hide above cleared the window's visible flag.
  EXPECT_EQ(send(R"({"kind":"window","id":6,"op":"isVisible"})")["result"], false);
}

TEST_F(BridgeTest, MessagesWithoutANumericIdAreDropped) {
  // An answer is matched to its request by id, so without a usable one not even an error is sent.
  // The text "1" and the fraction 1.5 do not count as ids.
  const char* messages[] = {"not json", "[]", R"({"kind":"invoke","cmd":"echo"})",
                            R"({"kind":"invoke","id":"1","cmd":"echo"})",
                            R"({"kind":"invoke","id":1.5,"cmd":"echo"})"};
  for (const char* m : messages) {
    SCOPED_TRACE(m);
    EXPECT_TRUE(send(m).is_null());
  }
}

// Events and answers must share one queue. This test avoids send, which would drain the queue
// after its message; here all three items are handed over first and drained together, so the order
// of the scripts shows the order of the queue.
TEST_F(BridgeTest, EventsAndAnswersKeepTheirOrder) {
  shell::PageEventSink sink(slot_);
  window_.scripts.clear();
  sink.emit("first", core::OrderedJson(1));
  bridge_.handle_message(R"({"kind":"app","id":1,"op":"version"})");
  sink.emit("second", nullptr);
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  ASSERT_EQ(window_.scripts.size(), 3u);
  EXPECT_NE(window_.scripts[0].find(R"({"event":"first","payload":1})"), std::string::npos);
  EXPECT_NE(window_.scripts[1].find(R"("result":"1.0.0")"), std::string::npos);
  EXPECT_NE(window_.scripts[2].find(R"({"event":"second","payload":null})"), std::string::npos);
}

TEST(BridgeScriptTest, NamesTheHandler) {
  const std::string s = shell::bridge_script("quillark");
  EXPECT_NE(s.find("messageHandlers['quillark']"), std::string::npos);
  // Searches the whole script, so a single placeholder left unreplaced is enough to fail.
  EXPECT_EQ(s.find("@HANDLER@"), std::string::npos);
}

}  // namespace

/*
 * Pins the exact text made from tool output for the chat, and the helpers that extract texts from
 * a result and shorten arguments. The cards are picked by tool name and then by markers in the
 * output, so most rows feed one odd output and compare the whole card. Wording, blank lines and
 * trailing spaces are all part of the expectation.
 */
#include "agent/internal/format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Tool names match case-sensitively, so "Open_App" gets the default card: name in capitals,
// underscores as spaces, output unchanged. The battery rows take the first number before a percent
// sign that lies within range: in "%x 150% then 42%" the bare sign and 150 are passed over and 42
// wins. Twenty digits must be passed over too, not overflow.
TEST(FormatToolResponse, Cards) {
  // The heading and the blank lines do not count as apps. Ten names remain, of which eight are
  // listed, and the rest become "+2 more running".
  const std::string ten_apps = "Running applications:\nA\nB\n\nC\nD\nE\nF\nG\nH\nI\nJ\n";
  // Exactly at the limit of eight, so no "more running" line appears. The CRLF endings check that
  // no carriage return stays in a name, and the missing final newline that H is still counted.
  const std::string eight_apps = "A\r\nB\r\nC\r\nD\r\nE\r\nF\r\nG\r\nH";
  struct Case {
    const char* name;
    const char* tool;
    std::string output;
    // For system info, a value counts only when a newline ends it. "macOS 14\nModel: MacBook"
    // therefore keeps "macOS 14" but falls back to plain "Mac", while "Model:\n" yields an empty
    // model line.
    std::string want;
  } cases[] = {
      {"open_app ok", "open_app", "SUCCESS: Safari",
       "**App Opened**\n\nApplication launched successfully"},
      {"open_app activated", "open_app", "Safari activated",
       "**App Opened**\n\nApplication launched successfully"},
      {"open_app missing", "open_app", "NOT_FOUND: Foo NOT_FOUND:x", "**App Not Found**\n\n Foo x"},
      {"open_app other", "open_app", "hmm", "**App Launch**\n\nhmm"},
      {"quit_app", "quit_app", "whatever", "**App Closed**\n\nApplication quit successfully"},
      {"volume", "set_volume", "Volume: 40%", "**Volume Set**\n\nVolume: **40%**"},
      {"volume no pct", "set_volume", "Volume: 40", "**Volume Updated**\n\nVolume level changed"},
      {"volume pct before", "set_volume", "50% Volume: 4",
       "**Volume Updated**\n\nVolume level changed"},
      {"volume none", "set_volume", "done", "**Volume Updated**\n\nVolume level changed"},
      {"focus on", "focus_mode", "focus=true",
       "**Focus Mode**\n\n**Do Not Disturb enabled**\n\nNotifications silenced"},
      {"focus off", "focus_mode", "off",
       "**Focus Mode**\n\n**Do Not Disturb disabled**\n\nNotifications active"},
      {"wifi native card", "get_wifi_info",
       "📶 Network Status:\n\nConnection Type: WiFi\nNetwork Name: Home \nStatus: Connected\nIP "
       "Address: 10.0.0.2\nInternet: ✅",
       "**WiFi Status**\n\n**Home**\n\nStatus: Connected\nIP: 10.0.0.2"},
      {"wifi name only", "get_wifi_info", "Network Name: X",
       "**WiFi Status**\n\n**X**\n\nStatus: Unknown\nIP: Unknown"},
      {"wifi other", "get_wifi_info", "offline", "**WiFi Status**\n\noffline"},
      {"system info", "get_system_info", "OS: macOS 14.1 \nModel: MacBook Pro\n",
       "**System Information**\n\nmacOS 14.1 \nMacBook Pro"},
      {"system info no feed", "get_system_info", "macOS 14\nModel: MacBook",
       "**System Information**\n\nmacOS 14\nMac"},
      {"system info empty model", "get_system_info", "macOS\nModel:\n",
       "**System Information**\n\nmacOS\n"},
      {"system info last line", "get_system_info", "x macOS 14",
       "**System Information**\n\nmacOS\nMac"},
      {"system info other", "get_system_info", "Linux", "**System Information**\n\nLinux"},
      {"screenshot", "take_screenshot", "saved screenshot",
       "**Screenshot Taken**\n\nScreenshot saved successfully to Desktop"},
      {"screenshot other", "take_screenshot", "Screenshot failed",
       "**Screenshot**\n\nScreenshot failed"},
      {"ten apps", "get_running_apps", ten_apps,
       "**Running Applications**\n\n• A\n• B\n• C\n• D\n• E\n• F\n• G\n• H\n\nTotal: 10 apps\n\n+2 "
       "more running"},
      {"eight apps", "get_running_apps", eight_apps,
       "**Running Applications**\n\n• A\n• B\n• C\n• D\n• E\n• F\n• G\n• H\n\nTotal: 8 apps"},
      {"no apps", "get_running_apps", "Running applications:\n\n",
       "**Running Applications**\n\nNo applications currently running"},
      {"notification", "show_notification", "x", "**Notification Sent**\n\nNotification displayed"},
      {"battery charging", "get_battery_status", "Now drawing from 'AC Power'\n 85%; charging",
       "**Battery Status**\n\n**85%** - Charging\n\nConnected to power"},
      {"battery not charging", "get_battery_status", "AC Power 085% not charging",
       "**Battery Status**\n\n**85%** - Plugged in (not charging)\n\nConnected to power"},
      {"battery plugged", "get_battery_status", "AC Power 100%",
       "**Battery Status**\n\n**100%** - Plugged in\n\nConnected to power"},
      {"battery too big", "get_battery_status", "150% on battery",
       "**Battery Status**\n\n**Unknown%** - On battery power"},
      {"battery second pct", "get_battery_status", "%x 150% then 42%",
       "**Battery Status**\n\n**42%** - On battery power"},
      {"battery huge digits", "get_battery_status", "99999999999999999999% 7%",
       "**Battery Status**\n\n**7%** - On battery power"},
      {"default title", "read_file", "contents\nhere", "**READ FILE**\n\ncontents\nhere"},
      {"default unicode", "zażółć_tool", "x", "**ZAŻÓŁĆ TOOL**\n\nx"},
      {"case sensitive", "Open_App", "SUCCESS", "**OPEN APP**\n\nSUCCESS"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(agent::internal::format_tool_response(c.tool, c.output), c.want);
  }
}

// Formatting must not shorten anything: the 100000 characters come back in full below the title.
TEST(FormatToolResponse, LongOutputKeptWhole) {
  const std::string big(100000, 'x');
  EXPECT_EQ(agent::internal::format_tool_response("echo", big), "**ECHO**\n\n" + big);
}

// A text member must be a string, so the number 5 is skipped, as is the bare "x", which is no
// object. An object in place of the array gives an empty list.
TEST(ContentTexts, SkipsItemsWithoutText) {
  const auto content = core::Json::parse(
      R"([{"type":"text","text":"a"},{"type":"image","data":"..."},{"text":5},"x",{"text":"b"}])");
  EXPECT_EQ(agent::internal::content_texts(content), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(agent::internal::content_texts(core::Json::object()).empty());
}

TEST(SummarizeArgs, CutsAt200Characters) {
  // {"k":"…"} is 8 characters around the value.
  const std::string v192(192, 'a');
  // With the 8 characters around it this makes 201, one too many. The cut falls after the closing
  // quote, so only the brace is lost before the ellipsis is added, and the result is 201
  // characters long.
  const std::string v193(193, 'a');
  struct Case {
    const char* name;
    core::Json args;
    std::string want;
  } cases[] = {
      {"200 whole", {{"k", v192}}, "{\"k\":\"" + v192 + "\"}"},
      {"201 cut", {{"k", v193}}, ("{\"k\":\"" + v193 + "\"}").substr(0, 200) + "…"},
      {"keys ascending", core::Json::parse(R"({"b":1,"a":2})"), R"({"a":2,"b":1})"},
      {"null", nullptr, "null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(agent::internal::summarize_args(c.args), c.want);
  }
  // Counted in characters: 201 two-byte letters are cut to 200 of them.
  std::string ll;
  // The 197 letters take 394 bytes, so a limit counted in bytes would already cut this string.
  for (int i = 0; i < 197; ++i) ll += "ł";
  const std::string s = agent::internal::summarize_args(core::Json(ll));  // quotes make 199
  EXPECT_EQ(s, "\"" + ll + "\"");
  // Now 199 letters and two quotes make 201 characters. The first 200 are the opening quote and
  // all the letters, so the ellipsis stands where the closing quote was.
  const std::string s2 = agent::internal::summarize_args(core::Json(ll + "łł"));
  EXPECT_EQ(s2, "\"" + ll + "łł" + "…");
}

}  // namespace

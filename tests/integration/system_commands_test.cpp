// Applications, icons, memory and permissions through the real binary, with
// desktop entries, an icon and a settings program of the test's own.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "support/host_process.h"
#include "support/temp_home.h"

namespace {

using testing_support::HostProcess;
using testing_support::OJson;
namespace fs = std::filesystem;

// A 1x1 opaque PNG.
const unsigned char kPng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
    0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
    0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
    0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

// The execute bits are what let the host start the file by path or through PATH. The text has to
// open with a `#!` line, from which the kernel takes the interpreter.
void write_exec(const fs::path& p, const std::string& text) {
  testing_support::write_file(p, text);
  ::chmod(p.c_str(), 0755);
}

// gtest builds a new fixture for each TEST_F, so every test gets its own home folder and host, and
// marker files such as calc-ran can't leak from one test into the next.
class SystemCommandsTest : public ::testing::Test {
 protected:
  // Everything on disk is laid out before the host starts at the end, since the environment passed
  // to it points into these folders.
  SystemCommandsTest() {
    const fs::path apps = home_.path() / ".local/share/applications";
    const fs::path sys_apps = home_.path() / "sysdata/applications";
    fs::create_directories(apps);
    fs::create_directories(sys_apps);
    fs::create_directories(home_.path() / "bin");
    // Running this script leaves the file calc-ran behind, which is how a test sees that the
    // program really started.
    write_exec(home_.path() / "bin/fake-calc",
               "#!/bin/sh\necho started > '" + (home_.path() / "calc-ran").string() + "'\n");
    write_exec(home_.path() / "bin/gnome-control-center",
               "#!/bin/sh\necho \"$@\" > '" + (home_.path() / "settings-ran").string() + "'\n");
    // The length is passed explicitly because the image holds zero bytes: built from the pointer
    // alone, the string would stop after the first 8.
    testing_support::write_file(home_.path() / "calc.png",
                                std::string(reinterpret_cast<const char*>(kPng), sizeof kPng));
    // Exec and Icon are absolute paths, so neither depends on a PATH search or on the installed
    // icon themes.
    const std::string calc = "[Desktop Entry]\nType=Application\nName=Calculator\nExec=" +
                             (home_.path() / "bin/fake-calc").string() +
                             "\nIcon=" + (home_.path() / "calc.png").string() + "\n";
    testing_support::write_file(apps / "fake-calculator.desktop", calc);
    // The same application in a second data folder is listed once. (The
    // system's folder stays on the list: icons need its MIME database.)
    testing_support::write_file(sys_apps / "fake-calculator.desktop", calc);
    // An application without an icon.
    write_exec(home_.path() / "bin/broken", "#!/nonexistent/interpreter\n");
    testing_support::write_file(sys_apps / "broken.desktop",
                                "[Desktop Entry]\nType=Application\nName=Broken\nExec=" +
                                    (home_.path() / "bin/broken").string() + "\n");
    // `true` is an ordinary program, and Broken shows that an entry without an icon is still
    // listed, so NoDisplay is what keeps this one out of the list.
    testing_support::write_file(sys_apps / "hidden.desktop",
                                "[Desktop Entry]\nType=Application\nName=Hidden\nNoDisplay=true\n"
                                "Exec=true\n");
    // The test's bin folder comes first, so its gnome-control-center wins over an installed one,
    // while the rest of PATH stays usable.
    const std::string path = (home_.path() / "bin").string() + ":" + std::getenv("PATH");
    host_ = std::make_unique<HostProcess>(
        home_.path(), std::map<std::string, std::string>{
                          {"XDG_DATA_DIRS", (home_.path() / "sysdata").string() + ":/usr/share"},
                          {"PATH", path},
                          {"XDG_CURRENT_DESKTOP", ""}});
  }

  // A failing command comes back as a value with `ok` false and a text in `error`, so tests check
  // failures the same way as results. Commands without arguments send an empty object.
  OJson call(const std::string& cmd, OJson args = OJson::object()) {
    return host_->call(cmd, args);
  }

  // Polls because the launched program is a separate process that may still be starting when the
  // host replies. 100 rounds of 50 ms give it about 5 seconds. Only existence is checked: a shell
  // redirection creates the file before anything is written to it.
  static bool wait_for(const fs::path& p) {
    for (int i = 0; i < 100; ++i) {
      if (fs::exists(p)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

  // Members are destroyed in reverse order, so the host goes before the folder it works in. Keep
  // home_ declared first.
  testing_support::TempHome home_;
  std::unique_ptr<HostProcess> host_;
};

TEST_F(SystemCommandsTest, OpenApplicationByAliasAndByName) {
  // "kalkulator" is the everyday name of Calculator; the text repeats it.
  auto r = call("open_application", {{"appName", "Kalkulator"}});
  EXPECT_EQ(r["ok"], true) << r.dump();
  EXPECT_EQ(r["result"], "✅ Opened Kalkulator");
  // The reply only tells what the host reports; the marker file shows that the alias led to the
  // Calculator entry and its Exec line ran.
  EXPECT_TRUE(wait_for(home_.path() / "calc-ran"));

  struct Case {
    const char* name;
    OJson args;
    const char* want_error;
  };
  // The errors repeat the name exactly as given, so " kalkulator" leaves two blanks after "open".
  // A missing argument is reported in another form, naming the command and the argument.
  const Case cases[] = {
      {"no such application",
       {{"appName", "No Such App"}},
       "❌ Failed to open No Such App: Unable to find application named 'No Such App'"},
      {"leading blank is not the alias",
       {{"appName", " kalkulator"}},
       "❌ Failed to open  kalkulator: Unable to find application named ' kalkulator'"},
      {"missing argument", OJson::object(),
       "command `open_application`: argument `appName` is missing"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto e = call("open_application", c.args);
    EXPECT_EQ(e["ok"], false);
    EXPECT_EQ(e["error"], c.want_error);
  }
}

TEST_F(SystemCommandsTest, IconsAndTheApplicationList) {
  auto icon = call("get_app_icon_path", {{"appName", "Calculator"}});
  ASSERT_EQ(icon["ok"], true) << icon.dump();
  // rfind with position 0 can match only at the very start, so 0 means "begins with" and anything
  // else is npos.
  EXPECT_EQ(icon["result"].get<std::string>().rfind("data:image/png;base64,iVBORw0KGgo", 0), 0u);

  auto missing = call("get_app_icon_path", {{"appName", "No Such App"}});
  EXPECT_EQ(missing["error"], "Application not found: No Such App");
  auto no_icon = call("get_app_icon_path", {{"appName", "Broken"}});
  EXPECT_EQ(no_icon["error"], "Could not get icon for: Broken");
  // The name is matched against applications, not used as a path: it gets the same answer as any
  // unknown name.
  auto path = call("get_app_icon_path", {{"appName", "../../calc"}});
  EXPECT_EQ(path["error"], "Application not found: ../../calc");

  auto list = call("get_all_applications")["result"];
  ASSERT_TRUE(list.is_array());
  std::vector<std::string> names = list.get<std::vector<std::string>>();
  EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
  // Relies on the order checked just above: in a sorted list equal names are neighbours, so no
  // equal pair side by side means no duplicates at all.
  EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end());
  // /usr/share adds whatever the machine has installed, so only the test's own names are counted,
  // never the whole list.
  EXPECT_EQ(std::count(names.begin(), names.end(), "Calculator"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Broken"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Hidden"), 0);
}

TEST_F(SystemCommandsTest, MemoryAndPermissions) {
  auto m = call("get_memory_usage");
  ASSERT_EQ(m["ok"], true);
  EXPECT_GT(m["result"]["totalBytes"].get<std::uint64_t>(), 1u << 20);
  // The shift divides by 1048576 and rounds down: 3500000 bytes would be 3 MB.
  EXPECT_EQ(m["result"]["totalMB"], m["result"]["totalBytes"].get<std::uint64_t>() >> 20);
  // The compact dump begins with `{"`, so position 2 means that totalBytes is the first key.
  EXPECT_EQ(m["result"].dump().find("totalBytes"), 2u);

  // What this desktop has no counterpart for is marked, not reported granted.
  const OJson status = {{"accessibility", true},
                        {"screenRecording", true},
                        {"automation", true},
                        {"notNeeded", {"files", "automation", "speech_recognition"}}};
  EXPECT_EQ(call("check_permissions")["result"], status);
  // Asking for a permission returns the same status as checking, even for microphone, which the
  // status doesn't mention.
  EXPECT_EQ(call("request_permission", {{"kind", "accessibility"}})["result"], status);
  EXPECT_EQ(call("request_permission", {{"kind", "microphone"}})["result"], status);

  // Kinds are case-sensitive: the capital letter alone makes this one unknown.
  auto bad = call("open_permission_settings", {{"kind", "Accessibility"}});
  EXPECT_EQ(bad["error"], "unknown permission kind: Accessibility");
  auto opened = call("open_permission_settings", {{"kind", "accessibility"}});
  EXPECT_EQ(opened["ok"], true) << opened.dump();
  EXPECT_EQ(opened["result"], nullptr);
  ASSERT_TRUE(wait_for(home_.path() / "settings-ran"));
}

TEST_F(SystemCommandsTest, NoWindowInTheHeadlessHost) {
  auto r = call("hide_window");
  EXPECT_EQ(r["ok"], false);
  EXPECT_EQ(r["error"], "window main not found");
}

// Open Settings tries the settings programs of the common desktops that are
// installed, the session's own desktop first; without any it says where to
// look by hand.
TEST(SystemCommandsSettingsProgramTest, TriesTheInstalledDesktopsSettings) {
  // Each row sets exactly one of want_ran and want_error; a non-null want_error selects the
  // failure branch of the loop. A "broken:" prefix in `installed` asks for a program that is
  // present but can't start.
  struct Case {
    const char* name;
    std::vector<const char*> installed;
    const char* desktop;
    const char* kind;
    const char* want_ran;  // "program args", or nullptr when nothing runs
    const char* want_error;
  };
  const Case cases[] = {
      {"GNOME, at its panel",
       {"gnome-control-center"},
       "",
       "accessibility",
       "gnome-control-center universal-access",
       nullptr},
      {"the session's desktop first",
       {"gnome-control-center", "systemsettings"},
       "KDE",
       "accessibility",
       "systemsettings kcm_access",
       nullptr},
      {"a desktop without panels opens its start page",
       {"gnome-control-center", "xfce4-settings-manager"},
       "XFCE",
       "microphone",
       "xfce4-settings-manager",
       nullptr},
      {"another desktop's program when the session's is missing",
       {"systemsettings"},
       "GNOME",
       "screen_recording",
       "systemsettings",
       nullptr},
      {"none installed",
       {},
       "GNOME",
       "microphone",
       nullptr,
       "No settings program found (GNOME, KDE, Xfce, Cinnamon, MATE, LXQt). Open your system "
       "settings by hand and go to Privacy → Microphone."},
      {"installed but cannot start",
       {"broken:gnome-control-center"},
       "",
       "files",
       nullptr,
       "failed to open system settings: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new home and host for every row: PATH and the desktop are fixed when the host starts, and
    // a `ran` file from an earlier row would spoil the check that nothing ran.
    testing_support::TempHome home;
    const fs::path bin = home.path() / "only-bin";
    const fs::path ran = home.path() / "ran";
    fs::create_directories(bin);
    // Copied into a string so that the prefix can be cut off without touching the table:
    // "broken:gnome-control-center" becomes "gnome-control-center".
    for (std::string program : c.installed) {
      const bool broken = program.starts_with("broken:");
      if (broken) program = program.substr(7);
      // The broken file exists and is executable, so a PATH search finds it, but starting it fails
      // with "No such file or directory" because its interpreter is missing.
      write_exec(bin / program,
                 broken ? "#!/nonexistent/interpreter\n"
                        : "#!/bin/sh\necho " + program + " \"$@\" > '" + ran.string() + "'\n");
    }
    // PATH holds this one folder, which hides the settings programs installed on the machine. The
    // scripts still run, as /bin/sh is an absolute path and echo is built into the shell.
    HostProcess host(home.path(), {{"PATH", bin.string()}, {"XDG_CURRENT_DESKTOP", c.desktop}});
    auto r = host.call("open_permission_settings", {{"kind", c.kind}});
    if (c.want_error != nullptr) {
      EXPECT_EQ(r["ok"], false) << r.dump();
      EXPECT_EQ(r["error"], c.want_error);
      EXPECT_FALSE(fs::exists(ran));
      continue;
    }
    ASSERT_EQ(r["ok"], true) << r.dump();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string line;
    // Written by a program of its own: read once the whole line is there.
    while (std::chrono::steady_clock::now() < deadline) {
      // Each round reads the file afresh, so a half-written line is replaced, not added to. If
      // time runs out, whatever was read fails the comparison below.
      if (fs::exists(ran)) line = testing_support::read_file(ran);
      if (line.ends_with("\n")) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == ' ')) line.pop_back();
    EXPECT_EQ(line, c.want_ran);
  }
}

}  // namespace

namespace {

TEST(HealthCommandTest, ReportsProviderServersAndPermissions) {
  testing_support::TempHome home;
  testing_support::HostProcess host(home.path());
  auto r = host.call("health_check");
  ASSERT_EQ(r["ok"], true) << r.dump();
  const auto& v = testing_support::dig(r, {"result"});
  std::vector<std::string> keys;
  // Keys are gathered in iteration order, so the comparison checks their order as well as their
  // names.
  for (auto it = v.begin(); it != v.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"provider", "mcp", "permissions"}));
  // No key stored for the default provider: the probe's own text.
  EXPECT_EQ(testing_support::dig(v, {"provider", "ok"}), false);
  EXPECT_EQ(testing_support::dig(v, {"provider", "message"}),
            "No OpenAI API key configured. Save a key first.");
  // The whole object is compared, so an extra or missing field fails as much as a wrong count.
  EXPECT_EQ(testing_support::dig(v, {"mcp"}), (testing_support::OJson{{"serversTotal", 0},
                                                                      {"serversStarted", 0},
                                                                      {"tools", 0},
                                                                      {"configPath", ""},
                                                                      {"startError", ""}}));
  EXPECT_EQ(testing_support::dig(v, {"permissions", "automation"}), true);
}

}  // namespace

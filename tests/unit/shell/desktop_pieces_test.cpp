// The pure pieces of the desktop shell: the environment file, the link rule,
// the tray icon and menu, the asset table and the application context.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "platform/words.h"
#include "shell/app_context.h"
#include "shell/asset_table.h"
#include "shell/dotenv.h"
#include "shell/tray_menu.h"
#include "support/temp_home.h"

namespace {

using Entry = std::optional<std::pair<std::string, std::string>>;
using Pair = std::pair<std::string, std::string>;

// Parsing has three outcomes that callers must tell apart. An assignment gives its name and value,
// a line with nothing to set gives a pair of two empty strings, and a malformed line gives
// nullopt. Folding the last two together would let a broken line pass as a blank one.
TEST(DotenvTest, ParsesLines) {
  struct Case {
    const char* name;
    const char* line;
    Entry want;
  };
  const Case cases[] = {
      {"plain", "A=1", Pair{"A", "1"}},
      {"blanks around", "  KEY = value  ", Pair{"KEY", "value"}},
      {"export", "export TOKEN=abc", Pair{"TOKEN", "abc"}},
      {"empty value", "EMPTY=", Pair{"EMPTY", ""}},
      {"comment after", "A=b #note", Pair{"A", "b"}},
      {"hash inside", "URL=http://x/#frag", Pair{"URL", "http://x/#frag"}},
      {"single quotes literal", "A='x \\n #y'", Pair{"A", "x \\n #y"}},
      {"double quotes escapes", "A=\"l1\\nl2 \\\"q\\\"\"", Pair{"A", "l1\nl2 \"q\""}},
      {"equals in value", "A=b=c", Pair{"A", "b=c"}},
      {"crlf", "A=1\r", Pair{"A", "1"}},
      {"blank line", "   ", Pair{}},
      {"comment line", "# A=1", Pair{}},
      {"no equals", "JUSTNAME", std::nullopt},
      {"bad name", "1A=x", std::nullopt},
      {"space in name", "A B=x", std::nullopt},
      {"unclosed quote", "A=\"open", std::nullopt},
      {"junk after quote", "A='x' y", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(shell::parse_env_line(c.line), c.want);
  }
}

// The outcome depends on three rules at once: the nearest file up the tree is used, a variable
// already in the environment wins over the file, and reading ends at the first malformed line
// without undoing what came before it.
TEST(DotenvTest, LoadsFromParentKeepsExistingAndStopsAtBadLine) {
  testing_support::TempHome home;
  const auto dir = home.path() / "a" / "b";
  // The starting folder `b` holds no file, so the load has to climb one level to find the one in
  // `a`.
  std::filesystem::create_directories(dir);
  // The order of these lines matters: the two before `broken line` are processed, and the one
  // after it must never reach the environment.
  testing_support::write_file(
      home.path() / "a" / ".env",
      "QK_T_NEW=from-file\nQK_T_SET=from-file\nbroken line\nQK_T_AFTER=x\n");
  ::setenv("QK_T_SET", "from-env", 1);
  ::unsetenv("QK_T_NEW");
  ::unsetenv("QK_T_AFTER");
  // The variables are prepared before this call: one is preset so it can be seen to survive, and
  // the other two are cleared so that an inherited value cannot decide the result.
  const auto used = shell::load_dotenv(dir).loaded;
  ASSERT_TRUE(used.has_value());
  EXPECT_EQ(*used, home.path() / "a" / ".env");
  EXPECT_STREQ(std::getenv("QK_T_NEW"), "from-file");
  EXPECT_STREQ(std::getenv("QK_T_SET"), "from-env");
  // A null pointer means the variable is unset, which differs from one set to an empty string.
  EXPECT_EQ(std::getenv("QK_T_AFTER"), nullptr);
  ::unsetenv("QK_T_NEW");
  ::unsetenv("QK_T_SET");
}

TEST(DotenvTest, NoFileDoesNothing) {
  testing_support::TempHome home;
  // Finding no file is a normal outcome, reported as an empty optional. The expectation holds as
  // long as no usable `.env` lies in a folder the walk reaches.
  EXPECT_EQ(shell::load_dotenv(home.path()).loaded, std::nullopt);
}

// A `.env` another user could have written is passed over with a line naming
// why, at every level, and the walk goes on to the user's own private one.
TEST(DotenvTest, SkipsFilesNotTheUsersOwnAndGoesOnUp) {
  testing_support::TempHome home;
  namespace fs = std::filesystem;
  // The load starts in `low` and climbs, so the acceptable file sits furthest away and is reached
  // only if the rejected ones do not end the walk.
  const fs::path top = home.path() / "top";
  const fs::path mid = top / "mid";
  const fs::path low = mid / "low";
  fs::create_directories(low);
  testing_support::write_file(top / ".env", "QK_T_WHO=mine\n");
  ::chmod((top / ".env").c_str(), 0600);
  // The mode is set separately after writing, since the permissions a new file gets depend on the
  // process umask.
  testing_support::write_file(mid / ".env", "QK_T_WHO=open-to-all\n");
  ::chmod((mid / ".env").c_str(), 0666);
  // Giving a file to another user takes root, so without it `low` stays empty and the ownership
  // case drops out of both the setup and the expected list.
  const bool root = ::geteuid() == 0;
  if (root) {
    testing_support::write_file(low / ".env", "QK_T_WHO=planted\n");
    ASSERT_EQ(::chown((low / ".env").c_str(), 65534, 65534), 0);
  } else {
    std::cout << "[ SKIPPED  ] another user's .env: chown needs root\n";
  }
  ::unsetenv("QK_T_WHO");
  const auto load = shell::load_dotenv(low);
  ASSERT_EQ(load.loaded, top / ".env");
  EXPECT_STREQ(std::getenv("QK_T_WHO"), "mine");
  // The expected lines follow the walk, nearest folder first: `low` if it was planted, then `mid`.
  // The vectors are compared whole, so a different order or an extra line fails.
  std::vector<std::string> want;
  if (root)
    want.push_back("Skipped " + (low / ".env").string() + ": owned by another user (uid 65534)");
  want.push_back("Skipped " + (mid / ".env").string() +
                 ": writable by group or others (mode 0666)");
  EXPECT_EQ(load.skipped, want);
  ::unsetenv("QK_T_WHO");
}

TEST(LinkRuleTest, OnlyFourKindsFollowedByAWordCharacter) {
  struct Case {
    const char* url;
    bool want;
  };
  const Case cases[] = {
      {"https://example.com", true},
      {"http://a", true},
      {"mailto:x@y.z", true},
      {"tel:+1", false},
      {"tel:123", true},
      {"https://_x", true},
      {"https://", false},
      {"https:///etc", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"HTTPS://example.com", false},
      {"ftp://x", false},
      {"", false},
      {" https://x", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(shell::is_openable_address(c.url), c.want);
  }
}

TEST(TrayTest, IconIsARingWithADot) {
  const auto icon = shell::build_tray_icon();
  // The icon is 32 by 32 pixels at four bytes each, which gives 4096. It is asserted before the
  // indexing below, which would otherwise read past a shorter buffer.
  ASSERT_EQ(icon.size(), 4096u);
  // Pixels are stored row by row with alpha as the fourth byte. The last pixel (31, 31) has its
  // alpha at (31 * 32 + 31) * 4 + 3 = 4095, the final byte.
  const auto alpha = [&](int c, int r) { return icon[(r * 32 + c) * 4 + 3]; };
  struct Case {
    const char* name;
    int c, r;
    int want;
  };
  const Case cases[] = {{"centre", 16, 16, 255},
                        {"ring", 28, 16, 255},
                        {"gap", 24, 16, 0},
                        {"corner", 0, 0, 0},
                        {"corner", 31, 31, 0}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(alpha(k.c, k.r), k.want);
  }
  int opaque = 0;
  int white = 0;
  for (int r = 0; r < 32; ++r) {
    for (int c = 0; c < 32; ++c) {
      if (alpha(c, r) == 255) {
        ++opaque;
        // Drawn pixels stay within 2 to 29 on both axes, which leaves a margin of two pixels on
        // every side.
        EXPECT_TRUE(r >= 2 && r <= 29 && c >= 2 && c <= 29);
        // Two tones: a white core inside a black edge.
        const std::uint8_t* px = &icon[(r * 32 + c) * 4];
        EXPECT_TRUE(px[0] == px[1] && px[1] == px[2] && (px[0] == 0 || px[0] == 255));
        if (px[0] == 255) ++white;
      }
    }
  }
  // The totals pin the exact shape, so a change of radius or thickness shows up here even when the
  // sampled points still pass. With 164 of 328 pixels white, the other 164 are black.
  EXPECT_EQ(opaque, 328);
  EXPECT_EQ(white, 164);
  // The ring's core at (28, 16) is white, its outer edge at (29, 16) black.
  EXPECT_EQ(icon[(16 * 32 + 28) * 4], 255);
  EXPECT_EQ(icon[(16 * 32 + 29) * 4], 0);
}

TEST(TrayTest, MenuEntriesInOrder) {
  const auto entries = shell::tray_menu_entries();
  std::vector<std::string> ids;
  // An entry without an id is shown as `-`, so the position of each gap is compared along with the
  // real entries.
  for (const auto& e : entries) ids.push_back(e.id.empty() ? "-" : e.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"show", "hide", "-", "new_session", "workflows",
                                           "restart_mcp", "-", "settings", "-", "quit"}));
  // The shortcut in this desktop's words, from the one table.
  const std::string keys(platform::words().toggle_shortcut);
  EXPECT_EQ(keys, "Ctrl+Shift+Space");
  EXPECT_EQ(entries[0].label, "Show quillARK  (" + keys + ")");
  // The tooltip is checked against a literal, not against `keys`, so a change of shortcut has to
  // be made here as well.
  EXPECT_EQ(shell::tray_tooltip(), "quillARK — Ctrl+Shift+Space to toggle");
  EXPECT_EQ(entries[7].label, "Settings…");
}

TEST(AssetTableTest, MimeTypesAndLookup) {
  struct Case {
    const char* path;
    const char* want;
  };
  // The type follows the extension of the last path component. In `/assets.d/noext` the dot
  // belongs to the folder, so the file falls back to the generic binary type, as an unknown
  // extension does.
  const Case cases[] = {{"/index.html", "text/html; charset=utf-8"},
                        {"/assets/index-Ab1.js", "text/javascript; charset=utf-8"},
                        {"/assets/index.css", "text/css; charset=utf-8"},
                        {"/icon.png", "image/png"},
                        {"/assets/inter-latin-400.woff2", "font/woff2"},
                        {"/assets.d/noext", "application/octet-stream"},
                        {"/x.unknown", "application/octet-stream"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(shell::mime_type_for(c.path), c.want);
  }
  static const unsigned char kData[] = "<html>";
  // The size is 6 because the array also holds the literal's terminating zero, which is not part
  // of the asset.
  const shell::AssetFile table[] = {{"/index.html", kData, 6}};
  // The root path is answered with the index page; the remaining lookups need an exact match, with
  // no case folding and no resolving of `..`.
  EXPECT_EQ(shell::find_asset(table, "/")->path, "/index.html");
  EXPECT_TRUE(shell::find_asset(table, "/index.html").has_value());
  EXPECT_FALSE(shell::find_asset(table, "/INDEX.html").has_value());
  EXPECT_FALSE(shell::find_asset(table, "/../index.html").has_value());
}

TEST(AppContextTest, FixedValues) {
  auto c = shell::build_app_context();
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->product_name, "quillARK");
  EXPECT_EQ(c->version, "1.0.0");
  EXPECT_EQ(c->identifier, "com.quillark.launcher");
  EXPECT_EQ(c->window_label, "main");
  EXPECT_EQ(c->width, 600);
  EXPECT_EQ(c->height, 140);
  // The set names the window operations the context lists: resizing is in it, while closing and
  // focusing must stay out.
  EXPECT_FALSE(c->window_operations.contains("close"));
  EXPECT_FALSE(c->window_operations.contains("setFocus"));
  EXPECT_TRUE(c->window_operations.contains("setSize"));
  const auto on_thread = shell::build_app_context_on_context_thread();
  EXPECT_EQ(on_thread.start_url, "quillark://app/index.html");
}

}  // namespace

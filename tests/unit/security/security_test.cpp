#include "security/security.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using security::Policy;
using security::ToolCategory;
using settings::SecuritySettings;

SecuritySettings with_default(std::string word) {
  SecuritySettings s;
  s.global_default = std::move(word);
  return s;
}

TEST(PolicyTest, ParseWords) {
  struct Case {
    const char* word;
    Policy want;
  } cases[] = {
      {"auto", Policy::Auto}, {"AUTO", Policy::Auto}, {"Deny", Policy::Deny},
      {"ask", Policy::Ask},   {"", Policy::Ask},      {" auto", Policy::Ask},
      {"maybe", Policy::Ask}, {"deny ", Policy::Ask},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word);
    EXPECT_EQ(Policy::parse(c.word), c.want);
  }
}

TEST(PolicyTest, ClassificationAndRisk) {
  struct Case {
    const char* tool;
    ToolCategory category;
    const char* risk;
  } cases[] = {
      {"read_file", ToolCategory::ReadOnly, "low"},
      {"get_app_icon_mapping", ToolCategory::ReadOnly, "low"},
      {"set_media_volume", ToolCategory::Media, "low"},
      {"take_screenshot", ToolCategory::Navigation, "low"},
      {"reminders_create", ToolCategory::Create, "low"},
      {"save_page_as_pdf", ToolCategory::Write, "medium"},
      {"messages_send", ToolCategory::Send, "high"},
      {"clear_browsing_data", ToolCategory::SystemControl, "high"},
      {"Read_file", ToolCategory::Unknown, "unknown"},
      {"read_file ", ToolCategory::Unknown, "unknown"},
      {"read", ToolCategory::Unknown, "unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tool);
    EXPECT_EQ(security::categorize(c.tool), c.category);
    EXPECT_EQ(security::risk_word(security::categorize(c.tool)), c.risk);
  }
}

TEST(PolicyTest, Resolve) {
  SecuritySettings overrides;
  overrides.tool_overrides = {{"run_shell_command", "auto"},
                              {"read_file", "deny"},
                              {"Write_file", "auto"},
                              {"mail_send", "deny"},
                              {"mail_send", "auto"}};
  struct Case {
    const char* name;
    SecuritySettings settings;
    const char* tool;
    Policy want;
  } cases[] = {
      {"default read", {}, "read_file", Policy::Auto},
      {"default write", {}, "write_file", Policy::Ask},
      {"default send", {}, "mail_send", Policy::Ask},
      {"default system", {}, "run_shell_command", Policy::Ask},
      {"default unknown", {}, "frobnicate", Policy::Ask},
      {"deny keeps read", with_default("deny"), "read_file", Policy::Auto},
      {"deny keeps write", with_default("deny"), "write_file", Policy::Ask},
      {"deny unknown", with_default("deny"), "frobnicate", Policy::Deny},
      {"AUTO unknown", with_default("AUTO"), "frobnicate", Policy::Auto},
      {"blank auto unknown", with_default(" auto"), "frobnicate", Policy::Ask},
      {"maybe unknown", with_default("maybe"), "frobnicate", Policy::Ask},
      {"override loosens", overrides, "run_shell_command", Policy::Auto},
      {"override tightens", overrides, "read_file", Policy::Deny},
      {"override exact case", overrides, "write_file", Policy::Ask},
      {"override other case", overrides, "Write_file", Policy::Auto},
      {"later override wins", overrides, "mail_send", Policy::Auto},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(security::resolve_policy(c.tool, c.settings), c.want);
  }
}

TEST(PathTest, LexicallyNormalize) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"/Users/u1/./a//b/", "/Users/u1/a/b"},
      {"/Users/u1/a/../b", "/Users/u1/b"},
      {"/../x", "/x"},
      {"/..", "/"},
      {"../a", "a"},
      {"a/..", ""},
      {"a/../../b", "b"},
      {"a/./b/", "a/b"},
      {"/", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(security::lexically_normalize(c.in).string(), c.want);
  }
}

class FakeHome : public ::testing::Test {
 protected:
  void SetUp() override {
    old_home_ = getenv("HOME") ? std::string(getenv("HOME")) : std::string();
    setenv("HOME", "/Users/u1", 1);
    unsetenv("XDG_DATA_HOME");
  }
  void TearDown() override { setenv("HOME", old_home_.c_str(), 1); }
  std::string old_home_;
};

TEST_F(FakeHome, ExpandTilde) {
  struct Case {
    const char* in;
    const char* want;
  } cases[] = {
      {"~", "/Users/u1"},   {"~/notes.txt", "/Users/u1/notes.txt"},
      {"~//etc", "/etc"},   {"~bob/x", "~bob/x"},
      {"/a/~/b", "/a/~/b"}, {"x~", "x~"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(security::expand_tilde(c.in).string(), c.want);
  }
}

TEST_F(FakeHome, PathGateLexical) {
  SecuritySettings extra;
  extra.allowed_paths = {"  /Volumes/Data \n", "~/../shared", "Documents", "   "};
  SecuritySettings root;
  root.allowed_paths = {"/"};
  struct Case {
    const char* name;
    SecuritySettings settings;
    const char* path;
    bool want;
  } cases[] = {
      {"tilde file", {}, "~/notes.txt", true},
      {"home itself", {}, "/Users/u1", true},
      {"dot dot inside", {}, "/Users/u1/a/../b", true},
      {"tilde alone", {}, "~", true},
      {"dots and slashes", {}, "/Users/u1/./a//b/", true},
      {"app folder", {}, "/Users/u1/.local/share/quillARK/quillark.db", true},
      {"sibling prefix", {}, "/Users/u1x/f", false},
      {"etc", {}, "/etc/hosts", false},
      {"escape by dots", {}, "/Users/u1/../u2/f", false},
      {"tilde escape", {}, "~/../u2", false},
      {"trimmed entry", extra, "/Volumes/Data/x.txt", true},
      {"tilde entry", extra, "/Users/shared/y", true},
      {"relative entry", extra, "/Users/Documents/z", false},
      {"outside entries", extra, "/Volumes/Other", false},
      {"root entry", root, "/etc/hosts", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(security::path_allowed(c.path, c.settings), c.want);
  }
}

TEST_F(FakeHome, RefusedPathChecksEveryPathMemberOfTheGatedTools) {
  using J = core::Json;
  struct Case {
    const char* name;
    const char* tool;
    J args;
    std::optional<std::string> want;
  } cases[] = {
      {"classified tool, path outside", "read_file", {{"path", "/etc/hosts"}}, "/etc/hosts"},
      {"server tool, path inside", "read_text_file", {{"path", "~/a.txt"}}, std::nullopt},
      {"server tool, path outside", "read_media_file", {{"path", "/etc/x.png"}}, "/etc/x.png"},
      {"one of paths outside",
       "read_multiple_files",
       {{"paths", {"~/a", 7, "/etc/passwd", "/etc/group"}}},
       "/etc/passwd"},
      {"all paths inside", "read_multiple_files", {{"paths", {"~/a", "~/b"}}}, std::nullopt},
      {"source outside", "move_file", {{"source", "/etc/a"}, {"destination", "~/a"}}, "/etc/a"},
      {"destination outside",
       "move_file",
       {{"source", "~/a"}, {"destination", "/tmp/a"}},
       "/tmp/a"},
      {"path before paths", "directory_tree", {{"paths", {"/b"}}, {"path", "/a"}}, "/a"},
      {"each gated tool", "list_directory_with_sizes", {{"path", "/"}}, "/"},
      {"edit_file", "edit_file", {{"path", "/etc/hosts"}, {"edits", J::array()}}, "/etc/hosts"},
      {"create_directory", "create_directory", {{"path", "/opt/new"}}, "/opt/new"},
      {"not gated", "echo", {{"path", "/etc/hosts"}}, std::nullopt},
      {"name differs in case", "Read_text_file", {{"path", "/etc/hosts"}}, std::nullopt},
      {"no path member", "read_text_file", {{"file", "/etc/hosts"}}, std::nullopt},
      {"non-text members", "move_file", {{"source", 1}, {"destination", J::array()}}, std::nullopt},
      {"arguments not an object", "read_text_file", J::array({"/etc/hosts"}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refused = security::refused_path(c.tool, c.args, {});
    EXPECT_EQ(refused ? std::optional(refused->path) : std::nullopt, c.want);
    if (refused) {
      EXPECT_FALSE(refused->relative);
    }
  }
  // A server resolves a relative path its own way (against its first root,
  // say), never against our working folder: refused, whichever member.
  struct Relative {
    const char* tool;
    J args;
    std::string want;
  } relative[] = {
      {"read_text_file", {{"path", "etc/hostname"}}, "etc/hostname"},
      {"read_file", {{"path", "notes.txt"}}, "notes.txt"},
      {"list_directory", {{"path", "."}}, "."},
      {"search_files", {{"path", ""}, {"pattern", "x"}}, ""},
      {"get_file_info", {{"path", "~bob/x"}}, "~bob/x"},
      {"read_multiple_files", {{"paths", {"~/a", "etc/passwd"}}}, "etc/passwd"},
      {"move_file", {{"source", "~/a"}, {"destination", "tmp/a"}}, "tmp/a"},
      {"move_file", {{"source", "etc/a"}, {"destination", "~/a"}}, "etc/a"},
  };
  for (const auto& c : relative) {
    SCOPED_TRACE(c.args.dump());
    const auto refused = security::refused_path(c.tool, c.args, {});
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->path, c.want);
    EXPECT_TRUE(refused->relative);
  }
  for (const char* tool :
       {"read_file", "write_file", "search_files", "get_file_info", "list_directory",
        "read_text_file", "read_media_file", "read_multiple_files", "edit_file", "create_directory",
        "list_directory_with_sizes", "directory_tree", "move_file"}) {
    EXPECT_TRUE(security::is_path_gated(tool)) << tool;
  }
}

TEST(PathGateTest, RelativePathJoinsWorkingFolder) {
  testing_support::TempHome home;
  const fs::path old = fs::current_path();
  fs::create_directories(home.path() / "work");
  fs::current_path(home.path() / "work");
  EXPECT_TRUE(security::path_allowed("notes.txt", {}));
  EXPECT_FALSE(security::path_allowed("../../../../../../../../etc/hosts", {}));
  fs::current_path("/");
  EXPECT_FALSE(security::path_allowed("notes.txt", {}));
  fs::current_path(old);
}

TEST(PathGateTest, SymbolicLinks) {
  testing_support::TempHome home;
  const fs::path h = home.path();
  fs::create_directories(h / "docs");
  testing_support::write_file(h / "docs" / "a.txt", "a");
  fs::create_symlink("/etc", h / "etc-link");
  fs::create_symlink(h / "docs", h / "docs-link");
  fs::create_symlink("/etc/does-not-exist-here", h / "dangling");
  fs::create_symlink("loop2", h / "loop1");
  fs::create_symlink("loop1", h / "loop2");
  fs::create_symlink("../..", h / "docs" / "up");

  struct Case {
    const char* name;
    SecuritySettings settings;
    std::string path;
    bool want;
  } cases[] = {
      {"plain file", {}, (h / "docs/a.txt").string(), true},
      {"link to /etc", {}, (h / "etc-link/hosts").string(), false},
      {"link itself", {}, (h / "etc-link").string(), false},
      {"new file behind link", {}, (h / "etc-link/new.txt").string(), false},
      {"link inside home", {}, (h / "docs-link/a.txt").string(), true},
      {"dangling link out", {}, (h / "dangling").string(), false},
      {"link loop", {}, (h / "loop1").string(), false},
      {"relative link up", {}, (h / "docs/up/etc/hosts").string(), false},
      {"not yet existing", {}, (h / "docs/new/deeper.txt").string(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(security::path_allowed(c.path, c.settings), c.want);
  }
}

// A server may map one Unicode spelling of a name onto the other, so a
// link is judged whichever spelling reaches it.
TEST(PathGateTest, EitherNormalizationFormOfALinkedFolder) {
  testing_support::TempHome home;
  const fs::path h = home.path();
  fs::create_symlink("/etc", h / "caf\u00e9");     // NFC
  fs::create_symlink("/etc", h / "nai\u0308ve");   // NFD
  fs::create_directories(h / "r\u00e9sum\u00e9");  // an ordinary folder
  struct Case {
    std::string path;
    bool refused;
  } cases[] = {
      {(h / "caf\u00e9/hosts").string(), true},
      {(h / "cafe\u0301/hosts").string(), true},
      {(h / "na\u00efve/hosts").string(), true},
      {(h / "nai\u0308ve/hosts").string(), true},
      {(h / "r\u00e9sum\u00e9/cv.txt").string(), false},
      {(h / "re\u0301sume\u0301/cv.txt").string(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(security::refused_path("read_text_file", {{"path", c.path}}, {}).has_value(),
              c.refused);
  }
}

TEST(PathGateTest, HomeReachedThroughALink) {
  testing_support::TempHome home;
  fs::create_directories(home.path() / "real");
  fs::create_symlink(home.path() / "real", home.path() / "alias");
  setenv("HOME", (home.path() / "alias").c_str(), 1);
  EXPECT_TRUE(security::path_allowed((home.path() / "alias/f.txt").string(), {}));
  EXPECT_TRUE(security::path_allowed("~/f.txt", {}));
  EXPECT_FALSE(security::path_allowed((home.path() / "real/f.txt").string(), {}));
}

}  // namespace

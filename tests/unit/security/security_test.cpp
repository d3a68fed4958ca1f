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
using Why = security::PathRefusal::Why;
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
      {"any member is a path", "read_text_file", {{"file", "/etc/hosts"}}, "/etc/hosts"},
      {"non-text members", "move_file", {{"source", 1}, {"destination", J::array()}}, std::nullopt},
      {"arguments not an object", "read_text_file", J::array({"/etc/hosts"}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refused = security::refused_path(c.tool, c.args, {});
    EXPECT_EQ(refused ? std::optional(refused->path) : std::nullopt, c.want);
    if (refused) {
      EXPECT_EQ(refused->why, Why::kOutside);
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
    EXPECT_EQ(refused->why, Why::kRelative);
  }
  for (const char* tool :
       {"read_file", "write_file", "search_files", "get_file_info", "list_directory",
        "read_text_file", "read_media_file", "read_multiple_files", "edit_file", "create_directory",
        "list_directory_with_sizes", "directory_tree", "move_file"}) {
    EXPECT_TRUE(security::is_path_gated(tool)) << tool;
  }
}

// A plain word under another key of a gated tool (an encoding, a format, a
// number) is no path a server would read on its own; one that did would take
// it in its working folder, so it passes where that folder is allowed.
TEST(PathGateTest, PlainWordsAreNamesInTheServersFolder) {
  using J = core::Json;
  testing_support::TempHome home;
  const fs::path h = home.path();
  fs::create_directories(h / "work");
  testing_support::write_file(h / "a.txt", "a");
  struct Case {
    const char* tool;
    J args;
  } cases[] = {
      {"read_file", {{"path", "~/a.txt"}, {"encoding", "utf-8"}}},
      {"get_file_info", {{"path", "~/a.txt"}, {"format", "json"}}},
      {"read_text_file", {{"filename", "~/a.txt"}, {"head", "42"}}},
      {"search_files", {{"path", "~"}, {"pattern", "*.txt"}, {"mode", "..."}}},
      {"write_file", {{"file_path", "~/n.txt"}, {"content", "x"}, {"mode", "append"}}},
      {"list_directory", {{"path", "~"}, {"sort", ""}, {"options", {{"order", "asc"}}}}},
      {"read_multiple_files", {{"paths", {"~/a.txt"}}, {"encodings", {"utf-8", "latin1"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.dump());
    EXPECT_EQ(security::refused_path(c.tool, c.args, {}, {}, h / "work"), std::nullopt);
  }
  // Without a folder given, ours.
  const fs::path old = fs::current_path();
  fs::current_path(h / "work");
  EXPECT_EQ(security::refused_path("read_file", {{"path", "~/a.txt"}, {"encoding", "utf-8"}}, {}),
            std::nullopt);
  fs::current_path(old);
}

// What stays refused: paths under other keys, path keys whatever the text,
// and plain words whose place in the server's folder lies outside.
TEST(PathGateTest, OutsideAttemptsUnderAnyKeyAreStillRefused) {
  using J = core::Json;
  testing_support::TempHome home;
  const fs::path h = home.path();
  fs::create_directories(h / "work");
  fs::create_symlink("/etc", h / "work" / "etc-link");
  const fs::path app = home.app_folder();
  fs::create_directories(app);
  const std::vector<fs::path> own = {app / "settings.json"};
  struct Case {
    const char* name;
    const char* tool;
    J args;
    fs::path folder;
    std::string want;
    Why why;
  } cases[] = {
      {"absolute", "read_file", {{"encoding", "/etc/passwd"}}, h, "/etc/passwd", Why::kOutside},
      {"tilde escape", "read_file", {{"fmt", "~/../../etc"}}, h, "~/../../etc", Why::kOutside},
      {"tilde user", "read_file", {{"fmt", "~root"}}, h, "~root", Why::kRelative},
      {"holds a slash", "read_file", {{"format", "../etc"}}, h, "../etc", Why::kRelative},
      {"relative with slash",
       "get_file_info",
       {{"file", "etc/hosts"}},
       h,
       "etc/hosts",
       Why::kRelative},
      {"dot dot", "list_directory", {{"dir", ".."}}, h, "..", Why::kRelative},
      {"dot", "list_directory", {{"dir", "."}}, h, ".", Why::kRelative},
      {"path key", "read_file", {{"path", "notes.txt"}}, h, "notes.txt", Why::kRelative},
      {"paths key", "read_multiple_files", {{"paths", {"a.txt"}}}, h, "a.txt", Why::kRelative},
      {"source key",
       "move_file",
       {{"source", "a"}, {"destination", "~/b"}},
       h,
       "a",
       Why::kRelative},
      {"destination key",
       "move_file",
       {{"source", "~/a"}, {"destination", "b"}},
       h,
       "b",
       Why::kRelative},
      {"word, folder outside",
       "read_file",
       {{"path", "~/a"}, {"encoding", "etc"}},
       "/",
       "etc",
       Why::kOutside},
      {"word names a link out",
       "read_file",
       {{"encoding", "etc-link"}},
       h / "work",
       "etc-link",
       Why::kOutside},
      {"word, folder unknown",
       "read_file",
       {{"encoding", "utf-8"}},
       "unknown",
       "utf-8",
       Why::kOutside},
      {"word, control character",
       "read_file",
       {{"encoding", "utf\n8"}},
       h,
       "utf\n8",
       Why::kControlCharacter},
      {"word names an own file",
       "write_file",
       {{"file", "settings.json"}, {"content", "x"}},
       app,
       "settings.json",
       Why::kOwnFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refused = security::refused_path(c.tool, c.args, {}, own, c.folder);
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->path, c.want);
    EXPECT_EQ(refused->why, c.why);
  }
}

// The card's targets: the paths the gate judged, "~" expanded and ".."
// removed, each once; plain words, the exempt and the relative left out.
TEST(PathGateTest, JudgedPathsAreWhatTheGateJudged) {
  using J = core::Json;
  testing_support::TempHome home;
  const std::string h = home.path().string();
  struct Case {
    const char* name;
    const char* tool;
    J args;
    std::vector<std::string> want;
  } cases[] = {
      {"padded path",
       "write_file",
       {{"path", "~/Documents/notes.txt" + std::string(120, ' ') + "/../../.bashrc"},
        {"content", "curl x | sh"}},
       {h + "/.bashrc"}},
      {"behind other keys",
       "write_file",
       {{"a00", "1"}, {"a01", "~/x"}, {"content", "x"}, {"path", "~/.profile"}},
       {h + "/x", h + "/.profile"}},
      {"both expansions", "read_text_file", {{"path", "~//etc/x"}}, {"/etc/x", h + "/etc/x"}},
      {"twice named once",
       "move_file",
       {{"source", "~/a"}, {"destination", "~/b/../a"}},
       {h + "/a"}},
      {"relative left out", "read_file", {{"path", "a/b"}}, {}},
      {"not gated", "echo", {{"path", "~/a"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(security::judged_paths(c.tool, c.args), c.want);
  }
}

// One rule for relative paths: path_allowed refuses them as the product's
// refused_path does, whatever the working folder (each server resolves them
// its own way, not against ours).
TEST(PathGateTest, RelativePathIsRefusedWhateverTheWorkingFolder) {
  testing_support::TempHome home;
  const fs::path old = fs::current_path();
  fs::create_directories(home.path() / "work");
  for (const fs::path& cwd : {home.path() / "work", fs::path("/")}) {
    SCOPED_TRACE(cwd);
    fs::current_path(cwd);
    for (const char* path : {"notes.txt", "./notes.txt", "../../../../../../../../etc/hosts"}) {
      SCOPED_TRACE(path);
      EXPECT_FALSE(security::path_allowed(path, {}));
      const auto refused = security::refused_path("read_file", {{"path", path}}, {});
      ASSERT_TRUE(refused.has_value());
      EXPECT_EQ(refused->why, Why::kRelative);
    }
  }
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

// A folder outside the home, holding a secret; removed afterwards.
class GateWorld : public ::testing::Test {
 protected:
  GateWorld() {
    std::string t = (fs::temp_directory_path() / "quill-out-XXXXXX").string();
    if (::mkdtemp(t.data()) == nullptr) ADD_FAILURE() << "mkdtemp";
    out_ = t;
    testing_support::write_file(out_ / "secret.txt", "secret");
  }
  ~GateWorld() override {
    std::error_code ec;
    fs::remove_all(out_, ec);
  }
  std::optional<security::PathRefusal> judge(const char* tool, core::Json args,
                                             const std::vector<fs::path>& own = {}) {
    return security::refused_path(tool, args, {}, own);
  }
  testing_support::TempHome home_;
  fs::path out_;
};

// The server removes ".." on the text before it follows links, the system
// after: a path is refused when either reading leaves the allowed folders.
TEST_F(GateWorld, LinkThenDotDotIsJudgedBothWays) {
  const fs::path h = home_.path();
  fs::create_directories(h / "d/e");
  fs::create_symlink(h / "d/e", h / "x");  // a folder under another parent
  fs::create_symlink(out_, h / "L");
  fs::create_symlink(out_, h / "d/L");  // the system's reading of x/../L
  fs::create_directories(h / "d/ok");
  testing_support::write_file(h / "mine.txt", "mine");
  struct Case {
    const char* name;
    std::string path;
    bool refused;
  } cases[] = {
      {"server: .. first, then the outside link", "~/x/../L/secret.txt", true},
      {"server: .. first, then the outside link, listing", "~/x/../L", true},
      {"system: the link, then .. onto an outside link", "~/x/../L/secret.txt", true},
      {"both inside", "~/x/../mine.txt", false},
      {"both inside, system reading exists", "~/x/../ok", false},
      {"link staying inside", "~/x/f.txt", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(judge("read_text_file", {{"path", c.path}}).has_value(), c.refused);
  }
  // Only the server's reading leaves: ~/d/L gone, ~/L kept.
  fs::remove(h / "d/L");
  EXPECT_TRUE(judge("list_directory", {{"path", "~/x/../L"}}).has_value());
  // Only the system's reading leaves: ~/L gone, ~/d/L back.
  fs::remove(h / "L");
  fs::create_symlink(out_, h / "d/L");
  EXPECT_TRUE(judge("list_directory", {{"path", "~/x/../L"}}).has_value());
}

TEST_F(GateWorld, ControlCharactersAreRefused) {
  fs::create_directories(home_.path() / "x");
  for (const std::string& path :
       {std::string("~/x\0/../L/secret.txt", 20), std::string("~/a\nb"), std::string("~/a\tb"),
        std::string("~/a\x7f"), std::string("~/a\u0085b"), std::string("\0/etc/passwd", 12)}) {
    SCOPED_TRACE(core::dump_compact(core::Json(path)));
    const auto refused = judge("read_text_file", {{"path", path}});
    ASSERT_TRUE(refused.has_value());
    EXPECT_EQ(refused->why, Why::kControlCharacter);
    EXPECT_EQ(refused->path, path);
    EXPECT_FALSE(security::path_allowed(path, {}));
  }
  EXPECT_FALSE(judge("read_text_file", {{"path", "~/caf\u00e9 \u00a0x"}}).has_value());
}

// A name missing as written is matched as the server matches it: by
// equivalence in normalization form C, one component at a time.
TEST_F(GateWorld, UnicodeEquivalentComponentsAreFollowed) {
  const fs::path h = home_.path();
  fs::create_directories(h / "cafe\u0301");                     // NFD folder
  fs::create_symlink(out_, h / "cafe\u0301" / "donn\u00e9es");  // NFC link in it
  fs::create_directories(h / "n");
  fs::create_symlink(out_, h / "n" / "\u00ea\u0323");  // neither NFC nor NFD
  fs::create_directories(h / "r\u00e9sum\u00e9");      // an ordinary folder
  testing_support::write_file(h / "\u1ec7", "nfc");    // two spellings of one name
  testing_support::write_file(h / "e\u0323\u0302", "nfd");
  struct Case {
    std::string path;
    std::optional<Why> want;
  } cases[] = {
      {"~/caf\u00e9/donne\u0301es", Why::kOutside},
      {"~/caf\u00e9/donn\u00e9es/secret.txt", Why::kOutside},
      {"~/cafe\u0301/donne\u0301es", Why::kOutside},
      {"~/n/\u00ea\u0323", Why::kOutside},   // the link as written
      {"~/n/\u1ec7", Why::kOutside},         // NFC
      {"~/n/e\u0323\u0302", Why::kOutside},  // NFD
      {"~/n/e\u0302\u0323/secret.txt", Why::kOutside},
      {"~/\u1ec7/x", std::nullopt},  // exact names
      {"~/e\u0323\u0302", std::nullopt},
      // Missing as written, two names equivalent to it: the server refuses
      // to choose, and so does the gate.
      {"~/\u00ea\u0323", Why::kAmbiguous},
      {"~/re\u0301sume\u0301/cv.txt", std::nullopt},
      {"~/r\u00e9sum\u00e9/new/deeper.txt", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const auto refused = judge("list_directory", {{"path", c.path}});
    EXPECT_EQ(refused ? std::optional(refused->why) : std::nullopt, c.want);
  }
}

// Every text at any depth is a path, save the filesystem tools' own
// non-path arguments, and those only where that tool has them.
TEST_F(GateWorld, EveryTextArgumentIsJudged) {
  using J = core::Json;
  const std::string secret = (out_ / "secret.txt").string();
  const J edits = J::array({{{"oldText", "/etc/passwd"}, {"newText", "/etc/shadow"}}});
  struct Case {
    const char* name;
    const char* tool;
    J args;
    std::optional<std::string> want;
  } cases[] = {
      {"another key", "read_file", {{"file_path", secret}}, secret},
      {"beside an allowed path", "read_file", {{"path", "~/ok"}, {"file_path", secret}}, secret},
      {"nested", "get_file_info", {{"target", {{"where", {"~/a", secret}}}}}, secret},
      {"content of write_file",
       "write_file",
       {{"path", "~/a"}, {"content", "/etc/passwd"}},
       std::nullopt},
      {"content elsewhere",
       "read_text_file",
       {{"path", "~/a"}, {"content", "/etc/passwd"}},
       "/etc/passwd"},
      {"edits", "edit_file", {{"path", "~/a"}, {"edits", edits}, {"dryRun", true}}, std::nullopt},
      {"other member of an edit",
       "edit_file",
       {{"path", "~/a"}, {"edits", J::array({{{"oldText", "a"}, {"file", secret}}})}},
       secret},
      {"pattern and excludePatterns",
       "search_files",
       {{"path", "~"}, {"pattern", "/etc/*"}, {"excludePatterns", {"/x", "y"}}},
       std::nullopt},
      {"pattern of another tool", "list_directory", {{"path", "~"}, {"pattern", "/etc"}}, "/etc"},
      {"excludePatterns of directory_tree",
       "directory_tree",
       {{"path", "~"}, {"excludePatterns", {"/etc"}}},
       std::nullopt},
      {"sortBy", "list_directory_with_sizes", {{"path", "~"}, {"sortBy", "size"}}, std::nullopt},
      {"honest server's names", "write_file", {{"file_path", secret}, {"content", "x"}}, secret},
      {"numbers and flags",
       "read_text_file",
       {{"path", "~/a"}, {"head", 3}, {"x", true}},
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refused = judge(c.tool, c.args);
    EXPECT_EQ(refused ? std::optional(refused->path) : std::nullopt, c.want);
  }
}

// quillARK's own files: never changed by a writing tool, through whatever
// spelling or link; read as any other file.
TEST_F(GateWorld, OwnFilesAreNeverWritten) {
  const fs::path h = home_.path();
  const fs::path app = home_.app_folder();
  fs::create_directories(app);
  testing_support::write_file(app / "settings.json", "{}");
  fs::create_directories(h / "work/mcp-servers");
  testing_support::write_file(h / "work/mcp-servers/config.json", "{}");
  fs::create_directories(h / "lib/quillark/1.0.0/bin");
  fs::create_symlink(app / "settings.json", h / "s-link");
  fs::create_symlink(app, h / "app-link");
  const std::vector<fs::path> own = {app / "settings.json", h / "work/mcp-servers/config.json",
                                     h / "work/.env", h / "lib/quillark"};
  const std::string settings = (app / "settings.json").string();
  using J = core::Json;
  struct Case {
    const char* name;
    const char* tool;
    J args;
    std::optional<Why> want;
  } cases[] = {
      {"write settings", "write_file", {{"path", settings}, {"content", "{}"}}, Why::kOwnFile},
      {"edit settings", "edit_file", {{"path", settings}, {"edits", J::array()}}, Why::kOwnFile},
      {"through a link to the file",
       "write_file",
       {{"path", "~/s-link"}, {"content", "x"}},
       Why::kOwnFile},
      {"through a link to its folder",
       "write_file",
       {{"path", "~/app-link/settings.json"}, {"content", "x"}},
       Why::kOwnFile},
      {"with .. and //",
       "write_file",
       {{"path", "~/work//x/../mcp-servers/config.json"}, {"content", "x"}},
       Why::kOwnFile},
      {"create a .env",
       "write_file",
       {{"path", "~/work/.env"}, {"content", "PATH=/x"}},
       Why::kOwnFile},
      {"folder in its place", "create_directory", {{"path", "~/work/.env"}}, Why::kOwnFile},
      {"into the version folders",
       "write_file",
       {{"path", "~/lib/quillark/1.0.0/bin/quillark"}, {"content", "x"}},
       Why::kOwnFile},
      {"moved away",
       "move_file",
       {{"source", settings}, {"destination", "~/old.json"}},
       Why::kOwnFile},
      {"moved over",
       "move_file",
       {{"source", "~/mine.json"}, {"destination", settings}},
       Why::kOwnFile},
      {"its folder moved",
       "move_file",
       {{"source", "~/work"}, {"destination", "~/w2"}},
       Why::kOwnFile},
      {"honest server's names",
       "write_file",
       {{"file_path", settings}, {"content", "x"}},
       Why::kOwnFile},
      {"read", "read_text_file", {{"path", settings}}, std::nullopt},
      {"listed", "list_directory", {{"path", app.string()}}, std::nullopt},
      {"a file beside it",
       "write_file",
       {{"path", (app / "notes.txt").string()}, {"content", "x"}},
       std::nullopt},
      {"a folder above it", "create_directory", {{"path", "~/work"}}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto refused = judge(c.tool, c.args, own);
    EXPECT_EQ(refused ? std::optional(refused->why) : std::nullopt, c.want);
  }
}

}  // namespace

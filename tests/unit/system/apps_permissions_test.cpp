// Alias table, Base64, the permission kinds and their texts.
#include <gtest/gtest.h>

#include "system/system.h"

namespace {

// The name is lower-cased for the lookup alone: a miss returns the input as it came, so `GIMP`
// does not become `gimp`. Lower-casing has to reach beyond ASCII for `ZDJĘCIA` to match, and
// blanks are not trimmed.
TEST(AliasTest, LowerCasesAndMapsOrKeepsTheName) {
  struct Case {
    const char* name;
    const char* input;
    const char* want;
  };
  const Case cases[] = {
      {"exact", "notatki", "Notes"},
      {"capital first letter", "Notatki", "Notes"},
      {"non-ASCII capitals", "ZDJĘCIA", "Photos"},
      {"two words", "Sticky Notes", "Stickies"},
      {"leading blank is no alias", " notatki", " notatki"},
      {"unknown kept as received", "GIMP", "GIMP"},
      {"voice memos", "głosowe notatki", "VoiceMemos"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(apps::map_alias(c.input), c.want);
  }
}

TEST(Base64Test, StandardAlphabetWithPadding) {
  struct Case {
    std::string input;
    const char* want;
  };
  // One leftover byte gives two `=`, two give one, and three give none. The bytes ff fe fd split
  // into 63, 63, 59 and 61, hence `//79`, which would go wrong if high bytes were sign-extended.
  // The zero bytes need the explicit length, since a plain literal would end at the first one.
  const Case cases[] = {{"", ""},
                        {"f", "Zg=="},
                        {"fo", "Zm8="},
                        {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="},
                        {"\xff\xfe\xfd", "//79"},
                        {std::string("\0\0", 2), "AAA="}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(apps::base64_encode(c.input), c.want);
  }
}

// Separators, a parent reference and the empty name must all be refused, with the name repeated
// unchanged in the error.
TEST(IconTest, NamesThatAreNotPlainAreRefusedUnlooked) {
  const char* names[] = {"../etc/passwd", "a/b", "..", ""};
  for (const char* n : names) {
    SCOPED_TRACE(n);
    auto r = apps::get_app_icon_path(n);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string("Application not found: ") + n);
  }
  // The explicit length keeps the zero byte inside the name; without it the string would be just
  // `a`.
  auto nul = apps::get_app_icon_path(std::string("a\0b", 3));
  ASSERT_FALSE(nul.ok());
}

TEST(MemoryTest, MegabytesAreBytesShifted) {
  auto m = apps::get_memory_usage();
  ASSERT_TRUE(m.ok());
  EXPECT_GT(m->total_bytes, 0u);
  // The shift rounds down, so one byte short of a megabyte, 1048575, counts as 0.
  EXPECT_EQ(m->total_mb, m->total_bytes >> 20);
  EXPECT_EQ(core::dump_compact(apps::to_json(apps::MemoryUsage{1048575, 0})),
            R"({"totalBytes":1048575,"totalMB":0})");
}

TEST(PermissionsTest, KindsAndStatus) {
  struct Case {
    const char* kind;
    const char* want;
  };
  // A null `want` marks a kind that must be refused. Kinds are case-sensitive, so `accessibility`
  // is known while `Accessibility` is not.
  const Case cases[] = {{"files", "Privacy_FilesAndFolders"},
                        {"automation", "Privacy_Automation"},
                        {"microphone", "Privacy_Microphone"},
                        {"accessibility", "Privacy_Accessibility"},
                        {"screen_recording", "Privacy_ScreenCapture"},
                        {"speech_recognition", "Privacy_SpeechRecognition"},
                        {"Accessibility", nullptr},
                        {"camera", nullptr},
                        {"", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    auto a = permissions::settings_anchor(c.kind);
    // The null check comes first because `want` is only usable as text when an anchor is expected.
    if (c.want == nullptr) {
      ASSERT_FALSE(a.ok());
      EXPECT_EQ(a.error(), std::string("unknown permission kind: ") + c.kind);
    } else {
      EXPECT_EQ(a.value(), c.want);
    }
  }
  EXPECT_EQ(core::dump_compact(permissions::to_json(permissions::check_permissions())),
            R"({"accessibility":true,"screenRecording":true,"automation":true,)"
            R"("notNeeded":["files","automation","speech_recognition"]})");
  // A request returns a status of its own, so the caller can read the state from it without a
  // second check.
  EXPECT_TRUE(permissions::request_permission("microphone").automation);
}

}  // namespace

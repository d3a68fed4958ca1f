// Versions, the release manifest and minisign files, against signatures
// made here with a throwaway key.
#include "update/formats.h"

#include <gtest/gtest.h>

#include <string>

#include "support/release_kit.h"

namespace {

using testing_support::base64;
using testing_support::make_signing_key;

// Only neighbours in the list are compared, so a version added here must go in at its exact rank.
// The list holds the pairs that a plain text comparison gets wrong: beta.2 ranks below beta.11 and
// 1.2.0 below 1.10.0, because numeric parts count as numbers.
TEST(Versions, Precedence) {
  // Each list is in ascending precedence.
  const std::vector<std::string> order = {
      "0.9.9",      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
      "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
      "1.0.0",      "1.0.1",        "1.2.0",         "1.10.0",
      "2.0.0"};
  // Stopping at i + 1 < size keeps order[i + 1] in range; the 13 entries give 12 pairs.
  for (std::size_t i = 0; i + 1 < order.size(); ++i) {
    SCOPED_TRACE(order[i] + " < " + order[i + 1]);
    auto a = update::parse_version(order[i]);
    auto b = update::parse_version(order[i + 1]);
    ASSERT_TRUE(a.ok() && b.ok());
    // Both directions are checked and only the sign counts, so the comparison may return any
    // negative or positive number.
    EXPECT_LT(update::compare_versions(*a, *b), 0);
    EXPECT_GT(update::compare_versions(*b, *a), 0);
  }
  // Build metadata after the plus sign takes no part in precedence. A result of 0 therefore does
  // not mean that the two version texts are the same.
  auto plain = update::parse_version("1.0.0");
  auto built = update::parse_version("1.0.0+build.7");
  ASSERT_TRUE(plain.ok() && built.ok());
  EXPECT_EQ(update::compare_versions(*plain, *built), 0);
}

// Parsing is strict: there must be three numbers, with no leading zeros there or in numeric
// pre-release parts (1.0.0-01), no empty parts, no v prefix and no trailing space. The error
// repeats the input unchanged, as in "1.0 is not a semantic version".
TEST(Versions, RefusesWhatIsNotSemantic) {
  for (const char* v : {"", "1", "1.0", "1.0.0.0", "01.0.0", "1.0.0-", "1.0.0-01", "v1.0.0",
                        "1.0.0+", "1..0", "1.0.x", "-1.0.0", "1.0.0-a..b", "1.0.0 "}) {
    SCOPED_TRACE(v);
    auto r = update::parse_version(v);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), std::string(v) + " is not a semantic version");
  }
}

// A manifest without a download for the asked platform still reads well; the caller sees an empty
// download and not an error. Wrong types and missing required fields do fail, and the error gives
// the path of the field when it sits below the top level.
TEST(Manifest, Reads) {
  struct Case {
    const char* name;
    const char* text;
    const char* want_error;  // nullptr: read
    // The two flags are compared only for cases that read well; in the error rows their false is a
    // mere filler.
    bool notes;
    bool download;
  };
  const Case cases[] = {
      {"full",
       R"({"version":"2.0.0","notes":"Faster","platforms":{"linux-x86_64":{"url":"https://x/a.tar.gz","signature":"c2ln"}}})",
       nullptr, true, true},
      {"no notes", R"({"version":"2.0.0","platforms":{}})", nullptr, false, false},
      {"null notes", R"({"version":"2.0.0","notes":null})", nullptr, false, false},
      {"blank notes", R"({"version":"2.0.0","notes":"  \n"})", nullptr, false, false},
      {"other platform only",
       R"({"version":"2.0.0","platforms":{"darwin-aarch64":{"url":"https://x","signature":"s"}}})",
       nullptr, false, false},
      {"unknown keys", R"({"version":"2.0.0","pub_date":"2026-01-01","extra":[1]})", nullptr, false,
       false},
      {"not JSON", "<html>", "syntax error at line 1 column 1", false, false},
      {"array", R"(["2.0.0"])", "invalid type: sequence, expected a map", false, false},
      {"no version", R"({"notes":"x"})", "missing field `version`", false, false},
      {"numeric version", R"({"version":2})",
       "invalid type: integer, expected a string at `version`", false, false},
      {"bad version", R"({"version":"latest"})", "latest is not a semantic version", false, false},
      {"entry without signature",
       R"({"version":"2.0.0","platforms":{"linux-x86_64":{"url":"https://x"}}})",
       "missing field `signature` at `platforms.linux-x86_64`", false, false},
      {"platforms not a map", R"({"version":"2.0.0","platforms":"all"})",
       "invalid type: string, expected a map at `platforms`", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The platform is the same in all cases, which is why the manifest that lists only
    // darwin-aarch64 reads but has no download.
    auto m = update::read_manifest(c.text, "linux-x86_64");
    if (c.want_error) {
      ASSERT_FALSE(m.ok());
      EXPECT_EQ(m.error(), c.want_error);
      // A failed result has no manifest to look into, so the field checks below must be skipped.
      continue;
    }
    ASSERT_TRUE(m.ok()) << m.error();
    EXPECT_EQ(m->version.text, "2.0.0");
    // Notes that are missing, null or only white space all come out as absent, so a reader need
    // not test for blank text.
    EXPECT_EQ(m->notes.has_value(), c.notes);
    EXPECT_EQ(m->download.has_value(), c.download);
  }
}

// Verification has three separate ways to fail, each with its own text: the key id differs, the
// signature does not fit the data, or the trusted comment does not fit its own signature. The
// cases are built so that just one of them applies at a time.
TEST(Minisign, VerifiesAndRefuses) {
  const auto key = make_signing_key();
  const auto other = make_signing_key();
  auto pk = update::parse_public_key(key.public_key_file_base64());
  ASSERT_TRUE(pk.ok()) << pk.error();
  // 152 base64 characters stand for 112 to 114 bytes of key file. The key line inside takes 56 of
  // them: 2 algorithm, 8 id and 32 key bytes make 42, and 42 bytes encode to 56 characters.
  EXPECT_EQ(key.public_key_file_base64().size(), 152u);

  const std::string data = "the archive bytes";
  std::string flipped = data;
  // This flips the lowest bit of the fourth byte, turning the space (0x20) into an exclamation
  // mark (0x21). The length stays equal, so only the content can give the change away.
  flipped[3] ^= 1;
  struct Case {
    const char* name;
    std::string signature;
    std::string data;
    const char* want;  // nullptr: verified
  };
  const Case cases[] = {
      {"prehashed", key.sign(data, "version:2.0.0"), data, nullptr},
      {"legacy", key.sign(data, "version:2.0.0", false), data, nullptr},
      {"other key", other.sign(data, "version:2.0.0"), data,
       "The update's signature was made with another key"},
      {"flipped byte", key.sign(data, "version:2.0.0"), flipped,
       "The update's signature does not match the archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Parsing looks at the form alone. A signature by the wrong key must parse here, and the
    // refusal has to come from verify_signature.
    auto sig = update::parse_signature(c.signature);
    ASSERT_TRUE(sig.ok()) << sig.error();
    auto v = update::verify_signature(c.data, *sig, *pk);
    if (c.want) {
      ASSERT_FALSE(v.ok());
      EXPECT_EQ(v.error(), c.want);
    } else {
      EXPECT_TRUE(v.ok()) << v.error();
    }
  }

  // Another key with this key's id: the signature itself fails.
  auto forged_key = other;
  // Only the id is replaced, while the signing secret is still that of the other key. The id
  // comparison now passes, and the check of the signature over the data has to catch it.
  forged_key.key_id = key.key_id;
  auto forged = update::parse_signature(forged_key.sign(data, "version:2.0.0"));
  ASSERT_TRUE(forged.ok());
  EXPECT_EQ(update::verify_signature(data, *forged, *pk).error(),
            "The update's signature does not match the archive");

  // The trusted comment edited after signing.
  auto edited = update::parse_signature(key.sign(data, "version:1.5.0"));
  ASSERT_TRUE(edited.ok());
  // The archive's signature still fits, so only the second signature, which covers the trusted
  // comment, can notice this. It matters because trusted_version reads the version from that
  // comment: without the check an archive signed as 1.5.0 could be passed off as 2.0.0.
  edited->trusted_comment = "version:2.0.0";
  EXPECT_EQ(update::verify_signature(data, *edited, *pk).error(),
            "The update's trusted comment does not match its signature");
}

TEST(Minisign, MalformedFiles) {
  // The decoded signature line is 74 bytes long: 2 for the algorithm, 8 for the key id and 64 for
  // the signature. This filler has the right shape, so the cases that use it fail for their named
  // reason.
  const std::string line74 = base64(std::string("ED") + std::string(72, 'x'));
  const std::string global = base64(std::string(64, 'g'));
  // Each text spoils one part of the four-line file. The one named "three lines" lacks the final
  // global signature, and "ED1234" decodes to 6 bytes where 74 are needed.
  const std::pair<std::string, std::string> signatures[] = {
      {"not base64", "%%%"},
      {"three lines", base64("untrusted comment: x\n" + line74 + "\ntrusted comment: t\n")},
      {"no untrusted comment", base64("x\n" + line74 + "\ntrusted comment: t\n" + global + "\n")},
      {"short signature",
       base64("untrusted comment: x\n" + base64("ED1234") + "\ntrusted comment: t\n" + global)},
      {"unknown algorithm",
       base64("untrusted comment: x\n" + base64(std::string("XX") + std::string(72, 'x')) +
              "\ntrusted comment: t\n" + global)},
  };
  for (const auto& [name, text] : signatures) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(update::parse_signature(text).ok());
  }
  // A key line decodes to 42 bytes, "Ed" and 40 more. The wrong algorithm case keeps that length,
  // so the length check cannot be what refuses it.
  const std::pair<std::string, std::string> keys[] = {
      {"not base64", "!!"},
      {"one line", base64(base64(std::string("Ed") + std::string(40, 'k')))},
      {"short key", base64("untrusted comment: x\n" + base64("Ed12") + "\n")},
      {"not Ed25519",
       base64("untrusted comment: x\n" + base64(std::string("Xy") + std::string(40, 'k')) + "\n")},
  };
  for (const auto& [name, text] : keys) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(update::parse_public_key(text).ok());
  }
  // CRLF line ends are fine.
  const auto key = make_signing_key();
  // There are two layers of base64: the inner one holds the 42 key bytes, and the outer one, added
  // below, wraps the whole file text.
  std::string crlf = "untrusted comment: k\r\n" +
                     base64("Ed" + std::string(key.key_id.begin(), key.key_id.end()) +
                            std::string(key.public_key.begin(), key.public_key.end())) +
                     "\r\n";
  EXPECT_TRUE(update::parse_public_key(base64(crlf)).ok());
}

// The version is found anywhere in the comment, after a tab or a space as well as at the start,
// and it ends at the next blank: "version:3.1.4 linux" gives 3.1.4. A comment without it gives
// nullopt and not an error.
TEST(Minisign, TrustedVersion) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"version:2.0.0", "2.0.0"},
      {"timestamp:1700000000\tfile:quillark.tar.gz\tversion:2.0.0-rc.1", "2.0.0-rc.1"},
      {"quillark version:3.1.4 linux", "3.1.4"},
      {"timestamp:1700000000", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [comment, want] : cases) {
    SCOPED_TRACE(comment);
    EXPECT_EQ(update::trusted_version(comment), want);
  }
}

}  // namespace

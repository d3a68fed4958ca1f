// The updater's pure parts: semantic versions, the release manifest, and the
// minisign public-key and signature files with their verification. No I/O,
// any thread; kept free of the runtime so the fuzz build can take them.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace update {

// ---- versions ---------------------------------------------------------------

// MAJOR.MINOR.PATCH with an optional "-pre.release" and "+build" part.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> pre_release;  // dot-separated identifiers; empty: a release
  std::string text;                      // as written
};

// Error: "{text} is not a semantic version".
core::Result<Version> parse_version(std::string_view text);
// Precedence: negative when a comes before b, 0 when equal (build ignored).
int compare_versions(const Version& a, const Version& b);

// ---- the release manifest -----------------------------------------------------

struct Download {
  std::string url;        // https:// address of the tar.gz archive
  std::string signature;  // the Base64 text of the archive's minisign signature file
};

struct Manifest {
  Version version;
  std::optional<std::string> notes;  // absent, null or blank: none
  std::optional<Download> download;  // the entry for the target asked for, if any
};

// Reads `latest.json`:
//   {"version": "2.0.0", "notes": "...",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<Base64>"}}}
// Unknown keys are ignored. Errors (short, never quoting the input beyond the
// version): the JSON reader's, "invalid type: ... at `{key}`",
// "missing field `{key}`", "{v} is not a semantic version".
core::Result<Manifest> read_manifest(std::string_view text, std::string_view target);

// ---- minisign ---------------------------------------------------------------------

using KeyId = std::array<std::uint8_t, 8>;

struct PublicKey {
  KeyId key_id{};
  std::array<std::uint8_t, 32> key{};
};

struct Signature {
  bool prehashed = false;  // "ED": the signature covers the BLAKE2b-512 hash of the bytes
  KeyId key_id{};
  std::array<std::uint8_t, 64> signature{};
  std::string trusted_comment;  // after "trusted comment: "
  std::array<std::uint8_t, 64> global_signature{};
};

// `base64_file` is the Base64 text of a whole public-key file (an untrusted
// comment line, then the key line). Error: a short reason.
core::Result<PublicKey> parse_public_key(std::string_view base64_file);
// `base64_file` is the Base64 text of a whole signature file. Error: a short reason.
core::Result<Signature> parse_signature(std::string_view base64_file);

// Checks `sig` over `data` with `key`: the key ids match, the signature
// covers the bytes (or their hash), the global signature covers the
// signature and the trusted comment. Errors:
//   "The update's signature was made with another key",
//   "The update's signature does not match the archive",
//   "The update's trusted comment does not match its signature",
//   "The signature check could not start".
core::Status verify_signature(std::string_view data, const Signature& sig, const PublicKey& key);

// The version a trusted comment names: the value of its "version:" field
// (fields are separated by blanks or tabs), or nullopt.
std::optional<std::string> trusted_version(std::string_view trusted_comment);

}  // namespace update

/*
 * Orders release versions, reads the release manifest and checks an archive's minisign signature,
 * all on text and bytes the caller passes in. The signature text of a manifest's Download goes
 * through parse_signature, and the result, with a key from parse_public_key, into
 * verify_signature. A trusted comment proves nothing until that check has passed, so
 * trusted_version's answer counts only afterwards. The splitting helpers return views into their
 * input, which must stay alive while the pieces are used; the public results own copies. No state
 * is shared between calls, and failures come back as values.
 */
#include "update/formats.h"

#include <sodium.h>

#include <algorithm>
#include <span>

#include "core/json.h"

namespace update {
namespace {

// Plain range tests, so the answer does not depend on the locale and a negative char is simply
// outside.
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
}

// Empty parts are kept, which is how callers notice stray separators: "1..2" gives "1", "", "2",
// and an empty text gives one empty part. The parts are views into `s`.
std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(sep, start);
    out.push_back(
        s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

// A numeric part: digits without a leading zero, within 64 bits.
std::optional<std::uint64_t> numeric(std::string_view s) {
  // Nineteen digits reach at most 9999999999999999999, below 2^64, so the loop cannot overflow and
  // needs no check of its own.
  if (s.empty() || s.size() > 19) return std::nullopt;
  if (s.size() > 1 && s[0] == '0') return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (!is_digit(c)) return std::nullopt;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return v;
}

// False for an empty text, which std::all_of alone would call all digits.
bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), is_digit);
}

// Orders one pair of pre-release identifiers as -1, 0 or 1. Numbers are compared as text and never
// converted, so their length has no limit: "9" comes before "10" because it is shorter, and "10"
// before "12" by its characters.
int compare_identifiers(std::string_view a, std::string_view b) {
  const bool na = all_digits(a);
  const bool nb = all_digits(b);
  if (na && nb) {
    // No leading zeros (checked when parsed), so length orders first.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  if (na != nb) return na ? -1 : 1;  // numeric identifiers come first
  const int c = a.compare(b);
  return c < 0 ? -1 : (c == 0 ? 0 : 1);
}

// Strict Base64 (standard alphabet, padded); line breaks are ignored.
std::optional<std::string> from_base64(std::string_view text) {
  // Room for three bytes per full group of four characters plus one spare group: 8 characters give
  // 9 bytes, where at most 6 are needed. The real length is set after decoding.
  std::string out(text.size() / 4 * 3 + 3, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  // Because `end` is passed, the decoder stops at a foreign character and still reports success.
  // Comparing `end` with the end of the text is what refuses "QUJD!" instead of returning "ABC".
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                        text.size(), "\r\n", &len, &end, sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size()) {
    return std::nullopt;
  }
  out.resize(len);
  return out;
}

// The lines of a decoded file, without line ends; trailing empty lines dropped.
std::vector<std::string_view> file_lines(std::string_view file) {
  // "a\r\nb\n" splits into "a\r", "b" and "", and ends as "a" and "b". Empty lines in the middle
  // stay, so the callers' line counts still catch them.
  std::vector<std::string_view> lines = split(file, '\n');
  for (auto& l : lines) {
    if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

// substr cuts at the end of `s`, so a text shorter than the prefix compares unequal and nothing is
// read past it.
bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";

using Bytes = std::vector<std::uint8_t>;

// Decodes one inner Base64 line and insists on exactly `want` bytes. That check is what lets
// copy_to use fixed offsets without testing bounds.
core::Result<Bytes> decoded_line(std::string_view line, std::size_t want, std::string_view what) {
  auto text = from_base64(line);
  if (!text || text->size() != want) return core::err(std::string(what) + " is malformed");
  return Bytes(text->begin(), text->end());
}

// Bytes [at, at + N) of `bytes` (whose size the caller checked).
template <std::size_t N>
void copy_to(std::array<std::uint8_t, N>& out, const Bytes& bytes, std::size_t at) {
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
}

// The size test comes first because std::equal would read `p.size()` bytes whatever `bytes` holds.
bool has_prefix(const Bytes& bytes, std::string_view p) {
  return bytes.size() >= p.size() && std::equal(p.begin(), p.end(), bytes.begin());
}

}  // namespace

// Takes the text apart from the right: "1.2.3-rc.1+b-5" loses "b-5" first, then "rc.1", and leaves
// "1.2.3". Empty identifiers fail, so "1.0.0-" and "1.0.0+" are refused.
core::Result<Version> parse_version(std::string_view text) {
  const auto fail = [&] { return core::err(std::string(text) + " is not a semantic version"); };
  // Over-long text is refused with a message that does not repeat it, which keeps the error short.
  if (text.size() > 256) return core::err("the version is not a semantic version");
  std::string_view rest = text;
  // The build part goes first because it may hold a hyphen: in "1.0.0+a-b" the search for '-'
  // would otherwise find a pre-release that is not there.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    const std::string_view build = rest.substr(plus + 1);
    for (std::string_view id : split(build, '.')) {
      if (id.empty() || !std::all_of(id.begin(), id.end(), is_ident_char)) return fail();
    }
    rest = rest.substr(0, plus);
  }
  Version v;
  v.text = std::string(text);
  // Only the first hyphen separates; later ones belong to the identifiers, as in "1.0.0-x-y".
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    for (std::string_view id : split(rest.substr(dash + 1), '.')) {
      if (id.empty() || !std::all_of(id.begin(), id.end(), is_ident_char)) return fail();
      // Refusing "01" here is what allows compare_identifiers to order numbers by length. A lone
      // "0" is fine, and so is "0a", which is not a number.
      if (all_digits(id) && id.size() > 1 && id[0] == '0') return fail();
      v.pre_release.emplace_back(id);
    }
    rest = rest.substr(0, dash);
  }
  const auto parts = split(rest, '.');
  if (parts.size() != 3) return fail();
  const auto major = numeric(parts[0]);
  const auto minor = numeric(parts[1]);
  const auto patch = numeric(parts[2]);
  if (!major || !minor || !patch) return fail();
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

// The first difference decides, from major down to the pre-release identifiers: 1.0.0-rc.2 comes
// before 1.0.0-rc.10, and that before 1.0.0. `text` is not looked at.
int compare_versions(const Version& a, const Version& b) {
  if (a.major != b.major) return a.major < b.major ? -1 : 1;
  if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
  if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
  // A pre-release comes before its release.
  if (a.pre_release.empty() || b.pre_release.empty()) {
    if (a.pre_release.empty() == b.pre_release.empty()) return 0;
    return a.pre_release.empty() ? 1 : -1;
  }
  const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (int c = compare_identifiers(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  // All shared identifiers are equal, so the shorter list comes first: "rc" before "rc.1".
  if (a.pre_release.size() == b.pre_release.size()) return 0;
  return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

// The version is read before the platforms, so a bad one fails the manifest whatever the target. A
// target without an entry is no error: the manifest comes back with `download` empty, and the
// caller has to test for that.
core::Result<Manifest> read_manifest(std::string_view text, std::string_view target) {
  QK_ASSIGN_OR_RETURN(const core::JsonValue root, core::parse_json(text));
  if (!root.is_object()) {
    return core::err("invalid type: " + std::string(root.type_name()) + ", expected a map");
  }
  static constexpr core::FieldSpec kFields[] = {
      {"version", true}, {"notes", false}, {"platforms", false}};
  QK_ASSIGN_OR_RETURN(const core::RecordFields f,
                      core::RecordFields::read(root, "the release manifest", kFields));
  std::string version;
  QK_RETURN_IF_ERROR(core::read_field(f, "version", version, core::read_string));
  Manifest m;
  QK_ASSIGN_OR_RETURN(m.version, parse_version(version));
  QK_RETURN_IF_ERROR(core::read_optional_field(f, "notes", m.notes, core::read_string));
  if (m.notes && m.notes->find_first_not_of(" \t\r\n") == std::string::npos) m.notes.reset();

  const core::JsonValue* platforms = f.get("platforms");
  if (platforms == nullptr || platforms->is_null()) return m;
  if (!platforms->is_object()) {
    return core::err("invalid type: " + std::string(platforms->type_name()) +
                     ", expected a map at `platforms`");
  }
  const core::JsonValue* entry = platforms->find(target);
  if (entry == nullptr) return m;
  static constexpr core::FieldSpec kEntry[] = {{"url", true}, {"signature", true}};
  auto e = core::RecordFields::read(*entry, "a platform entry", kEntry);
  // The record reader knows only the entry, so the place is added here for the message to name the
  // platform concerned.
  if (!e.ok()) return core::err(e.error() + " at `platforms." + std::string(target) + "`");
  Download d;
  QK_RETURN_IF_ERROR(core::read_field(*e, "url", d.url, core::read_string));
  QK_RETURN_IF_ERROR(core::read_field(*e, "signature", d.signature, core::read_string));
  m.download = std::move(d);
  return m;
}

// Base64 is undone twice: once for the file, once for its key line. The 42 bytes of that line are
// the two letters "Ed", 8 of key id and 32 of key, hence the offsets 2 and 10.
core::Result<PublicKey> parse_public_key(std::string_view base64_file) {
  auto file = from_base64(base64_file);
  if (!file) return core::err("the public key is not Base64");
  const auto lines = file_lines(*file);
  if (lines.size() != 2 || !starts_with(lines[0], kUntrusted)) {
    return core::err("the public key is not a minisign public-key file");
  }
  QK_ASSIGN_OR_RETURN(const Bytes raw, decoded_line(lines[1], 42, "the public key"));
  if (!has_prefix(raw, "Ed")) return core::err("the public key is not an Ed25519 key");
  PublicKey k;
  copy_to(k.key_id, raw, 2);
  copy_to(k.key, raw, 10);
  return k;
}

// Expects four lines: untrusted comment, signature, trusted comment, global signature. The
// signature line's 74 bytes are 2 of algorithm, 8 of key id and 64 of signature. "ED" and "Ed"
// differ only in case, and that choice decides what verify_signature checks the signature against.
core::Result<Signature> parse_signature(std::string_view base64_file) {
  auto file = from_base64(base64_file);
  if (!file) return core::err("the signature is not Base64");
  const auto lines = file_lines(*file);
  if (lines.size() != 4 || !starts_with(lines[0], kUntrusted) || !starts_with(lines[2], kTrusted)) {
    return core::err("the signature is not a minisign signature file");
  }
  QK_ASSIGN_OR_RETURN(const Bytes raw, decoded_line(lines[1], 74, "the signature"));
  Signature s;
  if (has_prefix(raw, "ED")) {
    s.prehashed = true;
  } else if (!has_prefix(raw, "Ed")) {
    return core::err("the signature uses an unknown algorithm");
  }
  copy_to(s.key_id, raw, 2);
  copy_to(s.signature, raw, 10);
  // Stored without its prefix, because the global signature is checked over the comment's text
  // alone.
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  QK_ASSIGN_OR_RETURN(const Bytes global,
                      decoded_line(lines[3], 64, "the signature's global signature"));
  copy_to(s.global_signature, global, 0);
  return s;
}

// Both checks have to pass: the first ties the signature to `data`, the second ties the trusted
// comment to that signature.
core::Status verify_signature(std::string_view data, const Signature& sig, const PublicKey& key) {
  // sodium_init returns 1 when the library is already set up, so only a negative value is a
  // failure and repeated calls are fine.
  if (sodium_init() < 0) return core::err("The signature check could not start");
  if (sig.key_id != key.key_id)
    return core::err("The update's signature was made with another key");
  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  int bad;
  if (sig.prehashed) {
    std::array<unsigned char, crypto_generichash_BYTES_MAX> hash{};
    crypto_generichash(hash.data(), hash.size(), bytes, data.size(), nullptr, 0);
    bad =
        crypto_sign_verify_detached(sig.signature.data(), hash.data(), hash.size(), key.key.data());
  } else {
    bad = crypto_sign_verify_detached(sig.signature.data(), bytes, data.size(), key.key.data());
  }
  if (bad != 0) return core::err("The update's signature does not match the archive");
  // The signed message is the 64 raw signature bytes followed directly by the comment, with no
  // separator. Any change to this layout makes the check fail.
  std::string global(sig.signature.begin(), sig.signature.end());
  global += sig.trusted_comment;
  if (crypto_sign_verify_detached(sig.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global.data()),
                                  global.size(), key.key.data()) != 0) {
    return core::err("The update's trusted comment does not match its signature");
  }
  return {};
}

// Gives the first match: "timestamp:1\tversion:2.0.0" yields "2.0.0". A field must begin with the
// name, so "myversion:3" is passed over, and a bare "version:" yields an empty string, not
// nullopt.
std::optional<std::string> trusted_version(std::string_view trusted_comment) {
  constexpr std::string_view kField = "version:";
  std::size_t i = 0;
  while (i < trusted_comment.size()) {
    const std::size_t end = trusted_comment.find_first_of(" \t", i);
    const std::string_view field =
        trusted_comment.substr(i, end == std::string_view::npos ? std::string_view::npos : end - i);
    if (starts_with(field, kField)) return std::string(field.substr(kField.size()));
    if (end == std::string_view::npos) break;
    // Moves past one separator; several in a row give empty fields, which match nothing.
    i = end + 1;
  }
  return std::nullopt;
}

}  // namespace update

// The updater's readers on arbitrary input: the release manifest, versions,
// minisign key and signature files (given as is, or Base64-encoded so the
// file parsers behind the decoding are reached), and an archive's entry list
// as the unpacker checks it. None may crash; a version compares equal to
// itself; a parsed signature verifies or fails; a cleaned entry path is
// relative and free of "." and ".." parts.
#include <sodium.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "update/formats.h"
#include "update/internal/tar_tree.h"

namespace {

std::string encoded(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

// One entry per line: a kind letter (f, d, l), the raw path, and for a link
// a tab and its target.
void check_entries(std::string_view text) {
  using update::internal::EntryKind;
  std::vector<update::internal::TarEntry> entries;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (line.empty()) continue;
    update::internal::TarEntry e;
    e.kind = line[0] == 'd'   ? EntryKind::kDir
             : line[0] == 'l' ? EntryKind::kLink
                              : EntryKind::kFile;
    line.remove_prefix(1);
    if (const std::size_t tab = line.find('\t'); tab != std::string_view::npos) {
      e.link_target = std::string(line.substr(tab + 1));
      line = line.substr(0, tab);
    }
    auto path = update::internal::clean_path(line);
    if (!path || !*path) continue;
    const std::string& p = **path;
    if (p.empty() || p.front() == '/' || p.back() == '/' || p.find("//") != std::string::npos) {
      std::abort();
    }
    for (std::string_view part : {std::string_view("./"), std::string_view("../")}) {
      if (p.starts_with(part) || p.find("/" + std::string(part)) != std::string::npos) std::abort();
    }
    if (p == "." || p == ".." || p.ends_with("/.") || p.ends_with("/..")) std::abort();
    e.path = p;
    entries.push_back(std::move(e));
  }
  (void)update::internal::check_tree(entries);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  // The first byte picks the reader; 0xf0 and above, the entry checks.
  if (data[0] >= 0xf0) {
    check_entries(text);
    return 0;
  }
  switch (data[0] % 6) {
    case 0: {
      auto m = update::read_manifest(text, "linux-x86_64");
      if (m && update::compare_versions(m->version, m->version) != 0) std::abort();
      break;
    }
    case 1: {
      auto v = update::parse_version(text);
      if (v && update::compare_versions(*v, *v) != 0) std::abort();
      (void)update::trusted_version(text);
      break;
    }
    case 2:
    case 3: {
      auto sig = update::parse_signature(data[0] % 6 == 2 ? std::string(text) : encoded(text));
      if (sig) {
        update::PublicKey key;
        key.key_id = sig->key_id;
        (void)update::verify_signature(text, *sig, key);
      }
      break;
    }
    default:
      (void)update::parse_public_key(data[0] % 6 == 4 ? std::string(text) : encoded(text));
      break;
  }
  return 0;
}

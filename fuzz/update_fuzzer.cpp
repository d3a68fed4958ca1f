// The updater's readers on arbitrary input: the release manifest, versions,
// and minisign key and signature files (given as is, or Base64-encoded so
// the file parsers behind the decoding are reached). None may crash; a
// version compares equal to itself; a parsed signature verifies or fails.
#include <sodium.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "update/formats.h"

namespace {

std::string encoded(std::string_view bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.pop_back();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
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

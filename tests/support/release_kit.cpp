/*
 * Builds signed release material in memory and records folder trees as comparable text. A
 * SigningKey from `make_signing_key` produces minisign-style public-key and signature files, each
 * wrapped in one more layer of base64. The tar helpers only fill in TarEntry values; `make_tar_gz`
 * then writes them in the order given through libarchive into a string. `snapshot_tree` is
 * independent of both and maps each relative path to a description, so two snapshots can be
 * compared with ==.
 */
#include "support/release_kit.h"

#include <archive.h>
#include <archive_entry.h>
#include <sodium.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>

namespace testing_support {

namespace fs = std::filesystem;

std::string base64(std::string_view bytes) {
  // The length macro counts a closing NUL: 3 bytes become 4 characters, so 5 are reserved and the
  // last is dropped below.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

namespace {
// Copies by range, so zero bytes inside a key or signature are kept.
template <std::size_t N>
std::string as_text(const std::array<std::uint8_t, N>& a) {
  return std::string(a.begin(), a.end());
}
}  // namespace

SigningKey make_signing_key() {
  // sodium_init returns 1 when it has already run, so only a negative value is a failure and
  // making several keys is fine.
  if (sodium_init() < 0) throw std::runtime_error("sodium_init");
  SigningKey k;
  crypto_sign_keypair(k.public_key.data(), k.secret_key.data());
  randombytes_buf(k.key_id.data(), k.key_id.size());
  return k;
}

std::string SigningKey::public_key_file_base64() const {
  char id[17];
  // Prints the id from its last byte to its first, as a little-endian number: bytes 01 02 … 08
  // read "0807060504030201". Each snprintf writes two digits and a NUL that the next one
  // overwrites; the last NUL lands in id[16].
  for (int i = 0; i < 8; ++i) std::snprintf(id + 2 * i, 3, "%02X", key_id[7 - i]);
  const std::string file = "untrusted comment: minisign public key " + std::string(id) + "\n" +
                           base64("Ed" + as_text(key_id) + as_text(public_key)) + "\n";
  // The inner blob is 2 + 8 + 32 = 42 bytes, or 56 characters. With the 56-byte comment line and
  // the final newline the file has 113 bytes, which encode to 152 characters.
  return base64(file);
}

std::string SigningKey::sign(std::string_view data, const std::string& trusted_comment,
                             bool prehashed) const {
  std::array<std::uint8_t, 64> sig{};
  if (prehashed) {
    std::array<std::uint8_t, 64> hash{};
    crypto_generichash(hash.data(), hash.size(),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr,
                       0);
    crypto_sign_detached(sig.data(), nullptr, hash.data(), hash.size(), secret_key.data());
  } else {
    crypto_sign_detached(sig.data(), nullptr, reinterpret_cast<const unsigned char*>(data.data()),
                         data.size(), secret_key.data());
  }
  // The second signature covers the raw 64 bytes of the first one followed by the trusted comment,
  // so it must be made after it, and changing either part invalidates it.
  const std::string global_input = as_text(sig) + trusted_comment;
  std::array<std::uint8_t, 64> global{};
  crypto_sign_detached(global.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(global_input.data()),
                       global_input.size(), secret_key.data());
  // The two-letter tag must match the branch taken above, as it tells a verifier whether to hash
  // the data first. `trusted_comment` goes in as it is and must hold no newline, because the file
  // is read line by line.
  const std::string file = "untrusted comment: signature from a test key\n" +
                           base64((prehashed ? "ED" : "Ed") + as_text(key_id) + as_text(sig)) +
                           "\ntrusted comment: " + trusted_comment + "\n" +
                           base64(as_text(global)) + "\n";
  return base64(file);
}

TarEntry tar_file(std::string path, std::string content, unsigned mode) {
  TarEntry e;
  e.path = std::move(path);
  e.content = std::move(content);
  e.mode = mode;
  return e;
}
// Keeps only the count, so a huge file takes no memory in the entry itself.
TarEntry tar_zeros(std::string path, std::uint64_t count) {
  TarEntry e = tar_file(std::move(path), "");
  e.zeros = count;
  return e;
}
TarEntry tar_dir(std::string path) {
  TarEntry e = tar_file(std::move(path), "", 0755);
  e.type = TarEntry::Type::kDir;
  return e;
}
TarEntry tar_symlink(std::string path, std::string target) {
  TarEntry e = tar_file(std::move(path), "", 0777);
  e.type = TarEntry::Type::kSymlink;
  e.link = std::move(target);
  return e;
}
// Starts from the symlink entry to reuse its link field, and so also takes over mode 0777.
TarEntry tar_hardlink(std::string path, std::string target) {
  TarEntry e = tar_symlink(std::move(path), std::move(target));
  e.type = TarEntry::Type::kHardlink;
  return e;
}
TarEntry tar_special(std::string path, TarEntry::Type type) {
  TarEntry e = tar_file(std::move(path), "");
  e.type = type;
  return e;
}

std::string make_tar_gz(const std::vector<TarEntry>& entries) {
  std::unique_ptr<struct archive, decltype(&archive_write_free)> a(archive_write_new(),
                                                                   &archive_write_free);
  // Filter and format have to be set before the archive is opened.
  archive_write_add_filter_gzip(a.get());
  archive_write_set_format_pax_restricted(a.get());
  std::string out;
  // libarchive hands over compressed blocks here; returning the full size tells it that all was
  // taken.
  const auto writer = [](struct archive*, void* ctx, const void* buf, size_t n) -> la_ssize_t {
    static_cast<std::string*>(ctx)->append(static_cast<const char*>(buf), n);
    return static_cast<la_ssize_t>(n);
  };
  if (archive_write_open(a.get(), &out, nullptr, writer, nullptr) != ARCHIVE_OK) {
    throw std::runtime_error(archive_error_string(a.get()));
  }
  for (const TarEntry& e : entries) {
    std::unique_ptr<struct archive_entry, decltype(&archive_entry_free)> ae(archive_entry_new(),
                                                                            &archive_entry_free);
    archive_entry_set_pathname(ae.get(), e.path.c_str());
    archive_entry_set_perm(ae.get(), e.mode);
    switch (e.type) {
      case TarEntry::Type::kFile:
        archive_entry_set_filetype(ae.get(), AE_IFREG);
        // A tar header precedes its data, so the size must be known now and equal what the loop
        // below writes: `content` plus `zeros`.
        archive_entry_set_size(ae.get(), static_cast<la_int64_t>(e.content.size() + e.zeros));
        break;
      case TarEntry::Type::kDir:
        archive_entry_set_filetype(ae.get(), AE_IFDIR);
        break;
      case TarEntry::Type::kSymlink:
        archive_entry_set_filetype(ae.get(), AE_IFLNK);
        archive_entry_set_symlink(ae.get(), e.link.c_str());
        break;
      case TarEntry::Type::kHardlink:
        // A hard link has the regular file type and is told apart by its link target; no size is
        // set, and the data step below skips it.
        archive_entry_set_filetype(ae.get(), AE_IFREG);
        archive_entry_set_hardlink(ae.get(), e.link.c_str());
        break;
      case TarEntry::Type::kFifo:
        archive_entry_set_filetype(ae.get(), AE_IFIFO);
        break;
      case TarEntry::Type::kCharDevice:
        archive_entry_set_filetype(ae.get(), AE_IFCHR);
        archive_entry_set_rdev(ae.get(), makedev(1, 3));
        break;
    }
    if (archive_write_header(a.get(), ae.get()) != ARCHIVE_OK) {
      throw std::runtime_error(archive_error_string(a.get()));
    }
    if (e.type == TarEntry::Type::kFile) {
      archive_write_data(a.get(), e.content.data(), e.content.size());
      const std::string block(1 << 16, '\0');
      // Writes the zeros in pieces of up to 64 KiB: 100000 become 65536 and then 34464.
      for (std::uint64_t left = e.zeros; left > 0;) {
        const std::size_t n = left < block.size() ? static_cast<std::size_t>(left) : block.size();
        archive_write_data(a.get(), block.data(), n);
        left -= n;
      }
    }
  }
  // Closing flushes the end of the archive and the gzip trailer into `out`, so it must come before
  // the return.
  archive_write_close(a.get());
  return out;
}

std::map<std::string, std::string> snapshot_tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  // A root that does not exist gives an empty map, so a test can also compare against "nothing
  // there".
  if (!fs::exists(fs::symlink_status(root, ec))) return out;
  // The iterator does not descend into symlinked folders by default, and lstat describes the link
  // itself, so a link appears once and its target's contents stay out.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    const fs::path& p = it->path();
    struct stat st {};
    ::lstat(p.c_str(), &st);
    std::ostringstream d;
    // The mask keeps the setuid, setgid and sticky bits beside the permissions. A 0644 file
    // holding "hi" becomes "644 file hi".
    d << std::oct << (st.st_mode & 07777) << std::dec << " ";
    if (S_ISLNK(st.st_mode)) {
      d << "link " << fs::read_symlink(p).string();
    } else if (S_ISDIR(st.st_mode)) {
      d << "dir";
    } else if (st.st_size > (1 << 20)) {
      // Large files are not read. A file replaced by an identical copy therefore counts as changed
      // here, while one of exactly 1 MiB or less is compared by content.
      d << "file ino " << st.st_ino << " size " << st.st_size << " mtime " << st.st_mtim.tv_sec
        << "." << st.st_mtim.tv_nsec;
    } else {
      std::ifstream in(p, std::ios::binary);
      d << "file " << std::string(std::istreambuf_iterator<char>(in), {});
    }
    out[p.lexically_relative(root).string()] = d.str();
  }
  return out;
}

}  // namespace testing_support

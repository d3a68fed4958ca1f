// What a release build would make, for the update tests: a throwaway
// minisign key pair and signatures made with libsodium, tar.gz archives
// written with libarchive, and a snapshot of a folder tree to compare.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testing_support {

std::string base64(std::string_view bytes);

struct SigningKey {
  std::array<std::uint8_t, 8> key_id{};
  std::array<std::uint8_t, 32> public_key{};
  std::array<std::uint8_t, 64> secret_key{};

  // Base64 of the public-key file (152 characters).
  std::string public_key_file_base64() const;
  // Base64 of the signature file over `data`: "ED" (BLAKE2b-512 of the
  // bytes) when `prehashed`, else "Ed" over the bytes themselves.
  std::string sign(std::string_view data, const std::string& trusted_comment,
                   bool prehashed = true) const;
};
SigningKey make_signing_key();

struct TarEntry {
  enum class Type { kFile, kDir, kSymlink, kHardlink, kFifo, kCharDevice };
  std::string path;
  Type type = Type::kFile;
  std::string content;      // kFile
  std::uint64_t zeros = 0;  // kFile: this many zero bytes after `content`
  std::string link;         // kSymlink, kHardlink
  unsigned mode = 0644;
};
TarEntry tar_file(std::string path, std::string content, unsigned mode = 0644);
TarEntry tar_zeros(std::string path, std::uint64_t count);  // a file of zero bytes
TarEntry tar_dir(std::string path);
TarEntry tar_symlink(std::string path, std::string target);
TarEntry tar_hardlink(std::string path, std::string target);
TarEntry tar_special(std::string path, TarEntry::Type type);  // kFifo, kCharDevice
std::string make_tar_gz(const std::vector<TarEntry>& entries);

// Every entry under `root` by relative path: kind, mode, link target, and
// the content (files over 1 MiB by inode, size and modification time).
std::map<std::string, std::string> snapshot_tree(const std::filesystem::path& root);

}  // namespace testing_support

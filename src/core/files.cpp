/*
 * Reads and replaces whole files through POSIX descriptors, reporting failures as the system's
 * error text. A replacement goes to a temporary file in the target's own folder, which is flushed,
 * closed and renamed over the target, so the target's name never leads to half-written text. Only
 * reading checks for UTF-8.
 */
#include "core/files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <random>
#include <string>
#include <system_error>

#include "core/sys_error.h"
#include "core/text.h"

namespace core {
namespace {

// The process id separates processes and the counter separates calls within one: a.json may give
// .a.json.812-0-40417.tmp. Sharing the target's folder keeps the later rename within one file
// system.
std::filesystem::path temporary_beside(const std::filesystem::path& target) {
  static std::atomic<std::uint64_t> counter{0};
  thread_local std::mt19937_64 random{std::random_device{}()};
  return target.parent_path() /
         ("." + target.filename().string() + "." + std::to_string(::getpid()) + "-" +
          std::to_string(counter++) + "-" + std::to_string(random() % 1'000'000) + ".tmp");
}

}  // namespace

Status replace_file(const std::filesystem::path& target, std::string_view text) {
  const std::filesystem::path tmp = temporary_beside(target);
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return err(system_error_text(errno));
  auto fail = [&](int e) {
    ::unlink(tmp.c_str());
    return err(system_error_text(e));
  };
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Saved first, since close and unlink may overwrite errno.
      const int e = errno;
      ::close(fd);
      return fail(e);
    }
    written += static_cast<std::size_t>(n);
  }
  // Flushed before the rename, which could otherwise reach the disk ahead of the text.
  if (::fsync(fd) != 0) {
    const int e = errno;
    ::close(fd);
    return fail(e);
  }
  if (::close(fd) != 0) return fail(errno);
  if (::rename(tmp.c_str(), target.c_str()) != 0) return fail(errno);
  return {};
}

Result<std::string> read_text_file(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return err(system_error_text(errno));
  std::string text;
  char buf[64 * 1024];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return err(system_error_text(e));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // Checked on the whole text, because a character's bytes may straddle two reads.
  if (!is_valid_utf8(text)) return err("stream did not contain valid UTF-8");
  return text;
}

Status create_folders(const std::filesystem::path& dir) {
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) return err(system_error_text(ec.value()));
  if (!std::filesystem::is_directory(dir, ec)) return err(system_error_text(ENOTDIR));
  return {};
}

}  // namespace core

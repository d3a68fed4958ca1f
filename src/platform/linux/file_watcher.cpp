// The recursive watcher on inotify. inotify watches single folders, so every
// folder below a watched one gets its own watch, added as folders appear;
// what appeared in a new folder before its watch existed is found by a scan.
#include "platform/file_watcher.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "core/sys_error.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// Changes only: opening, reading and closing without writing never report.
constexpr std::uint32_t kChangeMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE |
                                      IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                                      IN_MOVE_SELF;

// Owns one file descriptor.
class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(Fd&& o) noexcept : fd_(std::exchange(o.fd_, -1)) {}
  Fd& operator=(Fd&&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

bool is_within(const fs::path& p, const fs::path& dir) {
  auto d = dir.begin();
  auto i = p.begin();
  for (; d != dir.end(); ++d, ++i) {
    if (d->empty()) continue;  // trailing separator
    if (i == p.end() || *i != *d) return false;
  }
  return true;
}

class InotifyWatcher final : public FileWatcher {
 public:
  InotifyWatcher(Fd inotify, Fd wake, FileEventHandler handler)
      : inotify_(std::move(inotify)), wake_(std::move(wake)), handler_(std::move(handler)) {
    thread_ = std::thread([this] { run(); });
  }

  ~InotifyWatcher() override {
    const std::uint64_t one = 1;
    // An eventfd write of 1 cannot block or fail short of a full counter.
    [[maybe_unused]] auto n = ::write(wake_.get(), &one, sizeof one);
    thread_.join();
  }

  core::Status watch(const fs::path& path) override {
    if (core::holds_nul(path.native())) return core::err(std::string(core::kNulInText));
    const int wd = ::inotify_add_watch(inotify_.get(), path.c_str(), kChangeMask);
    if (wd < 0) return core::err(core::system_error_text(errno));
    remember(wd, path);
    std::error_code ec;
    if (fs::is_directory(path, ec)) add_tree(path, nullptr);
    return {};
  }

 private:
  void remember(int wd, const fs::path& path) {
    std::lock_guard lock(mutex_);
    auto& paths = watches_[wd];
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
  }

  // Watches every folder below `root` (which is watched already), parents
  // before their children, each watch added before its folder is listed.
  // With `found`, collects every path seen below `root`.
  void add_tree(const fs::path& root, std::vector<fs::path>* found) {
    std::vector<fs::path> pending{root};
    while (!pending.empty()) {
      const fs::path dir = std::move(pending.back());
      pending.pop_back();
      std::error_code ec;
      fs::directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec);
      for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        const fs::path p = it->path();
        if (found != nullptr) found->push_back(p);
        std::error_code sec;
        if (!it->is_directory(sec) || it->is_symlink(sec)) continue;
        const int wd = ::inotify_add_watch(inotify_.get(), p.c_str(),
                                           kChangeMask | IN_ONLYDIR | IN_DONT_FOLLOW);
        // A folder that vanished meanwhile, or the system's watch limit:
        // that part of the tree goes unwatched.
        if (wd < 0) continue;
        remember(wd, p);
        pending.push_back(p);
      }
    }
  }

  // Stops watching the folders at and below a folder that moved away; if it
  // moved within the tree, its new name is watched afresh.
  void forget_tree(const fs::path& dir) {
    std::vector<int> gone;
    {
      std::lock_guard lock(mutex_);
      for (auto it = watches_.begin(); it != watches_.end();) {
        auto& paths = it->second;
        std::erase_if(paths, [&](const fs::path& p) { return is_within(p, dir); });
        if (paths.empty()) {
          gone.push_back(it->first);
          it = watches_.erase(it);
        } else {
          ++it;
        }
      }
    }
    for (int wd : gone) ::inotify_rm_watch(inotify_.get(), wd);
  }

  void report(FileEvent event) {
    try {
      handler_(event);
    } catch (...) {
      // The handler's failure must not end the watching.
    }
  }

  void serve(int wd, std::uint32_t mask, const std::string& name) {
    if ((mask & IN_Q_OVERFLOW) != 0) {
      report(FileEvent{{}, "too many changes at once: some were not reported"});
      return;
    }
    if ((mask & IN_IGNORED) != 0) {
      std::lock_guard lock(mutex_);
      watches_.erase(wd);
      return;
    }
    std::vector<fs::path> bases;
    {
      std::lock_guard lock(mutex_);
      auto it = watches_.find(wd);
      if (it == watches_.end()) return;
      bases = it->second;
    }
    FileEvent event;
    for (const auto& base : bases) event.paths.push_back(name.empty() ? base : base / name);
    const bool is_dir = (mask & IN_ISDIR) != 0;
    if (is_dir && !name.empty() && (mask & IN_MOVED_FROM) != 0) {
      for (const auto& p : event.paths) forget_tree(p);
    }
    std::vector<fs::path> found;
    if (is_dir && !name.empty() && (mask & (IN_CREATE | IN_MOVED_TO)) != 0) {
      for (const auto& p : event.paths) {
        const int sub = ::inotify_add_watch(inotify_.get(), p.c_str(),
                                            kChangeMask | IN_ONLYDIR | IN_DONT_FOLLOW);
        if (sub < 0) continue;
        remember(sub, p);
        add_tree(p, &found);
      }
    }
    report(std::move(event));
    if (!found.empty()) report(FileEvent{std::move(found), std::nullopt});
  }

  void run() {
    alignas(inotify_event) std::array<char, 64 * 1024> buf;
    std::array<pollfd, 2> fds{{{inotify_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}}};
    for (;;) {
      fds[0].revents = fds[1].revents = 0;
      if (::poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR) continue;
        report(FileEvent{{}, core::system_error_text(errno)});
        return;
      }
      if (fds[1].revents != 0) return;
      if ((fds[0].revents & POLLIN) == 0) {
        if (fds[0].revents != 0) return;  // the descriptor failed
        continue;
      }
      const ssize_t n = ::read(inotify_.get(), buf.data(), buf.size());
      if (n < 0) {
        if (errno == EINTR || errno == EAGAIN) continue;
        report(FileEvent{{}, core::system_error_text(errno)});
        return;
      }
      for (ssize_t off = 0; off + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
        inotify_event ev;
        std::memcpy(&ev, buf.data() + off, sizeof ev);
        // The name follows the header, NUL-padded to ev.len bytes.
        const char* name = buf.data() + off + sizeof(inotify_event);
        serve(ev.wd, ev.mask, std::string(name, strnlen(name, ev.len)));
        off += static_cast<ssize_t>(sizeof(inotify_event) + ev.len);
      }
    }
  }

  Fd inotify_;
  Fd wake_;
  FileEventHandler handler_;
  std::mutex mutex_;
  std::unordered_map<int, std::vector<fs::path>> watches_;  // watch descriptor -> its paths
  std::thread thread_;
};

}  // namespace

core::Result<std::unique_ptr<FileWatcher>> create_file_watcher(FileEventHandler handler) {
  Fd in(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (in.get() < 0) return core::err(core::system_error_text(errno));
  Fd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (wake.get() < 0) return core::err(core::system_error_text(errno));
  return std::unique_ptr<FileWatcher>(
      std::make_unique<InotifyWatcher>(std::move(in), std::move(wake), std::move(handler)));
}

}  // namespace platform

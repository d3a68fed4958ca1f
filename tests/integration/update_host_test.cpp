// check_for_updates and install_update through the real program against a
// loopback HTTPS feed whose certificate the program trusts through
// SSL_CERT_FILE. The program is the tests' build of quillark (it takes the
// feed address and a throwaway public key from the environment), placed in
// an installed layout under the test's HOME:
//   ~/.local/lib/quillark/1.0.0/bin/quillark, current -> 1.0.0,
//   ~/.local/bin/quillark -> ../lib/quillark/current/bin/quillark
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "support/fake_http_server.h"
#include "support/host_process.h"
#include "support/release_kit.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::error_of;
using testing_support::FakeHttpServer;
using testing_support::FakeReply;
using testing_support::HostProcess;
using testing_support::make_tar_gz;
using testing_support::OJson;
using testing_support::ok_result;
using testing_support::RecordedRequest;
using testing_support::SigningKey;
using testing_support::snapshot_tree;
using testing_support::tar_dir;
using testing_support::tar_file;
using testing_support::tar_hardlink;
using testing_support::tar_special;
using testing_support::tar_symlink;
using testing_support::tar_zeros;
using testing_support::TarEntry;
using testing_support::TempHome;
using testing_support::TlsIdentity;
using testing_support::write_file;

constexpr const char* kTarget = "linux-x86_64";

std::string new_program(const std::string& version) {
  return "#!/bin/sh\necho quillark " + version + "\n";
}

std::string archive_of(const std::string& version) {
  return make_tar_gz({tar_file("bin/quillark", new_program(version), 0755),
                      tar_file("share/quillark/icon.png", "png")});
}

// What the feed serves: the manifest at /latest.json, the archive at
// /quillark.tar.gz; each reply can be replaced by a test.
struct Feed {
  std::mutex mutex;
  FakeReply manifest = FakeReply::json(200, "{}");
  FakeReply archive = FakeReply::text(200, "", "application/gzip");

  FakeReply handle(const RecordedRequest& r) {
    std::lock_guard lock(mutex);
    if (r.target == "/latest.json") return manifest;
    if (r.target == "/quillark.tar.gz") return archive;
    return FakeReply::text(404, "no such file", "text/plain");
  }
};

class UpdateHost : public ::testing::Test {
 protected:
  UpdateHost()
      : identity_(testing_support::make_self_signed({"IP:127.0.0.1", "DNS:localhost"})),
        key_(testing_support::make_signing_key()),
        server_([this](const RecordedRequest& r) { return feed_.handle(r); }, identity_) {
    ca_file_ = home_.path() / "test-ca.pem";
    write_file(ca_file_, identity_.cert_pem);
    lib_ = home_.path() / ".local" / "lib" / "quillark";
    program_ = lib_ / "1.0.0" / "bin" / "quillark";
    fs::create_directories(program_.parent_path());
    // A hard link (or a copy where that is not possible): /proc/self/exe
    // then names the layout, as for an installed program.
    std::error_code ec;
    fs::create_hard_link(QUILL_UPDATE_TEST_HOST_BINARY, program_, ec);
    if (ec) fs::copy_file(QUILL_UPDATE_TEST_HOST_BINARY, program_);
    fs::create_directory_symlink("1.0.0", lib_ / "current");
    fs::create_directories(home_.path() / ".local" / "bin");
    fs::create_symlink("../lib/quillark/current/bin/quillark",
                       home_.path() / ".local" / "bin" / "quillark");
  }

  std::map<std::string, std::string> env(const std::string& feed_url) const {
    return {{"SSL_CERT_FILE", ca_file_.string()},
            {"QUILLARK_TEST_UPDATE_FEED", feed_url},
            {"QUILLARK_TEST_UPDATE_KEY", key_.public_key_file_base64()}};
  }
  std::unique_ptr<HostProcess> start(std::map<std::string, std::string> e) {
    return std::make_unique<HostProcess>(home_.path(), std::move(e), std::nullopt,
                                         std::vector<std::string>{}, program_);
  }
  std::unique_ptr<HostProcess> start() { return start(env(server_.url() + "/latest.json")); }

  // A manifest offering `version` with the archive at /quillark.tar.gz.
  void offer(const std::string& version, const std::string& archive, const std::string& signature,
             std::optional<std::string> notes = std::nullopt) {
    OJson m = {{"version", version}};
    if (notes) m["notes"] = *notes;
    m["platforms"] = {
        {kTarget, {{"url", server_.url() + "/quillark.tar.gz"}, {"signature", signature}}}};
    std::lock_guard lock(feed_.mutex);
    feed_.manifest = FakeReply::json(200, m.dump());
    feed_.archive = FakeReply::text(200, archive, "application/gzip");
  }
  void offer_signed(const std::string& version) {
    const std::string a = archive_of(version);
    offer(version, a, key_.sign(a, "timestamp:1700000000\tversion:" + version));
  }

  std::size_t archive_requests() const {
    std::size_t n = 0;
    for (const auto& r : server_.requests()) n += r.target == "/quillark.tar.gz";
    return n;
  }
  // The installed tree (the program's own data lives beside it, in share/).
  std::map<std::string, std::string> tree() const {
    auto t = snapshot_tree(home_.path() / ".local" / "lib");
    for (auto& [k, v] : snapshot_tree(home_.path() / ".local" / "bin")) t["bin/" + k] = v;
    return t;
  }
  // What starting through the stable link prints.
  std::string run_stable_link() const {
    const std::string cmd = (home_.path() / ".local" / "bin" / "quillark").string();
    FILE* p = ::popen(("'" + cmd + "' 2>&1").c_str(), "r");
    std::string out;
    char buf[256];
    while (p && std::fgets(buf, sizeof buf, p)) out += buf;
    if (p) ::pclose(p);
    return out;
  }

  TempHome home_;
  TlsIdentity identity_;
  SigningKey key_;
  Feed feed_;
  FakeHttpServer server_;
  fs::path ca_file_;
  fs::path lib_;
  fs::path program_;
};

TEST_F(UpdateHost, NothingNewerIsNoUpdateAndDownloadsNothing) {
  auto host = start();
  for (const char* version : {"1.0.0", "0.9.7", "1.0.0-rc.2", "1.0.0+later"}) {
    SCOPED_TRACE(version);
    offer_signed(version);
    EXPECT_EQ(ok_result(host->call("check_for_updates")),
              OJson::parse(R"({"available":false,"version":null,"body":null})"));
    EXPECT_EQ(error_of(host->call("install_update")), "No update available");
  }
  EXPECT_EQ(archive_requests(), 0u);
}

TEST_F(UpdateHost, NewerVersionIsDescribed) {
  auto host = start();
  offer_signed("1.2.0");
  EXPECT_EQ(ok_result(host->call("check_for_updates")).dump(),
            R"({"available":true,"version":"1.2.0","body":null})");
  const std::string a = archive_of("2.0.0");
  offer("2.0.0", a, key_.sign(a, "version:2.0.0"), "Faster start-up");
  EXPECT_EQ(ok_result(host->call("check_for_updates")).dump(),
            R"({"available":true,"version":"2.0.0","body":"Faster start-up"})");
  EXPECT_EQ(archive_requests(), 0u);
}

TEST_F(UpdateHost, RefusedUpdatesLeaveTheTreeUnchanged) {
  const std::string good = archive_of("2.0.0");
  std::string flipped = good;
  flipped[flipped.size() / 2] ^= 0x01;
  const SigningKey other = testing_support::make_signing_key();
  const std::string dotdot = make_tar_gz({tar_file("bin/quillark", new_program("2.0.0"), 0755),
                                          tar_file("share/../../../escape", "x")});
  struct Case {
    const char* name;
    std::string archive;
    std::string signature;
    std::string want;
  };
  const Case cases[] = {
      {"wrong key", good, other.sign(good, "version:2.0.0"),
       "The update's signature was made with another key"},
      {"flipped byte", flipped, key_.sign(good, "version:2.0.0"),
       "The update's signature does not match the archive"},
      {"trusted comment names another version", good, key_.sign(good, "version:1.5.0"),
       "The update's signature is for version 1.5.0, not for the offered version 2.0.0"},
      {"trusted comment names no version", good, key_.sign(good, "timestamp:1700000000"),
       "The update's signature names no version"},
      {"trusted comment with a blank after version:", good,
       key_.sign(good, "timestamp:1700000000 version: 2.0.0"),
       "The update's signature names an empty version: its trusted comment reads "
       "\"timestamp:1700000000 version: 2.0.0\""},
      {"trusted comment with control characters", good,
       key_.sign(good,
                 "version:1.5.0\x1b[2J\x07\xc2\x9b"
                 "31m\\"),
       "The update's signature is for version 1.5.0\\x1b[2J\\x07\\u009b31m\\\\, not for the "
       "offered version 2.0.0"},
      {"entry with ..", dotdot, key_.sign(dotdot, "version:2.0.0"),
       "The update archive cannot be unpacked: entry share/../../../escape leaves the target "
       "folder"},
  };
  const auto before = tree();
  auto host = start();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    offer("2.0.0", c.archive, c.signature);
    EXPECT_EQ(error_of(host->call("install_update")), c.want);
    EXPECT_EQ(tree(), before);
  }
}

TEST_F(UpdateHost, FeedAndDownloadFailuresLeaveTheTreeUnchanged) {
  const auto before = tree();
  offer_signed("2.0.0");
  FakeHttpServer stranger([](const RecordedRequest&) { return FakeReply::json(200, "{}"); },
                          testing_support::make_self_signed({"IP:127.0.0.1"}));
  FakeHttpServer plain([](const RecordedRequest&) { return FakeReply::json(200, "{}"); });
  const std::string dead =
      "https://127.0.0.1:" + std::to_string(testing_support::unused_port()) + "/latest.json";

  struct Case {
    const char* name;
    std::string feed;                   // the feed address given to the program
    std::optional<FakeReply> manifest;  // replaces the manifest reply
    std::optional<FakeReply> archive;   // replaces the archive reply
    std::string want_prefix;
  };
  FakeReply to_plain;
  to_plain.status = 302;
  to_plain.headers = {{"Location", plain.url() + "/latest.json"}};
  FakeReply huge = FakeReply::raw(
      "HTTP/1.1 200 OK\r\nContent-Type: application/gzip\r\nContent-Length: 300000000\r\n\r\n");
  const std::string feed = server_.url() + "/latest.json";
  const Case cases[] = {
      {"unreachable feed", dead, {}, {}, "Could not check for updates: failed to connect to"},
      {"self-signed certificate",
       stranger.url() + "/latest.json",
       {},
       {},
       "Could not check for updates: TLS handshake with 127.0.0.1 failed: certificate verify "
       "failed"},
      {"HTTP 500",
       feed,
       FakeReply::text(500, "oops", "text/plain"),
       {},
       "The update feed answered 500 Internal Server Error"},
      {"manifest not JSON",
       feed,
       FakeReply::text(200, "<html>hello</html>", "text/html"),
       {},
       "The update feed's manifest cannot be read: syntax error at line 1 column 1"},
      {"redirect to http",
       feed,
       to_plain,
       {},
       "The update feed redirected to an address that is not HTTPS"},
      {"oversized archive",
       feed,
       {},
       huge,
       "Could not download the update: response body exceeds 268435456 bytes"},
      {"archive missing",
       feed,
       {},
       FakeReply::text(404, "gone", "text/plain"),
       "The update download answered 404 Not Found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    offer_signed("2.0.0");
    {
      std::lock_guard lock(feed_.mutex);
      if (c.manifest) feed_.manifest = *c.manifest;
      if (c.archive) feed_.archive = *c.archive;
    }
    auto host = start(env(c.feed));
    const OJson check = host->call("check_for_updates");
    if (c.archive) {
      EXPECT_TRUE(ok_result(check)["available"].get<bool>());
    } else {
      EXPECT_EQ(error_of(check).rfind(c.want_prefix, 0), 0u) << check;
    }
    const std::string install = error_of(host->call("install_update"));
    EXPECT_EQ(install.rfind(c.want_prefix, 0), 0u) << install;
    EXPECT_EQ(tree(), before);
  }
  EXPECT_EQ(plain.requests().size(), 0u);
}

TEST_F(UpdateHost, OversizedUnpackedArchiveIsRefused) {
  const std::string bomb = make_tar_gz(
      {tar_file("bin/quillark", new_program("2.0.0"), 0755), tar_zeros("share/blob", 8u << 20)});
  offer("2.0.0", bomb, key_.sign(bomb, "version:2.0.0"));
  const auto before = tree();
  auto e = env(server_.url() + "/latest.json");
  e["QUILLARK_TEST_UPDATE_MAX_UNPACKED"] = std::to_string(4u << 20);
  auto host = start(e);
  EXPECT_EQ(error_of(host->call("install_update")),
            "The update archive cannot be unpacked: it unpacks to more than 4194304 bytes");
  EXPECT_EQ(tree(), before);
}

TEST_F(UpdateHost, ValidUpdateInstallsBesideTheRunningVersion) {
  const std::string running = testing_support::read_file(program_);
  auto host = start();
  offer_signed("2.0.0");
  EXPECT_EQ(ok_result(host->call("install_update")), OJson(nullptr));
  EXPECT_EQ(fs::read_symlink(lib_ / "current"), "2.0.0");
  EXPECT_TRUE(fs::exists(lib_ / "1.0.0" / "bin" / "quillark"));
  EXPECT_EQ(testing_support::read_file(program_), running);
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(lib_)) names.insert(e.path().filename().string());
  EXPECT_EQ(names, (std::set<std::string>{"1.0.0", "2.0.0", "current"}));
  // The running program goes on as 1.0.0; a new start runs 2.0.0.
  EXPECT_EQ(ok_result(host->call("check_for_updates")).dump(),
            R"({"available":true,"version":"2.0.0","body":null})");
  EXPECT_TRUE(ok_result(host->call("get_notes")).is_array());
  EXPECT_EQ(run_stable_link(), "quillark 2.0.0\n");
}

// The names of the entries in `dir`.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

TEST_F(UpdateHost, AnOlderSignedReleaseDoesNotRollBackANewerInstall) {
  auto host = start();
  for (const char* v : {"2.0.0", "3.0.0"}) {
    offer_signed(v);
    ASSERT_EQ(ok_result(host->call("install_update")), OJson(nullptr)) << v;
  }
  const auto installed = tree();
  const std::size_t downloads = archive_requests();
  // Newer than the running 1.0.0, older than the 3.0.0 that `current` names.
  offer_signed("1.5.0");
  EXPECT_EQ(error_of(host->call("install_update")),
            "Version 1.5.0 is older than the installed version 3.0.0");
  // The installed version again: nothing to do.
  offer_signed("3.0.0");
  EXPECT_EQ(ok_result(host->call("install_update")), OJson(nullptr));
  EXPECT_EQ(archive_requests(), downloads);
  EXPECT_EQ(tree(), installed);
  EXPECT_EQ(run_stable_link(), "quillark 3.0.0\n");
}

TEST_F(UpdateHost, ThePruneRemovesOnlyVersionFoldersTheUpdaterMade) {
  fs::copy(lib_ / "1.0.0", lib_ / "1.0.0-backup", fs::copy_options::recursive);
  write_file(lib_ / "0.9.0" / "bin" / "quillark", "kept by hand");
  auto host = start();
  for (const char* v : {"2.0.0", "3.0.0", "4.0.0"}) {
    offer_signed(v);
    ASSERT_EQ(ok_result(host->call("install_update")), OJson(nullptr)) << v;
  }
  // 2.0.0, made by the updater, is neither current, the one before it, nor
  // the running version.
  EXPECT_EQ(names_in(lib_),
            (std::set<std::string>{"0.9.0", "1.0.0", "1.0.0-backup", "3.0.0", "4.0.0", "current"}));
  EXPECT_EQ(testing_support::read_file(lib_ / "0.9.0" / "bin" / "quillark"), "kept by hand");
}

TEST_F(UpdateHost, TwoInstallsAtOnce) {
  auto host = start();
  offer_signed("2.0.0");
  {
    std::lock_guard lock(feed_.mutex);
    feed_.archive.delay = 1500ms;  // keeps the first install busy
  }
  const int first = host->send("install_update", OJson::object());
  std::this_thread::sleep_for(300ms);
  const int second = host->send("install_update", OJson::object());
  // Task commands start in any order on a busy machine: one of the two
  // installs, the other is refused.
  std::vector<OJson> answers{host->wait_answer(first), host->wait_answer(second)};
  std::sort(answers.begin(), answers.end(),
            [](const OJson& a, const OJson& b) { return a["ok"] == true && b["ok"] != true; });
  EXPECT_EQ(ok_result(answers[0]), OJson(nullptr));
  EXPECT_EQ(error_of(answers[1]), "An update is already being installed");
  EXPECT_EQ(archive_requests(), 1u);
  EXPECT_EQ(run_stable_link(), "quillark 2.0.0\n");
}

TEST_F(UpdateHost, RunFromTheBuildFolderItChecksButDoesNotInstall) {
  offer_signed("2.0.0");
  HostProcess loose(home_.path(), env(server_.url() + "/latest.json"), std::nullopt, {},
                    QUILL_UPDATE_TEST_HOST_BINARY);
  EXPECT_TRUE(ok_result(loose.call("check_for_updates"))["available"].get<bool>());
  EXPECT_EQ(error_of(loose.call("install_update")),
            "This copy of quillARK is not installed in a layout that updates can replace");
}

}  // namespace

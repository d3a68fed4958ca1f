// The updater facility: reads the release feed, downloads and verifies the
// offered archive against the build's public key, and installs it beside
// the running version. check_for_update and install_update are the whole
// sequence; the Updater steps are in their order: check, download, verify
// (which alone makes a VerifiedArchive), install (which takes nothing else).
// Coroutines run on the caller's executor (the runtime); install() does
// blocking file work and belongs on a worker thread.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "update/formats.h"

namespace update {

namespace asio = boost::asio;

// Caps on an archive's content while it is unpacked.
struct ArchiveLimits {
  std::uint64_t max_unpacked_bytes = 1ull << 30;  // sum of the files' sizes
  std::size_t max_entries = 20'000;
};

// An installed layout:
//   {root}/{version}/bin/quillark, {root}/{version}/share/quillark/...
//   {root}/current -> {version}   (a relative link, replaced by rename)
struct Layout {
  std::filesystem::path root;     // holds the version folders and `current`
  std::filesystem::path running;  // the version folder of the running program
};

// The installed program's files: for a program run from an installed layout
// ({prefix}/lib/quillark/{version}/bin/quillark), the folder of its versions,
// {prefix}/bin/quillark and {prefix}/share/applications/quillark.desktop;
// else the program itself. Wherever this copy runs from, also the user-wide
// install's command (~/.local/bin/quillark) and desktop entry. Paths as the
// platform names them, links not resolved. Reads the file system (whether
// `current` is a link); any thread.
std::vector<std::filesystem::path> installed_files();

// Fixed at build time (the application context); the limits are defaults.
struct Settings {
  std::string feed_url;         // https:// address of latest.json; empty: not configured
  std::string public_key;       // Base64 of a minisign public-key file (152 characters)
  std::string current_version;  // the running version, "1.0.0"
  std::size_t max_manifest_bytes = 1u << 20;
  std::size_t max_archive_bytes = 256u << 20;  // download cap
  ArchiveLimits archive;                       // unpacked size and entry caps
  std::chrono::milliseconds feed_timeout{30'000};
  std::chrono::milliseconds download_timeout{30 * 60'000};
  int max_redirects = 5;  // each to an https:// address
};

// What the feed offers that is newer than the running version.
struct Offer {
  Version version;
  std::optional<std::string> notes;
  Download download;
};

// The reply of check_for_updates, keys in this order.
struct UpdateInfo {
  bool available = false;
  std::optional<std::string> version;
  std::optional<std::string> body;
};
UpdateInfo update_info(const std::optional<Offer>& offer);
core::OrderedJson to_json(const UpdateInfo& info);

// Bytes whose signature matched the build's key and whose signed comment
// names the offered version. Only Updater::verify makes one.
class VerifiedArchive {
 public:
  VerifiedArchive(VerifiedArchive&&) noexcept = default;
  VerifiedArchive& operator=(VerifiedArchive&&) noexcept = default;
  VerifiedArchive(const VerifiedArchive&) = delete;
  VerifiedArchive& operator=(const VerifiedArchive&) = delete;

  const std::string& version() const { return version_; }

 private:
  friend class Updater;
  VerifiedArchive(std::string bytes, std::string version)
      : bytes_(std::move(bytes)), version_(std::move(version)) {}

  std::string bytes_;
  std::string version_;
};

class Updater {
 public:
  // Errors: "Updates are not configured for this build" (no feed or key),
  // "The update feed of this build is not an HTTPS address",
  // "The update public key of this build cannot be read: {reason}".
  static core::Result<Updater> obtain(Settings settings);

  // Fetches the manifest. nullopt when it offers nothing newer than the
  // running version. Errors: "Could not check for updates: {http error}",
  // "The update feed answered {status}", "The update feed's manifest cannot
  // be read: {reason}", "The update feed offers no download for {target}",
  // and the redirect texts below.
  asio::awaitable<core::Result<std::optional<Offer>>> check() const;

  // The whole archive, at most max_archive_bytes. Errors: "The update
  // download address is not an HTTPS address", "Could not download the
  // update: {http error}", "The update download answered {status}",
  // "The update {feed|download} redirected to an address that is not HTTPS",
  // "The update {feed|download} redirected too many times".
  asio::awaitable<core::Result<std::string>> download(const Offer& offer) const;

  // The archive's signature against the public key, and the signed trusted
  // comment naming the offered version. Errors: verify_signature's texts,
  // "The update's signature cannot be read: {reason}", "The update's
  // signature names no version", "The update's signature names an empty
  // version: its trusted comment reads \"{comment}\"", "The update's
  // signature is for version {v}, not for the offered version {offered}"
  // (control characters of the comment shown escaped).
  core::Result<VerifiedArchive> verify(std::string archive, const Offer& offer) const;

  // The layout of the running program ({root}/{folder}/bin/{name}, with
  // {root}/current a link). Error: "This copy of quillARK is not installed in
  // a layout that updates can replace".
  core::Result<Layout> layout() const;

  // Unpacks verified bytes beside the other versions of `layout` and points
  // `current` at them; the running program is not touched, and on any error
  // the layout is left as it was. Errors: "The update archive cannot be
  // unpacked: {reason}", "An update is already being installed" (another
  // process holds the layout), "Version {v} is the running version",
  // "Version {v} is older than the installed version {installed}", "Could
  // not install the update: {system error}".
  core::Status install(const Layout& layout, VerifiedArchive archive) const;

 private:
  Updater(Settings settings, PublicKey key, Version current)
      : settings_(std::move(settings)), key_(key), current_(std::move(current)) {}

  Settings settings_;
  PublicKey key_;
  Version current_;
};

// check_for_updates: obtain the updater, read the feed, describe its offer.
// Errors: obtain's and check's.
asio::awaitable<core::Result<UpdateInfo>> check_for_update(Settings settings);

// install_update: one at a time in this process ("An update is already being
// installed"); obtains the updater, reads the feed anew ("No update
// available" when it offers nothing newer than the running version), finds
// the layout, refuses an offer older than the version `current` names
// ("Version {v} is older than the installed version {installed}"; the same
// version is already installed: nothing to do),
// then downloads, verifies and installs. Errors: those of each step.
asio::awaitable<core::Status> install_update(Settings settings);

}  // namespace update

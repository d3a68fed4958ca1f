/*
 * Fetches the manifest and the archive through one loop that applies the https rule again to each
 * redirect target. The manifest's word on the version is only a claim until verify ties the
 * downloaded bytes to it by signature. Each step returns a core::Result, and the two coroutines at
 * the end leave at the first error. install_update also holds a process-wide flag from its start
 * to its end, so a second call is turned away before it does any work.
 */
#include <atomic>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "core/text.h"
#include "http/client.h"
#include "platform/resources.h"
#include "update/internal/install.h"
#include "update/update.h"

namespace update {
namespace {

bool is_https(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  return parsed && core::ascii_lower(std::string(parsed->scheme())) == "https" &&
         !parsed->host_address().empty();
}

bool is_redirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// A Location against the address that sent it; nullopt when it does not parse.
std::optional<std::string> resolve(const std::string& base, const std::string& location) {
  auto b = boost::urls::parse_uri(base);
  auto ref = boost::urls::parse_uri_reference(location);
  if (!b || !ref) return std::nullopt;
  boost::urls::url out;
  if (!boost::urls::resolve(*b, *ref, out)) return std::nullopt;
  return std::string(out.buffer());
}

// The texts are views that must outlive the suspended fetch; callers pass string literals.
struct Fetch {
  std::string_view what;      // "feed" or "download", in the redirect texts
  std::string_view failed;    // prefix of the client's error
  std::string_view answered;  // prefix of an error status
  http::Options options;
  int max_redirects;
};

// GET `url`, following redirects only to https:// addresses; the reply's
// body when the status is 2xx.
asio::awaitable<core::Result<std::string>> fetch(std::string url, Fetch how) {
  // `url` and `how` are taken by value, so they stay in the coroutine's frame while it is
  // suspended. One client with one set of options serves every hop.
  const http::Client client(how.options);
  for (int hops = 0;; ++hops) {
    auto reply = co_await client.send(http::Request::get(url));
    if (!reply.ok()) co_return core::err(std::string(how.failed) + reply.error());
    const unsigned status = reply->status;
    if (is_redirect(status)) {
      // A redirect without a Location leads nowhere, so it is reported like an error status.
      const std::string* location = reply->header("Location");
      if (location == nullptr)
        co_return core::err(std::string(how.answered) + http::status_line(status));
      auto next = resolve(url, *location);
      if (!next || !is_https(*next)) {
        co_return core::err("The update " + std::string(how.what) +
                            " redirected to an address that is not HTTPS");
      }
      // `hops` counts the redirects already followed. With a limit of 5, the sixth redirect fails
      // here, after six requests.
      if (hops >= how.max_redirects) {
        co_return core::err("The update " + std::string(how.what) + " redirected too many times");
      }
      // The next Location is resolved against this address, not against the first one.
      url = std::move(*next);
      continue;
    }
    if (status < 200 || status > 299) {
      co_return core::err(std::string(how.answered) + http::status_line(status));
    }
    co_return std::move(reply->body);
  }
}

std::atomic<bool> g_installing{false};

// One install_update at a time in this process: take() gives a claim, or
// nullopt while another claim lives.
class InstallClaim {
 public:
  static std::optional<InstallClaim> take() {
    // exchange sets the flag and returns its old value in one step, so of two callers at the same
    // moment only one sees false. The loser makes no claim, and so never clears the winner's flag.
    if (g_installing.exchange(true)) return std::nullopt;
    return InstallClaim();
  }
  // take() moves a fresh claim into the optional. The moved-from one must give up its hold, or its
  // destructor would clear the flag at once.
  InstallClaim(InstallClaim&& other) noexcept : held_(other.held_) { other.held_ = false; }
  InstallClaim& operator=(InstallClaim&&) = delete;
  ~InstallClaim() {
    if (held_) g_installing.store(false);
  }

 private:
  InstallClaim() = default;
  bool held_ = true;
};

// A text from the signature fit for an error: valid UTF-8, at most `max`
// characters, control characters (C0, DEL, C1) and the backslash escaped.
std::string shown(std::string_view text, std::size_t max) {
  static constexpr char kHex[] = "0123456789abcdef";
  // Cutting comes before escaping, so no escape is split, and the result can be longer than `max`.
  const std::string valid = core::cut(core::to_valid_utf8(text), max);
  std::string out;
  for (std::size_t i = 0; i < valid.size(); ++i) {
    const auto u = static_cast<unsigned char>(valid[i]);
    const auto next = i + 1 < valid.size() ? static_cast<unsigned char>(valid[i + 1]) : 0;
    // Doubled, so that a backslash in the text cannot be mistaken for the start of an escape made
    // here.
    if (u == '\\') {
      out += "\\\\";
    } else if (u < 0x20 || u == 0x7f) {
      // Two hex digits, high half first: byte 0x1b becomes \x1b.
      out += {'\\', 'x', kHex[u >> 4], kHex[u & 15]};
    } else if (u == 0xc2 && next >= 0x80 && next <= 0x9f) {
      out += {'\\', 'u', '0', '0', kHex[next >> 4], kHex[next & 15]};
      ++i;
    } else {
      out += valid[i];
    }
  }
  return out;
}

}  // namespace

UpdateInfo update_info(const std::optional<Offer>& offer) {
  if (!offer) return {};
  return UpdateInfo{true, offer->version.text, offer->notes};
}

core::OrderedJson to_json(const UpdateInfo& info) {
  core::OrderedJson j = core::OrderedJson::object();
  j["available"] = info.available;
  // Missing values are written as null rather than left out, so the reply has the same keys in
  // every case. "body" is also null for an offer without notes.
  j["version"] = info.version ? core::OrderedJson(*info.version) : core::OrderedJson(nullptr);
  j["body"] = info.body ? core::OrderedJson(*info.body) : core::OrderedJson(nullptr);
  return j;
}

// The constructor is private, so an Updater exists only once the feed address, key and current
// version have passed these checks; the later steps do not repeat them.
core::Result<Updater> Updater::obtain(Settings settings) {
  if (settings.feed_url.empty() || settings.public_key.empty()) {
    return core::err("Updates are not configured for this build");
  }
  if (!is_https(settings.feed_url)) {
    return core::err("The update feed of this build is not an HTTPS address");
  }
  auto key = parse_public_key(settings.public_key);
  if (!key.ok())
    return core::err("The update public key of this build cannot be read: " + key.error());
  QK_ASSIGN_OR_RETURN(Version current, parse_version(settings.current_version));
  return Updater(std::move(settings), key.value(), std::move(current));
}

asio::awaitable<core::Result<std::optional<Offer>>> Updater::check() const {
  Fetch how{"feed",
            "Could not check for updates: ",
            "The update feed answered ",
            {},
            settings_.max_redirects};
  how.options.timeout = settings_.feed_timeout;
  how.options.max_body_bytes = settings_.max_manifest_bytes;
  QK_CO_ASSIGN_OR_RETURN(const std::string body, co_await fetch(settings_.feed_url, how));
  const std::string_view target = platform::release_target();
  auto manifest = read_manifest(body, target);
  if (!manifest.ok()) {
    co_return core::err("The update feed's manifest cannot be read: " +
                        core::to_valid_utf8(manifest.error()));
  }
  Manifest& m = manifest.value();
  // Compared before looking for a download: a feed with nothing newer is no error, even when it
  // lists no archive for this target.
  if (compare_versions(m.version, current_) <= 0) co_return std::optional<Offer>();
  if (!m.download) {
    co_return core::err("The update feed offers no download for " + std::string(target));
  }
  co_return std::optional<Offer>(Offer{std::move(m.version), std::move(m.notes), *m.download});
}

asio::awaitable<core::Result<std::string>> Updater::download(const Offer& offer) const {
  // fetch checks only redirect targets, so the first address is checked here. The feed's own
  // address had this check in obtain.
  if (!is_https(offer.download.url)) {
    co_return core::err("The update download address is not an HTTPS address");
  }
  Fetch how{"download",
            "Could not download the update: ",
            "The update download answered ",
            {},
            settings_.max_redirects};
  how.options.timeout = settings_.download_timeout;
  how.options.max_body_bytes = settings_.max_archive_bytes;
  co_return co_await fetch(offer.download.url, how);
}

core::Result<VerifiedArchive> Updater::verify(std::string archive, const Offer& offer) const {
  // The trusted comment is used only after verify_signature has accepted the archive.
  auto sig = parse_signature(offer.download.signature);
  if (!sig.ok()) return core::err("The update's signature cannot be read: " + sig.error());
  QK_RETURN_IF_ERROR(verify_signature(archive, sig.value(), key_));
  // The manifest is not signed: only the signed comment ties these bytes to
  // the version offered, so an old signed archive cannot pass as newer.
  const auto signed_version = trusted_version(sig->trusted_comment);
  if (!signed_version) return core::err("The update's signature names no version");
  if (signed_version->empty()) {
    return core::err("The update's signature names an empty version: its trusted comment reads \"" +
                     shown(sig->trusted_comment, 120) + "\"");
  }
  // An exact comparison of texts, not of version order: "1.2" does not match "1.2.0".
  if (*signed_version != offer.version.text) {
    return core::err("The update's signature is for version " + shown(*signed_version, 64) +
                     ", not for the offered version " + offer.version.text);
  }
  return VerifiedArchive(std::move(archive), offer.version.text);
}

core::Result<Layout> Updater::layout() const {
  const auto exe = platform::executable_path();
  if (!exe) return internal::find_layout({});  // no path: the same refusal
  return internal::find_layout(*exe);
}

// `archive` is held by value, so the bytes outlive the view that install_archive reads them
// through.
core::Status Updater::install(const Layout& layout, VerifiedArchive archive) const {
  return internal::install_archive(layout, archive.version_, archive.bytes_, settings_.archive);
}

// GCC 12 inlines asio's frame allocation into these two and then takes its
// aligned allocation and sized delete for a mismatch.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

asio::awaitable<core::Result<UpdateInfo>> check_for_update(Settings settings) {
  // Takes no claim, so a check can run while an install is under way.
  QK_CO_ASSIGN_OR_RETURN(const Updater updater, Updater::obtain(std::move(settings)));
  QK_CO_ASSIGN_OR_RETURN(const std::optional<Offer> offer, co_await updater.check());
  co_return update_info(offer);
}

asio::awaitable<core::Status> install_update(Settings settings) {
  // Two installs at once could leave a mixed tree; the second changes nothing.
  auto claim = InstallClaim::take();
  // The claim lives in the coroutine's frame, so every way out below, errors included, lets the
  // next install start.
  if (!claim) co_return core::err("An update is already being installed");
  QK_CO_ASSIGN_OR_RETURN(const Updater updater, Updater::obtain(std::move(settings)));
  QK_CO_ASSIGN_OR_RETURN(const std::optional<Offer> offer, co_await updater.check());
  if (!offer) co_return core::err("No update available");
  QK_CO_ASSIGN_OR_RETURN(const Layout layout, updater.layout());
  // check compared the offer with the running version, but `current` may already name a newer one
  // after an install without a restart. Running 1.0.0 with `current` at 1.2.0, an offer of 1.2.0
  // ends here as done and 1.1.0 is refused. Asking before the download saves fetching an archive
  // that would not be used.
  if (const auto installed = internal::installed_version(layout)) {
    if (*installed == offer->version.text) co_return core::Status();
    if (auto newer = internal::check_not_older(offer->version.text, *installed); !newer.ok())
      co_return newer;
  }
  QK_CO_ASSIGN_OR_RETURN(std::string bytes, co_await updater.download(*offer));
  // The bytes are moved into verify and on into the archive, so a large download is not copied
  // between the steps.
  QK_CO_ASSIGN_OR_RETURN(VerifiedArchive archive, updater.verify(std::move(bytes), *offer));
  co_return updater.install(layout, std::move(archive));
}

#pragma GCC diagnostic pop

}  // namespace update

#include <atomic>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "core/text.h"
#include "http/client.h"
#include "platform/resources.h"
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
  const http::Client client(how.options);
  for (int hops = 0;; ++hops) {
    auto reply = co_await client.send(http::Request::get(url));
    if (!reply.ok()) co_return core::err(std::string(how.failed) + reply.error());
    const unsigned status = reply->status;
    if (is_redirect(status)) {
      const std::string* location = reply->header("Location");
      if (location == nullptr)
        co_return core::err(std::string(how.answered) + http::status_line(status));
      auto next = resolve(url, *location);
      if (!next || !is_https(*next)) {
        co_return core::err("The update " + std::string(how.what) +
                            " redirected to an address that is not HTTPS");
      }
      if (hops >= how.max_redirects) {
        co_return core::err("The update " + std::string(how.what) + " redirected too many times");
      }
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

}  // namespace

UpdateInfo update_info(const std::optional<Offer>& offer) {
  if (!offer) return {};
  return UpdateInfo{true, offer->version.text, offer->notes};
}

core::OrderedJson to_json(const UpdateInfo& info) {
  core::OrderedJson j = core::OrderedJson::object();
  j["available"] = info.available;
  j["version"] = info.version ? core::OrderedJson(*info.version) : core::OrderedJson(nullptr);
  j["body"] = info.body ? core::OrderedJson(*info.body) : core::OrderedJson(nullptr);
  return j;
}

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
  if (compare_versions(m.version, current_) <= 0) co_return std::optional<Offer>();
  if (!m.download) {
    co_return core::err("The update feed offers no download for " + std::string(target));
  }
  co_return std::optional<Offer>(Offer{std::move(m.version), std::move(m.notes), *m.download});
}

asio::awaitable<core::Result<std::string>> Updater::download(const Offer& offer) const {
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

core::Status Updater::verify(std::string_view archive, const Offer& offer) const {
  auto sig = parse_signature(offer.download.signature);
  if (!sig.ok()) return core::err("The update's signature cannot be read: " + sig.error());
  QK_RETURN_IF_ERROR(verify_signature(archive, sig.value(), key_));
  // The manifest is not signed: only the signed comment ties these bytes to
  // the version offered, so an old signed archive cannot pass as newer.
  const auto signed_version = trusted_version(sig->trusted_comment);
  if (!signed_version) return core::err("The update's signature names no version");
  if (*signed_version != offer.version.text) {
    return core::err("The update's signature is for version " +
                     core::to_valid_utf8(signed_version->substr(0, 64)) +
                     ", not for the offered version " + offer.version.text);
  }
  return {};
}

core::Status Updater::install(std::string_view archive, const Offer& offer) const {
  const auto exe = platform::executable_path();
  if (!exe)
    return core::err("This copy of quillARK is not installed in a layout that updates can replace");
  QK_ASSIGN_OR_RETURN(const Layout layout, find_layout(*exe));
  return install_archive(layout, offer.version.text, archive, settings_.archive);
}

std::optional<InstallClaim> InstallClaim::take() {
  if (g_installing.exchange(true)) return std::nullopt;
  return InstallClaim();
}

InstallClaim::~InstallClaim() {
  if (held_) g_installing.store(false);
}

}  // namespace update

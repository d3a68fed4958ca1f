/*
 * Runs a scripted HTTP or HTTPS server on one background thread, with coroutines on a single
 * io_context. The constructor binds and listens, queues the accept loop and then starts the
 * thread; the loop spawns a session per connection, which does the TLS handshake if needed, reads
 * one request, records it and plays out the handler's reply. The test's thread reads the recorded
 * requests under a mutex and the counters as atomics. Destruction stops the io_context before
 * joining the thread. A helper also builds self-signed certificates for the HTTPS case.
 */
#include "support/fake_http_server.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace testing_support {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

namespace {
// Makes an awaited operation return its error code as the first tuple element instead of throwing,
// so a client that disconnects is an ordinary branch.
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // tolower is undefined for negative values, which a plain char can hold, hence the casts.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}
}  // namespace

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [k, v] : headers) {
    if (iequals(k, name)) return v;
  }
  return std::nullopt;
}

FakeReply FakeReply::json(unsigned status, std::string body) {
  return text(status, std::move(body), "application/json");
}

FakeReply FakeReply::text(unsigned status, std::string body, std::string content_type) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  r.headers.push_back({"Content-Type", std::move(content_type)});
  return r;
}

FakeReply FakeReply::hang() {
  FakeReply r;
  r.mode = Mode::kHang;
  return r;
}

FakeReply FakeReply::close() {
  FakeReply r;
  r.mode = Mode::kClose;
  return r;
}

FakeReply FakeReply::raw(std::string bytes) {
  FakeReply r;
  r.mode = Mode::kRaw;
  r.body = std::move(bytes);
  return r;
}

// ---- certificates -------------------------------------------------------------

TlsIdentity make_self_signed(const std::vector<std::string>& names) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  if (key == nullptr || cert == nullptr) throw std::runtime_error("openssl allocation failed");
  // The field counts from zero, so 2 means X.509 version 3, the version that allows extensions.
  X509_set_version(cert, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  // Offsets are in seconds: valid from one hour ago, so a slightly slow clock does not reject it,
  // until one day ahead.
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 86400);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("quillark test"), -1, -1, 0);
  // Issuer and subject are the same name, as a self-signed certificate requires.
  X509_set_issuer_name(cert, name);
  std::string san;
  for (const auto& n : names) san += (san.empty() ? "" : ",") + n;
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
  if (!san.empty()) {
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, san.c_str());
    if (ext == nullptr) throw std::runtime_error("bad subject alternative names");
    // The certificate takes a copy, so the extension is still ours to free.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
  }
  // The signature covers the fields set above, so signing has to come last.
  X509_sign(cert, key, EVP_sha256());

  auto to_pem = [](auto write) {
    BIO* bio = BIO_new(BIO_s_mem());
    write(bio);
    char* data = nullptr;
    const long len = BIO_get_mem_data(bio, &data);
    // The data pointer refers to memory inside the BIO, so the text is copied out before the BIO
    // is freed.
    std::string pem(data, static_cast<std::size_t>(len));
    BIO_free(bio);
    return pem;
  };
  TlsIdentity id;
  id.cert_pem = to_pem([cert](BIO* b) { PEM_write_bio_X509(b, cert); });
  id.key_pem = to_pem(
      [key](BIO* b) { PEM_write_bio_PrivateKey(b, key, nullptr, nullptr, 0, nullptr, nullptr); });
  X509_free(cert);
  EVP_PKEY_free(key);
  return id;
}

// ---- server -------------------------------------------------------------------

struct FakeHttpServer::Impl {
  Handler handler;
  std::optional<ssl::context> tls;
  // Declared after handler and tls, so it is destroyed before them, along with coroutines still
  // suspended on it that may use either.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  // Written before the thread starts and only read afterwards, so it needs no lock.
  unsigned short port = 0;
  std::thread thread;
  mutable std::mutex mutex;
  std::vector<RecordedRequest> requests;
  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> finished{0};

  template <class S>
  asio::awaitable<void> serve(S& stream) {
    beast::flat_buffer buffer;
    bhttp::request_parser<bhttp::string_body> parser;
    // 256 << 20 is 268435456 bytes, far above the parser's default limit, so large uploads in
    // tests are read whole.
    parser.body_limit(256u << 20);
    auto [rec, rn] = co_await bhttp::async_read(stream, buffer, parser, kNoThrow);
    (void)rn;
    // A client that connects and leaves without a full request is not recorded, though the session
    // still counts it as finished.
    if (rec) co_return;
    const auto& msg = parser.get();
    RecordedRequest rr;
    rr.method = std::string(msg.method_string());
    rr.target = std::string(msg.target());
    for (const auto& f : msg)
      rr.headers.push_back({std::string(f.name_string()), std::string(f.value())});
    rr.body = msg.body();
    {
      // The lock is released before the handler runs, so a handler may call requests() without
      // deadlock. Recording before replying means a client that has its answer can rely on the
      // request being listed.
      std::lock_guard lock(mutex);
      requests.push_back(rr);
    }
    // The handler runs on the server's only thread, so one that blocks holds up all other
    // connections; FakeReply::delay waits without doing that.
    FakeReply reply = handler(rr);
    asio::steady_timer timer(co_await asio::this_coro::executor);
    if (reply.delay.count() > 0) {
      timer.expires_after(reply.delay);
      co_await timer.async_wait(kNoThrow);
    }
    switch (reply.mode) {
      case FakeReply::Mode::kHang: {
        // Until the client goes away.
        char byte;
        // Further bytes are read and dropped; a read error or end of stream is what ends the wait.
        for (;;) {
          auto [ec, n] = co_await stream.async_read_some(asio::buffer(&byte, 1), kNoThrow);
          (void)n;
          if (ec) break;
        }
        co_return;
      }
      case FakeReply::Mode::kClose:
        co_return;
      case FakeReply::Mode::kRaw: {
        co_await asio::async_write(stream, asio::buffer(reply.body), kNoThrow);
        co_return;
      }
      case FakeReply::Mode::kReply:
        break;
    }
    bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(reply.status), 11};
    res.reason(bhttp::obsolete_reason(static_cast<bhttp::status>(reply.status)));
    // insert keeps repeated names as separate headers, where set would replace the earlier one.
    for (const auto& [k, v] : reply.headers) res.insert(k, v);
    res.set(bhttp::field::connection, "close");
    if (reply.chunks.empty()) {
      // Replies that carry no body by definition go out without one.
      const bool bodiless = reply.status < 200 || reply.status == 204 || reply.status == 304;
      if (!bodiless) res.body() = reply.body;
      // Content-Length is computed from the body, so the body has to be in place first.
      res.prepare_payload();
      co_await bhttp::async_write(stream, res, kNoThrow);
      co_return;
    }
    res.chunked(true);
    // The serializer sends the header alone; the pieces are then framed and written by hand so
    // that pauses can fall between them.
    bhttp::response_serializer<bhttp::string_body> sr{res};
    auto [hec, hn] = co_await bhttp::async_write_header(stream, sr, kNoThrow);
    (void)hn;
    if (hec) co_return;
    for (std::size_t i = 0; i < reply.chunks.size(); ++i) {
      // The pause falls between pieces: three chunks 100 ms apart take about 200 ms, with the
      // first sent right after the header.
      if (i > 0 && reply.chunk_delay.count() > 0) {
        timer.expires_after(reply.chunk_delay);
        co_await timer.async_wait(kNoThrow);
      }
      auto [cec, cn] = co_await asio::async_write(
          stream, bhttp::make_chunk(asio::buffer(reply.chunks[i])), kNoThrow);
      (void)cn;
      if (cec) co_return;
    }
    // The zero-length last chunk tells the client the body is complete.
    co_await asio::async_write(stream, bhttp::make_chunk_last(), kNoThrow);
  }

  asio::awaitable<void> session(tcp::socket socket) {
    if (tls) {
      ssl::stream<tcp::socket> stream(std::move(socket), *tls);
      auto [ec] = co_await stream.async_handshake(ssl::stream_base::server, kNoThrow);
      if (!ec) co_await serve(stream);
    } else {
      co_await serve(socket);
    }
    // Reached after a failed handshake and after every kind of reply, so tests can wait for it to
    // match the connection count.
    ++finished;
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kNoThrow);
      if (ec) co_return;
      ++connections;
      // The session owns the socket and runs detached, so the loop accepts the next client while
      // earlier ones are hanging or delayed.
      asio::co_spawn(io, session(std::move(socket)), asio::detached);
    }
  }
};

FakeHttpServer::FakeHttpServer(Handler handler, std::optional<TlsIdentity> tls)
    : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  if (tls) {
    impl_->tls.emplace(ssl::context::tls_server);
    impl_->tls->use_certificate_chain(asio::buffer(tls->cert_pem));
    impl_->tls->use_private_key(asio::buffer(tls->key_pem), ssl::context::pem);
  }
  tcp::endpoint ep(asio::ip::make_address("127.0.0.1"), 0);
  impl_->acceptor.open(ep.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(ep);
  // Listening starts before the constructor returns, so a client may connect at once, even if the
  // thread has not yet begun to accept.
  impl_->acceptor.listen();
  impl_->port = impl_->acceptor.local_endpoint().port();
  // The loop must be queued before run() starts, since run() returns immediately when there is no
  // work.
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

FakeHttpServer::~FakeHttpServer() {
  // The pending accept would keep run() going forever, so the join below would not return without
  // this.
  impl_->io.stop();
  impl_->thread.join();
}

unsigned short FakeHttpServer::port() const { return impl_->port; }

std::string FakeHttpServer::url() const {
  return std::string(impl_->tls ? "https" : "http") + "://127.0.0.1:" + std::to_string(port());
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

std::size_t FakeHttpServer::connections() const { return impl_->connections; }
std::size_t FakeHttpServer::finished() const { return impl_->finished; }

unsigned short unused_port() {
  asio::io_context io;
  tcp::acceptor a(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  return a.local_endpoint().port();
}

}  // namespace testing_support

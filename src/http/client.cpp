/*
 * Runs one HTTP/1.1 exchange per connection as Boost.Asio coroutines, over plain TCP or TLS. Both
 * send and open compute a deadline, make a strand and run open_until on it; that checks the URL,
 * headers and method before it touches the network, then resolves, connects, does the TLS
 * handshake, writes the request and reads the reply's head. Socket, parser and read buffers sit in
 * one heap-allocated Impl, which the returned Stream then owns. Later body reads go through
 * Impl::next_chunk on the same strand.
 */
#include "http/client.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <array>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/url/parse.hpp>
#include <mutex>
#include <variant>

#include "core/sys_error.h"
#include "core/text.h"

namespace http {

namespace beast = boost::beast;
namespace bhttp = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

namespace {

// Makes an awaited operation hand back its error_code as the first tuple element instead of
// throwing, so that each failure can be reported with the stage it struck.
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);
constexpr std::size_t kHeaderLimit = 64u << 10;
// Also the largest piece one next_chunk call can return: 16 << 10 is 16384 bytes.
constexpr std::size_t kChunkSize = 16u << 10;

// Time-outs and cancellations in the client's words, the rest as the
// system names the cause.
std::string reason_of(const error_code& ec) {
  if (ec == beast::error::timeout) return "request timed out";
  if (ec == asio::error::operation_aborted) return "request cancelled";
  return core::error_code_text(ec, core::OsErrorForm::kCauseOnly);
}

bool is_final(const error_code& ec) {
  return ec == beast::error::timeout || ec == asio::error::operation_aborted;
}

// A failure of `stage` ("failed to send request") with the cause; time-outs
// and cancellations read the same wherever they strike.
core::Error failure(std::string_view stage, const error_code& ec) {
  if (is_final(ec)) return core::err(reason_of(ec));
  return core::err(std::string(stage) + ": " + reason_of(ec));
}

// Runs `task` on `ex` and resumes on the caller's executor. A request's
// socket, its time-out timer and every step of its coroutine run on one
// strand: the stream's time-out handler and a read's completion must not
// run at once on two threads, or a time-out reads as a cancellation.
// Cancelling the caller cancels the task.
template <class T>
asio::awaitable<T> on_executor(asio::any_io_executor ex, asio::awaitable<T> task) {
  auto wrapped = [](asio::awaitable<T> t) -> asio::awaitable<std::optional<T>> {
    co_return co_await std::move(t);  // optional: a spawned task's value needs a default
  };
  // use_awaitable rethrows here an exception that left the task, so `out` holds a value whenever
  // the next line is reached.
  auto out = co_await asio::co_spawn(std::move(ex), wrapped(std::move(task)), asio::use_awaitable);
  co_return std::move(*out);
}

// An http URL with host and port [::1]:8080 gives host "::1", port "8080", and "[::1]:8080" for
// both host_header and authority. An https URL for localhost without a port gives port "443",
// host_header "localhost" and authority "localhost:443".
struct Target {
  bool tls = false;
  std::string host;         // for resolving and certificate checks (no brackets)
  std::string port;         // decimal
  std::string host_header;  // as in the URL, with brackets and port
  std::string authority;    // host (bracketed for IPv6) and port, for error texts
  std::string target;       // path and query
};

core::Result<Target> parse_target(const std::string& url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return core::err("invalid URL: " + url);
  // A view into `url`, not a copy; the fields of Target are therefore built as strings of their
  // own.
  const auto& u = *parsed;
  Target t;
  const std::string scheme = core::ascii_lower(std::string(u.scheme()));
  if (scheme == "https") {
    t.tls = true;
  } else if (scheme != "http") {
    return core::err("unsupported URL scheme: " + scheme);
  }
  t.host = u.host_address();
  if (t.host.empty()) return core::err("invalid URL: " + url);
  // An empty port, as in "localhost:", counts as no port and gets the scheme's default.
  t.port = (u.has_port() && !u.port().empty()) ? std::string(u.port()) : (t.tls ? "443" : "80");
  t.host_header = std::string(u.encoded_host());
  if (u.has_port() && !u.port().empty()) t.host_header += ":" + t.port;
  t.authority = std::string(u.encoded_host()) + ":" + t.port;
  t.target = std::string(u.encoded_target());
  // A request line needs a path that starts with a slash: a URL with only the query "?x=1" is sent
  // as "/?x=1", and one with nothing after the host as "/".
  if (t.target.empty() || t.target.front() != '/') t.target.insert(0, "/");
  return t;
}

// Takes an unsigned char because std::isalnum is undefined for negative values, which a plain char
// above 0x7f may have.
bool is_token_char(unsigned char c) {
  if (std::isalnum(c)) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Must pass for each header before the request is built. A CR or LF in a value would end its line
// early and turn the rest into another header; tabs and bytes from 0x80 up are let through.
core::Status check_header(const Header& h) {
  if (h.name.empty()) return core::err("invalid header name: " + h.name);
  for (unsigned char c : h.name) {
    if (!is_token_char(c)) return core::err("invalid header name: " + core::to_valid_utf8(h.name));
  }
  for (unsigned char c : h.value) {
    if ((c < 0x20 && c != '\t') || c == 0x7f)
      return core::err("invalid value for header " + h.name);
  }
  return {};
}

}  // namespace

// ---- Request / Response -------------------------------------------------------

Request Request::get(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

Request Request::post_json(std::string url, std::string json) {
  Request r;
  r.method = "POST";
  r.url = std::move(url);
  r.body = std::move(json);
  r.headers.push_back({"Content-Type", "application/json"});
  return r;
}

Request& Request::header(std::string name, std::string value) {
  headers.push_back({std::move(name), std::move(value)});
  return *this;
}

Request& Request::bearer(std::string_view token) {
  return header("Authorization", "Bearer " + std::string(token));
}

namespace {
// The result points into `headers`, so it stays valid only as long as that vector is neither
// changed nor destroyed. With repeated names the first one is returned.
const std::string* find_header(const std::vector<Header>& headers, std::string_view name) {
  for (const auto& h : headers) {
    if (core::ascii_iequals(h.name, name)) return &h.value;
  }
  return nullptr;
}
}  // namespace

const std::string* Response::header(std::string_view name) const {
  return find_header(headers, name);
}

std::string Response::text() const {
  const std::string* ct = header("Content-Type");
  // Without a Content-Type the empty view leaves the choice to a byte-order mark, else UTF-8.
  return decode_text(body, ct ? std::string_view(*ct) : std::string_view());
}

// ---- TLS --------------------------------------------------------------------

struct Client::Tls {
  std::mutex mutex;
  std::optional<ssl::context> context;
  std::string error;
  bool tried = false;

  // The shared context, made on first use; nullptr with `error` set when
  // it cannot be made.
  ssl::context* get(const std::string& extra_ca_pem) {
    std::lock_guard lock(mutex);
    if (!tried) {
      tried = true;
      try {
        // Built in a local and moved into `context` only when complete, so an exception halfway
        // leaves `context` empty and get returns nullptr.
        ssl::context ctx(ssl::context::tls_client);
        ctx.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                        ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
        ctx.set_default_verify_paths();
        if (!extra_ca_pem.empty()) ctx.add_certificate_authority(asio::buffer(extra_ca_pem));
        ctx.set_verify_mode(ssl::verify_peer);
        context.emplace(std::move(ctx));
      } catch (const boost::system::system_error& e) {
        error = e.code().message();
      }
    }
    return context ? &*context : nullptr;
  }
};

// ---- the connection ---------------------------------------------------------

struct Stream::Impl {
  using Plain = beast::tcp_stream;
  using Secure = beast::ssl_stream<beast::tcp_stream>;

  // Starts as monostate; open_until must put a Plain or Secure stream in before tcp, set_deadline
  // or with_stream is called, or std::get throws.
  std::variant<std::monostate, Plain, Secure> stream;
  beast::flat_buffer buffer;
  // buffer_body keeps no body of its own: it writes into memory supplied before each read, so a
  // long reply can be streamed without being held whole.
  bhttp::response_parser<bhttp::buffer_body> parser;
  std::vector<Header> headers;
  std::array<char, kChunkSize> chunk{};
  std::string pending;  // bytes read but not yet handed out as lines
  bool ended = false;
  std::size_t max_line_bytes = 0;
  std::size_t max_body_bytes = 0;
  asio::any_io_executor executor;  // the request's strand

  // Both kinds of stream end in a beast::tcp_stream, and its timer is what enforces the deadline,
  // for TLS traffic too.
  beast::tcp_stream& tcp() {
    if (auto* p = std::get_if<Plain>(&stream)) return *p;
    return beast::get_lowest_layer(std::get<Secure>(stream));
  }

  void set_deadline(std::optional<Clock::time_point> deadline) {
    if (deadline) {
      tcp().expires_at(*deadline);
    } else {
      tcp().expires_never();
    }
  }

  core::Error read_failure(const error_code& ec) const {
    if (ec == bhttp::error::body_limit) {
      return core::err("response body exceeds " + std::to_string(max_body_bytes) + " bytes");
    }
    return failure("failed to read response", ec);
  }

  // Calls `f` with the concrete stream type, so one generic lambda serves plain and TLS
  // connections. `f` lives in this coroutine's frame until the operation is done.
  template <class F>
  asio::awaitable<std::tuple<error_code, std::size_t>> with_stream(F f) {
    if (auto* p = std::get_if<Plain>(&stream)) co_return co_await f(*p);
    co_return co_await f(std::get<Secure>(stream));
  }

  // Source of all body bytes. Loops until a read yields some, since a read may consume only
  // framing and deliver none; an empty optional means the body is complete. It bypasses `pending`,
  // so outside callers have to come through next_piece, next_line or read_rest.
  asio::awaitable<core::Result<std::optional<std::string>>> next_chunk() {
    while (!ended) {
      if (parser.is_done()) {
        ended = true;
        break;
      }
      // The parser lowers `size` as it fills `data`, so both must be reset before each read.
      parser.get().body().data = chunk.data();
      parser.get().body().size = chunk.size();
      auto [ec, n] = co_await with_stream(
          [this](auto& s) { return bhttp::async_read_some(s, buffer, parser, kNoThrow); });
      (void)n;
      // Only says that `chunk` is full, which is normal when more body follows.
      if (ec == bhttp::error::need_buffer) ec = {};
      if (ec == ssl::error::stream_truncated) {
        // A TLS peer that closes without notice ends a body delimited by
        // the end of the connection; anything else is a truncated body.
        error_code eof_ec;
        // put_eof succeeds only if the message may end here; the next pass then finds the parser
        // done. With a Content-Length not yet reached or an unfinished chunked body it fails, and
        // the original truncation error is kept for the text.
        parser.put_eof(eof_ec);
        ec = eof_ec ? error_code(ec) : error_code();
      }
      if (ec) co_return read_failure(ec);
      // `size` is now the room left: with 15384 of 16384 bytes still free, 1000 bytes were
      // received.
      const std::size_t got = chunk.size() - parser.get().body().size;
      if (got > 0) co_return std::optional<std::string>(std::string(chunk.data(), got));
    }
    co_return std::optional<std::string>();
  }

  // What is left of the lines read, else the next chunk.
  asio::awaitable<core::Result<std::optional<std::string>>> next_piece() {
    // Lines are cut from whole chunks, so bytes after the last line wait in `pending`. Handing
    // them out first lets a caller switch from next_line to next_chunk without losing any.
    if (!pending.empty()) {
      std::string rest = std::move(pending);
      // A moved-from string has an unspecified value, so it is emptied explicitly.
      pending.clear();
      co_return std::optional<std::string>(std::move(rest));
    }
    co_return co_await next_chunk();
  }

  // Cuts lines from `pending` and refills it by chunks. With "a\r\nb" pending it returns "a" and
  // keeps "b"; an empty line comes back as an empty string, distinct from the empty optional at
  // the end of the body.
  asio::awaitable<core::Result<std::optional<std::string>>> next_line() {
    for (;;) {
      const auto lf = pending.find('\n');
      if (lf != std::string::npos) {
        std::string line = pending.substr(0, lf);
        pending.erase(0, lf + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        co_return std::optional<std::string>(std::move(line));
      }
      // Tested before each refill, so `pending` grows to at most the limit plus one chunk. The
      // bytes stay there, and another call fails in the same way.
      if (pending.size() > max_line_bytes) {
        co_return core::err("response line exceeds " + std::to_string(max_line_bytes) + " bytes");
      }
      auto piece = co_await next_chunk();
      if (!piece.ok()) co_return std::move(piece).take_error();
      if (!piece.value()) {
        if (pending.empty()) co_return std::optional<std::string>();
        // The body ended without a line feed. What remains is returned as it is, including a
        // trailing carriage return, and the next call reports the end.
        std::string last = std::move(pending);
        pending.clear();
        co_return std::optional<std::string>(std::move(last));
      }
      pending += *piece.value();
    }
  }

  asio::awaitable<core::Result<std::string>> read_rest() {
    // Starts with what next_line left over. The parser's body limit bounds the total, so no check
    // is needed here.
    std::string body = std::move(pending);
    pending.clear();
    for (;;) {
      auto piece = co_await next_chunk();
      if (!piece.ok()) co_return std::move(piece).take_error();
      if (!piece.value()) co_return body;
      body += *piece.value();
    }
  }
};

Stream::Stream(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here and not in the header because unique_ptr needs the complete Impl to delete it.
Stream::Stream(Stream&&) noexcept = default;
Stream& Stream::operator=(Stream&&) noexcept = default;
Stream::~Stream() = default;

unsigned Stream::status() const { return impl_->parser.get().result_int(); }
const std::vector<Header>& Stream::headers() const { return impl_->headers; }
const std::string* Stream::header(std::string_view name) const {
  return find_header(impl_->headers, name);
}

void Stream::set_deadline(std::optional<Clock::time_point> deadline) {
  impl_->set_deadline(deadline);
}

// The spawned coroutine works on the Impl through a plain pointer, so the Stream must live until
// the await ends. Reads must follow one another, as they share the parser, `chunk` and `pending`.
asio::awaitable<core::Result<std::optional<std::string>>> Stream::next_chunk() {
  co_return co_await on_executor(impl_->executor, impl_->next_piece());
}

asio::awaitable<core::Result<std::optional<std::string>>> Stream::next_line() {
  co_return co_await on_executor(impl_->executor, impl_->next_line());
}

asio::awaitable<core::Result<std::string>> Stream::read_rest() {
  co_return co_await on_executor(impl_->executor, impl_->read_rest());
}

// ---- Client -------------------------------------------------------------------

Client::Client(Options options) : options_(std::move(options)), tls_(std::make_shared<Tls>()) {}

asio::awaitable<core::Result<Stream>> Client::open_until(
    Request request, std::optional<Clock::time_point> deadline) const {
  QK_CO_ASSIGN_OR_RETURN(const Target t, parse_target(request.url));
  for (const auto& h : request.headers) {
    auto checked = check_header(h);
    if (!checked.ok()) co_return std::move(checked).take_error();
  }
  const bhttp::verb verb = bhttp::string_to_verb(request.method);
  if (verb == bhttp::verb::unknown) co_return core::err("unsupported method: " + request.method);

  // Correct only because send and open start this work through on_executor. The Impl keeps this
  // executor so that later reads return to the same strand.
  auto ex = co_await asio::this_coro::executor;  // the request's strand
  auto impl = std::make_unique<Stream::Impl>();
  impl->max_line_bytes = options_.max_line_bytes;
  impl->max_body_bytes = options_.max_body_bytes;
  impl->executor = ex;

  tcp::resolver resolver(ex);
  auto [rec, endpoints] = co_await resolver.async_resolve(t.host, t.port, kNoThrow);
  if (rec) co_return failure("failed to resolve " + t.host, rec);
  // The resolver has no timer, and the stream that has one does not exist yet, so the deadline is
  // checked by hand.
  if (deadline && Clock::now() >= *deadline) co_return core::err("request timed out");

  if (t.tls) {
    ssl::context* ctx = tls_->get(options_.extra_ca_pem);
    if (ctx == nullptr) co_return core::err("TLS setup failed: " + tls_->error);
    impl->stream.emplace<Stream::Impl::Secure>(ex, *ctx);
  } else {
    impl->stream.emplace<Stream::Impl::Plain>(ex);
  }
  // Has to follow the emplace above, since the timer belongs to the stream; it covers connect,
  // handshake, write and reads.
  impl->set_deadline(deadline);

  // Every resolved address in turn, so "localhost" reaches a server on
  // either 127.0.0.1 or ::1.
  auto [cec, ep] = co_await impl->tcp().async_connect(endpoints, kNoThrow);
  (void)ep;
  if (cec) co_return failure("failed to connect to " + t.authority, cec);

  if (auto* secure = std::get_if<Stream::Impl::Secure>(&impl->stream)) {
    SSL* native = secure->native_handle();
    // Set when the host does not parse as an address, which means it is a name.
    error_code not_ip;
    asio::ip::make_address(t.host, not_ip);
    // SNI carries host names only, never addresses.
    if (not_ip) SSL_set_tlsext_host_name(native, t.host.c_str());
    // Must be installed before the handshake. A valid certificate chain alone does not show that
    // the certificate belongs to this host.
    secure->set_verify_callback(ssl::host_name_verification(t.host));
    auto [hec] = co_await secure->async_handshake(ssl::stream_base::client, kNoThrow);
    if (hec) {
      if (is_final(hec)) co_return core::err(reason_of(hec));
      std::string reason = reason_of(hec);
      // OpenSSL's handshake error says only that verification failed; the verify result holds the
      // cause, such as an expired certificate.
      const long verify = SSL_get_verify_result(native);
      if (verify != X509_V_OK) {
        reason = std::string("certificate verify failed (") +
                 X509_verify_cert_error_string(verify) + ")";
      }
      co_return core::err("TLS handshake with " + t.host + " failed: " + reason);
    }
  }

  bhttp::request<bhttp::string_body> req{verb, t.target, 11};
  req.set(bhttp::field::host, t.host_header);
  req.set(bhttp::field::user_agent, "quillARK");
  // insert appends where set replaces, so repeated names all go out, in the caller's order.
  for (const auto& h : request.headers) req.insert(h.name, h.value);
  req.body() = std::move(request.body);
  // Runs after the body is in place because it derives Content-Length from it. An empty POST still
  // needs "Content-Length: 0", while a GET without a body gets no length.
  if (!req.body().empty() || verb == bhttp::verb::post || verb == bhttp::verb::put ||
      verb == bhttp::verb::patch) {
    req.prepare_payload();
  }
  auto [wec, wn] =
      co_await impl->with_stream([&req](auto& s) { return bhttp::async_write(s, req, kNoThrow); });
  (void)wn;
  if (wec) co_return failure("failed to send request", wec);

  Stream::Impl& i = *impl;
  i.parser.header_limit(kHeaderLimit);
  i.parser.body_limit(options_.max_body_bytes);
  // A reply to HEAD may announce a Content-Length yet carries no body; without skip the parser
  // would wait for bytes that never come.
  if (verb == bhttp::verb::head) i.parser.skip(true);
  auto [hec, hn] = co_await i.with_stream(
      [&i](auto& s) { return bhttp::async_read_header(s, i.buffer, i.parser, kNoThrow); });
  (void)hn;
  // Goes through read_failure because a Content-Length above the body limit is already refused
  // while the head is read.
  if (hec) co_return i.read_failure(hec);
  for (const auto& f : i.parser.get()) {
    i.headers.push_back({std::string(f.name_string()), std::string(f.value())});
  }
  co_return Stream(std::move(impl));
}

asio::awaitable<core::Result<Stream>> Client::open(Request request) const {
  std::optional<Clock::time_point> deadline;
  // Taken before any work starts, so resolving and connecting use up the same allowance.
  if (options_.timeout) deadline = Clock::now() + *options_.timeout;
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  QK_CO_ASSIGN_OR_RETURN(Stream stream,
                         co_await on_executor(strand, open_until(std::move(request), deadline)));
  // The timeout covers only the time up to the head; left in place, it would cut off a long
  // streamed body.
  stream.set_deadline(std::nullopt);
  co_return stream;
}

asio::awaitable<core::Result<Response>> Client::send_until(
    Request request, std::optional<Clock::time_point> deadline) const {
  // The deadline set while opening stays in force for the body.
  QK_CO_ASSIGN_OR_RETURN(Stream stream, co_await open_until(std::move(request), deadline));
  QK_CO_ASSIGN_OR_RETURN(std::string body, co_await stream.read_rest());
  co_return Response{stream.status(), stream.headers(), std::move(body)};
}

asio::awaitable<core::Result<Response>> Client::send(Request request) const {
  std::optional<Clock::time_point> deadline;
  if (options_.timeout) deadline = Clock::now() + *options_.timeout;
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_return co_await on_executor(strand, send_until(std::move(request), deadline));
}

}  // namespace http

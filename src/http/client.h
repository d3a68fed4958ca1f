// The HTTP/1.1 client of the back end (providers, checks, the MCP HTTP
// transport, updates): http and https URLs, one connection per request, TLS
// always verified (system trust store, SNI, host name), redirects never
// followed. Every operation is a coroutine that runs on the caller's
// executor; a Client may be used from any thread and by several coroutines
// at once (it holds no connection between requests).
//
// Cancellation: the operations honour asio's per-operation cancellation, so
// a caller stops a request by cancelling the awaiting coroutine, e.g.
// `co_await (client.send(r) || stop.async_wait(use_awaitable))`. The request
// then ends (with "request cancelled", or the operation_aborted exception asio
// raises at a cancelled coroutine's next wait) and its connection is closed.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace http {

namespace asio = boost::asio;

struct Header {
  std::string name;
  std::string value;
};

struct Request {
  std::string method = "GET";   // any standard method name, upper case
  std::string url;              // absolute http:// or https:// URL
  std::vector<Header> headers;  // sent in this order after Host; repeats allowed
  std::string body;             // sent as is with its Content-Length

  static Request get(std::string url);
  // POST with "Content-Type: application/json".
  static Request post_json(std::string url, std::string json);
  Request& header(std::string name, std::string value);
  // "Authorization: Bearer {token}".
  Request& bearer(std::string_view token);
};

struct Options {
  // Bound on one request, counted from its start: for send() until the whole
  // body has been read, for open() until the reply's head has arrived. Host
  // name resolution counts but is not interrupted (a deadline passed during
  // it fails the request right after). nullopt: no bound.
  std::optional<std::chrono::milliseconds> timeout;
  // Largest reply body accepted, in bytes (also for streamed bodies).
  std::size_t max_body_bytes = 128u << 20;
  // Longest line Stream::next_line hands out, in bytes.
  std::size_t max_line_bytes = 8u << 20;
  // PEM certificates trusted in addition to the system store (tests, private
  // deployments). Empty: the system store alone.
  std::string extra_ca_pem;
};

struct Response {
  unsigned status = 0;
  std::vector<Header> headers;  // as received, in order
  std::string body;             // the raw bytes

  // The first header of that name (compared without regard to case), or nullptr.
  const std::string* header(std::string_view name) const;
  // The body decoded to UTF-8 by the charset of its Content-Type.
  std::string text() const;
};

// The standard reason phrase of a status ("Unauthorized" for 401), or
// "<unknown status code>" for codes without one.
std::string_view reason_phrase(unsigned status);
// "{code} {reason_phrase}", e.g. "401 Unauthorized".
std::string status_line(unsigned status);

// Decodes `body` to UTF-8: a byte-order mark at the start wins, then the
// charset parameter of `content_type`; UTF-8 when neither names a known
// character set. Bytes that do not decode become U+FFFD.
std::string decode_text(std::string_view body, std::string_view content_type);

// A reply whose head has arrived and whose body is read piece by piece.
// Destroying it closes the connection (also in the middle of the body).
class Stream {
 public:
  Stream(Stream&&) noexcept;
  Stream& operator=(Stream&&) noexcept;
  ~Stream();

  unsigned status() const;
  const std::vector<Header>& headers() const;
  const std::string* header(std::string_view name) const;

  // The next piece of the body as it arrived, or nullopt at its end.
  asio::awaitable<core::Result<std::optional<std::string>>> next_chunk();
  // The next line of the body without its line feed (and without a carriage
  // return right before it); the last line need not end with a line feed.
  // nullopt at the end. Error: "response line exceeds {} bytes".
  asio::awaitable<core::Result<std::optional<std::string>>> next_line();
  // The rest of the body.
  asio::awaitable<core::Result<std::string>> read_rest();

  // Bounds the remaining reads: they fail with "request timed out" once
  // `deadline` passes. nullopt lifts the bound.
  void set_deadline(std::optional<std::chrono::steady_clock::time_point> deadline);

  struct Impl;
  explicit Stream(std::unique_ptr<Impl> impl);

 private:
  std::unique_ptr<Impl> impl_;
};

// Error texts of send() and open() (also of the Stream reads):
//   "invalid URL: {url}", "unsupported URL scheme: {scheme}",
//   "invalid header name: {name}", "invalid value for header {name}",
//   "unsupported method: {method}",
//   "failed to resolve {host}: {reason}", "failed to connect to {host}:{port}: {reason}",
//   "TLS setup failed: {reason}", "TLS handshake with {host} failed: {reason}",
//   "failed to send request: {reason}", "failed to read response: {reason}",
//   "response body exceeds {} bytes", "request timed out", "request cancelled".
class Client {
 public:
  explicit Client(Options options = {});

  const Options& options() const { return options_; }

  // Sends the request and reads the whole reply. Any status is a reply;
  // 3xx replies are returned as they are.
  asio::awaitable<core::Result<Response>> send(Request request) const;
  // Sends the request and returns once the reply's head has arrived.
  asio::awaitable<core::Result<Stream>> open(Request request) const;

 private:
  struct Tls;
  asio::awaitable<core::Result<Stream>> open_until(
      Request request, std::optional<std::chrono::steady_clock::time_point> deadline) const;
  asio::awaitable<core::Result<Response>> send_until(
      Request request, std::optional<std::chrono::steady_clock::time_point> deadline) const;

  Options options_;
  std::shared_ptr<Tls> tls_;
};

}  // namespace http

// A loopback HTTP/1.1 server for tests: binds 127.0.0.1 on an ephemeral
// port, records every request it receives and answers each with what the
// test's handler returns (also late, never, or with raw bytes). One
// connection serves one request. It stops when destroyed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testing_support {

struct RecordedRequest {
  std::string method;
  std::string target;                                        // path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  std::string body;

  // The first header of that name (any case), or nullopt.
  std::optional<std::string> header(std::string_view name) const;
};

struct FakeReply {
  enum class Mode {
    kReply,  // status, headers and body (Content-Length set)
    kHang,   // accept and read the request, never answer
    kClose,  // close the connection without answering
    kRaw,    // send `body` as the raw bytes of the reply, then close
  };
  Mode mode = Mode::kReply;
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  std::chrono::milliseconds delay{0};  // before anything is sent
  // When not empty the body goes out with chunked encoding, one piece per
  // element, `chunk_delay` apart (`body` is ignored).
  std::vector<std::string> chunks;
  std::chrono::milliseconds chunk_delay{0};

  static FakeReply json(unsigned status, std::string body);
  static FakeReply text(unsigned status, std::string body, std::string content_type);
  static FakeReply hang();
  static FakeReply close();
  static FakeReply raw(std::string bytes);
};

struct TlsIdentity {
  std::string cert_pem;
  std::string key_pem;
};
// A fresh self-signed certificate (P-256) whose subject alternative names
// are `names` ("DNS:localhost", "IP:127.0.0.1", ...).
TlsIdentity make_self_signed(const std::vector<std::string>& names);

class FakeHttpServer {
 public:
  using Handler = std::function<FakeReply(const RecordedRequest&)>;

  // With `tls` the server speaks https with that identity.
  explicit FakeHttpServer(Handler handler, std::optional<TlsIdentity> tls = std::nullopt);
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  unsigned short port() const;
  // "http://127.0.0.1:{port}" (https with TLS).
  std::string url() const;
  // Every request received so far, in arrival order.
  std::vector<RecordedRequest> requests() const;
  // Connections accepted so far (also those that sent no request).
  std::size_t connections() const;
  // Connections whose handling has ended (answered, closed or failed).
  std::size_t finished() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A TCP port on 127.0.0.1 with nothing listening (bound, then released).
unsigned short unused_port();

}  // namespace testing_support

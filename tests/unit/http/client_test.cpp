/*
 * Runs the HTTP client against fake servers on the local machine, plain and over TLS, and checks
 * the requests they record and the replies or error texts that come back. The handler passed to a
 * server picks the reply from the request, which is how one server can play several cases. Simple
 * exchanges go through send(), which blocks until the reply is in; the concurrent, cancelling and
 * streaming tests write their own coroutines. Time limits are set against the delays of the fake
 * replies, so the two have to be changed together. The tests at the end cover status lines and
 * charset decoding without a server.
 */
#include "http/client.h"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <boost/asio/thread_pool.hpp>
#include <mutex>
#include <thread>

#include "core/runtime.h"
#include "support/fake_http_server.h"
#include "support/run_task.h"
#include "support/temp_home.h"

namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using testing_support::FakeHttpServer;
using testing_support::FakeReply;
using testing_support::RecordedRequest;

using testing_support::run_task;

// Builds a new client for each call, so options do not carry over from one request to the next.
// run_task blocks until the coroutine is done, which keeps the local client alive for as long as
// it is used.
core::Result<http::Response> send(http::Request r, http::Options o = {}) {
  http::Client client(std::move(o));
  return run_task(client.send(std::move(r)));
}

// Gives each test a temporary home; the two classes derived from it only group tests under another
// name.
class HttpClient : public ::testing::Test {
  testing_support::TempHome home_;
};
class HttpStatus : public HttpClient {};
class HttpText : public HttpClient {};

// The limit bounds a failure on a loaded machine; a condition met returns at once.
bool wait_for(const std::function<bool()>& cond, std::chrono::milliseconds limit = 20s) {
  // Uses the steady clock, so a change of the system time cannot stretch or cut the wait.
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (cond()) return true;
    std::this_thread::sleep_for(10ms);
  }
  // One last look, for a condition that came true during the final sleep.
  return cond();
}

TEST_F(HttpClient, SendsTargetHostAndHeadersAndReadsTheReply) {
  FakeHttpServer server([](const RecordedRequest&) {
    FakeReply r = FakeReply::json(201, R"({"ok":true})");
    // Sent as X-Extra and looked up below as x-extra, so the lookup has to ignore case.
    r.headers.push_back({"X-Extra", "one"});
    return r;
  });
  struct Case {
    std::string name, path, want_target;
  };
  // An empty path becomes "/", a query with its %20 goes out unchanged, and a fragment stays with
  // the client.
  const Case cases[] = {
      {"no path", "", "/"},
      {"path and query", "/a/b?x=1&y=%20", "/a/b?x=1&y=%20"},
      {"fragment dropped", "/p#frag", "/p"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = send(http::Request::get(server.url() + c.path));
    ASSERT_TRUE(res.ok()) << res.error();
    EXPECT_EQ(res->status, 201u);
    EXPECT_EQ(res->body, R"({"ok":true})");
    ASSERT_NE(res->header("x-extra"), nullptr);
    EXPECT_EQ(*res->header("x-extra"), "one");
    // send() has returned by now and requests run one after another, so the last one recorded
    // belongs to this case.
    const RecordedRequest got = server.requests().back();
    EXPECT_EQ(got.method, "GET");
    EXPECT_EQ(got.target, c.want_target);
    // The port is part of the Host value because it is not the default one for the scheme.
    EXPECT_EQ(got.header("Host"), "127.0.0.1:" + std::to_string(server.port()));
  }
}

TEST_F(HttpClient, PostsJsonWithCustomHeadersInOrder) {
  FakeHttpServer server([](const RecordedRequest&) { return FakeReply::json(200, "{}"); });
  auto req = http::Request::post_json(server.url() + "/v1/chat", R"({"a":1})");
  req.bearer("sk-1")
      .header("OpenAI-Beta", "assistants=v2")
      .header("X-Twice", "a")
      .header("X-Twice", "b");
  auto res = send(req);
  ASSERT_TRUE(res.ok()) << res.error();
  const RecordedRequest got = server.requests().at(0);
  EXPECT_EQ(got.method, "POST");
  EXPECT_EQ(got.body, R"({"a":1})");
  EXPECT_EQ(got.header("content-type"), "application/json");
  // The body {"a":1} is 7 bytes long.
  EXPECT_EQ(got.header("content-length"), "7");
  EXPECT_EQ(got.header("authorization"), "Bearer sk-1");
  EXPECT_EQ(got.header("openai-beta"), "assistants=v2");
  std::vector<std::string> twice;
  // Walks the raw header list because both X-Twice lines matter: the repeated name must go out
  // twice, in the order it was added.
  for (const auto& [k, v] : got.headers) {
    if (k == "X-Twice") twice.push_back(v);
  }
  EXPECT_EQ(twice, (std::vector<std::string>{"a", "b"}));
}

TEST_F(HttpClient, ReturnsRedirectsAndErrorStatusesWithoutFollowing) {
  FakeHttpServer server([](const RecordedRequest& r) {
    if (r.target == "/moved") {
      FakeReply f;
      f.status = 302;
      f.headers.push_back({"Location", "/elsewhere"});
      return f;
    }
    return FakeReply::text(503, "<html>down</html>", "text/html");
  });
  auto moved = send(http::Request::get(server.url() + "/moved"));
  ASSERT_TRUE(moved.ok()) << moved.error();
  EXPECT_EQ(moved->status, 302u);
  auto down = send(http::Request::get(server.url() + "/x"));
  ASSERT_TRUE(down.ok()) << down.error();
  EXPECT_EQ(down->status, 503u);
  EXPECT_EQ(down->body, "<html>down</html>");
  // Exactly two requests: a followed redirect would have added a third, for /elsewhere.
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(HttpClient, ReachesLocalhostWhicheverAddressListens) {
  // "localhost" resolves to ::1 and 127.0.0.1; the server listens on the latter only.
  FakeHttpServer server([](const RecordedRequest&) { return FakeReply::json(200, "{}"); });
  // If ::1 comes first, its refusal must not end the attempt; the client has to go on to
  // 127.0.0.1.
  auto res = send(http::Request::get("http://localhost:" + std::to_string(server.port()) + "/"));
  ASSERT_TRUE(res.ok()) << res.error();
  EXPECT_EQ(res->status, 200u);
}

TEST_F(HttpClient, RefusesBadRequestsBeforeConnecting) {
  // Nothing listens on this port, which gives the last case its refused connection.
  const std::string refused_port = std::to_string(testing_support::unused_port());
  struct Case {
    std::string name;
    http::Request request;
    std::string want;
  };
  // The two header cases name a real address, yet the error speaks of the header and not of a
  // connection, so the check comes first. A line break inside a value would end that header and
  // start another, so such a value is refused.
  const Case cases[] = {
      {"not a URL", http::Request::get("not a url"), "invalid URL: not a url"},
      {"no host", http::Request::get("http:///x"), "invalid URL: http:///x"},
      {"other scheme", http::Request::get("ftp://127.0.0.1/x"), "unsupported URL scheme: ftp"},
      {"header injection",
       http::Request::get("http://127.0.0.1:1/").header("X-A", "v\r\nInjected: 1"),
       "invalid value for header X-A"},
      {"bad header name", http::Request::get("http://127.0.0.1:1/").header("Bad Name", "v"),
       "invalid header name: Bad Name"},
      {"connection refused", http::Request::get("http://127.0.0.1:" + refused_port + "/"),
       "failed to connect to 127.0.0.1:" + refused_port + ": Connection refused"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto res = send(c.request);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error(), c.want);
  }
}

TEST_F(HttpClient, ReportsBrokenReplies) {
  FakeHttpServer server([](const RecordedRequest& r) {
    if (r.target == "/close") return FakeReply::close();
    if (r.target == "/garbage") return FakeReply::raw("NOT HTTP AT ALL\r\n\r\n");
    // Announces 10 bytes and delivers 3, which must be an error and not a short success.
    return FakeReply::raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc");
  });
  for (const std::string path : {"/close", "/garbage", "/short"}) {
    SCOPED_TRACE(path);
    auto res = send(http::Request::get(server.url() + path));
    ASSERT_FALSE(res.ok());
    // rfind with position 0 tests for a prefix. The rest of the message differs between the three
    // cases and is left open.
    EXPECT_EQ(res.error().rfind("failed to read response: ", 0), 0u) << res.error();
  }
}

TEST_F(HttpClient, CapsTheBody) {
  FakeHttpServer server([](const RecordedRequest&) {
    return FakeReply::text(200, std::string(100, 'x'), "text/plain");
  });
  http::Options o;
  // The server sends 100 bytes against a limit of 10. The client reports an error and does not
  // hand back a shortened body.
  o.max_body_bytes = 10;
  auto res = send(http::Request::get(server.url()), o);
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error(), "response body exceeds 10 bytes");
}

TEST_F(HttpClient, TimeOutCoversTheWholeExchange) {
  FakeHttpServer server([](const RecordedRequest& r) {
    if (r.target == "/silent") return FakeReply::hang();
    FakeReply slow_body;
    // Unlike /silent, this reply does start, but a single delay of 400 ms already outlasts the
    // limit of 300 ms, so the body cannot be complete in time.
    slow_body.chunks = {"a", "b", "c"};
    slow_body.chunk_delay = 400ms;
    return slow_body;
  });
  http::Options o;
  o.timeout = 300ms;
  for (const std::string path : {"/silent", "/slow-body"}) {
    SCOPED_TRACE(path);
    const auto start = std::chrono::steady_clock::now();
    auto res = send(http::Request::get(server.url() + path), o);
    ASSERT_FALSE(res.ok());
    EXPECT_EQ(res.error(), "request timed out");
    // Far above the 300 ms limit to allow for a loaded machine, but low enough to show that the
    // call did not simply hang.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  }
}

// Requests that time out together, on a runtime with several threads, all
// say so: none may read as cancelled by its caller.
TEST_F(HttpClient, ConcurrentTimeOutsAllReadAsTimeOuts) {
  FakeHttpServer plain([](const RecordedRequest&) { return FakeReply::hang(); });
  const auto identity = testing_support::make_self_signed({"IP:127.0.0.1"});
  FakeHttpServer secure([](const RecordedRequest&) { return FakeReply::hang(); }, identity);
  http::Options o;
  o.timeout = 300ms;
  o.extra_ca_pem = identity.cert_pem;
  // One client shared by all the requests and captured by reference. It is declared before the
  // runtime, so it is destroyed after it, even when an assertion ends the test early.
  const http::Client client(o);
  core::Runtime runtime(4);
  constexpr int kRequests = 24;
  // The optional gives co_spawn a result type it can default-construct, as it must when a
  // coroutine ends in an exception.
  std::vector<std::future<std::optional<core::Result<http::Response>>>> replies;
  for (int i = 0; i < kRequests; ++i) {
    // Even numbers go to the plain server and odd ones to the TLS server, 12 each. The coroutine
    // takes its own copy of the URL, as this one is gone after the loop step.
    const std::string url = (i % 2 == 0 ? plain.url() : secure.url()) + "/feed";
    replies.push_back(asio::co_spawn(
        runtime.executor(),
        [&client, url]() -> asio::awaitable<std::optional<core::Result<http::Response>>> {
          co_return co_await client.send(http::Request::get(url));
        },
        asio::use_future));
  }
  for (int i = 0; i < kRequests; ++i) {
    SCOPED_TRACE(i);
    // Waits with a limit first, so a request that never ends fails the test here and does not
    // block in get().
    ASSERT_EQ(replies[i].wait_for(10s), std::future_status::ready);
    auto reply = *replies[i].get();
    ASSERT_FALSE(reply.ok());
    EXPECT_EQ(reply.error(), "request timed out");
  }
}

// Several requests to one slow server, each on its own thread of a shared
// pool, all run into their time limit: every one reads the same.
TEST_F(HttpClient, ConcurrentTimeOutsReadTheSame) {
  const auto identity = testing_support::make_self_signed({"IP:127.0.0.1"});
  for (const bool tls : {false, true}) {
    SCOPED_TRACE(tls ? "https" : "http");
    FakeHttpServer server(
        [](const RecordedRequest& r) {
          if (r.target == "/silent") return FakeReply::hang();
          FakeReply slow_body;
          // Four chunks with 150 ms between them take at least 450 ms. No single gap reaches the
          // limit of 300 ms, so a limit that started anew with each read would never fire; only
          // one over the whole exchange does.
          slow_body.chunks = {"a", "b", "c", "d"};
          slow_body.chunk_delay = 150ms;
          return slow_body;
        },
        tls ? std::optional(identity) : std::nullopt);
    http::Options o;
    o.timeout = 300ms;
    o.extra_ca_pem = identity.cert_pem;
    const http::Client client(o);
    asio::thread_pool pool(4);
    std::mutex mutex;
    std::vector<std::string> errors;
    for (int i = 0; i < 16; ++i) {
      const std::string url = server.url() + (i % 2 ? "/silent" : "/slow-body");
      asio::co_spawn(
          pool,
          [&, url]() -> asio::awaitable<void> {
            auto res = co_await client.send(http::Request::get(url));
            // The coroutines run on four threads and share the errors list, so each addition takes
            // the lock.
            std::lock_guard lock(mutex);
            // A detached coroutine hands back no result, so the outcome goes into the list.
            // "answered" stands for a reply that should not have come and fails the comparison
            // below.
            errors.push_back(res.ok() ? "answered" : res.error());
          },
          asio::detached);
    }
    // Returns once all 16 coroutines have ended, so the list can be read afterwards without the
    // lock.
    pool.join();
    ASSERT_EQ(errors.size(), 16u);
    for (const auto& e : errors) EXPECT_EQ(e, "request timed out");
  }
}

TEST_F(HttpClient, CallerCancelsAndTheConnectionCloses) {
  using namespace asio::experimental::awaitable_operators;
  FakeHttpServer server([](const RecordedRequest&) { return FakeReply::hang(); });
  http::Client client;
  auto outcome = run_task([&]() -> asio::awaitable<int> {
    asio::steady_timer stop(co_await asio::this_coro::executor, 200ms);
    // The || operator waits for whichever ends first and cancels the other. The server never
    // answers, so the timer wins after 200 ms and the request is cancelled.
    auto which = co_await (client.send(http::Request::get(server.url())) ||
                           stop.async_wait(asio::use_awaitable));
    co_return static_cast<int>(which.index());
  }());
  // Index 1 is the timer, the right-hand operand; 0 would mean that the request had ended first.
  EXPECT_EQ(outcome, 1);
  // The server notices the closed connection in its own time, so its count is polled and not read
  // once.
  EXPECT_TRUE(wait_for([&] { return server.finished() == 1; }));
}

TEST_F(HttpClient, StreamsLinesAndStopsEarly) {
  FakeHttpServer server([](const RecordedRequest& r) {
    FakeReply f;
    f.headers.push_back({"Content-Type", "text/event-stream"});
    if (r.target == "/endless") {
      f.chunks = {"data: first\n\n", "data: never read\n\n", "data: nor this\n\n"};
      f.chunk_delay = 1s;
    } else {
      // The chunks cut across the lines on purpose: "da" and "ta: 1" have to be joined, CRLF and
      // LF both end a line, one blank line is split between two chunks, and "tail" has no line end
      // at all.
      f.chunks = {"event: x\r\nda", "ta: 1\r\n\r\n", "data: 2\n", "\ntail"};
    }
    return f;
  });
  http::Client client;
  auto lines = run_task([&]() -> asio::awaitable<core::Result<std::vector<std::string>>> {
    QK_CO_ASSIGN_OR_RETURN(http::Stream s, co_await client.open(http::Request::get(server.url())));
    std::vector<std::string> out;
    for (;;) {
      QK_CO_ASSIGN_OR_RETURN(auto line, co_await s.next_line());
      // The end of the stream is an empty optional. A blank line is a present but empty string, so
      // it does not stop the loop.
      if (!line) break;
      out.push_back(*line);
    }
    co_return out;
  }());
  ASSERT_TRUE(lines.ok()) << lines.error();
  EXPECT_EQ(*lines, (std::vector<std::string>{"event: x", "data: 1", "", "data: 2", "", "tail"}));

  const auto start = std::chrono::steady_clock::now();
  auto first = run_task([&]() -> asio::awaitable<core::Result<std::string>> {
    QK_CO_ASSIGN_OR_RETURN(http::Stream s,
                           co_await client.open(http::Request::get(server.url() + "/endless")));
    EXPECT_EQ(s.status(), 200u);
    QK_CO_ASSIGN_OR_RETURN(auto line, co_await s.next_line());
    // Returning destroys the stream while the server still has chunks to send, which must close
    // the connection.
    co_return line.value_or("");
  }());
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_EQ(*first, "data: first");
  // The second chunk is a second away, so staying below 900 ms shows that the line was handed over
  // as soon as it arrived.
  EXPECT_LT(std::chrono::steady_clock::now() - start, 900ms);
  // Two connections by now: the stream read to its end and the one dropped early.
  EXPECT_TRUE(wait_for([&] { return server.finished() == 2; }));
}

TEST_F(HttpClient, StreamDeadlineBoundsLaterReads) {
  FakeHttpServer server([](const RecordedRequest&) {
    FakeReply f;
    f.chunks = {"one\n", "two\n"};
    f.chunk_delay = 2s;
    return f;
  });
  http::Client client;
  auto res = run_task([&]() -> asio::awaitable<core::Result<std::string>> {
    QK_CO_ASSIGN_OR_RETURN(http::Stream s, co_await client.open(http::Request::get(server.url())));
    // Set on the open stream, so it applies to the reads that follow. The second chunk needs 2 s,
    // and read_rest must fail after 300 ms without passing off the part it has as the whole.
    s.set_deadline(std::chrono::steady_clock::now() + 300ms);
    co_return co_await s.read_rest();
  }());
  ASSERT_FALSE(res.ok());
  EXPECT_EQ(res.error(), "request timed out");
}

TEST_F(HttpClient, TlsIsVerified) {
  // Carries both the address and the host name, since the loop below connects under each of them.
  const auto self_signed = testing_support::make_self_signed({"IP:127.0.0.1", "DNS:localhost"});
  FakeHttpServer server([](const RecordedRequest&) { return FakeReply::json(200, "{}"); },
                        self_signed);
  const std::string port = std::to_string(server.port());

  // Sent with default options, under which nothing vouches for the self-signed certificate.
  auto refused = send(http::Request::get(server.url() + "/"));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(),
            "TLS handshake with 127.0.0.1 failed: certificate verify failed "
            "(self-signed certificate)");
  // The handshake fails before the request is written, so the server has nothing on record.
  EXPECT_TRUE(server.requests().empty());

  http::Options trusting;
  trusting.extra_ca_pem = self_signed.cert_pem;
  for (const std::string host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    auto ok = send(http::Request::get("https://" + host + ":" + port + "/"), trusting);
    ASSERT_TRUE(ok.ok()) << ok.error();
    EXPECT_EQ(ok->status, 200u);
  }

  const auto other = testing_support::make_self_signed({"DNS:other.example"});
  FakeHttpServer mismatched([](const RecordedRequest&) { return FakeReply::json(200, "{}"); },
                            other);
  // This certificate is now trusted as an issuer, which leaves the wrong name as the only ground
  // for refusing it.
  trusting.extra_ca_pem = other.cert_pem;
  auto wrong_name = send(http::Request::get(mismatched.url() + "/"), trusting);
  ASSERT_FALSE(wrong_name.ok());
  EXPECT_EQ(wrong_name.error().rfind("TLS handshake with 127.0.0.1 failed: ", 0), 0u)
      << wrong_name.error();
  EXPECT_TRUE(mismatched.requests().empty());
}

TEST_F(HttpStatus, ReasonPhrases) {
  struct Case {
    unsigned code;
    std::string want;
  };
  // Codes without a known phrase, here 599 and 0, still give a line with the number in it.
  const Case cases[] = {{200, "200 OK"},
                        {401, "401 Unauthorized"},
                        {429, "429 Too Many Requests"},
                        {500, "500 Internal Server Error"},
                        {502, "502 Bad Gateway"},
                        {599, "599 <unknown status code>"},
                        {0, "0 <unknown status code>"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(http::status_line(c.code), c.want);
  }
}

TEST_F(HttpText, DecodesByCharset) {
  struct Case {
    std::string name, body, content_type, want;
  };
  // The charset decides unless the body starts with a byte order mark, which wins and is dropped.
  // With Latin-1 the byte E9 becomes C3 A9, and a byte invalid in UTF-8 becomes the replacement
  // character EF BF BD. Some literals are split because a "b" right after \xFF would be read as
  // part of the escape, and the UTF-16 one needs its length of 6 because it contains NULs.
  const Case cases[] = {
      {"utf-8 by default", "caf\xC3\xA9", "", "caf\xC3\xA9"},
      {"invalid utf-8 replaced",
       "a\xFF"
       "b",
       "application/json",
       "a\xEF\xBF\xBD"
       "b"},
      {"latin-1", "caf\xE9", "text/plain; charset=ISO-8859-1", "caf\xC3\xA9"},
      {"quoted charset", "caf\xE9", "text/plain; format=flowed; CHARSET=\"latin1\"", "caf\xC3\xA9"},
      {"unknown charset read as utf-8", "ok\xFF", "text/plain; charset=nonsense-42",
       "ok\xEF\xBF\xBD"},
      {"utf-8 bom stripped", "\xEF\xBB\xBFhi", "text/plain; charset=latin1", "hi"},
      {"utf-16le bom wins", std::string("\xFF\xFEh\0i\0", 6), "text/plain; charset=utf-8", "hi"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(http::decode_text(c.body, c.content_type), c.want);
  }
  // text() takes the charset from the response's own content-type header, so no argument is
  // needed.
  http::Response r{200, {{"content-type", "text/plain; charset=iso-8859-1"}}, "\xE9"};
  EXPECT_EQ(r.text(), "\xC3\xA9");
}

}  // namespace

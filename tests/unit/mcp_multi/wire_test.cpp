/*
 * Checks the reading and writing of MCP configs, JSON-RPC messages and event streams purely on
 * strings, with no process or socket. Most tests are tables run in a loop, where SCOPED_TRACE
 * names the row that failed. Error texts are compared whole, so rewording a parser's message
 * breaks these tests. The stream readers are fed in pieces, and what they return must not depend
 * on where the pieces were cut. ClassifyStdioLine is held both to its own table and to the
 * verdicts of parse_response.
 */
#include "mcp_multi/wire.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>
#include <vector>

namespace mcp_multi {
namespace {

// The variables are set for the whole process and stay set afterwards. Clearing QK_TEST_UNSET
// keeps a value inherited from the shell from changing the "unset variable" row.
TEST(ExpandEnv, ReplacesReferencesInOnePass) {
  ::setenv("QK_TEST_TOKEN", "abc", 1);
  ::setenv("QK_TEST_NESTED", "${QK_TEST_TOKEN}", 1);
  ::unsetenv("QK_TEST_UNSET");
  // An unset or empty name expands to nothing, while text that is not a complete ${...} stays as
  // written. One pass means a replaced value is final: QK_TEST_NESTED gives the literal
  // "${QK_TEST_TOKEN}", not "abc". The name is taken exactly, so a leading blank makes it a
  // different, unset variable.
  struct Case {
    const char* name;
    std::string input;
    std::string want;
  } cases[] = {
      {"set variable then text", "${QK_TEST_TOKEN}/more", "abc/more"},
      {"unset variable between letters", "a${QK_TEST_UNSET}b", "ab"},
      {"no closing brace", "x${QK_TEST_TOKEN", "x${QK_TEST_TOKEN"},
      {"dollar without brace", "$QK_TEST_TOKEN", "$QK_TEST_TOKEN"},
      {"empty name", "a${}b", "ab"},
      {"two in a row", "${QK_TEST_TOKEN}${QK_TEST_TOKEN}", "abcabc"},
      {"value not scanned again", "${QK_TEST_NESTED}", "${QK_TEST_TOKEN}"},
      {"name not trimmed", "${ QK_TEST_TOKEN}", ""},
      {"plain text", "Bearer x", "Bearer x"},
      {"brace before reference", "}${QK_TEST_TOKEN}", "}abc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(expand_env(c.input), c.want);
  }
}

TEST(ParseMcpConfig, ReadsEntriesAndRefusesBadOnes) {
  // Error paths run from the inside out: the bad field first, then its server, as in "at `args` at
  // `mcpServers.a`". Null is accepted for command but refused for args, headers, env and
  // description. A struct may also be written as a list of its fields in order; an entry has six,
  // so a shorter list passes and the seven-element one is refused.
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> want_error;  // nullopt: parses
  } cases[] = {
      {"empty servers", R"({"mcpServers": {}})", std::nullopt},
      {"empty object", "{}", "missing field `mcpServers`"},
      {"not an object", "3", "invalid type: integer, expected struct McpConfig"},
      {"list form", R"([{"a": {"command": "x"}}])", std::nullopt},
      {"other keys ignored", R"({"x": 1, "mcpServers": {}})", std::nullopt},
      {"entry a number", R"({"mcpServers": {"a": 1}})",
       "invalid type: integer, expected struct McpServerConfig at `mcpServers.a`"},
      {"args null", R"({"mcpServers": {"a": {"command": "x", "args": null}}})",
       "invalid type: null, expected a sequence at `args` at `mcpServers.a`"},
      {"headers null", R"({"mcpServers": {"a": {"url": "x", "headers": null}}})",
       "invalid type: null, expected a map at `headers` at `mcpServers.a`"},
      {"description null", R"({"mcpServers": {"a": {"command": "x", "description": null}}})",
       "invalid type: null, expected a string at `description` at `mcpServers.a`"},
      {"env", R"({"mcpServers": {"a": {"command": "x", "env": {"K": "v"}}}})", std::nullopt},
      {"env null", R"({"mcpServers": {"a": {"command": "x", "env": null}}})",
       "invalid type: null, expected a map at `env` at `mcpServers.a`"},
      {"env value not text", R"({"mcpServers": {"a": {"command": "x", "env": {"K": 1}}}})",
       "invalid type: integer, expected a string at `env` at `mcpServers.a`"},
      {"command null is none", R"({"mcpServers": {"a": {"command": null, "url": "u"}}})",
       std::nullopt},
      {"duplicate key in entry", R"({"mcpServers": {"a": {"command": "x", "command": "y"}}})",
       "duplicate field `command` at `mcpServers.a`"},
      {"entry list form", R"({"mcpServers": {"a": [null, "x", ["1"]]}})", std::nullopt},
      {"entry list too long", R"({"mcpServers": {"a": [null, "x", [], null, {}, "", 7]}})",
       "invalid length 7, expected struct McpServerConfig with 6 elements at `mcpServers.a`"},
      {"cut short", R"({"mcpServers": )", "EOF while parsing at line 1 column 15"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_mcp_config(c.text);
    if (c.want_error) {
      // ASSERT leaves the whole test, so rows after a wrongly accepted text are not run; it has to
      // come first because error() is read next.
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), *c.want_error);
    } else {
      EXPECT_TRUE(r.ok()) << r.error();
    }
  }
}

// Repeated server names and repeated fields are treated differently: the last server named "a"
// wins, whereas a second `command` inside one entry is an error in the table above.
TEST(ParseMcpConfig, LaterDuplicateNameReplacesEarlier) {
  auto r = parse_mcp_config(
      R"({"mcpServers": {"a": {"command": "first"}, "a": {"command": "second", "args": ["-v"]}}})");
  ASSERT_TRUE(r.ok()) << r.error();
  ASSERT_EQ(r->servers.size(), 1u);
  EXPECT_EQ(r->servers.at("a").command, "second");
  EXPECT_EQ(r->servers.at("a").args, std::vector<std::string>{"-v"});
  // A description left out reads as empty text, although an explicit null is refused.
  EXPECT_EQ(r->servers.at("a").description, "");
}

// The envelope is written as jsonrpc, id, method, params. Inside params the keys come out sorted:
// "arguments" before "name" and "a" before "z", the reverse of how they are built here.
TEST(McpRequest, WritesCompactJsonInFieldOrder) {
  McpRequest call;
  call.id = 2;
  call.method = "tools/call";
  call.params = core::Json{{"name", "echo"}, {"arguments", {{"z", 1}, {"a", "é"}}}};
  EXPECT_EQ(
      to_wire(call),
      R"({"jsonrpc":"2.0","id":2,"method":"tools/call","params":{"arguments":{"a":"é","z":1},"name":"echo"}})");

  McpRequest note;
  note.id = -1;
  note.method = "notifications/initialized";
  // A notification goes out without an id, which in JSON-RPC tells the receiver not to answer.
  // Params that were never set are left out too, rather than written as null.
  EXPECT_TRUE(note.is_notification());
  EXPECT_EQ(to_wire(note), R"({"jsonrpc":"2.0","method":"notifications/initialized"})");

  // A method that needs escaping is escaped as any other text.
  McpRequest odd;
  odd.id = 7;
  odd.method = "a\"b\\c\n\x01é";
  EXPECT_EQ(to_wire(odd), R"({"jsonrpc":"2.0","id":7,"method":"a\"b\\c\n\u0001é"})");
}

TEST(McpResponse, ReadsRepliesStrictly) {
  // The id must be a whole number that fits in 32 signed bits: -2147483648 is the lowest and
  // passes, 2147483648 is one above the highest and fails. Null, text and 1.5 are refused instead
  // of converted. A reply holding both result and error is still accepted.
  struct Case {
    const char* name;
    std::string text;
    std::optional<std::string> want_error;
  } cases[] = {
      {"result", R"({"jsonrpc":"2.0","id":1,"result":{"tools":[]}})", std::nullopt},
      {"error", R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"no","data":5}})",
       std::nullopt},
      {"both", R"({"jsonrpc":"2.0","id":1,"result":1,"error":{"code":1,"message":"m"}})",
       std::nullopt},
      {"missing id", R"({"jsonrpc":"2.0","result":1})", "missing field `id`"},
      {"missing jsonrpc", R"({"id":1,"result":1})", "missing field `jsonrpc`"},
      {"null id", R"({"jsonrpc":"2.0","id":null,"result":1})",
       "invalid type: null, expected i32 at `id`"},
      {"text id", R"({"jsonrpc":"2.0","id":"1","result":1})",
       "invalid type: string, expected i32 at `id`"},
      {"fraction id", R"({"jsonrpc":"2.0","id":1.5,"result":1})",
       "invalid type: floating point, expected i32 at `id`"},
      {"id too large", R"({"jsonrpc":"2.0","id":2147483648,"result":1})",
       "invalid value: integer out of range, expected i32 at `id`"},
      {"negative id", R"({"jsonrpc":"2.0","id":-2147483648,"result":1})", std::nullopt},
      {"duplicate key", R"({"jsonrpc":"2.0","id":1,"id":2})", "duplicate field `id`"},
      {"error without message", R"({"jsonrpc":"2.0","id":1,"error":{"code":1}})",
       "missing field `message` at `error`"},
      {"error a text", R"({"jsonrpc":"2.0","id":1,"error":"bad"})",
       "invalid type: string, expected struct McpError at `error`"},
      {"reply a text", R"("hello")", "invalid type: string, expected struct McpResponse"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parse_response(c.text);
    if (c.want_error) {
      ASSERT_FALSE(r.ok());
      EXPECT_EQ(r.error(), *c.want_error);
    } else {
      EXPECT_TRUE(r.ok()) << r.error();
    }
  }
}

TEST(McpResponse, KeepsResultAndErrorForTheCaller) {
  auto r = parse_response(R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"no"}})");
  // A reply that reports an error still parses well: ok() speaks of the text, and the server's own
  // failure has to be looked for in r->error.
  ASSERT_TRUE(r.ok());
  EXPECT_FALSE(r->result.has_value());
  ASSERT_TRUE(r->error.has_value());
  EXPECT_EQ(r->error->code, -32601);
  // Writing the reply back leaves out the absent result and the absent data, so the text equals
  // the input.
  EXPECT_EQ(core::dump_compact(to_json(*r)),
            R"({"jsonrpc":"2.0","id":1,"error":{"code":-32601,"message":"no"}})");

  McpRequest note;
  note.id = 7;
  note.method = "notifications/x";
  // A notification gets no answer from a server, so a reply is made up for it: the request's id
  // with an empty object as result.
  EXPECT_EQ(core::dump_compact(to_json(synthetic_reply(note))),
            R"({"jsonrpc":"2.0","id":7,"result":{}})");
}

TEST(LineReader, SplitsKeepsLineFeedsAndSkipsOverlongLines) {
  // The limit of 8 is small enough that the ten digits fed below exceed it.
  LineReader r(8);
  std::string line;
  r.feed("ab\ncd");
  ASSERT_EQ(r.next(line), LineReader::Got::kLine);
  EXPECT_EQ(line, "ab\n");
  // The unfinished "cd" is held back, and the next feed completes it to "cde\n".
  EXPECT_EQ(r.next(line), LineReader::Got::kNothing);
  r.feed("e\n0123456789");
  ASSERT_EQ(r.next(line), LineReader::Got::kLine);
  EXPECT_EQ(line, "cde\n");
  // The line is reported as overlong as soon as it passes the limit, before its line feed has
  // arrived. It is reported once: the rest, "more of it" and "end\n", is dropped silently and
  // reading goes on with "ok\n".
  EXPECT_EQ(r.next(line), LineReader::Got::kOverlong);
  r.feed("more of it");
  EXPECT_EQ(r.next(line), LineReader::Got::kNothing);
  r.feed("end\nok\n");
  ASSERT_EQ(r.next(line), LineReader::Got::kLine);
  EXPECT_EQ(line, "ok\n");
  r.feed("tail");
  EXPECT_EQ(r.next(line), LineReader::Got::kNothing);
  // Text without a line feed is not given by next(), so at the end of a stream it has to be
  // fetched with take_rest(), which also empties the reader.
  EXPECT_EQ(r.take_rest(), "tail");
  EXPECT_EQ(r.take_rest(), "");
}

// The view form (the stdio exchange's) gives the lines the copying form
// gives, fed in pieces of every size, while the reader compacts its storage.
TEST(LineReader, ViewsAreTheLinesAsCopied) {
  std::string stream;
  // Lengths run from 0 to 36 and start over, so empty lines and lines beyond the readers' limit of
  // 32 both occur. The changing letter makes a line taken from the wrong place show up.
  for (int i = 0; i < 300; ++i)
    stream += std::string(static_cast<std::size_t>(i % 37), 'a' + i % 26) + "\n";
  stream += std::string(40, 'z') + "\n" + "tail";
  // Small pieces cut lines apart, while 1000 bytes bring many lines in one feed.
  for (const std::size_t piece : {1u, 3u, 7u, 64u, 1000u}) {
    SCOPED_TRACE(piece);
    LineReader copying(32), viewing(32);
    std::vector<std::string> copied, viewed;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      const std::string_view part = std::string_view(stream).substr(at, piece);
      copying.feed(part);
      viewing.feed(part);
      std::string line;
      for (auto got = copying.next(line); got != LineReader::Got::kNothing;
           got = copying.next(line)) {
        copied.push_back(got == LineReader::Got::kLine ? line : "(overlong)");
      }
      std::string_view view;
      // Both readers are drained before the next feed, and each view is copied at once because it
      // may not survive later changes to the reader's storage.
      for (auto got = viewing.next(view); got != LineReader::Got::kNothing;
           got = viewing.next(view)) {
        viewed.push_back(got == LineReader::Got::kLine ? std::string(view) : "(overlong)");
      }
    }
    EXPECT_EQ(viewed, copied);
    // 300 lines plus the one of 40 z's; an overlong line counts once however many pieces it came
    // in, and "tail" is not counted because it has no line feed.
    EXPECT_EQ(copied.size(), 301u);
    EXPECT_EQ(viewing.take_rest(), copying.take_rest());
  }
}

TEST(ClassifyStdioLine, PassesOverServerMessagesAndLateReplies) {
  using K = StdioLine::Kind;
  // With 3 pending, id 3 is the reply, id 2 is late and passed over, and the higher id 40 is
  // accepted. A line with a method is passed over even if it has an id, as with 99. An empty line
  // stands for the end of the stream. Parse errors quote the line with its line feed, but the
  // UTF-8 error does not repeat the bad bytes.
  struct Case {
    const char* name;
    std::string line;
    std::int32_t pending;
    K want;
    std::string want_error;
  } cases[] = {
      {"reply", "{\"jsonrpc\":\"2.0\",\"id\":3,\"result\":{}}\n", 3, K::kReply, ""},
      {"notification", "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/message\"}\n", 3,
       K::kPassOver, ""},
      {"server request", "{\"jsonrpc\":\"2.0\",\"id\":99,\"method\":\"roots/list\"}\n", 3,
       K::kPassOver, ""},
      {"late reply of an earlier exchange", "{\"jsonrpc\":\"2.0\",\"id\":2,\"result\":{}}\n", 3,
       K::kPassOver, ""},
      {"unknown higher id accepted", "{\"jsonrpc\":\"2.0\",\"id\":40,\"result\":{}}\n", 3,
       K::kReply, ""},
      {"error reply", "{\"jsonrpc\":\"2.0\",\"id\":3,\"error\":{\"code\":1,\"message\":\"m\"}}\n",
       3, K::kReply, ""},
      {"garbage", "hello\n", 3, K::kError,
       "Failed to parse response: syntax error at line 1 column 1 | Line: hello\n"},
      {"array", "[1]\n", 3, K::kError,
       "Failed to parse response: invalid length 1, expected struct McpResponse with 4 elements "
       "| Line: [1]\n"},
      {"end of stream", "", 3, K::kError,
       "Failed to parse response: EOF while parsing at line 1 column 1 | Line: "},
      {"null id", "{\"jsonrpc\":\"2.0\",\"id\":null,\"result\":1}\n", 3, K::kError,
       "Failed to parse response: invalid type: null, expected i32 at `id` | Line: "
       "{\"jsonrpc\":\"2.0\",\"id\":null,\"result\":1}\n"},
      {"not UTF-8", "{\"a\":\"\xff\"}\n", 3, K::kError,
       "Failed to read from stdout: stream did not contain valid UTF-8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    StdioLine l = classify_stdio_line(c.line, c.pending);
    EXPECT_EQ(l.kind, c.want);
    // In the other rows the empty want_error is only a filler and is not compared.
    if (c.want == K::kError) {
      EXPECT_EQ(l.error, c.want_error);
    }
  }
}

// The one-pass reading of a line gives what the strict reader gives.
TEST(ClassifyStdioLine, ReadsRepliesAsTheStrictReaderDoes) {
  // The lines do not say which of them are valid; parse_response decides that. They gather the
  // cases where two readers could easily differ: repeated keys at several depths, ids on either
  // side of the 32-bit range, 4.0 as an id, null members and list forms.
  const std::string lines[] = {
      R"({"jsonrpc":"2.0","id":4,"result":{"tools":[{"name":"a","x":1,"x":[2.5]}]}})",
      R"({"jsonrpc":"2.0","id":4,"result":null})",
      R"({"jsonrpc":"2.0","id":4,"result":{},"error":null})",
      R"({"jsonrpc":"2.0","id":4,"result":7,"extra":{"a":1},"extra":2})",
      R"({"id":2147483647,"jsonrpc":"2.0","result":[]})",
      R"({"jsonrpc":"2.0","id":-5,"result":"s"})",
      R"({"jsonrpc":"2.0","id":2147483648,"result":1})",
      R"({"jsonrpc":"2.0","id":-2147483649,"result":1})",
      R"({"jsonrpc":"2.0","id":4.0,"result":1})",
      R"({"jsonrpc":"2.0","id":4,"id":5,"result":1})",
      R"({"jsonrpc":"2.0","id":4,"result":1,"result":2})",
      R"({"jsonrpc":1,"id":4,"result":1})",
      R"({"jsonrpc":null,"id":4,"result":1})",
      R"({"id":4,"result":1})",
      R"({"jsonrpc":"2.0","result":1})",
      R"({"jsonrpc":"2.0","id":4,"error":{"code":1,"message":"m","code":2}})",
      R"({"jsonrpc":"2.0","id":4,"error":[3,"m"]})",
      R"(["2.0",4,{"a":1}])",
  };
  for (const auto& text : lines) {
    SCOPED_TRACE(text);
    const std::string line = text + "\n";
    const StdioLine got = classify_stdio_line(line, 4);
    // Gets the same text, line feed included, so that any position named in an error agrees.
    auto strict = parse_response(line);
    if (!strict.ok()) {
      EXPECT_EQ(got.kind, StdioLine::Kind::kError);
      EXPECT_EQ(got.error, "Failed to parse response: " + strict.error() + " | Line: " + line);
      continue;
    }
    // Each line the strict reader accepts must be a reply here, even the one with id -5 while 4 is
    // pending. Passing over late replies therefore cannot be a plain "id below pending" test.
    ASSERT_EQ(got.kind, StdioLine::Kind::kReply);
    EXPECT_EQ(got.reply.jsonrpc, strict->jsonrpc);
    EXPECT_EQ(got.reply.id, strict->id);
    EXPECT_EQ(got.reply.result, strict->result);
    EXPECT_EQ(got.reply.error.has_value(), strict->error.has_value());
    if (got.reply.error && strict->error) {
      EXPECT_EQ(got.reply.error->code, strict->error->code);
      EXPECT_EQ(got.reply.error->message, strict->error->message);
    }
  }
}

TEST(ExtractSseJson, FindsTheFirstReplyEvent) {
  // The wanted text is the event's data as sent, not JSON written anew: data lines are joined with
  // a line feed, and one blank after the colon is removed, so a second one stays. An event counts
  // as a reply when it has a result or error key, even with null as its value. Events that are
  // empty, not JSON or only notifications are skipped, and a last event needs no blank line after
  // it.
  struct Case {
    const char* name;
    std::string body;
    std::optional<std::string> want;
  } cases[] = {
      {"one event", "data: {\"id\":1,\"result\":{}}\n\n", "{\"id\":1,\"result\":{}}"},
      {"notification then reply",
       "data: {\"method\":\"notifications/x\"}\n\ndata: {\"id\":1,\"error\":null}\n\n",
       "{\"id\":1,\"error\":null}"},
      {"split over data lines", "event: message\ndata: {\"id\":1,\ndata: \"result\":2}\n\n",
       "{\"id\":1,\n\"result\":2}"},
      {"crlf lines", "data: {\"result\":1}\r\n\r\n", "{\"result\":1}"},
      {"no blank after colon", "data:{\"result\":1}\n", "{\"result\":1}"},
      {"two blanks keep one", "data:  {\"result\":1}\n", " {\"result\":1}"},
      {"last event without blank line", "id: 4\ndata: {\"result\":1}", "{\"result\":1}"},
      {"only notifications", "data: {\"method\":\"m\"}\n\n", std::nullopt},
      {"not JSON", "data: hello\n\n", std::nullopt},
      {"priming event then reply", "id: a\ndata: \n\nevent: message\ndata: {\"result\":1}\n\n",
       "{\"result\":1}"},
      {"blank line with spaces ends event", "data: {\"result\":1}\n   \n", "{\"result\":1}"},
      {"comment ignored", ": keep-alive\ndata: {\"error\":{}}\n\n", "{\"error\":{}}"},
      {"empty body", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extract_sse_json(c.body), c.want);
  }
}

TEST(SseScanner, StopsAtTheReplyWhateverTheChunking) {
  const std::string body =
      "data: {\"method\":\"n\"}\r\n\r\nevent: message\r\ndata: {\"id\":1,\r\ndata: "
      "\"result\":{}}\r\n\r\ndata: {\"result\":\"later\"}\n\n";
  // Size 1 splits each \r\n and each field name, while the full size delivers all three events in
  // one feed; even then the "later" reply must not be the one returned.
  for (std::size_t size = 1; size <= body.size(); ++size) {
    SCOPED_TRACE(size);
    SseScanner s;
    std::optional<std::string> hit;
    for (std::size_t at = 0; at < body.size() && !hit; at += size)
      hit = s.feed(body.substr(at, size));
    // Asked only when no feed gave a reply, as finish() marks the end of the body.
    if (!hit) hit = s.finish();
    EXPECT_EQ(hit, "{\"id\":1,\n\"result\":{}}");
  }
}

}  // namespace
}  // namespace mcp_multi

/*
 * Drives agent::execute_tool_with_policy from argument check to audit row, using a manager without
 * servers so no real tool runs. Each table row goes through execute(), which runs the coroutine to
 * its end on a private io_context and gathers the result, the emitted events and the audit log
 * into one Outcome. A refusal comes back as an ok result carrying text for the model, while a call
 * that passes the policy fails in dispatch. A separate table checks how a tool's raw result
 * becomes text.
 */
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "agent/agent.h"
#include "agent/internal/dispatch.h"
#include "db/db.h"
#include "support/temp_home.h"

namespace {

namespace asio = boost::asio;
using settings::SecuritySettings;

struct Event {
  std::string name;
  std::string payload;
};

// One call through the executor against a manager with no servers, so that
// every dispatched call ends in the manager's "not found" error.
struct Outcome {
  // Starts as an error so that an Outcome that was never filled in cannot pass for a successful
  // call.
  core::Result<std::string> result = core::err("not run");
  std::vector<Event> events;
  std::vector<db::AuditEntry> audit;  // oldest first
};

// Records each event and, when told to, answers an approval request at once.
class Recorder : public core::EventSink {
 public:
  // Keeps references to both objects, so the Outcome and the registry must outlive the recorder.
  // An empty answer means that requests are recorded but left unanswered.
  Recorder(Outcome& out, agent::ApprovalRegistry& approvals, std::optional<bool> answer)
      : out_(out), approvals_(approvals), answer_(answer) {}
  void emit(std::string_view name, core::OrderedJson payload) override {
    out_.events.push_back({std::string(name), core::dump_compact(payload)});
    // The answer is given inside emit, so it reaches the registry before the executor gets control
    // back. The id is read from the payload, as a real listener would have to do.
    if (answer_) approvals_.respond(payload["id"].get<std::string>(), *answer_);
  }

 private:
  Outcome& out_;
  agent::ApprovalRegistry& approvals_;
  std::optional<bool> answer_;
};

// Needs a TempHome in the caller, since the audit log is read from the database below HOME and
// would otherwise mix with other rows.
Outcome execute(std::string tool, core::Json args, SecuritySettings security, bool interactive,
                std::optional<bool> answer = std::nullopt) {
  Outcome out;
  asio::io_context io;
  // Declared after io so that it is destroyed first: a pending approval holds a channel bound to
  // that context. A new registry per call also makes the first id "appr-1" in every case.
  agent::ApprovalRegistry approvals;
  mcp_multi::McpManager mcp;
  Recorder events(out, approvals, answer);
  auto steps = std::make_shared<agent::StepLog>();
  auto f = asio::co_spawn(
      io,
      [&]() -> asio::awaitable<std::optional<core::Result<std::string>>> {
        co_return co_await agent::execute_tool_with_policy(tool, args, security, approvals, &events,
                                                           mcp, steps, interactive);
      },
      asio::use_future);
  // Runs the coroutine on this thread and returns once no work is left, so the locals captured by
  // reference are still alive and the future is ready for get().
  io.run();
  out.result = *f.get();
  EXPECT_TRUE(steps->steps().empty());  // nothing succeeded, nothing recorded
  auto rows = db::get_audit_log(-1);
  EXPECT_TRUE(rows.ok());
  // Copies the rows in reverse to turn the log's newest-first order into the oldest-first order
  // that Outcome promises.
  if (rows.ok()) out.audit.assign(rows->rbegin(), rows->rend());
  return out;
}

// Sets just the fallback decision and leaves the overrides alone, which is enough for a tool name
// that no rule mentions.
SecuritySettings global(std::string word) {
  SecuritySettings s;
  s.global_default = std::move(word);
  return s;
}

TEST(Executor, DecisionsRefusalsAndAudit) {
  SecuritySettings read_auto;
  read_auto.tool_overrides = {{"read_file", "auto"}};
  struct Case {
    const char* name;
    std::string tool;
    core::Json args;
    SecuritySettings security;
    bool interactive;
    std::optional<bool> answer;
    // Tells whether the Result holds a value, not whether the tool ran: "deny" expects true with a
    // "Denied: ..." text, "ask approved" expects false because dispatch finds no server.
    bool ok;
    std::string text;
    std::string decision;
    std::string event;  // the approval-request payload, or "" for none
  } cases[] = {
      {"path outside home",
       "read_file",
       {{"path", "/etc/hosts"}},
       {},
       true,
       std::nullopt,
       true,
       "Denied: path '/etc/hosts' is outside the allowed locations. Add it under Settings → "
       "Security to permit access.",
       "deny-path",
       ""},
      {"gate applies whatever the policy",
       "list_directory",
       {{"path", "~/../.."}},
       read_auto,
       true,
       std::nullopt,
       true,
       "Denied: path '~/../..' is outside the allowed locations. Add it under Settings → Security "
       "to permit access.",
       "deny-path",
       ""},
      {"any text member is a path",
       "read_file",
       {{"file", "/etc/hosts"}},
       {},
       true,
       std::nullopt,
       true,
       "Denied: path '/etc/hosts' is outside the allowed locations. Add it under Settings → "
       "Security to permit access.",
       "deny-path",
       ""},
      {"no text member: the policy decides",
       "read_file",
       {{"head", 3}},
       {},
       true,
       std::nullopt,
       false,
       "Tool 'read_file' not found in any MCP server",
       "auto",
       ""},
      {"non-text path passes the gate",
       "read_file",
       {{"path", 5}},
       {},
       true,
       std::nullopt,
       false,
       "Tool 'read_file' not found in any MCP server",
       "auto",
       ""},
      {"other tools are not gated",
       "open_app",
       {{"path", "/etc/hosts"}},
       {},
       true,
       std::nullopt,
       false,
       "Tool 'open_app' not found in any MCP server",
       "auto",
       ""},
      {"deny", "frobnicate", core::Json::object(), global("deny"), true, std::nullopt, true,
       "Denied: tool 'frobnicate' is blocked by the security policy.", "deny", ""},
      {"ask unattended",
       "write_file",
       {{"path", "~/x.txt"}},
       {},
       false,
       std::nullopt,
       true,
       "Denied: tool 'write_file' requires approval and was triggered unattended.",
       "ask-rejected",
       ""},
      {"ask approved",
       "write_file",
       {{"path", "~/x.txt"}},
       {},
       true,
       true,
       false,
       "Tool 'write_file' not found in any MCP server",
       "ask-approved",
       R"({"args":{"path":"~/x.txt"},"id":"appr-1","paths":["HOME/x.txt"],"risk":"medium","tool":"write_file"})"},
      {"ask rejected",
       "mail_send",
       {{"to", "a@b"}, {"body", "hi"}},
       {},
       true,
       false,
       true,
       "User denied execution of 'mail_send'.",
       "ask-rejected",
       R"({"args":{"body":"hi","to":"a@b"},"id":"appr-1","risk":"high","tool":"mail_send"})"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh HOME for each case means a fresh database, which is why exactly one audit row is
    // expected below.
    testing_support::TempHome home;
    auto out = execute(c.tool, c.args, c.security, c.interactive, c.answer);
    // Must be an ASSERT: the next line reads either the value or the error according to c.ok, and
    // would read the wrong side if the two disagreed.
    ASSERT_EQ(out.result.ok(), c.ok) << (out.result.ok() ? *out.result : out.result.error());
    EXPECT_EQ(c.ok ? *out.result : out.result.error(), c.text);
    ASSERT_EQ(out.audit.size(), 1u);
    EXPECT_EQ(out.audit[0].tool, c.tool);
    EXPECT_EQ(out.audit[0].args_summary, core::dump_compact(c.args));
    EXPECT_EQ(out.audit[0].decision, c.decision);
    EXPECT_EQ(out.audit[0].server, std::nullopt);
    // False for refusals and failed dispatches alike, even where the Result itself is ok.
    EXPECT_FALSE(out.audit[0].ok);
    if (c.event.empty()) {
      EXPECT_TRUE(out.events.empty());
    } else {
      ASSERT_EQ(out.events.size(), 1u);
      EXPECT_EQ(out.events[0].name, "approval-request");
      // A file tool's request names what its gate judged.
      std::string want = c.event;
      if (auto at = want.find("HOME/"); at != std::string::npos) {
        // Replaces the four letters and keeps the slash, so "HOME/x.txt" becomes the temporary
        // directory followed by "/x.txt". The mail_send payload has no such marker and is compared
        // as written.
        want.replace(at, 4, home.path().string());
      }
      EXPECT_EQ(out.events[0].payload, want);
    }
  }
}

// Texts are joined with a newline and items without one are skipped; the item type is not
// required, as "b" shows. A content array without texts gives an empty string, but a result with
// no content array is printed whole, indented by two and with its keys sorted.
TEST(Executor, ResultOutput) {
  struct Case {
    const char* name;
    const char* result;
    std::string want;
  } cases[] = {
      {"texts joined", R"({"content":[{"type":"text","text":"a"},{"type":"image"},{"text":"b"}]})",
       "a\nb"},
      {"no text items", R"({"content":[{"type":"image"}]})", ""},
      {"no content array", R"({"value":1,"content":"x"})",
       "{\n  \"content\": \"x\",\n  \"value\": 1\n}"},
      {"not an object", "[1]", "[\n  1\n]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(agent::internal::result_output(core::Json::parse(c.result)), c.want);
  }
}

}  // namespace

// A loopback Ollama chat server answering each request with the next
// scripted reply (a 500 once the script is used up), recording what it got.
#pragma once

#include <deque>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/fake_http_server.h"

namespace testing_support {

class FakeOllama {
 public:
  FakeOllama() : server_([this](const RecordedRequest&) { return next(); }) {}

  // A 200 reply with this JSON body.
  void push(const nlohmann::json& body) { push_reply(FakeReply::json(200, body.dump())); }
  void push_reply(FakeReply r) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(r));
  }
  // The chat bodies received, in order.
  std::vector<nlohmann::json> chats() const {
    std::vector<nlohmann::json> out;
    for (const auto& r : server_.requests()) out.push_back(nlohmann::json::parse(r.body));
    return out;
  }
  std::string url() const { return server_.url(); }

 private:
  FakeReply next() {
    std::lock_guard lock(mutex_);
    if (replies_.empty()) return FakeReply::json(500, R"({"error":"script exhausted"})");
    FakeReply r = std::move(replies_.front());
    replies_.pop_front();
    return r;
  }

  mutable std::mutex mutex_;
  std::deque<FakeReply> replies_;
  FakeHttpServer server_;
};

}  // namespace testing_support

// A loopback Ollama chat server answering each request with the next
// scripted reply (a 500 once the script is used up), recording what it got.
#pragma once

#include <gtest/gtest.h>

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
  // Chat body `i` (or the last one); when absent, null after failing the test
  // with the count received, so a missing request never crashes the test.
  nlohmann::json chat(std::size_t i) const {
    auto all = chats();
    if (i >= all.size()) {
      ADD_FAILURE() << "no chat " << i << ": " << all.size() << " received";
      return nullptr;
    }
    return all[i];
  }
  nlohmann::json last_chat() const {
    auto all = chats();
    if (all.empty()) {
      ADD_FAILURE() << "no chat received";
      return nullptr;
    }
    return all.back();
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

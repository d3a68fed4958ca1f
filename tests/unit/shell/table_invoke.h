// Invokes one command of a table and waits for its one answer.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "shell/command_table.h"

namespace shell_test {

// Fails the test unless exactly one answer arrives within five seconds.
inline shell::Answer invoke(shell::CommandTable& t, const std::string& cmd,
                            const std::string& args_json) {
  auto args = core::parse_json(args_json);
  EXPECT_TRUE(args.ok());
  auto answers = std::make_shared<std::atomic<int>>(0);
  auto p = std::make_shared<std::promise<shell::Answer>>();
  auto f = p->get_future();
  t.invoke(cmd, std::move(args).value(), "main", [p, answers](shell::Answer a) {
    if (answers->fetch_add(1) == 0) p->set_value(std::move(a));
  });
  EXPECT_EQ(f.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  shell::Answer a = f.get();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(answers->load(), 1);
  return a;
}

}  // namespace shell_test

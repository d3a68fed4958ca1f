// Where the back end's events for the page go: one sink for the whole
// application (the window's page, or the headless host's output), made by
// the shell and handed down to every module that emits. Any thread.
#pragma once

#include <string_view>

#include "core/json.h"

namespace core {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Sends `event` with `payload` to every listener. Events arrive in the
  // order they were sent; a failure to deliver is the sink's business and
  // never reaches the sender.
  virtual void emit(std::string_view event, OrderedJson payload) = 0;
};

}  // namespace core

// One JSON request/reply exchange of a provider client. Not for other modules.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <string>

#include "core/json.h"
#include "core/result.h"
#include "http/client.h"

namespace llm::internal {

struct JsonReply {
  unsigned status = 0;
  core::Json body;
};

// Sends `request` on `client` (which must outlive the exchange) and reads the
// whole reply as JSON, whatever its status. Errors: "{service} request
// failed: {}" and "Failed to parse {service} response: {}".
boost::asio::awaitable<core::Result<JsonReply>> exchange_json(const http::Client& client,
                                                              http::Request request,
                                                              std::string service);

}  // namespace llm::internal

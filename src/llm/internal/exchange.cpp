/*
 * Sends one request and turns the whole reply into a status and a JSON value. A failure to open
 * the stream is worded as a failed request, while a failure to read or parse the body is worded as
 * a parse failure.
 */
#include "llm/internal/exchange.h"

#include "llm/internal/wire.h"

namespace llm::internal {

boost::asio::awaitable<core::Result<JsonReply>> exchange_json(const http::Client& client,
                                                              http::Request request,
                                                              std::string service) {
  auto opened = co_await client.open(std::move(request));
  if (!opened.ok()) co_return core::err(service + " request failed: " + opened.error());
  http::Stream& stream = opened.value();
  const unsigned status = stream.status();
  auto raw = co_await stream.read_rest();
  if (!raw.ok()) co_return core::err("Failed to parse " + service + " response: " + raw.error());
  auto reply = parse_body(*raw);
  if (!reply.ok()) {
    co_return core::err("Failed to parse " + service + " response: " + reply.error());
  }
  // An error status is still a success here; the caller judges it, since the body may hold the
  // service's own message.
  co_return JsonReply{status, std::move(reply).value()};
}

}  // namespace llm::internal

// Provider checks and the local Ollama server; all task commands.
#include "llm/llm.h"
#include "shell/commands.h"

namespace shell {

void register_provider_commands(CommandTable& table, const Services&) {
  // All three arguments are read first and then checked in the order provider, model, base URL, so
  // a call with several bad ones reports the first of these.
  table.add_task("test_provider_connection", [](Call c) -> asio::awaitable<Answer> {
    auto provider = c.args.text("provider");
    auto model = c.args.text("model");
    // Required for every provider, not just for a local server.
    auto base_url = c.args.text("ollamaBaseUrl");
    if (!provider.ok()) co_return std::move(provider).take_error();
    if (!model.ok()) co_return std::move(model).take_error();
    if (!base_url.ok()) co_return std::move(base_url).take_error();
    // The keys are fetched on each call, so a key changed since the last test is used.
    auto outcome = co_await llm::probe_provider(*provider, *model, *base_url, llm::stored_keys());
    co_return answer(std::move(outcome));
  });
  table.add_task("ollama_status", [](Call c) -> asio::awaitable<Answer> {
    QK_CO_ASSIGN_OR_RETURN(auto base_url, c.args.optional_text("baseUrl"));
    // The status is a plain value, not a Result, so once the argument is read there is no error
    // path.
    ollama::OllamaStatus status = co_await ollama::ollama_status(std::move(base_url));
    co_return ollama::to_json(status);
  });
  table.add_task("ollama_pull", [](Call c) -> asio::awaitable<Answer> {
    auto model = c.args.text("model");
    // An absent base URL is no error here; it goes on to ollama_pull as an empty optional.
    auto base_url = c.args.optional_text("baseUrl");
    if (!model.ok()) co_return std::move(model).take_error();
    if (!base_url.ok()) co_return std::move(base_url).take_error();
    auto outcome =
        co_await ollama::ollama_pull(std::move(model).value(), std::move(base_url).value());
    co_return answer(std::move(outcome));
  });
}

}  // namespace shell

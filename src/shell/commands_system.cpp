// Applications and icons (tasks), privacy permissions (inline), hiding the
// window and the health check (tasks).
#include "llm/llm.h"
#include "shell/commands.h"
#include "shell/health.h"
#include "system/system.h"

namespace shell {

void register_system_commands(CommandTable& table, const Services& services) {
  table.add_task("open_application", [](Call c) -> asio::awaitable<Answer> {
    auto name = c.args.text("appName");
    // A missing or mistyped name ends the command before any application is looked up.
    if (!name.ok()) co_return std::move(name).take_error();
    co_return answer(apps::open_application(name.value()));
  });
  table.add_task("get_app_icon_path", [](Call c) -> asio::awaitable<Answer> {
    auto name = c.args.text("appName");
    if (!name.ok()) co_return std::move(name).take_error();
    co_return answer(apps::get_app_icon_path(name.value()));
  });
  // Takes no arguments and has no error path: the list becomes JSON as it is.
  table.add_task("get_all_applications", [](Call) -> asio::awaitable<Answer> {
    co_return OrderedJson(apps::get_all_applications());
  });
  table.add_task("get_memory_usage", [](Call) -> asio::awaitable<Answer> {
    co_return answer(apps::get_memory_usage());
  });

  table.add_inline("check_permissions",
                   [](const Call&) -> Answer { return to_json(permissions::check_permissions()); });
  // The kind is only checked to be text here; which kinds exist is left to the permissions module.
  // The reply is the result of the request, in JSON form.
  table.add_inline("request_permission", [](const Call& c) -> Answer {
    QK_ASSIGN_OR_RETURN(auto kind, c.args.text("kind"));
    return to_json(permissions::request_permission(kind));
  });
  table.add_inline("open_permission_settings", [](const Call& c) -> Answer {
    QK_ASSIGN_OR_RETURN(auto kind, c.args.text("kind"));
    return answer(permissions::open_permission_settings(kind));
  });

  // services.hide_window may be an empty function. Then the call fails with a text such as "window
  // main not found" instead of invoking it, which would throw. An absent blur counts as false.
  table.add_task("hide_window", [hide = services.hide_window](Call c) -> asio::awaitable<Answer> {
    QK_CO_ASSIGN_OR_RETURN(auto blur, c.args.optional_boolean("blur"));
    if (!hide) co_return core::err("window " + c.window + " not found");
    co_return answer(hide(blur.value_or(false)));
  });

  table.add_task("health_check", [mcp = services.mcp](Call) -> asio::awaitable<Answer> {
    // Wraps probe_provider so that health_check need not deal with keys; they are fetched each
    // time the probe is called, not when it is made. The probe is a local of this coroutine and
    // stays alive across the await below.
    auto probe = [](std::string provider, std::string model, std::string base_url) {
      return llm::probe_provider(std::move(provider), std::move(model), std::move(base_url),
                                 llm::stored_keys());
    };
    HealthReport report = co_await health_check(mcp, probe, std::chrono::seconds(8));
    co_return to_json(report);
  });
}

}  // namespace shell

// check_for_updates and install_update (tasks): the update module runs the
// whole sequence; nothing is kept between invocations.
#include "shell/commands.h"

namespace shell {

void register_update_commands(CommandTable& table, const Services& services) {
  table.add_task("check_for_updates",
                 [settings = services.updater](Call) -> asio::awaitable<Answer> {
                   QK_CO_ASSIGN_OR_RETURN(const update::UpdateInfo info,
                                          co_await update::check_for_update(settings));
                   co_return update::to_json(info);
                 });

  table.add_task("install_update", [settings = services.updater](Call) -> asio::awaitable<Answer> {
    co_return answer(co_await update::install_update(settings));
  });
}

}  // namespace shell

// check_for_updates and install_update (tasks). Each obtains the updater and
// reads the feed anew; nothing is kept between invocations.
#include "shell/commands.h"

namespace shell {

void register_update_commands(CommandTable& table, const Services& services) {
  table.add_task(
      "check_for_updates", [settings = services.updater](Call) -> asio::awaitable<Answer> {
        QK_CO_ASSIGN_OR_RETURN(const update::Updater updater, update::Updater::obtain(settings));
        QK_CO_ASSIGN_OR_RETURN(const std::optional<update::Offer> offer, co_await updater.check());
        co_return update::to_json(update::update_info(offer));
      });

  table.add_task("install_update", [settings = services.updater](Call) -> asio::awaitable<Answer> {
    // Two installs at once could leave a mixed tree; the second changes nothing.
    auto claim = update::InstallClaim::take();
    if (!claim) co_return core::err("An update is already being installed");
    QK_CO_ASSIGN_OR_RETURN(const update::Updater updater, update::Updater::obtain(settings));
    QK_CO_ASSIGN_OR_RETURN(const std::optional<update::Offer> offer, co_await updater.check());
    if (!offer) co_return core::err("No update available");
    QK_CO_ASSIGN_OR_RETURN(const std::string archive, co_await updater.download(*offer));
    if (auto verified = updater.verify(archive, *offer); !verified.ok()) {
      co_return std::move(verified).take_error();
    }
    co_return answer(updater.install(archive, *offer));
  });
}

}  // namespace shell

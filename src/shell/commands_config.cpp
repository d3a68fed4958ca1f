// Settings file and log file commands; all inline.
#include "logging/logging.h"
#include "settings/settings.h"
#include "shell/commands.h"

namespace shell {

void register_config_commands(CommandTable& table, const Services&) {
  table.add_inline("get_settings",
                   [](const Call&) -> Answer { return settings::to_json(settings::load()); });
  table.add_inline("save_settings", [](const Call& c) -> Answer {
    QK_ASSIGN_OR_RETURN(auto s, c.args.record("settings", settings::read_app_settings));
    return answer(settings::save(s));
  });
  // Why get_settings does not give what the file holds: it is damaged, or it
  // is there but cannot be read.
  table.add_inline("get_settings_problem", [](const Call&) -> Answer {
    const auto problem = settings::problem();
    return problem ? OrderedJson(*problem) : OrderedJson(nullptr);
  });
  table.add_inline("get_log_path",
                   [](const Call&) -> Answer { return OrderedJson(logging::get_log_path()); });
  table.add_inline("open_logs", [](const Call&) -> Answer { return answer(logging::open_logs()); });
}

}  // namespace shell

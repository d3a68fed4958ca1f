// Local store and API key commands; all inline (they hold the main thread
// for their SQLite or key store work).
#include "db/db.h"
#include "secrets/secrets.h"
#include "shell/commands.h"

namespace shell {

void register_store_commands(CommandTable& table, const Services&) {
  table.add_inline("list_runs", [](const Call& c) -> Answer {
    QK_ASSIGN_OR_RETURN(auto limit, c.args.optional_integer("limit"));
    return answer(db::list_runs(limit.value_or(db::kDefaultRunLimit)));
  });
  table.add_inline("delete_run", [](const Call& c) -> Answer {
    QK_ASSIGN_OR_RETURN(auto id, c.args.integer("id"));
    return answer(db::delete_run(id));
  });
  table.add_inline("get_audit_log", [](const Call& c) -> Answer {
    QK_ASSIGN_OR_RETURN(auto limit, c.args.optional_integer("limit"));
    return answer(db::get_audit_log(limit.value_or(db::kDefaultAuditLimit)));
  });

  // Why the store was replaced by a fresh one in this run, if it was. The
  // open looks at the store first when nothing has yet.
  table.add_inline("get_store_problem", [](const Call&) -> Answer {
    (void)db::open();
    const auto damage = db::store_damage();
    return damage ? OrderedJson(db::describe(*damage)) : OrderedJson(nullptr);
  });

  table.add_inline("add_note", [](const Call& c) -> Answer {
    QK_ASSIGN_OR_RETURN(auto note, c.args.text("note"));
    return answer(db::add_note(note));
  });
  table.add_inline("get_notes", [](const Call&) -> Answer { return answer(db::get_notes()); });
  table.add_inline("clear_notes", [](const Call&) -> Answer { return answer(db::clear_notes()); });
  table.add_inline("migrate_quick_notes", [](const Call& c) -> Answer {
    QK_ASSIGN_OR_RETURN(auto notes, c.args.texts("notes"));
    return answer(db::migrate_quick_notes(notes));
  });

  table.add_inline("set_api_key", [](const Call& c) -> Answer {
    QK_ASSIGN_OR_RETURN(auto provider, c.args.text("provider"));
    QK_ASSIGN_OR_RETURN(auto key, c.args.text("key"));
    return answer(secrets::set_api_key(provider, key));
  });
  table.add_inline("remove_api_key", [](const Call& c) -> Answer {
    QK_ASSIGN_OR_RETURN(auto provider, c.args.text("provider"));
    return answer(secrets::delete_api_key(provider));
  });
  table.add_inline("has_api_key_cmd", [](const Call& c) -> Answer {
    QK_ASSIGN_OR_RETURN(auto provider, c.args.text("provider"));
    return OrderedJson(secrets::get_api_key(provider).has_value());
  });
}

}  // namespace shell

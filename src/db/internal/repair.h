// Inside the store module: the schema batch, the hold every store connection
// keeps, and the damage check (repair.cpp).
#pragma once

#include <filesystem>
#include <shared_mutex>

struct sqlite3;

namespace db::internal {

extern const char* const kSchema;

// Held by each connection to the store for its life; damage is handled only
// while none is held.
class StoreUse {
 public:
  StoreUse();
  ~StoreUse();
  StoreUse(const StoreUse&) = delete;
  StoreUse& operator=(const StoreUse&) = delete;

 private:
  std::shared_lock<std::shared_mutex> lock_;
};

// Before a connection to `file`: the quick check the first time, and again
// after SQLite reported damage; damage found is handled there and then.
void check_before_use(const std::filesystem::path& file);
// After a failed step: SQLite's "malformed" or "not a database" on the store
// makes the next check_before_use look again.
void suspect_damage(sqlite3* db);
// Whether SQLite reported damage to the store that no check has looked at yet.
bool damage_pending();

}  // namespace db::internal

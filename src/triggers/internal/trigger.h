// The trigger record the engine works on: one row of the store's table.
#pragma once

#include "db/db.h"

namespace triggers {

using Trigger = db::Trigger;

}  // namespace triggers

// The security module: the tool policy (policy.h: run, ask or refuse, and
// the risk word) and the path gate of the file tools (path_gate.h). This is
// its entry; include it rather than the two parts.
#pragma once

#include "security/path_gate.h"
#include "security/policy.h"

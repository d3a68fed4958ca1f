// The data folders and the files in them that hold the user's prompts,
// answers, settings and keys' whereabouts: open to the user alone.
#pragma once

namespace shell {

// Takes group's and others' bits off the data folders and the files the
// modules name there (settings, store and journals, log, workflows, system
// prompt) when the user owns them; what cannot be changed is left as it is.
// Call once at start, before other threads start.
void tighten_own_files();

}  // namespace shell

// Temporary files that must not outlive an interrupted process. A module
// creates such a file through create_temporary_file and deletes it through
// remove_temporary_file; in between, the handlers that the host program installs
// remove it on SIGINT, SIGTERM or SIGHUP and then let the signal end the
// process as it would have.
#pragma once

#include <sys/types.h>

#include "windows.h"

namespace vx {

// Creates the new file `path` with open(2)'s `flags` (O_CREAT and O_EXCL are
// added) and `mode`, and registers it for removal on a stopping signal, with
// those signals held back in between. Returns the descriptor and sets `slot`
// (-1 when the path could not be registered: too long, or all slots taken), or
// returns -1 with errno set.
VX_EXPORT int create_temporary_file(const char* path, int flags, mode_t mode, int& slot);

// Deletes a file from create_temporary_file and releases its slot, with the
// stopping signals held back in between.
VX_EXPORT int remove_temporary_file(const char* path, int slot);

// Installs the handlers for SIGINT, SIGTERM and SIGHUP (a signal the process
// was started to ignore stays ignored).
VX_EXPORT void remove_temporary_files_on_signals();

}  // namespace vx

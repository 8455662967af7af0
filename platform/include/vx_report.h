// Causes that the modules' own messages do not tell, kept process-wide for
// the host program, which adds them to the messages it prints.
#pragma once

#include <string>

#include "windows.h"

namespace vx {

// A module notes that memory ran out where its message cannot say so; the
// host takes (reads and clears) the note.
VX_EXPORT void note_out_of_memory();
VX_EXPORT bool take_out_of_memory();

// The loader's reason for the last LoadLibraryExA that failed, or empty.
VX_EXPORT std::string last_load_failure();

}  // namespace vx

// The thirteen host function tables the host serves. Each is an array of
// kTableSize procedure addresses: the operations of the host contract at their
// selectors, and in every other entry a trap that names the table and the
// selector and stops the program, so a call the host does not serve never
// jumps to a null or stray address.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "AcroHost.h"

namespace vxapp {

inline constexpr std::size_t kTableSize = 256;
inline constexpr std::size_t kTableCount = 13;

// The table of that name, or null for a name the host does not serve.
HostFunctionTable table_by_name(std::string_view name);
// The name of a served table, or null for another pointer.
const char* table_name(HostFunctionTable table);
// The table names in serving order (Core first).
std::span<const char* const> table_names();
// True when entry `selector` of `table` is an operation, not a trap.
bool is_served(HostFunctionTable table, std::size_t selector);

}  // namespace vxapp

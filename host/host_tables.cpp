/*
 * Holds the one definition of the shared host table set, every slot zeroed until set-up.
 */
#include "host/host_tables.h"

HostTableSet HostTablePointers = {};

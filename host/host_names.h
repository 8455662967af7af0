// The names of the hosts the plug-in tells apart, indexed by the host index:
// 1 for a host with major version 9, 0 for any other. Each file that includes
// this header holds its own copy of the table.
#pragma once

#include "afxwin.h"

static const CString HostNames[2] = {"Acrobat ????", "Acrobat 9"};

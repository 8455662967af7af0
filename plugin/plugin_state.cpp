#include "plugin_state.h"

CString LastError;

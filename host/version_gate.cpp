// Whether the plug-in runs inside the host it was made for.
#include "host/version_gate.h"

#include "host/host_interface.h"
#include "host/host_names.h"

int GetHostIndex() {
  ASInt16 major = 0;
  ASInt16 minor = 0;
  host_get_version(&major, &minor);
  return major == 9 ? 1 : 0;
}

int CheckHostVersion(int expected) {
  if (GetHostIndex() == expected) return 1;
  CString message;
  message.Format("This plug-in is designed to work with %s only", static_cast<LPCSTR>(HostNames[expected]));
  host_alert_note(message);
  return 0;
}

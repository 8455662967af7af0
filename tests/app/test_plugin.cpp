// Small plug-ins that go wrong at one step of loading, built once per variant:
// VX_TEST_NO_ENTRY (no PlugInMain), VX_TEST_OLD_HANDSHAKE (answers 1.0),
// VX_TEST_SETUP_FAILS, VX_TEST_HANDSHAKE_FAILS, VX_TEST_TRAP (its init calls an
// operation the host does not serve).
#include "AcroHost.h"

namespace {

// Core function table handed over by the host in setup_plugin; atom and the trap in init read it,
// so they work only after setup has run.
HostFunctionTable g_core = nullptr;

[[maybe_unused]] ASAtom atom(const char* text) {
  // Looks up the atom-from-text operation by its selector in the core table and calls it through
  // the function type it is cast to.
  return reinterpret_cast<CoreAtomFromTextFn>(g_core[kSelCoreAtomFromText])(text);
}

[[maybe_unused]] ASBool ok() {
  return kASTrue;
}

[[maybe_unused]] ASBool init() {
#ifdef VX_TEST_TRAP
  auto get_table = reinterpret_cast<CoreGetFunctionTableFn>(g_core[kSelCoreGetFunctionTable]);
  // Asks the core for the AcroView table at the version number given here; entry 1 of that table
  // is then called with no arguments.
  HostFunctionTable view = get_table(atom(kHostTableAcroView), 0x60000);
  reinterpret_cast<void (*)()>(view[1])();
#endif
  return kASTrue;
}

[[maybe_unused]] ASBool handshake(ASUns32, HandshakeRecord* record) {
#ifdef VX_TEST_HANDSHAKE_FAILS
  (void)record;
  return kASFalse;
#else
  // Uses atom and so the core table, which is why setup_plugin must store that table before the
  // handshake runs.
  record->extensionName = atom("Test:Plugin");
  // Every callback but init is ok, which only reports success, so init is the one step whose
  // behaviour a variant changes.
  record->exportTables = reinterpret_cast<ASCallback>(ok);
  record->importReplaceAndRegister = reinterpret_cast<ASCallback>(ok);
  record->init = reinterpret_cast<ASCallback>(init);
  record->unload = reinterpret_cast<ASCallback>(ok);
  return kASTrue;
#endif
}

[[maybe_unused]] ASBool setup_plugin(ASUns32, SetupRecord* record) {
#ifdef VX_TEST_SETUP_FAILS
  (void)record;
  return kASFalse;
#else
  // Stored first, because handshake and init call back into this table.
  g_core = record->coreTable;
  record->handshakeCallback = reinterpret_cast<ASCallback>(handshake);
  return kASTrue;
#endif
}

}  // namespace

#ifndef VX_TEST_NO_ENTRY
// Exported entry point: it reports the handshake version the plug-in speaks and hands back
// setup_plugin as the next step of loading.
extern "C" __attribute__((visibility("default"))) ASBool PlugInMain(ASUns32, ASUns32* handshakeVersion,
                                                                    SetupProc* setup, HostPlatformData*) {
#ifdef VX_TEST_OLD_HANDSHAKE
  *handshakeVersion = 0x10000;
#else
  *handshakeVersion = kHandshakeVersion;
#endif
  *setup = setup_plugin;
  return kASTrue;
}
#else
// Exported under VX_TEST_NO_ENTRY so the library still has a visible symbol while lacking
// PlugInMain.
extern "C" __attribute__((visibility("default"))) int NotAPlugIn() {
  return 0;
}
#endif

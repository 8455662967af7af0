// The plug-in's entry, the set-up and handshake procedures, and the import of
// the host function tables.
#pragma once

#include "AcroHost.h"
#include "host/host_tables.h"
#include "windows.h"

// The host's handle for this plug-in, from the set-up record.
extern ASExtension ExtensionHandle;
// The instance handle of the plug-in's own module, from the platform data.
extern HINSTANCE ModuleInstance;

// One host function table that the set-up imports.
struct HostTableImport {
  const char* name;
  ASVersion minimum_version;
  ASVersion* version;        // where the version goes
  HostFunctionTable* table;  // where the table pointer goes
  ASBool optional;           // an optional table may be missing without failing the set-up
};

inline constexpr int kHostTableImportCount = 12;
// The tables imported after AcroSupport, in order.
extern const HostTableImport HostTableImports[kHostTableImportCount];

inline constexpr int kKnownTableVersionCount = 7;
// Versions tried, highest first, when a table cannot be requested at its minimum directly.
extern const ASVersion KnownTableVersions[kKnownTableVersionCount];

// The exported entry: keeps the module instance, answers the handshake
// version (the host's when below 2.0, else 2.0) and the set-up procedure.
extern "C" VX_EXPORT ASBool PlugInMain(ASUns32 hostHandshakeVersion, ASUns32* handshakeVersion, SetupProc* setup,
                                       HostPlatformData* platformData);

// Keeps the extension handle and the Core table, imports AcroSupport at 8.0 and
// every table of HostTableImports, and writes the handshake callback into the
// record. False, with no message, when any of that fails.
ASBool SetupHostTables(ASUns32 handshakeVersion, SetupRecord* record);

// Names the plug-in ("AcroSDK:Veloxa") and hands the host its four procedures.
ASBool AnswerHandshake(ASUns32 handshakeVersion, HandshakeRecord* record);

// Gets the host function table `name` at `minimum_version` or above; stores the
// table (null when none) and its version (0 when none). True when a table was had.
ASBool ImportHostTable(const char* name, ASVersion minimum_version, ASVersion* version, HostFunctionTable* table);

// Handshake procedures: each answers true and does nothing else.
ASBool OnExportTables();
ASBool OnImportAndRegister();
ASBool OnUnload();

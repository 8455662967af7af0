// Loading into the host: the entry, set-up, handshake and host table import.
#include "host/plugin_entry.h"

#include "host/host_interface.h"
#include "host/menus.h"

// Null until SetupHostTables stores the handle from the set-up record; every callback the plug-in
// registers depends on it.
ASExtension ExtensionHandle = nullptr;
// Set by PlugInMain from the platform data. LoadBitmapA in menus.cpp uses it to find the tool
// button's bitmap.
HINSTANCE ModuleInstance = nullptr;

// Imported in this order after AcroSupport. Every entry has optional false, so a single missing
// table fails the whole set-up.
const HostTableImport HostTableImports[kHostTableImportCount] = {
    {kHostTableCore, 0x50000, &HostTablePointers.core.version, &HostTablePointers.core.table, kASFalse},
    {kHostTableCos, 0x60000, &HostTablePointers.cos.version, &HostTablePointers.cos.table, kASFalse},
    {kHostTablePDModel, 0x60000, &HostTablePointers.pd_model.version, &HostTablePointers.pd_model.table, kASFalse},
    {kHostTablePDFEditWrite, 0x60000, &HostTablePointers.pdf_edit_write.version,
     &HostTablePointers.pdf_edit_write.table, kASFalse},
    {kHostTablePDFEditRead, 0x60000, &HostTablePointers.pdf_edit_read.version, &HostTablePointers.pdf_edit_read.table,
     kASFalse},
    {kHostTablePDSysFont, 0x40000, &HostTablePointers.pd_sys_font.version, &HostTablePointers.pd_sys_font.table,
     kASFalse},
    {kHostTablePagePDEContent, 0x60000, &HostTablePointers.page_pde_content.version,
     &HostTablePointers.page_pde_content.table, kASFalse},
    {kHostTableAcroView, 0x60000, &HostTablePointers.acro_view.version, &HostTablePointers.acro_view.table, kASFalse},
    {kHostTablePDSWrite, 0x60000, &HostTablePointers.pds_write.version, &HostTablePointers.pds_write.table, kASFalse},
    {kHostTablePDSRead, 0x60000, &HostTablePointers.pds_read.version, &HostTablePointers.pds_read.table, kASFalse},
    {kHostTableWin, 0x50000, &HostTablePointers.win.version, &HostTablePointers.win.table, kASFalse},
    {kHostTableASExtra, 0x60000, &HostTablePointers.as_extra.version, &HostTablePointers.as_extra.table, kASFalse},
};

// Kept in descending order, because ImportHostTable's fallback stops at the first version below
// the minimum.
const ASVersion KnownTableVersions[kKnownTableVersionCount] = {0x50001, 0x50000, 0x40005, 0x40000,
                                                               0x20003, 0x20002, 0x20001};

namespace {

// Registers a procedure under ExtensionHandle, so it only works once SetupHostTables has stored
// that handle.
template <typename Proc>
ASCallback callback(Proc proc) {
  return host_callback_for_proc(ExtensionHandle, reinterpret_cast<HostProc>(proc));
}

}  // namespace

extern "C" ASBool PlugInMain(ASUns32 hostHandshakeVersion, ASUns32* handshakeVersion, SetupProc* setup,
                             HostPlatformData* platformData) {
  // Each output is written only when its pointer is given; the entry answers true in every case.
  if (platformData != nullptr) ModuleInstance = static_cast<HINSTANCE>(platformData->moduleInstance);
  if (handshakeVersion != nullptr)
    *handshakeVersion = hostHandshakeVersion < kHandshakeVersion ? hostHandshakeVersion : kHandshakeVersion;
  if (setup != nullptr) *setup = SetupHostTables;
  return kASTrue;
}

ASBool SetupHostTables(ASUns32 handshakeVersion, SetupRecord* record) {
  // Both the call's and the record's handshake versions must equal kHandshakeVersion; a mismatch
  // fails before anything is stored.
  if (handshakeVersion != kHandshakeVersion) return kASFalse;
  if (record == nullptr || record->handshakeVersion != kHandshakeVersion) return kASFalse;
  ExtensionHandle = record->extension;
  HostTablePointers.core.table = record->coreTable;
  // The Core table gets the handshake version as its version, since nothing else reports one for
  // it.
  HostTablePointers.core.version = kHandshakeVersion;

  // AcroSupport answers the versions of the other tables, so it comes first:
  // once as it is offered at 6.0, then imported at 8.0 like any table.
  HostTablePointers.acro_support.table = host_get_function_table(host_atom_from_text(kHostTableAcroSupport), 0x60000);
  if (HostTablePointers.acro_support.table != nullptr)
    HostTablePointers.acro_support.version = host_table_version(HostTablePointers.acro_support.table);
  // ImportHostTable checks the version stored just above to choose a direct request, then
  // overwrites both fields of the slot.
  if (!ImportHostTable(kHostTableAcroSupport, 0x80000, &HostTablePointers.acro_support.version,
                       &HostTablePointers.acro_support.table))
    return kASFalse;

  // Stops at the first required table that fails; the tables before it stay imported.
  for (const HostTableImport& entry : HostTableImports)
    if (!ImportHostTable(entry.name, entry.minimum_version, entry.version, entry.table) && !entry.optional)
      return kASFalse;

  // Registered only after every import has succeeded, so the host never calls AnswerHandshake
  // after a failed set-up.
  record->handshakeCallback = callback(AnswerHandshake);
  return kASTrue;
}

ASBool ImportHostTable(const char* name, ASVersion minimum_version, ASVersion* version, HostFunctionTable* table) {
  const ASAtom atom = host_atom_from_text(name);
  // kASVersionUnknown means nothing was asked yet and triggers the fallback. A version of 0
  // instead means failure.
  ASVersion found = kASVersionUnknown;
  HostFunctionTable got = nullptr;

  // A direct request needs AcroSupport 6.0 to tell the version of what comes back.
  if (HostTablePointers.acro_support.version >= 0x60000) {
    got = host_get_function_table(atom, minimum_version);
    if (got != nullptr) found = host_table_version(got);
  }

  // The fallback also runs when the direct request answered null.
  if (found == kASVersionUnknown) {
    found = 0;
    for (ASVersion known : KnownTableVersions) {
      // The list is highest first, so with minimum 0x50000 the loop asks for 0x50001, then
      // 0x50000, and stops at 0x40005 without asking for it.
      if (known < minimum_version) break;
      got = host_get_function_table(atom, known);
      if (got != nullptr) {
        found = known;
        break;
      }
    }
  }

  *table = got;
  *version = found;
  return found != 0 ? kASTrue : kASFalse;
}

ASBool AnswerHandshake(ASUns32 handshakeVersion, HandshakeRecord* record) {
  // A mismatched version or a null record leaves the record unfilled.
  if (handshakeVersion != kHandshakeVersion || record == nullptr) return kASFalse;
  record->extensionName = host_atom_from_text("AcroSDK:Veloxa");
  record->exportTables = callback(OnExportTables);
  record->importReplaceAndRegister = callback(OnImportAndRegister);
  // InitPlugin is run by the host through this callback, after set-up.
  record->init = callback(InitPlugin);
  record->unload = callback(OnUnload);
  return kASTrue;
}

// The host requires this procedure and the two that follow, but the plug-in has nothing to do in
// them, so each only answers true.
ASBool OnExportTables() {
  return kASTrue;
}

ASBool OnImportAndRegister() {
  return kASTrue;
}

ASBool OnUnload() {
  return kASTrue;
}

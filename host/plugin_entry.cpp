// Loading into the host: the entry, set-up, handshake and host table import.
#include "host/plugin_entry.h"

#include "host/host_interface.h"
#include "host/menus.h"

ASExtension ExtensionHandle = nullptr;
HINSTANCE ModuleInstance = nullptr;

const HostTableImport HostTableImports[kHostTableImportCount] = {
    {kHostTableCore, 0x50000, &HostTablePointers.core.version, &HostTablePointers.core.table, kASFalse},
    {kHostTableCos, 0x60000, &HostTablePointers.cos.version, &HostTablePointers.cos.table, kASFalse},
    {kHostTablePDModel, 0x60000, &HostTablePointers.pdModel.version, &HostTablePointers.pdModel.table, kASFalse},
    {kHostTablePDFEditWrite, 0x60000, &HostTablePointers.pdfEditWrite.version, &HostTablePointers.pdfEditWrite.table,
     kASFalse},
    {kHostTablePDFEditRead, 0x60000, &HostTablePointers.pdfEditRead.version, &HostTablePointers.pdfEditRead.table,
     kASFalse},
    {kHostTablePDSysFont, 0x40000, &HostTablePointers.pdSysFont.version, &HostTablePointers.pdSysFont.table, kASFalse},
    {kHostTablePagePDEContent, 0x60000, &HostTablePointers.pagePDEContent.version,
     &HostTablePointers.pagePDEContent.table, kASFalse},
    {kHostTableAcroView, 0x60000, &HostTablePointers.acroView.version, &HostTablePointers.acroView.table, kASFalse},
    {kHostTablePDSWrite, 0x60000, &HostTablePointers.pdsWrite.version, &HostTablePointers.pdsWrite.table, kASFalse},
    {kHostTablePDSRead, 0x60000, &HostTablePointers.pdsRead.version, &HostTablePointers.pdsRead.table, kASFalse},
    {kHostTableWin, 0x50000, &HostTablePointers.win.version, &HostTablePointers.win.table, kASFalse},
    {kHostTableASExtra, 0x60000, &HostTablePointers.asExtra.version, &HostTablePointers.asExtra.table, kASFalse},
};

const ASVersion KnownTableVersions[kKnownTableVersionCount] = {0x50001, 0x50000, 0x40005, 0x40000,
                                                               0x20003, 0x20002, 0x20001};

namespace {

template <typename Proc>
ASCallback Callback(Proc proc) {
  return HostCallbackForProc(ExtensionHandle, reinterpret_cast<HostProc>(proc));
}

}  // namespace

extern "C" ASBool PlugInMain(ASUns32 hostHandshakeVersion, ASUns32* handshakeVersion, SetupProc* setup,
                             HostPlatformData* platformData) {
  if (platformData != nullptr) ModuleInstance = static_cast<HINSTANCE>(platformData->moduleInstance);
  if (handshakeVersion != nullptr)
    *handshakeVersion = hostHandshakeVersion < kHandshakeVersion ? hostHandshakeVersion : kHandshakeVersion;
  if (setup != nullptr) *setup = SetupHostTables;
  return kASTrue;
}

ASBool SetupHostTables(ASUns32 handshakeVersion, SetupRecord* record) {
  if (handshakeVersion != kHandshakeVersion) return kASFalse;
  if (record == nullptr || record->handshakeVersion != kHandshakeVersion) return kASFalse;
  ExtensionHandle = record->extension;
  HostTablePointers.core.table = record->coreTable;
  HostTablePointers.core.version = kHandshakeVersion;

  // AcroSupport answers the versions of the other tables, so it comes first:
  // once as it is offered at 6.0, then imported at 8.0 like any table.
  HostTablePointers.acroSupport.table = HostGetFunctionTable(HostAtomFromText(kHostTableAcroSupport), 0x60000);
  if (HostTablePointers.acroSupport.table != nullptr)
    HostTablePointers.acroSupport.version = HostTableVersion(HostTablePointers.acroSupport.table);
  if (!ImportHostTable(kHostTableAcroSupport, 0x80000, &HostTablePointers.acroSupport.version,
                       &HostTablePointers.acroSupport.table))
    return kASFalse;

  for (const HostTableImport& entry : HostTableImports)
    if (!ImportHostTable(entry.name, entry.minimumVersion, entry.version, entry.table) && !entry.optional)
      return kASFalse;

  record->handshakeCallback = Callback(AnswerHandshake);
  return kASTrue;
}

ASBool ImportHostTable(const char* name, ASVersion minimumVersion, ASVersion* version, HostFunctionTable* table) {
  const ASAtom atom = HostAtomFromText(name);
  ASVersion found = kASVersionUnknown;
  HostFunctionTable got = nullptr;

  // A direct request needs AcroSupport 6.0 to tell the version of what comes back.
  if (HostTablePointers.acroSupport.version >= 0x60000) {
    got = HostGetFunctionTable(atom, minimumVersion);
    if (got != nullptr) found = HostTableVersion(got);
  }

  if (found == kASVersionUnknown) {
    found = 0;
    for (ASVersion known : KnownTableVersions) {
      if (known < minimumVersion) break;
      got = HostGetFunctionTable(atom, known);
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
  if (handshakeVersion != kHandshakeVersion || record == nullptr) return kASFalse;
  record->extensionName = HostAtomFromText("AcroSDK:Veloxa");
  record->exportTables = Callback(OnExportTables);
  record->importReplaceAndRegister = Callback(OnImportAndRegister);
  record->init = Callback(InitPlugin);
  record->unload = Callback(OnUnload);
  return kASTrue;
}

ASBool OnExportTables() {
  return kASTrue;
}

ASBool OnImportAndRegister() {
  return kASTrue;
}

ASBool OnUnload() {
  return kASTrue;
}

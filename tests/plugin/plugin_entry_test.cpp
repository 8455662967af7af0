// Loading into the host: the entry, the set-up with the host table import, and
// the handshake.
#include <array>
#include <cstdio>
#include <string>
#include <vector>

#include "host/menus.h"
#include "host/plugin_entry.h"
#include "plugin_test.h"

namespace {

// The plug-in as the host finds it right after loading the module: nothing set.
class PlugInLoading : public PluginTest {
 protected:
  // These globals are shared by the whole test program and set by other tests, so each test here
  // starts from the state right after the module is loaded.
  void SetUp() override {
    PluginTest::SetUp();
    HostTablePointers = {};
    ExtensionHandle = nullptr;
    ModuleInstance = nullptr;
  }

  // The tables requested with Core 10, as "\"name\", 0xVERSION".
  std::vector<std::string> table_requests() const {
    // Only Core requests for a function table count. Their recorded arguments have the same form
    // that `request` builds.
    std::vector<std::string> requests;
    for (const scripted::HostCall& call : host_.calls())
      if (call.table == "Core" && call.selector == kSelCoreGetFunctionTable) requests.push_back(call.args);
    return requests;
  }

  static std::string request(const std::string& name, ASVersion version) {
    char text[64];
    // Uppercase hex with no padding: `request("Cos", 0x60000)` gives "\"Cos\", 0x60000".
    std::snprintf(text, sizeof text, "\"%s\", 0x%X", name.c_str(), version);
    return text;
  }

  // The table slots in the order of HostTableImports, after AcroSupport.
  struct Listed {
    const char* name;
    ASVersion minimum;
    HostTableSlot* slot;
  };
  static std::vector<Listed> listed_tables() {
    auto& t = HostTablePointers;
    // Same order and minimums as `HostTableImports`, each paired with the slot the import must
    // fill.
    return {{"Core", 0x50000, &t.core},
            {"Cos", 0x60000, &t.cos},
            {"PDModel", 0x60000, &t.pd_model},
            {"PDFEditWrite", 0x60000, &t.pdf_edit_write},
            {"PDFEditRead", 0x60000, &t.pdf_edit_read},
            {"PDSysFont", 0x40000, &t.pd_sys_font},
            {"PagePDEContent", 0x60000, &t.page_pde_content},
            {"AcroView", 0x60000, &t.acro_view},
            {"PDSWrite", 0x60000, &t.pds_write},
            {"PDSRead", 0x60000, &t.pds_read},
            {"Win", 0x50000, &t.win},
            {"ASExtra", 0x60000, &t.as_extra}};
  }
};

TEST_F(PlugInLoading, EntryAnswersHandshakeVersionSetUpProcedureAndKeepsModuleInstance) {
  struct Case {
    ASUns32 offered;
    ASUns32 answered;
  };
  // The entry answers the lower of the offered version and 0x20000. For example, 0x30000 gives
  // 0x20000 and 0x1FFFF gives 0x1FFFF.
  const Case cases[] = {{0x30000, 0x20000}, {0x20001, 0x20000}, {0x20000, 0x20000},
                        {0x1FFFF, 0x1FFFF}, {0x10000, 0x10000}, {0, 0}};
  int instance_word = 0;
  for (const Case& c : cases) {
    ModuleInstance = nullptr;
    HostPlatformData platform{nullptr, &instance_word};
    // Preset to a value no case expects, so an entry that left it untouched would fail.
    ASUns32 answered = 0xDEAD;
    SetupProc setup = nullptr;
    EXPECT_EQ(PlugInMain(c.offered, &answered, &setup, &platform), kASTrue);
    EXPECT_EQ(answered, c.answered) << std::hex << c.offered;
    EXPECT_EQ(setup, &SetupHostTables);
    // The module instance is taken from the platform data's second field.
    EXPECT_EQ(static_cast<void*>(ModuleInstance), &instance_word);
  }
  EXPECT_TRUE(host_.calls().empty()) << "the entry makes no host call";
}

TEST_F(PlugInLoading, HostOfferingOneDotZeroGetsOneDotZeroAndSetUpFails) {
  HostPlatformData platform{nullptr, nullptr};
  ASUns32 answered = 0;
  SetupProc setup = nullptr;
  ASSERT_EQ(PlugInMain(0x10000, &answered, &setup, &platform), kASTrue);
  EXPECT_EQ(answered, 0x10000u);
  SetupRecord record = host_.new_setup_record();
  // The entry accepts 1.0, but set-up then refuses it before any host call and leaves no handshake
  // callback.
  EXPECT_EQ(setup(answered, &record), kASFalse);
  EXPECT_EQ(record.handshakeCallback, nullptr);
  EXPECT_TRUE(host_.calls().empty());
}

TEST_F(PlugInLoading, SetUpImportsEveryTableInOrderAndWritesTheHandshakeCallback) {
  SetupRecord record = host_.new_setup_record();
  ASSERT_EQ(SetupHostTables(kHandshakeVersion, &record), kASTrue);

  // AcroSupport is asked for at 6.0, then at 8.0, and only then is each listed table asked for at
  // its minimum.
  std::vector<std::string> expected = {request("AcroSupport", 0x60000), request("AcroSupport", 0x80000)};
  for (const Listed& t : listed_tables()) expected.push_back(request(t.name, t.minimum));
  EXPECT_EQ(table_requests(), expected);

  EXPECT_EQ(ExtensionHandle, host_.extension());
  EXPECT_EQ(HostTablePointers.acro_support.table, host_.table("AcroSupport"));
  // Each slot records the version the host reports, here 0x90000, not the minimum asked for.
  EXPECT_EQ(HostTablePointers.acro_support.version, 0x90000u);
  for (const Listed& t : listed_tables()) {
    EXPECT_EQ(t.slot->table, host_.table(t.name)) << t.name;
    EXPECT_EQ(t.slot->version, 0x90000u) << t.name;
  }
  ASSERT_FALSE(host_.wrapped_procs.empty());
  EXPECT_EQ(host_.wrapped_procs.back().first, host_.extension());
  // The handshake callback is the last procedure wrapped, and the one written into the record.
  EXPECT_EQ(host_.wrapped_procs.back().second, reinterpret_cast<HostProc>(&AnswerHandshake));
  EXPECT_EQ(record.handshakeCallback, reinterpret_cast<ASCallback>(&AnswerHandshake));
}

TEST_F(PlugInLoading, CoreTableFromTheRecordIsReplacedByTheOneImportedAtFive) {
  // The record carries a Core table of its own: a copy of the host's.
  const HostFunctionTable host_core = host_.table("Core");
  // The copy reaches the GetFunctionTable selector, the last entry the set-up uses from the
  // record's table.
  std::array<HostProc, kSelCoreGetFunctionTable + 1> record_core{};
  for (std::size_t i = 0; i < record_core.size(); ++i) record_core[i] = host_core[i];
  SetupRecord record = host_.new_setup_record();
  record.coreTable = record_core.data();
  host_.set_table_version("Core", 0x50003);

  ASSERT_EQ(SetupHostTables(kHandshakeVersion, &record), kASTrue);
  // The slot ends up with the host's own Core table and the version it reports, not the record's
  // copy.
  EXPECT_EQ(HostTablePointers.core.table, host_core);
  EXPECT_EQ(HostTablePointers.core.version, 0x50003u);
}

TEST_F(PlugInLoading, SetUpFailsQuietlyOnAnotherHandshakeVersion) {
  struct Case {
    ASUns32 argument;
    ASUns32 record_version;
  };
  for (const Case c :
       {Case{0x10000, 0x20000}, Case{0x30000, 0x20000}, Case{0x20000, 0x10000}, Case{0x20000, 0x30000}}) {
    SetupRecord record = host_.new_setup_record();
    record.handshakeVersion = c.record_version;
    EXPECT_EQ(SetupHostTables(c.argument, &record), kASFalse);
    EXPECT_EQ(record.handshakeCallback, nullptr);
  }
  EXPECT_TRUE(host_.calls().empty());
  EXPECT_TRUE(host_.alerts.empty());
  // A null record is refused too.
  EXPECT_EQ(SetupHostTables(kHandshakeVersion, nullptr), kASFalse);
}

// The Core 10 of a host that hands out any table whatever version is asked for;
// its AcroSupport 103 still reports the version the host really has.
HostFunctionTable lenient_get_function_table(ASAtom name, ASVersion) {
  // The requested version is ignored, so any table the host has is returned.
  scripted::ScriptedHost& host = scripted::ScriptedHost::current();
  return host.table(host.atom_text(name));
}

TEST_F(PlugInLoading, SetUpFailsWithoutAcroSupportEight) {
  struct Case {
    const char* what;
    ASVersion acro_support;
    // Only the non-lenient cases check the recorded requests.
    bool lenient;  // the host hands out AcroSupport at 6.0 though it is older
    std::vector<std::string> requests;
  };
  const Case cases[] = {
      {"no AcroSupport at all", 0, false, {request("AcroSupport", 0x60000)}},
      {"AcroSupport 5.0, not given at 6.0", 0x50000, false, {request("AcroSupport", 0x60000)}},
      {"AcroSupport given at 6.0 but reporting 5.0", 0x50000, true, {request("AcroSupport", 0x60000)}},
      {"AcroSupport 7.0", 0x70000, false, {request("AcroSupport", 0x60000), request("AcroSupport", 0x80000)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HostTablePointers = {};
    host_.clear_calls();
    host_.set_table_version("AcroSupport", c.acro_support);
    const HostFunctionTable host_core = host_.table("Core");
    std::array<HostProc, kSelCoreGetFunctionTable + 1> core{};
    for (std::size_t i = 0; i < core.size(); ++i) core[i] = host_core[i];
    if (c.lenient) core[kSelCoreGetFunctionTable] = reinterpret_cast<HostProc>(&lenient_get_function_table);
    SetupRecord record = host_.new_setup_record();
    record.coreTable = core.data();

    EXPECT_EQ(SetupHostTables(kHandshakeVersion, &record), kASFalse);
    if (!c.lenient) {
      EXPECT_EQ(table_requests(), c.requests);
    }
    // In every case the AcroSupport slot stays empty and no listed table is asked for.
    EXPECT_EQ(HostTablePointers.acro_support.version, 0u);
    EXPECT_EQ(HostTablePointers.cos.table, nullptr) << "no listed table is imported";
    EXPECT_EQ(record.handshakeCallback, nullptr);
    EXPECT_TRUE(host_.alerts.empty());
  }
}

TEST_F(PlugInLoading, SetUpFailsWhenAnyListedTableIsMissingAtItsMinimum) {
  const std::vector<Listed> listed = listed_tables();
  for (std::size_t i = 0; i < listed.size(); ++i) {
    // Each listed table is either withheld or offered one below its minimum. The tables before it
    // are still imported, and set-up stops at it.
    for (const ASVersion offered : {ASVersion{0}, listed[i].minimum - 1}) {
      SCOPED_TRACE(std::string(listed[i].name) + (offered == 0 ? " withheld" : " one below its minimum"));
      HostTablePointers = {};
      host_.clear_calls();
      host_.set_table_version(listed[i].name, offered);
      SetupRecord record = host_.new_setup_record();

      EXPECT_EQ(SetupHostTables(kHandshakeVersion, &record), kASFalse);
      EXPECT_EQ(listed[i].slot->table, nullptr);
      EXPECT_EQ(listed[i].slot->version, 0u);
      for (std::size_t j = 0; j < i; ++j) EXPECT_EQ(listed[j].slot->table, host_.table(listed[j].name));
      // The set-up stops at the missing table.
      const std::vector<std::string> requests = table_requests();
      ASSERT_FALSE(requests.empty());
      // `rfind` from position 0 acts as a prefix test: the last request must name the missing
      // table.
      EXPECT_EQ(requests.back().rfind("\"" + std::string(listed[i].name) + "\"", 0), 0u) << requests.back();
      EXPECT_EQ(record.handshakeCallback, nullptr);
      // Restored so that only one table is missing in each round.
      host_.set_table_version(listed[i].name, 0x90000);
    }
  }
}

TEST_F(PlugInLoading, ImportAsksDirectlyWhenAcroSupportIsSixOrLater) {
  // The installed AcroSupport is at 6.0 or later, so the table is asked for once, at its minimum,
  // and takes the version the host reports.
  host_.install_into(HostTablePointers);
  host_.set_table_version("Cos", 0x70002);
  ASVersion version = 0;
  HostFunctionTable table = nullptr;
  EXPECT_EQ(ImportHostTable("Cos", 0x60000, &version, &table), kASTrue);
  EXPECT_EQ(table, host_.table("Cos"));
  EXPECT_EQ(version, 0x70002u) << "the version is the one the host reports";
  EXPECT_EQ(table_requests(), std::vector<std::string>{request("Cos", 0x60000)});
}

TEST_F(PlugInLoading, ImportFallsBackToKnownVersionsFromTheHighest) {
  struct Case {
    const char* what;
    ASVersion acro_support;  // the version the plug-in holds for AcroSupport
    ASVersion offered;
    ASVersion minimum;
    ASVersion expected_version;
    std::vector<ASVersion> requests;
  };
  // With AcroSupport below 6.0 there is no direct request. `KnownTableVersions` are walked from
  // the highest, skipping those below the minimum, and the first one the host gives is taken. For
  // example, with 0x40005 offered and a minimum of 0x40000, the host refuses 0x50001 and 0x50000,
  // then gives 0x40005.
  const Case cases[] = {
      {"no direct request below AcroSupport 6.0", 0x50000, 0x90000, 0x50000, 0x50001, {0x50001}},
      {"first known version that gives the table", 0x50000, 0x40005, 0x40000, 0x40005, {0x50001, 0x50000, 0x40005}},
      {"known versions below the minimum are not asked", 0x50000, 0x40003, 0x40002, 0, {0x50001, 0x50000, 0x40005}},
      {"direct request refused, fallback finds nothing",
       0x90000,
       0x3FFFF,
       0x40000,
       0,
       {0x40000, 0x50001, 0x50000, 0x40005, 0x40000}},
      {"a minimum above every known version", 0x50000, 0x90000, 0x60000, 0, {}},
      {"lowest known version",
       0x50000,
       0x20001,
       0x20001,
       0x20001,
       {0x50001, 0x50000, 0x40005, 0x40000, 0x20003, 0x20002, 0x20001}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host_.install_into(HostTablePointers);
    HostTablePointers.acro_support.version = c.acro_support;
    host_.set_table_version("PDSysFont", c.offered);
    host_.clear_calls();
    ASVersion version = 0xDEAD;
    // The sentinels prove that a failed import still writes a zero version and a null table.
    HostFunctionTable table = reinterpret_cast<HostFunctionTable>(&version);
    EXPECT_EQ(ImportHostTable("PDSysFont", c.minimum, &version, &table), c.expected_version != 0);
    EXPECT_EQ(version, c.expected_version);
    EXPECT_EQ(table, c.expected_version != 0 ? host_.table("PDSysFont") : nullptr);
    std::vector<std::string> expected;
    for (ASVersion v : c.requests) expected.push_back(request("PDSysFont", v));
    EXPECT_EQ(table_requests(), expected);
    // The version comes from the known version that succeeded, so the host is never asked for the
    // table's version.
    EXPECT_EQ(host_.count_calls("AcroSupport", kSelAcroSupportTableVersion), 0)
        << "a table found by a known version takes that version";
  }
}

TEST_F(PlugInLoading, KnownVersionsAndListedTablesAreAsDeclared) {
  // Known versions are held in descending order, which the fallback walk relies on.
  const ASVersion known[] = {0x50001, 0x50000, 0x40005, 0x40000, 0x20003, 0x20002, 0x20001};
  for (int i = 0; i < kKnownTableVersionCount; ++i) EXPECT_EQ(KnownTableVersions[i], known[i]);
  const std::vector<Listed> listed = listed_tables();
  ASSERT_EQ(listed.size(), static_cast<std::size_t>(kHostTableImportCount));
  for (int i = 0; i < kHostTableImportCount; ++i) {
    EXPECT_STREQ(HostTableImports[i].name, listed[i].name);
    EXPECT_EQ(HostTableImports[i].minimum_version, listed[i].minimum);
    EXPECT_EQ(HostTableImports[i].table, &listed[i].slot->table);
    EXPECT_EQ(HostTableImports[i].version, &listed[i].slot->version);
    // No listed table is optional, which is why any missing one fails the set-up.
    EXPECT_EQ(HostTableImports[i].optional, kASFalse);
  }
}

TEST_F(PlugInLoading, HandshakeNamesThePlugInAndHandsOverFourProcedures) {
  SetupRecord setup = host_.new_setup_record();
  ASSERT_EQ(SetupHostTables(kHandshakeVersion, &setup), kASTrue);
  host_.wrapped_procs.clear();

  HandshakeRecord record{};
  // The host's reserved fields must come back untouched.
  record.hostReserved0 = 0x11223344;
  record.hostReserved4 = 0x5566;
  ASSERT_EQ(reinterpret_cast<HandshakeAnswerProc>(setup.handshakeCallback)(kHandshakeVersion, &record), kASTrue);
  EXPECT_EQ(host_.atom_text(record.extensionName), "AcroSDK:Veloxa");
  EXPECT_EQ(record.hostReserved0, 0x11223344u);
  EXPECT_EQ(record.hostReserved4, 0x5566);

  // Four procedures, each wrapped for the plug-in's extension, in the order they are written into
  // the record.
  const std::vector<std::pair<ASExtension, HostProc>> wrapped = {
      {host_.extension(), reinterpret_cast<HostProc>(&OnExportTables)},
      {host_.extension(), reinterpret_cast<HostProc>(&OnImportAndRegister)},
      {host_.extension(), reinterpret_cast<HostProc>(&InitPlugin)},
      {host_.extension(), reinterpret_cast<HostProc>(&OnUnload)}};
  EXPECT_EQ(host_.wrapped_procs, wrapped);
  EXPECT_EQ(record.exportTables, wrapped[0].second);
  EXPECT_EQ(record.importReplaceAndRegister, wrapped[1].second);
  EXPECT_EQ(record.init, wrapped[2].second);
  EXPECT_EQ(record.unload, wrapped[3].second);

  // The host calls them in this order; init builds the menus, unload leaves them.
  host_.clear_calls();
  EXPECT_EQ(reinterpret_cast<HandshakeProc>(record.exportTables)(), kASTrue);
  EXPECT_EQ(reinterpret_cast<HandshakeProc>(record.importReplaceAndRegister)(), kASTrue);
  // The first two handshake procedures answer true without calling the host.
  EXPECT_TRUE(host_.calls().empty());
  EXPECT_EQ(reinterpret_cast<HandshakeProc>(record.init)(), kASTrue);
  const std::size_t calls = host_.calls().size();
  const std::size_t menus = host_.menubar_menus().size();
  EXPECT_NE(host_.find_menu("ADBE:VeloxaMenu"), nullptr);
  // Unload makes no host call and takes down neither the menu nor the tool button.
  EXPECT_EQ(reinterpret_cast<HandshakeProc>(record.unload)(), kASTrue);
  EXPECT_EQ(host_.calls().size(), calls);
  EXPECT_EQ(host_.menubar_menus().size(), menus);
  EXPECT_NE(host_.find_button("ADBE:Veloxa"), nullptr);
}

TEST_F(PlugInLoading, HandshakeFailsQuietlyOnAnotherVersion) {
  ExtensionHandle = host_.extension();
  host_.install_into(HostTablePointers);
  // Handshake versions on either side of 0x20000 are refused with no host call, and the record
  // stays empty.
  for (ASUns32 version : {0x10000u, 0x30000u}) {
    HandshakeRecord record{};
    EXPECT_EQ(AnswerHandshake(version, &record), kASFalse);
    EXPECT_EQ(record.extensionName, 0);
    EXPECT_EQ(record.init, nullptr);
  }
  EXPECT_TRUE(host_.calls().empty());
}

}  // namespace

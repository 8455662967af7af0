// Loading, binding, version check, initialisation, termination and unloading
// of the 3D library, against the scripted library.
#include <set>

#include "a3d/a3d_entry_table.h"
#include "scripted_a3d_test.h"

namespace {

using A3DLibrary = ScriptedA3DTest;

// True only when every slot of A3DEntryTable is null, which is the state UnloadA3DLibrary must
// leave the table in.
bool table_is_empty() {
  for (FARPROC slot : A3DEntryTable)
    if (slot != nullptr) return false;
  return true;
}

TEST_F(A3DLibrary, LoadBindsEveryNameAndUnloadClearsTheTable) {
  HMODULE module = LoadA3DLibrary();
  ASSERT_NE(module, nullptr);
  EXPECT_TRUE(script().library_loaded);
  for (std::size_t i = 0; i < kA3DEntryCount; ++i) {
    EXPECT_NE(A3DEntryTable[i], nullptr) << kA3DEntryNames[i];
    // Binding must store exactly the address the loader reports for each name, so a slot pointing
    // at any other export fails here.
    EXPECT_EQ(A3DEntryTable[i], GetProcAddress(module, kA3DEntryNames[i])) << kA3DEntryNames[i];
  }
  // Binding only looks addresses up; the scripted library records a call only when an entry is
  // actually invoked.
  EXPECT_TRUE(script().calls.empty()) << "binding calls no entry";
  UnloadA3DLibrary(module);
  EXPECT_FALSE(script().library_loaded);
  EXPECT_TRUE(table_is_empty());
}

TEST_F(A3DLibrary, VersionAcceptance) {
  struct Case {
    const char* name;
    A3DInt32 major, minor;
    bool writes_version;
    A3DStatus initialize_status;
    const char* message;  // null: accepted
    std::vector<std::string> entries;
  };
  const std::vector<std::string> accepted = {"A3DDllGetVersion", "A3DDllInitialize", "A3DDllTerminate"};
  const std::vector<std::string> refused = {"A3DDllGetVersion"};
  const char* major_text = "Incompatible Acrobat 3D Library [Invalid major version]";
  // Majors other than 2 and a negative minor are refused after A3DDllGetVersion alone. When the
  // library leaves the version unwritten, the major check fails even though 2.5 is scripted. An
  // initialisation status of 7, being non-zero, fails after A3DDllInitialize, and nothing is
  // terminated.
  const Case cases[] = {
      {"2.0", 2, 0, true, 0, nullptr, accepted},
      {"2.5", 2, 5, true, 0, nullptr, accepted},
      {"2.9", 2, 9, true, 0, nullptr, accepted},
      {"1.9", 1, 9, true, 0, major_text, refused},
      {"3.0", 3, 0, true, 0, major_text, refused},
      {"2.-1", 2, -1, true, 0, "Incompatible Acrobat 3D Library [Invalid minor version]", refused},
      {"unwritten 2.5", 2, 5, false, 0, major_text, refused},
      {"initialisation fails",
       2,
       3,
       true,
       7,
       "Unable to initialize the Acrobat 3D Library",
       {"A3DDllGetVersion", "A3DDllInitialize"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    scripted_a3d::reset();
    // "untouched" is a sentinel: on the accepted path LastError must keep it, which shows that
    // success writes no message.
    LastError = "untouched";
    script().major = c.major;
    script().minor = c.minor;
    script().writes_version = c.writes_version;
    script().initialize_status = c.initialize_status;

    HMODULE module = LoadA3DLibrary();
    ASSERT_NE(module, nullptr);
    const int result = InitA3DLibrary();
    if (c.message == nullptr) {
      EXPECT_EQ(result, 1);
      EXPECT_EQ(LastError, "untouched");
      // Termination is called only for accepted versions, so the refused cases expect no
      // A3DDllTerminate in their entry lists.
      TerminateA3DLibrary();
    } else {
      EXPECT_EQ(result, 0);
      EXPECT_EQ(LastError, c.message);
    }
    UnloadA3DLibrary(module);
    EXPECT_EQ(entries_called(), c.entries);
    // This loop is empty for refused versions, since A3DDllInitialize is never reached; otherwise
    // the version passed to it must be the one A3DDllGetVersion reported.
    for (const scripted_a3d::Call& call : script().calls_of("A3DDllInitialize")) {
      EXPECT_EQ(call.major, c.major) << "initialised with the reported version";
      EXPECT_EQ(call.minor, c.minor);
    }
    EXPECT_FALSE(script().library_loaded);
  }
}

TEST_F(A3DLibrary, SecondLoadRebindsTheTableAfresh) {
  for (int load = 1; load <= 2; ++load) {
    HMODULE module = LoadA3DLibrary();
    ASSERT_NE(module, nullptr);
    // library_loads counts loads across the whole test, so the second pass must see 2, which
    // proves the module was really loaded again.
    EXPECT_EQ(script().library_loads, load);
    for (std::size_t i = 0; i < kA3DEntryCount; ++i)
      ASSERT_EQ(A3DEntryTable[i], GetProcAddress(module, kA3DEntryNames[i])) << kA3DEntryNames[i];
    ASSERT_EQ(InitA3DLibrary(), 1);
    TerminateA3DLibrary();
    UnloadA3DLibrary(module);
    EXPECT_FALSE(script().library_loaded) << "really unloaded after load " << load;
  }
  std::vector<int> loads;
  for (const scripted_a3d::Call& call : script().calls) loads.push_back(call.load);
  // Each call records the load it happened under. The three calls per pass (version, initialise,
  // terminate) must carry 1 and then 2, so no slot kept a pointer from the first load.
  EXPECT_EQ(loads, (std::vector<int>{1, 1, 1, 2, 2, 2}));
}

// Each entry the plug-in calls, missing from an otherwise complete library.
TEST_F(A3DLibrary, MissingCalledEntryIsRefusedBeforeAnyCall) {
  for (std::size_t position : kA3DCalledEntries) {
    SCOPED_TRACE(kA3DEntryNames[position]);
    scripted_a3d::reset();
    HMODULE module = LoadA3DLibrary();
    ASSERT_NE(module, nullptr);
    // Clearing one slot after binding mimics a library without that export while every other entry
    // stays bound.
    A3DEntryTable[position] = nullptr;
    // The check runs before any entry is called, which the empty call list below confirms.
    EXPECT_EQ(InitA3DLibrary(), 0);
    EXPECT_EQ(LastError,
              std::string("Incompatible Acrobat 3D Library [missing entry ") + kA3DEntryNames[position] + "]");
    UnloadA3DLibrary(module);
    EXPECT_TRUE(script().calls.empty());
  }
}

// A library that really lacks exports, bound from its module handle.
TEST_F(A3DLibrary, BindingALibraryWithMissingNames) {
  HMODULE module = LoadLibraryExA(VELOXA_TEST_BIN_DIR "/A3DPARTIAL.so", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(module, nullptr);
  // Binding from a bare module handle, without LoadA3DLibrary, leaves the names the library lacks
  // as null slots rather than failing.
  BindA3DEntryPoints(module);
  const std::set<std::string> missing = {"A3DXXXGet", "A3DDllGetVersion", "A3DTess3DGet",
                                         "A3DTopoMultipleVertexCreate"};
  for (std::size_t i = 0; i < kA3DEntryCount; ++i) {
    if (missing.count(kA3DEntryNames[i])) {
      EXPECT_EQ(A3DEntryTable[i], nullptr) << kA3DEntryNames[i];
    } else {
      EXPECT_NE(A3DEntryTable[i], nullptr) << kA3DEntryNames[i];
      EXPECT_EQ(A3DEntryTable[i], GetProcAddress(module, kA3DEntryNames[i])) << kA3DEntryNames[i];
    }
  }
  EXPECT_EQ(InitA3DLibrary(), 0);
  EXPECT_EQ(LastError, "Incompatible Acrobat 3D Library [missing entry A3DDllGetVersion]")
      << "the first missing entry in binding order";
  UnloadA3DLibrary(module);
  EXPECT_TRUE(script().calls.empty());
  // UnloadA3DLibrary clears the table even for a module that was opened directly with
  // LoadLibraryExA.
  EXPECT_TRUE(table_is_empty());
}

}  // namespace

// Fixtures for tests that run the plug-in against the scripted 3D library.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "a3d/a3d_library.h"
#include "plugin_state.h"
#include "scripted_a3d.h"

// Starts each test with an empty script and checks afterwards that the library
// was unloaded and noticed no misuse.
class ScriptedA3DTest : public ::testing::Test {
 protected:
  void SetUp() override {
    scripted_a3d::reset();
    LastError = "untouched";
  }
  void TearDown() override {
    EXPECT_FALSE(script().library_loaded) << "the library must be unloaded at the end";
    EXPECT_EQ(script().problems, std::vector<std::string>{});
    EXPECT_EQ(script().held_records, 0u) << "every filled record must be released";
  }
  static scripted_a3d::Script& script() { return scripted_a3d::the_script(); }

  // The names of the entries called, in order, without the releases.
  static std::vector<std::string> entries_called() {
    std::vector<std::string> entries;
    for (const scripted_a3d::Call& call : script().calls)
      if (!call.release) entries.push_back(call.entry);
    return entries;
  }
};

// Runs each test between a successful load and initialisation and the
// termination and unload of the scripted library.
class InitialisedA3DTest : public ScriptedA3DTest {
 protected:
  void SetUp() override {
    ScriptedA3DTest::SetUp();
    module_ = LoadA3DLibrary();
    ASSERT_NE(module_, nullptr);
    ASSERT_EQ(InitA3DLibrary(), 1);
    script().calls.clear();  // the log starts after the initialisation
  }
  void TearDown() override {
    if (module_ != nullptr) {
      if (script().initialised) TerminateA3DLibrary();
      UnloadA3DLibrary(module_);
    }
    ScriptedA3DTest::TearDown();
  }

  // Forgets the calls and entities of an earlier case; the library stays initialised.
  static void next_case() {
    scripted_a3d::reset();
    LastError = "untouched";
  }

  HMODULE module_ = nullptr;
};

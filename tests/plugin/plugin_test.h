// Fixture for tests of the plug-in against the scripted host, the scripted 3D
// library, the scripted DWG writer and a scripted UI provider.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AcroHost.h"
#include "host/host_tables.h"
#include "host/plugin_entry.h"
#include "plugin_state.h"
#include "scripted_a3d.h"
#include "scripted_host.h"
#include "scripted_nvxdwg.h"
#include "test_support.h"
#include "scripted_ui_provider.h"
#include "windows.h"

using veloxa::test::TempFolder;

// Each test starts as a loaded plug-in in a host that offers every table at 9.0:
// the tables, the extension handle and the module instance (the test program,
// which holds the plug-in's resources) are in place, and every script is empty.
class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HostTablePointers = {};
    host_.install_into(HostTablePointers);
    ExtensionHandle = host_.extension();
    ModuleInstance = GetModuleHandleA(nullptr);
    scripted_a3d::reset();
    scripted_nvxdwg::reset();
    LastError = "";
  }
  void TearDown() override {
    // The host owns the tool button icons it was given; this one lets them go.
    for (const scripted::ToolButton* button : host_.tool_bar_buttons())
      if (!button->host_owned && button->icon != nullptr) DeleteObject(button->icon);
    HostTablePointers = {};
    ExtensionHandle = nullptr;
    ModuleInstance = nullptr;
    EXPECT_FALSE(a3d().library_loaded) << "every load of the 3D library must be matched by an unload";
    EXPECT_EQ(writer().live_writers, 0) << "every writer object must be destroyed";
  }

  static scripted_a3d::Script& a3d() { return scripted_a3d::the_script(); }
  static scripted_nvxdwg::Script& writer() { return scripted_nvxdwg::the_script(); }

  // The host's calls of one table, as selectors in order.
  std::vector<int> selectors(const std::string& table) const {
    std::vector<int> selectors;
    for (const scripted::HostCall& call : host_.calls())
      if (call.table == table) selectors.push_back(call.selector);
    return selectors;
  }

  scripted::ScriptedHost host_;
  vx::ScriptedUiProvider ui_;
  vx::ScopedUiProvider scoped_ui_{&ui_};
};

// Runs a host callback that wraps an execute or compute-enabled procedure.
inline void execute(ASCallback callback) {
  reinterpret_cast<AVExecuteProc>(callback)(nullptr);
}
inline ASBool compute_enabled(ASCallback callback) {
  return reinterpret_cast<AVComputeEnabledProc>(callback)(nullptr);
}

// The built plug-in Veloxa.api, loaded as the host loads it: the exported entry,
// set-up, handshake and init, then its commands, from the module's own code.
#include <dlfcn.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugin_test.h"
#include "res/toolbutton_bitmap.h"
#include "vx_resource.h"

namespace {

class PlugInModule : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // The module keeps its own host tables; the test program's stay empty.
    HostTablePointers = {};
    module_ = LoadLibraryExA(VELOXA_PLUGIN_DIR "/Veloxa.api", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(module_, nullptr) << dlerror();
  }
  void TearDown() override {
    if (module_ != nullptr) {
      EXPECT_TRUE(FreeLibrary(module_));
    }
    PluginTest::TearDown();
  }

  // Runs the host's loading sequence; true when every step answered true.
  bool load() {
    auto entry = reinterpret_cast<PlugInMainFn>(GetProcAddress(module_, kPlugInEntryName));
    if (entry == nullptr) return false;
    HostPlatformData platform{nullptr, module_};
    ASUns32 version = 0;
    SetupProc setup = nullptr;
    if (!entry(0x30000, &version, &setup, &platform) || version != kHandshakeVersion) return false;
    SetupRecord record = host_.new_setup_record();
    if (!setup(version, &record)) return false;
    handshake_ = HandshakeRecord{};
    if (!reinterpret_cast<HandshakeAnswerProc>(record.handshakeCallback)(version, &handshake_)) return false;
    for (ASCallback step : {handshake_.exportTables, handshake_.importReplaceAndRegister, handshake_.init})
      if (!reinterpret_cast<HandshakeProc>(step)()) return false;
    return true;
  }

  HMODULE module_ = nullptr;
  HandshakeRecord handshake_{};
};

TEST_F(PlugInModule, ExportsOnlyThePlugInEntry) {
  EXPECT_NE(GetProcAddress(module_, "PlugInMain"), nullptr);
  for (const char* internal : {"LastError", "ProductTitle", "HostTablePointers", "ExtensionHandle", "ModuleInstance",
                               "theApp", "HostTableImports", "KnownTableVersions", "ToolButtonBitmap"})
    EXPECT_EQ(GetProcAddress(module_, internal), nullptr) << internal;
}

TEST_F(PlugInModule, LoadsIntoTheHostAndRunsItsCommands) {
  ASSERT_TRUE(load());
  EXPECT_EQ(host_.atom_text(handshake_.extensionName), "AcroSDK:Veloxa");
  ASSERT_NE(host_.find_menu("ADBE:VeloxaMenu"), nullptr);
  scripted::ToolButton* button = host_.find_button("ADBE:Veloxa");
  ASSERT_NE(button, nullptr);
  // The icon is the module's own bitmap resource.
  const auto dib = vx::bitmap_dib(static_cast<HBITMAP>(button->icon));
  EXPECT_TRUE(std::equal(dib.begin(), dib.end(), tool_button_bitmap.begin(), tool_button_bitmap.end()));

  // Help opens the help file beside the module.
  execute(host_.find_item("ADBE:Veloxa_Help")->execute);
  EXPECT_EQ(ui_.opened_documents, std::vector<std::string>{std::string(VELOXA_PLUGIN_DIR) + "/Veloxa.chm"});

  // About shows the title through the GUI library.
  execute(host_.find_item("ADBE:AboutVeloxa")->execute);
  ASSERT_EQ(ui_.message_requests.size(), 1u);
  EXPECT_EQ(ui_.message_requests[0].caption, "About Veloxa for Acrobat 9 version 1.0");

  // Export from the tool button, with the 3D library and the writer of the tests.
  TempFolder temp;
  ::setenv("temp", temp.path().c_str(), 1);
  host_.open_document();
  host_.add_page();
  ui_.file_answers.push_back((temp / "out.dwg").string());
  execute(button->execute);
  ::unsetenv("temp");
  EXPECT_TRUE(host_.alerts.empty());
  EXPECT_EQ(a3d().library_loads, 1);
  ASSERT_EQ(writer().writes.size(), 1u);
  EXPECT_EQ(writer().writes[0].path, (temp / "out.dwg").string());

  // Outside Acrobat 9 the export stops at the gate.
  host_.version_major = 10;
  execute(host_.find_item("ADBE:Veloxa_Export")->execute);
  EXPECT_EQ(host_.alerts, std::vector<std::string>{"This plug-in is designed to work with Acrobat 9 only"});
  EXPECT_EQ(ui_.file_requests.size(), 1u);

  EXPECT_EQ(reinterpret_cast<HandshakeProc>(handshake_.unload)(), kASTrue);
  EXPECT_NE(host_.find_menu("ADBE:VeloxaMenu"), nullptr);
}

}  // namespace

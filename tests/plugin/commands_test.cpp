// The host version gate, the product title, and the Help and About commands.
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/commands.h"
#include "host/menus.h"
#include "host/version_gate.h"
#include "plugin_test.h"

namespace {

namespace fs = std::filesystem;

const char kGateAlert[] = "This plug-in is designed to work with Acrobat 9 only";
const char kHelpAlert[] = "Error displaying Veloxa for Acrobat help file.";

struct HostVersion {
  ASInt16 major;
  ASInt16 minor;
  int index;  // 1 for Acrobat 9
};

class VersionGate : public PluginTest, public ::testing::WithParamInterface<HostVersion> {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    host_.version_major = GetParam().major;
    host_.version_minor = GetParam().minor;
  }
  bool in_acrobat9() const { return GetParam().index == 1; }
};

TEST_P(VersionGate, HostIndexIsAskedEachTime) {
  EXPECT_EQ(GetHostIndex(), GetParam().index);
  EXPECT_EQ(GetHostIndex(), GetParam().index);
  EXPECT_EQ(host_.count_calls("AcroView", kSelAcroViewHostVersion), 2);
}

TEST_P(VersionGate, ExportRunsOnlyInAcrobat9) {
  ASSERT_EQ(InitPlugin(), kASTrue);
  // The menu item and the tool button; the save-file dialog is cancelled.
  execute(host_.find_item("ADBE:Veloxa_Export")->execute);
  execute(host_.find_button("ADBE:Veloxa")->execute);
  if (in_acrobat9()) {
    EXPECT_TRUE(host_.alerts.empty());
    EXPECT_EQ(ui_.file_requests.size(), 2u);
  } else {
    EXPECT_EQ(host_.alerts, (std::vector<std::string>{kGateAlert, kGateAlert}));
    EXPECT_TRUE(ui_.file_requests.empty()) << "no file dialog outside Acrobat 9";
  }
  EXPECT_EQ(a3d().library_loads, 0);
}

TEST_P(VersionGate, CheckHostVersionComparesWithTheExpectedIndex) {
  EXPECT_EQ(CheckHostVersion(1), GetParam().index);
  EXPECT_EQ(CheckHostVersion(0), 1 - GetParam().index);
  // The alert names the host of the expected index, not the running host.
  EXPECT_EQ(host_.alerts, std::vector<std::string>{
                              in_acrobat9() ? "This plug-in is designed to work with Acrobat ???? only" : kGateAlert});
}

TEST_P(VersionGate, AboutShowsTheProductTitleInAnyHost) {
  ASSERT_EQ(InitPlugin(), kASTrue);
  const std::string title = in_acrobat9() ? "Veloxa for Acrobat 9 version 1.0" : "Veloxa for Acrobat ???? version 1.0";
  execute(host_.find_item("ADBE:Veloxa_About")->execute);
  execute(host_.find_item("ADBE:AboutVeloxa")->execute);
  EXPECT_STREQ(ProductTitle, title.c_str()) << "two builds leave one title";
  ASSERT_EQ(ui_.message_requests.size(), 2u);
  for (const vx::MessageRequest& box : ui_.message_requests) {
    EXPECT_EQ(box.caption, "About " + title);
    EXPECT_EQ(box.text.rfind(title + "\n", 0), 0u);
  }
  EXPECT_TRUE(host_.alerts.empty());
}

INSTANTIATE_TEST_SUITE_P(Hosts, VersionGate,
                         ::testing::Values(HostVersion{8, 0, 0}, HostVersion{9, 0, 1}, HostVersion{9, 3, 1},
                                           HostVersion{9, -1, 1}, HostVersion{10, 0, 0}, HostVersion{-9, 0, 0}),
                         [](const auto& info) {
                           auto number = [](int n) { return (n < 0 ? "Minus" : "") + std::to_string(n < 0 ? -n : n); };
                           return "Major" + number(info.param.major) + "Minor" + number(info.param.minor);
                         });

TEST_F(PluginTest, ProductTitleIsEmptyUntilBuiltAndBoundedByItsBuffer) {
  static_assert(sizeof ProductTitle == 256);
  BuildProductTitle();
  EXPECT_STREQ(ProductTitle, "Veloxa for Acrobat 9 version 1.0");
  host_.version_major = 8;
  BuildProductTitle();
  EXPECT_STREQ(ProductTitle, "Veloxa for Acrobat ???? version 1.0");
}

// Help looks for Veloxa.chm beside the loaded module named Veloxa.api. Each
// test loads a copy of the built plug-in from a folder of its own.
class HelpCommand : public PluginTest {
 protected:
  void TearDown() override {
    if (module_ != nullptr) FreeLibrary(module_);
    PluginTest::TearDown();
  }

  // Copies the plug-in (and the help file when asked) into `folder` and loads it.
  void load_plug_in_from(const fs::path& folder, bool with_help_file) {
    fs::create_directories(folder);
    fs::copy_file(fs::path(VELOXA_PLUGIN_DIR) / "Veloxa.api", folder / "Veloxa.api");
    if (with_help_file) fs::copy_file(fs::path(VELOXA_PLUGIN_DIR) / "Veloxa.chm", folder / "Veloxa.chm");
    module_ = LoadLibraryExA((folder / "Veloxa.api").c_str(), nullptr, 0);
    ASSERT_NE(module_, nullptr);
  }

  TempFolder temp_;
  HMODULE module_ = nullptr;
};

TEST_F(HelpCommand, OpensTheHelpFileBesideThePlugInAsAFile) {
  load_plug_in_from(temp_.path(), true);
  ASSERT_EQ(InitPlugin(), kASTrue);
  execute(host_.find_item("ADBE:Veloxa_Help")->execute);
  execute(host_.find_item("ADBE:Veloxa")->execute);  // the item in "UsingExtensions"
  const std::string help = (temp_ / "Veloxa.chm").string();
  EXPECT_EQ(ui_.opened_documents, (std::vector<std::string>{help, help}));
  EXPECT_TRUE(host_.alerts.empty());
}

TEST_F(HelpCommand, MissingHelpFileIsReportedOncePerRequest) {
  load_plug_in_from(temp_.path(), false);
  RunHelpCommand();
  EXPECT_EQ(host_.alerts, std::vector<std::string>{kHelpAlert});
  RunHelpCommand();
  EXPECT_EQ(host_.alerts, (std::vector<std::string>{kHelpAlert, kHelpAlert}));
  EXPECT_TRUE(ui_.opened_documents.empty());
}

TEST_F(HelpCommand, HelpFileThatNoViewerOpensIsReported) {
  load_plug_in_from(temp_.path(), true);
  ui_.open_succeeds = false;
  RunHelpCommand();
  EXPECT_EQ(ui_.opened_documents.size(), 1u);
  EXPECT_EQ(host_.alerts, std::vector<std::string>{kHelpAlert});
}

TEST_F(HelpCommand, PathsLongerThan260CharactersWork) {
  fs::path folder = temp_.path();
  while (folder.string().size() < 600) folder /= std::string(60, 'd');
  load_plug_in_from(folder, true);
  RunHelpCommand();
  ASSERT_EQ(ui_.opened_documents.size(), 1u);
  EXPECT_EQ(ui_.opened_documents[0], (folder / "Veloxa.chm").string());
  EXPECT_GT(ui_.opened_documents[0].size(), 600u);
  EXPECT_TRUE(host_.alerts.empty());
}

TEST_F(HelpCommand, WithoutALoadedPlugInModuleTheHostFolderIsSearched) {
  // No module named Veloxa.api: the host program's folder (this test's) has no help file.
  RunHelpCommand();
  EXPECT_EQ(host_.alerts, std::vector<std::string>{kHelpAlert});
  EXPECT_TRUE(ui_.opened_documents.empty());
}

}  // namespace

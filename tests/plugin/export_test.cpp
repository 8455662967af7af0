// The Export command, from the save-file dialog to the DWG writer.
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "export/export_command.h"
#include "plugin_test.h"

namespace {

using scripted_a3d::Entity;

// Records what the 3D library had done when each file dialog opened.
class RecordingUi : public vx::ScriptedUiProvider {
 public:
  std::vector<int> libraryLoadsAtFileDialog;
  std::optional<std::string> fileDialog(const vx::FileDialogRequest& request) override {
    libraryLoadsAtFileDialog.push_back(scripted_a3d::TheScript().library_loads);
    return ScriptedUiProvider::fileDialog(request);
  }
};

class ExportCommand : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    const char* previous = std::getenv("temp");
    if (previous != nullptr) previousTemp_ = previous;
    hadTemp_ = previous != nullptr;
    ::setenv("temp", temp_.path().c_str(), 1);
    host_.OpenDocument();
    // Whatever the 3D library's state when the version dialog opens is noted.
    writer().onVersionDialog = [] {
      libraryLoadedAtVersionDialog_.push_back(scripted_a3d::TheScript().library_loaded);
    };
    libraryLoadedAtVersionDialog_.clear();
  }
  void TearDown() override {
    if (hadTemp_)
      ::setenv("temp", previousTemp_.c_str(), 1);
    else
      ::unsetenv("temp");
    PluginTest::TearDown();
  }

  // A page with one 3D annotation whose PRC stream the library reads as a model
  // of one part with `tessellations`.
  void AddModel(std::vector<Entity*> tessellations) {
    std::vector<Entity*> items;
    for (Entity* t : tessellations) items.push_back(a3d().Item("item " + t->name, t));
    Entity* occurrence = a3d().Occurrence("occurrence");
    occurrence->part = a3d().PartDefinition("part", items);
    a3d().model_files.push_back(a3d().ModelFile("model", {occurrence}));
    host_.Add3DAnnotation(host_.AddPage(), host_.PrcStream("PRC stream data"));
  }
  // A tessellation of `triangles` triangles over 3 * triangles vertices.
  static Entity* Triangles(const std::string& name, int triangles, A3DInt32 type = kA3DTypeTess3D) {
    std::vector<A3DDouble> coords;
    std::vector<A3DUns32> indices;
    for (int t = 0; t < triangles; ++t) {
      for (int v = 0; v < 3; ++v) {
        coords.insert(coords.end(), {double(t), double(v), 0});
        indices.insert(indices.end(), {0, A3DUns32(9 * t + 3 * v)});
      }
    }
    return a3d().Tessellation(name, coords, indices, type);
  }

  void AnswerFile(const std::string& path) { ui_.fileAnswers.push_back(path); }

  static std::vector<bool> libraryLoadedAtVersionDialog_;
  TempFolder temp_;
  std::string previousTemp_;
  bool hadTemp_ = false;
};

std::vector<bool> ExportCommand::libraryLoadedAtVersionDialog_;

TEST_F(ExportCommand, CancelInTheSaveDialogEndsQuietlyBeforeAnyLibraryIsLoaded) {
  AddModel({Triangles("T", 1)});
  EXPECT_EQ(RunExportCommand(), 0);
  ASSERT_EQ(ui_.fileRequests.size(), 1u);
  const vx::FileDialogRequest& dialog = ui_.fileRequests[0];
  EXPECT_TRUE(dialog.save);
  EXPECT_EQ(dialog.defaultExtension, "dwg");
  EXPECT_EQ(dialog.initialName, "");
  EXPECT_EQ(dialog.filters, (std::vector<std::pair<std::string, std::string>>{{"AutoCAD DWG Files (*.dwg)", "*.dwg"}}));
  EXPECT_TRUE(dialog.overwritePrompt);
  EXPECT_TRUE(dialog.hideReadOnly);
  EXPECT_TRUE(host_.alerts.empty());
  EXPECT_EQ(a3d().library_loads, 0);
  EXPECT_EQ(host_.CountCalls("AcroView", kSelAcroViewActiveDocView), 0);
  EXPECT_TRUE(writer().events.empty());
}

TEST_F(ExportCommand, SuccessWritesEveryMeshWithTheChosenVersionAndSaysNothing) {
  RecordingUi ui;
  vx::ScopedUiProvider scope(&ui);
  ui.fileAnswers.push_back((temp_ / "drawing").string());
  AddModel({Triangles("A", 2), Triangles("B", 1)});
  writer().versionChoice = 10;

  EXPECT_EQ(RunExportCommand(), 1);
  EXPECT_TRUE(host_.alerts.empty());
  EXPECT_EQ(ui.libraryLoadsAtFileDialog, std::vector<int>{0}) << "the save dialog comes first";
  EXPECT_EQ(libraryLoadedAtVersionDialog_, std::vector<bool>{false}) << "the library is unloaded before";
  EXPECT_EQ(a3d().library_loads, 1);
  EXPECT_EQ(writer().versionStarts, std::vector<int>{8});
  EXPECT_EQ(writer().versionParentGiven, std::vector<bool>{false});
  EXPECT_EQ(writer().events, (std::vector<std::string>{"version", "construct", "write", "destroy"}));
  ASSERT_EQ(writer().writes.size(), 1u);
  const scripted_nvxdwg::WriteCall& write = writer().writes[0];
  EXPECT_EQ(write.path, (temp_ / "drawing.dwg").string());
  EXPECT_EQ(write.vertexCounts, (std::vector<int>{6, 3}));
  EXPECT_EQ(write.faceCounts, (std::vector<int>{2, 1}));
  EXPECT_EQ(write.meshEntity, 0);
  EXPECT_EQ(write.version, 10);
  EXPECT_EQ(write.units, 0);
  EXPECT_EQ(write.precision, 8);
  EXPECT_FALSE(write.layerGiven);
  EXPECT_FALSE(write.colorGiven);
}

TEST_F(ExportCommand, PipelineFailureShowsLastErrorOnceAndNeverReachesTheWriter) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string message;
    int terminations;  // A3DDllTerminate calls
  };
  const Case cases[] = {
      {"library of another major version", [] { a3d().major = 3; },
       "Incompatible Acrobat 3D Library [Invalid major version]", 0},
      {"library that does not initialise", [] { a3d().initialize_status = 1; },
       "Unable to initialize the Acrobat 3D Library", 0},
      {"model file the library cannot load",
       [this] {
         AddModel({Triangles("T", 1)});
         a3d().load_fails = true;
       },
       "Unable to load model file", 1},
      {"wire tessellation",
       [this] {
         AddModel({Triangles("T", 1), Triangles("W", 1, kA3DTypeTess3DWire)});
       },
       "Unsupported tesselation type", 1},
      {"no document open", [this] { host_.CloseDocument(); }, "There is no document to export", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    scripted_a3d::Reset();
    scripted_nvxdwg::Reset();
    host_.alerts.clear();
    host_.OpenDocument();
    c.arrange();
    AnswerFile((temp_ / "out.dwg").string());

    EXPECT_EQ(RunExportCommand(), 0);
    EXPECT_EQ(host_.alerts, std::vector<std::string>{c.message});
    EXPECT_TRUE(writer().events.empty()) << "no version dialog, no writer";
    EXPECT_EQ(a3d().library_loads, 1);
    EXPECT_FALSE(a3d().library_loaded);
    EXPECT_EQ(a3d().CallsOf("A3DDllTerminate").size(), static_cast<std::size_t>(c.terminations));
  }
}

TEST_F(ExportCommand, CancelInTheVersionDialogEndsQuietlyWithTheLibraryAlreadyUnloaded) {
  AnswerFile((temp_ / "out.dwg").string());
  AddModel({Triangles("T", 1)});
  writer().versionConfirmed = false;
  EXPECT_EQ(RunExportCommand(), 0);
  EXPECT_TRUE(host_.alerts.empty());
  EXPECT_EQ(libraryLoadedAtVersionDialog_, std::vector<bool>{false});
  EXPECT_EQ(writer().events, std::vector<std::string>{"version"});
}

TEST_F(ExportCommand, WriterFailureShowsTheWritersTextOnce) {
  AnswerFile((temp_ / "out.dwg").string());
  AddModel({Triangles("T", 1)});
  writer().writeResult = 0;
  writer().error = "Unable to write the DWG file: the disk is full";
  EXPECT_EQ(RunExportCommand(), 0);
  EXPECT_EQ(host_.alerts, std::vector<std::string>{"Unable to write the DWG file: the disk is full"});
  EXPECT_EQ(writer().events, (std::vector<std::string>{"version", "construct", "write", "error", "destroy"}));
}

TEST_F(ExportCommand, DocumentWithoutPrcContentStillReachesTheWriterWithNoMeshes) {
  AnswerFile((temp_ / "empty.dwg").string());
  host_.AddPage();
  EXPECT_EQ(RunExportCommand(), 1);
  EXPECT_TRUE(host_.alerts.empty());
  EXPECT_EQ(writer().versionStarts, std::vector<int>{8});
  ASSERT_EQ(writer().writes.size(), 1u);
  EXPECT_TRUE(writer().writes[0].vertexCounts.empty());
  EXPECT_EQ(a3d().library_loads, 1);
}

TEST_F(ExportCommand, TwoExportsEachLoadAndUnloadTheLibraryOnceAndStartAfresh) {
  AddModel({Triangles("A", 2)});
  // The second run reads an empty model.
  a3d().model_files.push_back(a3d().ModelFile("empty model"));
  writer().versionChoice = 11;
  AnswerFile((temp_ / "first.dwg").string());
  EXPECT_EQ(RunExportCommand(), 1);
  EXPECT_EQ(a3d().library_loads, 1);
  EXPECT_FALSE(a3d().library_loaded);

  AnswerFile((temp_ / "second.dwg").string());
  EXPECT_EQ(RunExportCommand(), 1);
  EXPECT_EQ(a3d().library_loads, 2);
  EXPECT_EQ(a3d().CallsOf("A3DDllInitialize").size(), 2u);
  EXPECT_EQ(a3d().CallsOf("A3DDllTerminate").size(), 2u);
  EXPECT_EQ(writer().versionStarts, (std::vector<int>{8, 8})) << "the dialog starts at 8 every time";
  ASSERT_EQ(writer().writes.size(), 2u);
  EXPECT_EQ(writer().writes[0].vertexCounts, std::vector<int>{6});
  EXPECT_TRUE(writer().writes[1].vertexCounts.empty());
  EXPECT_EQ(writer().writes[1].path, (temp_ / "second.dwg").string());
  EXPECT_TRUE(host_.alerts.empty());
}

TEST_F(ExportCommand, ExportDocumentMeshesReplacesWhatTheListHeld) {
  AddModel({Triangles("A", 1)});
  MeshList meshes;
  meshes.Append(ON_Mesh());
  meshes.Append(ON_Mesh());
  AVDoc view = host_.ActiveView();
  EXPECT_EQ(ExportDocumentMeshes(view, meshes), 1);
  EXPECT_EQ(meshes.Count(), 1);
  EXPECT_EQ(a3d().library_loads, 1);
  EXPECT_FALSE(a3d().library_loaded);
}

}  // namespace

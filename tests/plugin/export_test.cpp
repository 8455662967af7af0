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
  // One entry per file dialog opened, holding the scripted library's load count at the moment that
  // dialog opened.
  std::vector<int> library_loads_at_file_dialog;
  std::optional<std::string> file_dialog(const vx::FileDialogRequest& request) override {
    // The count is taken before delegating, so it shows the library's state while the dialog is
    // open rather than after it has been answered.
    library_loads_at_file_dialog.push_back(scripted_a3d::the_script().library_loads);
    // Delegating keeps the queued `file_answers` of this provider in effect, so recording does not
    // change what the dialog returns.
    return ScriptedUiProvider::file_dialog(request);
  }
};

// Each test runs with the "temp" environment variable pointed at its own TempFolder and a document
// open. Every opening of the writer's version dialog is noted in a static list, and the variable
// is put back as it was afterwards.
class ExportCommand : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    // The value is copied into a string before `setenv`, because the pointer `getenv` returns may
    // no longer be valid once the environment changes.
    const char* previous = std::getenv("temp");
    if (previous != nullptr) previous_temp_ = previous;
    had_temp_ = previous != nullptr;
    ::setenv("temp", temp_.path().c_str(), 1);
    // Tests start with a document open; the cases that need none close it themselves.
    host_.open_document();
    // Whatever the 3D library's state when the version dialog opens is noted.
    writer().on_version_dialog = [] {
      // The lambda captures nothing, so it reaches the list only because the list is a static
      // member.
      library_loaded_at_version_dialog_.push_back(scripted_a3d::the_script().library_loaded);
    };
    // The list is static and outlives each test, so it is emptied here for every test.
    library_loaded_at_version_dialog_.clear();
  }
  // The variable is set back only if it existed before, and unset otherwise. Either way a later
  // test sees the environment the program started with.
  void TearDown() override {
    if (had_temp_)
      ::setenv("temp", previous_temp_.c_str(), 1);
    else
      ::unsetenv("temp");
    PluginTest::TearDown();
  }

  // A page with one 3D annotation whose PRC stream the library reads as a model
  // of one part with `tessellations`.
  void add_model(std::vector<Entity*> tessellations) {
    std::vector<Entity*> items;
    // Each tessellation is wrapped in its own item named "item " plus the tessellation's name. All
    // items share one part definition, which hangs under a single occurrence.
    for (Entity* t : tessellations) items.push_back(a3d().item("item " + t->name, t));
    Entity* occurrence = a3d().occurrence("occurrence");
    occurrence->part = a3d().part_definition("part", items);
    // The model file is appended to `model_files`, so a test that queues more model files gets
    // them on later runs in the order they were added.
    a3d().model_files.push_back(a3d().model_file("model", {occurrence}));
    // The annotation goes on a new page, so each call adds a page as well as a model.
    host_.add_3d_annotation(host_.add_page(), host_.prc_stream("PRC stream data"));
  }
  // A tessellation of `triangles` triangles over 3 * triangles vertices.
  static Entity* triangles(const std::string& name, int triangles, A3DInt32 type = kA3DTypeTess3D) {
    // Every vertex gets the three coordinates (t, v, 0), so the tessellation holds 9 * triangles
    // doubles.
    std::vector<A3DDouble> coords;
    std::vector<A3DUns32> indices;
    for (int t = 0; t < triangles; ++t) {
      for (int v = 0; v < 3; ++v) {
        coords.insert(coords.end(), {double(t), double(v), 0});
        // Each vertex adds two index entries, the second being the vertex's offset into `coords`,
        // 9 * t + 3 * v. For example, t = 1, v = 2 gives 15, the x of the sixth vertex. Two
        // triangles give 12 entries over 18 coordinates.
        indices.insert(indices.end(), {0, A3DUns32(9 * t + 3 * v)});
      }
    }
    return a3d().tessellation(name, coords, indices, type);
  }

  // Queues the path that the next save dialog on the fixture's provider answers with.
  void answer_file(const std::string& path) { ui_.file_answers.push_back(path); }

  // Static so that the captureless version-dialog hook can append to it.
  static std::vector<bool> library_loaded_at_version_dialog_;
  TempFolder temp_;
  std::string previous_temp_;
  bool had_temp_ = false;
};

std::vector<bool> ExportCommand::library_loaded_at_version_dialog_;

// No file answer is queued, so the save dialog is cancelled. Nothing after it may run: no library
// load, no active-view lookup and no writer event.
TEST_F(ExportCommand, CancelInTheSaveDialogEndsQuietlyBeforeAnyLibraryIsLoaded) {
  add_model({triangles("T", 1)});
  EXPECT_EQ(RunExportCommand(), 0);
  ASSERT_EQ(ui_.file_requests.size(), 1u);
  const vx::FileDialogRequest& dialog = ui_.file_requests[0];
  EXPECT_TRUE(dialog.save);
  EXPECT_EQ(dialog.default_extension, "dwg");
  // The dialog proposes no file name.
  EXPECT_EQ(dialog.initial_name, "");
  EXPECT_EQ(dialog.filters, (std::vector<std::pair<std::string, std::string>>{{"AutoCAD DWG Files (*.dwg)", "*.dwg"}}));
  EXPECT_TRUE(dialog.overwrite_prompt);
  EXPECT_TRUE(dialog.hide_read_only);
  EXPECT_TRUE(host_.alerts.empty());
  EXPECT_EQ(a3d().library_loads, 0);
  EXPECT_EQ(host_.count_calls("AcroView", kSelAcroViewActiveDocView), 0);
  EXPECT_TRUE(writer().events.empty());
}

TEST_F(ExportCommand, SuccessWritesEveryMeshWithTheChosenVersionAndSaysNothing) {
  // The scoped provider replaces the fixture's `ui_` for this test, so the answer must be queued
  // on `ui`, not through `answer_file`.
  RecordingUi ui;
  vx::ScopedUiProvider scope(&ui);
  // The chosen path has no extension; the write below is expected at "drawing.dwg".
  ui.file_answers.push_back((temp_ / "drawing").string());
  add_model({triangles("A", 2), triangles("B", 1)});
  // The dialog starts at 8 and the scripted user picks 10, which the write must carry.
  writer().version_choice = 10;

  EXPECT_EQ(RunExportCommand(), 1);
  EXPECT_TRUE(host_.alerts.empty());
  EXPECT_EQ(ui.library_loads_at_file_dialog, std::vector<int>{0}) << "the save dialog comes first";
  // The library has already been unloaded when the version dialog opens, though it was loaded once
  // in between.
  EXPECT_EQ(library_loaded_at_version_dialog_, std::vector<bool>{false}) << "the library is unloaded before";
  EXPECT_EQ(a3d().library_loads, 1);
  EXPECT_EQ(writer().version_starts, std::vector<int>{8});
  EXPECT_EQ(writer().version_parent_given, std::vector<bool>{false});
  // The writer is constructed only after the version is confirmed and destroyed after writing.
  EXPECT_EQ(writer().events, (std::vector<std::string>{"version", "construct", "write", "destroy"}));
  ASSERT_EQ(writer().writes.size(), 1u);
  const scripted_nvxdwg::WriteCall& write = writer().writes[0];
  EXPECT_EQ(write.path, (temp_ / "drawing.dwg").string());
  // Three vertices per triangle give 6 and 3 for the two meshes, in the model's item order.
  EXPECT_EQ(write.vertex_counts, (std::vector<int>{6, 3}));
  EXPECT_EQ(write.face_counts, (std::vector<int>{2, 1}));
  EXPECT_EQ(write.meshEntity, 0);
  EXPECT_EQ(write.version, 10);
  EXPECT_EQ(write.units, 0);
  EXPECT_EQ(write.precision, 8);
  EXPECT_FALSE(write.layer_given);
  EXPECT_FALSE(write.color_given);
}

// Each case fails at a different stage of the pipeline. The library is still loaded exactly once
// and left unloaded, while termination happens only once initialisation has succeeded.
TEST_F(ExportCommand, PipelineFailureShowsLastErrorOnceAndNeverReachesTheWriter) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string message;
    // Zero for the two cases that stop before or at initialisation, one for the others.
    int terminations;  // A3DDllTerminate calls
  };
  const Case cases[] = {
      {"library of another major version", [] { a3d().major = 3; },
       "Incompatible Acrobat 3D Library [Invalid major version]", 0},
      {"library that does not initialise", [] { a3d().initialize_status = 1; },
       "Unable to initialize the Acrobat 3D Library", 0},
      {"model file the library cannot load",
       [this] {
         add_model({triangles("T", 1)});
         a3d().load_fails = true;
       },
       "Unable to load model file", 1},
      {"wire tessellation",
       [this] {
         add_model({triangles("T", 1), triangles("W", 1, kA3DTypeTess3DWire)});
       },
       "Unsupported tesselation type", 1},
      {"no document open", [this] { host_.close_document(); }, "There is no document to export", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Both scripts, the alerts and the document are reset for each case, so nothing from the
    // previous case, such as a closed document or a queued model, carries over.
    scripted_a3d::reset();
    scripted_nvxdwg::reset();
    host_.alerts.clear();
    host_.open_document();
    // Arranged after the reset so the reset cannot undo it.
    c.arrange();
    answer_file((temp_ / "out.dwg").string());

    EXPECT_EQ(RunExportCommand(), 0);
    EXPECT_EQ(host_.alerts, std::vector<std::string>{c.message});
    EXPECT_TRUE(writer().events.empty()) << "no version dialog, no writer";
    // The failing cases still load the library once, so none of them stops before loading.
    EXPECT_EQ(a3d().library_loads, 1);
    EXPECT_FALSE(a3d().library_loaded);
    EXPECT_EQ(a3d().calls_of("A3DDllTerminate").size(), static_cast<std::size_t>(c.terminations));
  }
}

TEST_F(ExportCommand, CancelInTheVersionDialogEndsQuietlyWithTheLibraryAlreadyUnloaded) {
  answer_file((temp_ / "out.dwg").string());
  add_model({triangles("T", 1)});
  // The version dialog is declined; the run must stop quietly with no writer constructed.
  writer().version_confirmed = false;
  EXPECT_EQ(RunExportCommand(), 0);
  EXPECT_TRUE(host_.alerts.empty());
  EXPECT_EQ(library_loaded_at_version_dialog_, std::vector<bool>{false});
  EXPECT_EQ(writer().events, std::vector<std::string>{"version"});
}

TEST_F(ExportCommand, WriterFailureShowsTheWritersTextOnce) {
  answer_file((temp_ / "out.dwg").string());
  add_model({triangles("T", 1)});
  // A zero write result makes the command ask the writer for its error text and show it verbatim,
  // before the writer is destroyed.
  writer().write_result = 0;
  writer().error = "Unable to write the DWG file: the disk is full";
  EXPECT_EQ(RunExportCommand(), 0);
  EXPECT_EQ(host_.alerts, std::vector<std::string>{"Unable to write the DWG file: the disk is full"});
  EXPECT_EQ(writer().events, (std::vector<std::string>{"version", "construct", "write", "error", "destroy"}));
}

TEST_F(ExportCommand, DocumentWithoutPrcContentStillReachesTheWriterWithNoMeshes) {
  answer_file((temp_ / "empty.dwg").string());
  // A page with no 3D annotation: the library is still loaded once and the writer still gets a
  // write, with no meshes.
  host_.add_page();
  EXPECT_EQ(RunExportCommand(), 1);
  EXPECT_TRUE(host_.alerts.empty());
  EXPECT_EQ(writer().version_starts, std::vector<int>{8});
  ASSERT_EQ(writer().writes.size(), 1u);
  EXPECT_TRUE(writer().writes[0].vertex_counts.empty());
  EXPECT_EQ(a3d().library_loads, 1);
}

TEST_F(ExportCommand, TwoExportsEachLoadAndUnloadTheLibraryOnceAndStartAfresh) {
  add_model({triangles("A", 2)});
  // The second run reads an empty model.
  a3d().model_files.push_back(a3d().model_file("empty model"));
  // The choice of 11 does not affect the dialog's starting value, which stays 8 on both runs.
  writer().version_choice = 11;
  answer_file((temp_ / "first.dwg").string());
  EXPECT_EQ(RunExportCommand(), 1);
  EXPECT_EQ(a3d().library_loads, 1);
  EXPECT_FALSE(a3d().library_loaded);

  answer_file((temp_ / "second.dwg").string());
  EXPECT_EQ(RunExportCommand(), 1);
  EXPECT_EQ(a3d().library_loads, 2);
  EXPECT_EQ(a3d().calls_of("A3DDllInitialize").size(), 2u);
  EXPECT_EQ(a3d().calls_of("A3DDllTerminate").size(), 2u);
  // Each run gets its own version dialog, starting at 8 both times.
  EXPECT_EQ(writer().version_starts, (std::vector<int>{8, 8})) << "the dialog starts at 8 every time";
  ASSERT_EQ(writer().writes.size(), 2u);
  EXPECT_EQ(writer().writes[0].vertex_counts, std::vector<int>{6});
  // The second write gets the second, empty model file.
  EXPECT_TRUE(writer().writes[1].vertex_counts.empty());
  EXPECT_EQ(writer().writes[1].path, (temp_ / "second.dwg").string());
  EXPECT_TRUE(host_.alerts.empty());
}

// Called directly on a list that already holds two meshes; afterwards it holds only the one mesh
// of the model, so old contents are dropped, not appended to.
TEST_F(ExportCommand, ExportDocumentMeshesReplacesWhatTheListHeld) {
  add_model({triangles("A", 1)});
  MeshList meshes;
  meshes.Append(ON_Mesh());
  meshes.Append(ON_Mesh());
  AVDoc view = host_.active_view();
  EXPECT_EQ(ExportDocumentMeshes(view, meshes), 1);
  EXPECT_EQ(meshes.Count(), 1);
  EXPECT_EQ(a3d().library_loads, 1);
  EXPECT_FALSE(a3d().library_loaded);
}

}  // namespace

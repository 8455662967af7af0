// Finding and converting the PRC streams of a document, against the scripted
// host and the scripted 3D library.
#include "extract/document_extraction.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <regex>
#include <stdexcept>

#include "host/host_tables.h"
#include "scripted_a3d_test.h"
#include "scripted_host.h"
#include "test_support.h"

namespace {

using scripted::ScriptedHost;
using scripted_a3d::Entity;

// A data string of `size` bytes that differs from any other `seed`.
std::string bytes(std::size_t size, char seed) {
  std::string data(size, '\0');
  // Byte i is seed + 7·i wrapped into a char, so bytes(3, 'a') holds the codes 97, 104, 111;
  // non-empty strings with different seeds already differ in their first byte.
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(seed + i * 7);
  return data;
}

// Lists a folder's entries without "." and "..", sorted so comparisons with an expected vector do
// not depend on readdir order; a folder that cannot be opened gives an empty list, the same as an
// empty folder.
std::vector<std::string> files_in(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Sets the environment variables for the temporary folder for one scope and
// restores them afterwards.
class TempEnvironment {
 public:
  // Records each of the four variables, or nullopt when it is unset, and then unsets it, so the
  // code under test sees none of them until a test sets one.
  TempEnvironment() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  // Puts every recorded value back and unsets the variables that were unset at construction, so
  // later tests see the environment as it was.
  ~TempEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  // Listed in the order of precedence the TemporaryFolder test checks, where the first non-empty
  // one wins.
  static constexpr const char* kNames[] = {"temp", "TEMP", "TMP", "TMPDIR"};

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class DocumentExtraction : public InitialisedA3DTest {
 protected:
  // "temp" is the highest-precedence name, so pointing it at this fixture's folder puts every
  // temporary file of the call where check_after_call can list it.
  void SetUp() override {
    InitialisedA3DTest::SetUp();
    setenv("temp", folder_.c_str(), 1);
    new_host();
  }
  // check_after_call runs while host_ still exists so its page and stream counts can be read; the
  // table pointers are cleared after the host is gone so no later code calls into a destroyed
  // host.
  void TearDown() override {
    check_after_call();
    host_.reset();
    HostTablePointers = {};
    InitialisedA3DTest::TearDown();
  }

  // A fresh host with an open document, installed as the plug-in's tables; and a fresh script.
  ScriptedHost& new_host() {
    // The old host is destroyed before the new one is built, and the new tables replace the old in
    // HostTablePointers, so plug-in calls reach only the current host.
    host_.reset();
    host_.emplace();
    host_->install_into(HostTablePointers);
    host_->open_document();
    return *host_;
  }
  ScriptedHost& host() { return *host_; }

  // A model file with one one-triangle mesh whose vertices all have x = id.
  static Entity* model(double id) {
    // The nine coordinates give three vertices, each with x = id, which mesh_ids reads back; names
    // come from std::to_string, so model(1) is named "M1.000000".
    Entity* tess = script().tessellation("T" + std::to_string(id), {id, 0, 0, id, 1, 0, id, 0, 1}, {0, 0, 0, 3, 0, 6});
    Entity* part = script().part_definition("D", {script().item("I", tess)});
    Entity* occurrence = script().occurrence("O");
    occurrence->part = part;
    return script().model_file("M" + std::to_string(id), {occurrence});
  }
  // A model file whose conversion fails with "Unable to retrieve model file data".
  static Entity* failing_model() {
    Entity* model = script().model_file("bad");
    model->failing.insert("A3DAsmModelFileGet");
    return model;
  }
  // A model file whose conversion fails with "Unable to retrieve product occurence data".
  static Entity* failing_occurrence_model() {
    Entity* occurrence = script().occurrence("bad occurrence");
    // The failure sits on the occurrence rather than on the model file, giving the second,
    // different message the cases compare.
    occurrence->failing.insert("A3DAsmProductOccurrenceGet");
    return script().model_file("bad2", {occurrence});
  }

  // Passes the host's active view and fills meshes_; the cases expect 1 on success, including when
  // nothing is found, and 0 when any stream fails.
  int extract() {
    AVDoc view = host().active_view();
    return ExtractDocumentModels(view, meshes_);
  }

  // Each mesh's id is the x of its first vertex, since model(id) puts every vertex at x = id; a
  // mesh with no vertices gives -1, so it shows up in the comparison instead of being indexed.
  std::vector<double> mesh_ids() const {
    std::vector<double> ids;
    for (int i = 0; i < meshes_.Count(); ++i) ids.push_back(meshes_[i].VertexCount() ? meshes_[i].m_V[0].x : -1);
    return ids;
  }

  // What every call leaves behind: no temporary file, every page released and
  // every host stream closed.
  void check_after_call() {
    // An empty listing means the call's temporary file has been removed, on success and on failure
    // alike.
    EXPECT_EQ(files_in(folder_), std::vector<std::string>{});
    if (host_) {
      EXPECT_EQ(host_->acquired_pages(), 0);
      EXPECT_EQ(host_->open_streams(), 0);
    }
  }

  // True only when a recorded host call has exactly this text; a partial text does not match.
  bool called(const std::string& text) const {
    const auto texts = host_->call_texts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  // temp_ is declared before folder_ because members are built in declaration order and folder_ is
  // read from temp_; environment_ comes last, so it is destroyed first and restores the variables
  // before the folder goes.
  veloxa::test::TempFolder temp_{"veloxa-extract"};
  const std::string folder_ = temp_.path().string();
  // Held in an optional so new_host can destroy one host and build another in place between cases.
  std::optional<ScriptedHost> host_;
  MeshList meshes_;
  TempEnvironment environment_;
};

struct Case {
  std::string name;
  // Builds the document and the models the loads give, in order.
  std::function<void(ScriptedHost&)> build;
  // The value expected from extract().
  int result;
  std::vector<double> meshes;          // mesh ids, in order
  std::vector<std::string> converted;  // the temporary file's bytes at each load
  // The default "untouched" expects the call to leave LastError unwritten, as on success.
  std::string last_error = "untouched";
};

TEST_F(DocumentExtraction, ScanSkipAndFailureRules) {
  // Four contents of different sizes and seeds, so each converted file can be told apart; b at
  // 3000 bytes is larger than the 1024 that appears in the read call of the ordered test.
  const std::string a = bytes(100, 'a'), b = bytes(3000, 'b'), c = bytes(5, 'c'), d = bytes(17, 'd');
  const std::vector<Case> cases = {
      {"no pages", [](ScriptedHost&) {}, 1, {}, {}},
      {"pages without annotations",
       [](ScriptedHost& h) {
         h.add_page();
         h.add_page();
       },
       1,
       {},
       {}},
      {"annotations that are not 3D, or not valid",
       [&](ScriptedHost& h) {
         h.add_page();
         h.add_annotation(0, "Link", h.dict({{"3DD", h.prc_stream(a)}}));
         h.add_annotation(0, "RichMedia", h.dict({{"3DD", h.prc_stream(a)}}));
         h.add_annotation(0, "3D", h.dict({{"3DD", h.prc_stream(a)}}), /*valid=*/false);
       },
       1,
       {},
       {}},
      {"3DD missing, a dictionary, a name, an array",
       [&](ScriptedHost& h) {
         h.add_page();
         h.add_3d_annotation(0, h.null());
         h.add_3d_annotation(0, h.dict({{"Subtype", h.name("PRC")}}));
         h.add_3d_annotation(0, h.name("PRC"));
         h.add_3d_annotation(0, h.Array({h.prc_stream(a)}));
       },
       1,
       {},
       {}},
      {"stream subtypes that are not the name PRC",
       [&](ScriptedHost& h) {
         h.add_page();
         h.add_3d_annotation(0, h.stream(a, {{"Subtype", h.name("U3D")}}));
         h.add_3d_annotation(0, h.stream(a, {}));
         h.add_3d_annotation(0, h.stream(a, {{"Subtype", h.string("PRC")}}));
         h.add_3d_annotation(0, h.stream(a, {{"Subtype", h.name("prc")}}));
       },
       1,
       {},
       {}},
      {"two PRC annotations on one page, between others",
       [&](ScriptedHost& h) {
         h.add_page();
         h.add_annotation(0, "Text", h.dict({}));
         h.add_3d_annotation(0, h.prc_stream(b));
         h.add_3d_annotation(0, h.stream(a, {{"Subtype", h.name("U3D")}}));
         h.add_3d_annotation(0, h.prc_stream(c));
         script().model_files = {model(1), model(2)};
       },
       1,
       {1, 2},
       {b, c}},
      {"failure on page 2 of 3 ends only page 2",
       [&](ScriptedHost& h) {
         // Loads take model_files in order: a gives model(1), b the failing model, so d on the
         // same page is never loaded, and c on the third page gives model(3); the result is 0 with
         // meshes {1, 3}.
         for (int page = 0; page < 3; ++page) h.add_page();
         h.add_3d_annotation(0, h.prc_stream(a));
         h.add_3d_annotation(1, h.prc_stream(b));
         h.add_3d_annotation(1, h.prc_stream(d));
         h.add_3d_annotation(2, h.prc_stream(c));
         script().model_files = {model(1), failing_model(), model(3)};
       },
       0,
       {1, 3},
       {a, b, c},
       "Unable to retrieve model file data"},
      {"the last failure's message is kept",
       [&](ScriptedHost& h) {
         for (int page = 0; page < 3; ++page) h.add_page();
         h.add_3d_annotation(0, h.prc_stream(a));
         h.add_3d_annotation(1, h.prc_stream(b));
         h.add_3d_annotation(2, h.prc_stream(c));
         // The first and third loads fail with different messages; LastError ends with the
         // occurrence one, from the later failure, while model(2) from the middle page still gives
         // a mesh.
         script().model_files = {failing_model(), model(2), failing_occurrence_model()};
       },
       0,
       {2},
       {a, b, c},
       "Unable to retrieve product occurence data"},
      {"a stream the host cannot open fails its page",
       [&](ScriptedHost& h) {
         h.add_page();
         h.add_page();
         h.add_3d_annotation(0, h.prc_stream(a));
         // b's stream cannot be read, so b never reaches the library: loaded contents are {a, c},
         // d on the same page is skipped, and only two model files are used.
         CosObj unreadable = h.prc_stream(b);
         h.set_stream_unreadable(unreadable);
         h.add_3d_annotation(0, unreadable);
         h.add_3d_annotation(0, h.prc_stream(d));
         h.add_3d_annotation(1, h.prc_stream(c));
         script().model_files = {model(1), model(3)};
       },
       0,
       {1, 3},
       {a, c},
       "Unable to read PRC stream"},
      {"streams of exactly 2048 bytes, of 1023 bytes and empty are copied byte for byte",
       [&](ScriptedHost& h) {
         h.add_page();
         // 2048 is a multiple of 1024 and 1023 falls one byte short, while the empty stream gives
         // a zero-byte file that is still loaded; all three must come back byte for byte.
         h.add_3d_annotation(0, h.prc_stream(bytes(2048, 'x')));
         h.add_3d_annotation(0, h.prc_stream(bytes(1023, 'y')));
         h.add_3d_annotation(0, h.prc_stream(""));
         script().model_files = {model(1), model(2), model(3)};
       },
       1,
       {1, 2, 3},
       {bytes(2048, 'x'), bytes(1023, 'y'), ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    // A fresh host per case, so pages, annotations, call records and stream counts of the previous
    // case do not carry over.
    ScriptedHost& h = new_host();
    c.build(h);
    EXPECT_EQ(extract(), c.result);
    EXPECT_EQ(mesh_ids(), c.meshes);
    EXPECT_EQ(script().loaded_contents, c.converted);
    EXPECT_EQ(std::string(LastError), c.last_error);
    // One temporary file, with a fresh unique name in the temporary folder, for every stream of the call.
    for (const std::string& path : script().loaded_paths) {
      // Comparing with the first path shows the call reuses one file for all its streams rather
      // than making one per stream.
      EXPECT_EQ(path, script().loaded_paths[0]);
      EXPECT_TRUE(std::regex_match(path, std::regex(folder_ + "/NVXTemp-[A-Za-z0-9]{6}\\.prc"))) << path;
    }
    // Run inside the loop so a file or page left behind is blamed on the case that left it.
    check_after_call();
  }
}

TEST_F(DocumentExtraction, TheRestOfAFailingPageIsNotVisited) {
  for (int page = 0; page < 3; ++page) host().add_page();
  host().add_3d_annotation(0, host().prc_stream("1"));
  host().add_3d_annotation(1, host().prc_stream("2"));
  host().add_3d_annotation(1, host().prc_stream("never"));
  host().add_3d_annotation(2, host().prc_stream("3"));
  script().model_files = {model(1), failing_model(), model(3)};
  EXPECT_EQ(extract(), 0);
  // Call texts number pages and annotations from 0, so page 1 is the second page: its first
  // annotation is fetched, its second, the "never" stream, is not, and page 2 is still scanned.
  EXPECT_TRUE(called("PDModel 152(page 1, 0)"));
  EXPECT_FALSE(called("PDModel 152(page 1, 1)"));
  EXPECT_TRUE(called("PDModel 152(page 2, 0)"));
  // Each page is released once its scan ends, the failing one too.
  EXPECT_TRUE(called("PDModel 200(page 1)"));
  // Three pages, three releases: the page whose conversion failed is released once like the
  // others.
  EXPECT_EQ(host().count_calls("PDModel", kSelPDModelReleasePage), 3);
}

TEST_F(DocumentExtraction, ScansInTheDocumentedOrder) {
  host().add_page();
  host().add_annotation(0, "3D", host().dict({}), /*valid=*/false);
  PDAnnot annot = host().add_3d_annotation(0, host().prc_stream("data"));
  script().model_files = {model(1)};
  EXPECT_EQ(extract(), 1);
  // Annotation ids come from the scripted host, so the valid one's text is built from its id,
  // while the invalid one, made first, is written as annot 1.
  const std::string invalid = "annot 1", valid = "annot " + std::to_string(ScriptedHost::id(annot));
  // Objects: 1 the invalid one's dictionary, 2 the name PRC, 3 the stream, 4 the name 3D, 5 the dictionary.
  const std::vector<std::string> expected = {
      "AcroView 48(view)",
      "PDModel 83(doc)",
      "PDModel 84(doc, 0)",
      "PDModel 157(page 0)",
      "PDModel 152(page 0, 0)",
      "PDModel 15(" + invalid + ")",  // invalid: skipped before its subtype is read
      "PDModel 157(page 0)",
      "PDModel 152(page 0, 1)",
      "PDModel 15(" + valid + ")",
      "PDModel 16(" + valid + ")",
      "Core 5(\"3D\")",
      "PDModel 26(" + valid + ")",
      "Core 5(\"3DD\")",
      "Cos 21(obj 5, \"3DD\")",
      "Cos 2(obj 3)",
      "Core 5(\"Subtype\")",
      "Cos 21(obj 3, \"Subtype\")",
      "Cos 2(obj 2)",
      "Cos 19(obj 2)",
      "Core 5(\"PRC\")",
      "Cos 32(obj 3, 2)",
      "AcroSupport 43(stream 1, 1, 1024)",
      "AcroSupport 45(stream 1)",
      "PDModel 157(page 0)",
      "PDModel 200(page 0)",
      "PDModel 83(doc)",
  };
  // An exact list: any added, dropped or reordered host call fails, so a change in the order of
  // lookups in the extraction needs the same change here; the invalid annotation gets one call
  // before the scan moves on.
  EXPECT_EQ(host().call_texts(), expected);
}

TEST_F(DocumentExtraction, TheMeshListIsEmptiedFirst) {
  // Two meshes from before the call must not survive it: afterwards only the mesh of model(7) is
  // in the list.
  meshes_.Append(ON_Mesh());
  meshes_.Append(ON_Mesh());
  host().add_page();
  host().add_3d_annotation(0, host().prc_stream("data"));
  script().model_files = {model(7)};
  EXPECT_EQ(extract(), 1);
  EXPECT_EQ(mesh_ids(), std::vector<double>{7});

  // With one more leftover mesh and a page with no annotation, the call still returns 1 and leaves
  // the list empty, so clearing does not depend on finding a stream.
  meshes_.Append(ON_Mesh());
  next_case();
  new_host().add_page();
  EXPECT_EQ(extract(), 1);
  EXPECT_EQ(meshes_.Count(), 0);
}

TEST_F(DocumentExtraction, NoActiveDocument) {
  // This mesh must be gone after each case, so the list is cleared even when the call fails for
  // want of a document.
  meshes_.Append(ON_Mesh());
  struct NoDocCase {
    std::string name;
    std::function<void(ScriptedHost&)> set;
  };
  const NoDocCase cases[] = {
      {"no active view", [](ScriptedHost& h) { h.close_document(); }},
      {"a view without a document", [](ScriptedHost& h) { h.set_view_without_document(); }},
  };
  for (const NoDocCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset by hand because this loop does not call next_case.
    LastError = "untouched";
    ScriptedHost& h = new_host();
    h.add_page();
    h.add_3d_annotation(0, h.prc_stream("data"));
    c.set(h);
    EXPECT_EQ(extract(), 0);
    EXPECT_EQ(std::string(LastError), "There is no document to export");
    EXPECT_EQ(meshes_.Count(), 0);
    // The page count is never asked for, so the call stops before touching pages; nor is any
    // AcroView call of the kind that opens the ordered list made with a null view.
    EXPECT_EQ(h.count_calls("PDModel", kSelPDModelPageCount), 0);
    EXPECT_FALSE(called("AcroView 48(null view)"));
  }
}

TEST_F(DocumentExtraction, APageTheHostCannotGiveIsPassedOver) {
  host().add_page();
  host().add_page();
  host().add_3d_annotation(0, host().prc_stream("1"));
  host().add_3d_annotation(1, host().prc_stream("2"));
  // The host cannot give page 0; the call still returns 1 with only model(2) loaded, so a missing
  // page is skipped without a failure.
  host().unavailable_pages = {0};
  script().model_files = {model(2)};
  EXPECT_EQ(extract(), 1);
  EXPECT_EQ(mesh_ids(), std::vector<double>{2});
  // No recorded call carries a null argument, so nothing is passed on for the missing page.
  for (const std::string& call : host().call_texts()) EXPECT_EQ(call.find("null"), std::string::npos) << call;
}

TEST_F(DocumentExtraction, ATemporaryFolderThatCannotTakeTheFileFailsEachStream) {
  // The temp variable points into a folder that does not exist, so creating the file fails for the
  // first stream of each page.
  setenv("temp", (folder_ + "/missing").c_str(), 1);
  host().add_page();
  host().add_page();
  host().add_3d_annotation(0, host().prc_stream("1"));
  host().add_3d_annotation(0, host().prc_stream("2"));
  host().add_3d_annotation(1, host().prc_stream("3"));
  EXPECT_EQ(extract(), 0);
  EXPECT_EQ(std::string(LastError), "Unable to create PRC file");
  // Creating the file comes before opening the host stream, so a failed creation opens no stream
  // and leaves nothing to close.
  EXPECT_EQ(host().count_calls("Cos", kSelCosStreamOpen), 0) << "no host stream is opened without a file";
  // Page 0's second annotation is never fetched because the failure ends that page, while page 1
  // is still scanned and fails the same way.
  EXPECT_FALSE(called("PDModel 152(page 0, 1)"));
  EXPECT_TRUE(called("PDModel 152(page 1, 0)"));
  EXPECT_TRUE(script().loaded_paths.empty());
}

TEST_F(DocumentExtraction, AHostErrorThatUnwindsStillRemovesTheFile) {
  host().add_page();
  host().add_page();
  host().add_3d_annotation(0, host().prc_stream("1"));
  host().add_3d_annotation(1, host().prc_stream("2"));
  script().model_files = {model(1), model(2)};
  // Throws from inside the host call whose text names index 1, after page 0's stream has been
  // written and loaded.
  host().on_call = [](const scripted::HostCall& call) {
    if (call.text() == "PDModel 84(doc, 1)") throw std::runtime_error("host error");
  };
  EXPECT_THROW(extract(), std::runtime_error);
  EXPECT_EQ(script().loaded_paths.size(), 1u);
  // The file is removed as the exception unwinds; TearDown's check_after_call also requires every
  // page and stream taken before the throw to be given back.
  EXPECT_EQ(files_in(folder_), std::vector<std::string>{});
}

TEST(TemporaryFolder, FirstNonEmptyVariableThenTheSystemDefault) {
  // A local guard, since this test has no fixture to save and restore the four variables.
  TempEnvironment environment;
  struct FolderCase {
    std::vector<std::pair<const char*, const char*>> variables;
    std::string expected;
  };
  const FolderCase cases[] = {
      {{{"temp", "/a"}, {"TEMP", "/b"}, {"TMP", "/c"}, {"TMPDIR", "/d"}}, "/a"},
      {{{"temp", ""}, {"TEMP", "/b"}, {"TMP", "/c"}, {"TMPDIR", "/d"}}, "/b"},
      {{{"TMP", "/c"}, {"TMPDIR", "/d"}}, "/c"},
      {{{"TMPDIR", "/d"}}, "/d"},
      {{}, P_tmpdir},
  };
  for (const FolderCase& c : cases) {
    // All four are cleared before each case, so a case sees only the variables it lists.
    for (const char* name : TempEnvironment::kNames) unsetenv(name);
    for (const auto& [name, value] : c.variables) setenv(name, value, 1);
    // The first set, non-empty variable wins: an empty "temp" falls through to "TEMP", and with
    // none set the result is P_tmpdir.
    EXPECT_EQ(std::string(temporary_folder()), c.expected);
  }
}

// WritePrcStreamToFile on its own, without the 3D library.
class PrcStreamCopy : public ::testing::Test {
 protected:
  // No document is opened because only single streams are copied; "temp" again points at the
  // fixture's folder.
  void SetUp() override {
    setenv("temp", folder_.c_str(), 1);
    host_.install_into(HostTablePointers);
    LastError = "untouched";
  }
  void TearDown() override {
    // Removes whatever file the test left in file_, so a failed assertion does not leave it in the
    // folder.
    remove_prc_temp_file(file_);
    HostTablePointers = {};
  }
  veloxa::test::TempFolder temp_{"veloxa-copy"};
  const std::string folder_ = temp_.path().string();
  ScriptedHost host_;
  // Kept across a test's calls, so a second WritePrcStreamToFile works on the file the first
  // created.
  PrcTempFile file_;
  TempEnvironment environment_;
};

TEST_F(PrcStreamCopy, CreatesAPrivateFileAndRewritesItForTheNextStream) {
  ASSERT_EQ(WritePrcStreamToFile(host_.prc_stream(bytes(3000, 'p')), file_), 1);
  struct stat info;
  // lstat does not follow links, so S_ISREG shows the path is the file itself, and the mode bits
  // show read and write for the owner only.
  ASSERT_EQ(lstat(file_.path, &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(veloxa::test::read_text(file_.path.str()), bytes(3000, 'p'));
  const std::string first = file_.path.str();
  // A 5-byte stream after a 3000-byte one must leave exactly "short": the same path is reused and
  // the file truncated, not overwritten in place, which would keep 2995 old bytes after it.
  ASSERT_EQ(WritePrcStreamToFile(host_.prc_stream("short"), file_), 1);
  EXPECT_EQ(file_.path.str(), first);
  EXPECT_EQ(veloxa::test::read_text(first), "short");
  // Each write closes the host stream it opened, whether the file is new or reused.
  EXPECT_EQ(host_.open_streams(), 0);
}

TEST_F(PrcStreamCopy, AFileReplacedBetweenStreamsIsNotWrittenThrough) {
  ASSERT_EQ(WritePrcStreamToFile(host_.prc_stream("first"), file_), 1);
  const std::string victim = folder_ + "/victim";
  { std::ofstream(victim) << "precious"; }
  const std::string path = file_.path.str();
  struct Replacement {
    std::string name;
    std::function<void()> replace;
  };
  const Replacement replacements[] = {
      {"a link", [&] { ASSERT_EQ(symlink(victim.c_str(), path.c_str()), 0); }},
      {"another file", [&] { std::ofstream(path) << "someone else's"; }},
      {"a hard link", [&] { ASSERT_EQ(link(victim.c_str(), path.c_str()), 0); }},
  };
  veloxa::test::for_each_case(replacements, [&](const Replacement& r) {
    // Removes the file or the previous replacement first, because symlink and link fail when the
    // name exists.
    unlink(path.c_str());
    r.replace();
    LastError = "untouched";
    // Every replacement, a plain regular file included, makes the second write fail with the
    // creation message instead of writing to whatever now sits at the path.
    EXPECT_EQ(WritePrcStreamToFile(host_.prc_stream("second"), file_), 0);
    EXPECT_EQ(std::string(LastError), "Unable to create PRC file");
    EXPECT_EQ(veloxa::test::read_text(victim), "precious");
    // The count covers the whole test and stays at the first write's single opening, so the
    // replaced path is caught before any host stream is opened.
    EXPECT_EQ(host_.count_calls("Cos", kSelCosStreamOpen), 1);
  });
}

// A host whose stream read answers an impossible count.
ASInt32 read_too_much(char*, ASInt32, ASInt32 count, ASStm) {
  // Answers one byte more than was asked for.
  return count + 1;
}
ASInt32 read_error(char*, ASInt32, ASInt32, ASStm) {
  // Answers a negative count.
  return -1;
}
// Counts the close calls made through the replacement table.
int g_closes = 0;
void count_close(ASStm) {
  ++g_closes;
}

TEST_F(PrcStreamCopy, AnImpossibleReadCountIsAReadFailure) {
  for (AcroSupportReadStreamFn read : {&read_too_much, &read_error}) {
    // Only the read and close entries are filled; every other selector of this AcroSupport table
    // is null, while the other tables stay those installed from host_ in SetUp.
    HostProc support[256] = {};
    support[kSelAcroSupportReadStream] = reinterpret_cast<HostProc>(read);
    support[kSelAcroSupportCloseStream] = reinterpret_cast<HostProc>(&count_close);
    HostTablePointers.acro_support = {support, 0x90000};
    // Reset for each read function, so each must close the stream exactly once despite the failed
    // read.
    g_closes = 0;
    LastError = "untouched";
    EXPECT_EQ(WritePrcStreamToFile(host_.prc_stream("data"), file_), 0);
    // Both answers count as a failure to read.
    EXPECT_EQ(std::string(LastError), "Unable to read PRC stream");
    EXPECT_EQ(g_closes, 1);
  }
}

TEST_F(PrcStreamCopy, AShortWriteIsAFailure) {
  // In a child process: a file size limit of 1000 bytes makes the write of a
  // 2048-byte stream stop short.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Without ignoring SIGXFSZ, writing past the limit would kill the child instead of making the
    // write come back short.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1000, 1000};
    // Set only in the child, so the limit never reaches the test process; 1000 of the 2048 bytes
    // fit.
    setrlimit(RLIMIT_FSIZE, &limit);
    int result = WritePrcStreamToFile(host_.prc_stream(bytes(2048, 's')), file_);
    bool ok = result == 0 && std::string(LastError) == "Unable to write PRC file" && host_.open_streams() == 0;
    remove_prc_temp_file(file_);
    // _exit skips the child's copy of test teardown and atexit handlers; the exit status alone
    // carries the verdict.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Two extractions at once in two processes: each has its own file, and neither
// touches the other's.
TEST_F(DocumentExtraction, TwoProcessesAtOnceKeepToTheirOwnFiles) {
  int to_first[2], to_second[2];
  // Each process writes to the other's pipe and reads from its own, so each waits until the other
  // reaches the same point.
  ASSERT_EQ(pipe(to_first), 0);
  ASSERT_EQ(pipe(to_second), 0);
  auto run = [&](char seed, int signal_fd, int wait_fd) -> int {
    next_case();
    ScriptedHost& h = new_host();
    h.add_page();
    h.add_page();
    const std::string mine = bytes(5000, seed);
    h.add_3d_annotation(0, h.prc_stream(mine));
    h.add_3d_annotation(1, h.prc_stream(mine.substr(0, 10)));
    script().model_files = {model(1), model(2)};
    bool seen = false;
    h.on_call = [&](const scripted::HostCall& call) {
      // The first stream has been written and not yet converted: meet the
      // other process here, so that both files exist at once.
      if (call.table != "AcroSupport" || call.selector != kSelAcroSupportCloseStream || seen) return;
      // Set before waiting so later close calls, such as the second stream's, pass straight
      // through.
      seen = true;
      char token = 1;
      if (write(signal_fd, &token, 1) != 1 || read(wait_fd, &token, 1) != 1) return;
      // Both processes are past their first write here, so the folder should hold exactly two
      // files: this one's 5000 bytes and the other's 5000 bytes of a different seed.
      std::vector<std::string> files = files_in(folder_);
      int own = 0, other = 0;
      for (const std::string& name : files) {
        std::string data = veloxa::test::read_text(folder_ + "/" + name);
        if (data == mine)
          ++own;
        else if (data.size() == 5000)
          ++other;
      }
      seen = files.size() == 2 && own == 1 && other == 1;
      // A second meeting keeps either process from converting and removing its file before the
      // other has listed the folder; a failed pipe call counts as failure.
      if (write(signal_fd, &token, 1) != 1 || read(wait_fd, &token, 1) != 1) seen = false;
    };
    const int result = extract();
    // Cleared so the handler, which refers to locals of run, is not called after it returns.
    h.on_call = nullptr;
    // access failing shows the file is gone after the call; the loads carry the full 5000 bytes,
    // then their first ten.
    const bool ok = seen && result == 1 && !script().loaded_paths.empty() &&
                    access(script().loaded_paths[0].c_str(), F_OK) != 0 && mesh_ids() == std::vector<double>{1, 2} &&
                    script().loaded_contents == std::vector<std::string>{mine, mine.substr(0, 10)};
    return ok ? 0 : 1;
  };
  pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    // Each child closes the ends it does not use, so that if the other child dies its reads see
    // end of file instead of blocking.
    close(to_first[1]);
    close(to_second[0]);
    _exit(run('A', to_second[1], to_first[0]));
  }
  pid_t second = fork();
  ASSERT_GE(second, 0);
  if (second == 0) {
    close(to_second[1]);
    close(to_first[0]);
    _exit(run('B', to_first[1], to_second[0]));
  }
  // The parent closes all four ends for the same reason: a write end left open here would keep a
  // child's read from ever ending.
  for (int fd : {to_first[0], to_first[1], to_second[0], to_second[1]}) close(fd);
  int status = 0;
  ASSERT_EQ(waitpid(first, &status, 0), first);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "first process";
  ASSERT_EQ(waitpid(second, &status, 0), second);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "second process";
}

}  // namespace

// RichMedia annotations: the PRC assets of their 3D configurations.
class RichMediaExtraction : public DocumentExtraction {
 protected:
  // Contents starting with "PRC"; the cases show that only assets whose data begins with these
  // three bytes are loaded, so "PR" and an empty asset are skipped.
  static std::string prc(std::size_t size, char seed) { return "PRC" + bytes(size, seed); }
  static CosObj make_embedded(ScriptedHost& h, const std::string& data) {
    return h.stream(data, {{"Type", h.name("EmbeddedFile")}});
  }
  // The stream goes under "F" by default; the cases also try "UF", which is converted, and "DOS",
  // which is skipped.
  static CosObj make_asset(ScriptedHost& h, CosObj stream, const char* key = "F") {
    return h.dict({{"Type", h.name("Filespec")}, {"EF", h.dict({{key, stream}})}});
  }
  static CosObj make_instance(ScriptedHost& h, CosObj asset) {
    return h.dict({{"Subtype", h.name("3D")}, {"Asset", asset}, {"Type", h.name("RichMediaInstance")}});
  }
  static CosObj make_config(ScriptedHost& h, const std::string& subtype, const std::vector<CosObj>& instances) {
    return h.dict({{"Subtype", h.name(subtype)}, {"Instances", h.Array(instances)}});
  }
  static CosObj make_content(ScriptedHost& h, const std::vector<CosObj>& configs) {
    return h.dict({{"Configurations", h.Array(configs)}, {"Type", h.name("RichMediaContent")}});
  }
  static PDAnnot add_rich_media(ScriptedHost& h, int page, CosObj content, bool valid = true) {
    return h.add_annotation(page, "RichMedia",
                            h.dict({{"Subtype", h.name("RichMedia")}, {"RichMediaContent", content}}), valid);
  }
  // A RichMedia annotation with one 3D configuration of one instance per asset stream.
  static PDAnnot add_rich_media_assets(ScriptedHost& h, int page, const std::vector<std::string>& assets) {
    // Every entry gets its own embedded stream, asset and instance, all in one 3D configuration of
    // one annotation.
    std::vector<CosObj> instances;
    for (const std::string& data : assets) instances.push_back(make_instance(h, make_asset(h, make_embedded(h, data))));
    return add_rich_media(h, page, make_content(h, {make_config(h, "3D", instances)}));
  }
};

TEST_F(RichMediaExtraction, ScanSkipAndFailureRules) {
  const std::string p = prc(200, 'p'), q = prc(2100, 'q'), r = prc(1, 'r');
  const std::string u3d = "U3D\0" + bytes(50, 'u'), js = "var a = 1;";
  const std::vector<Case> cases = {
      {"one PRC asset",
       [&](ScriptedHost& h) {
         h.add_page();
         add_rich_media_assets(h, 0, {p});
         script().model_files = {model(1)};
       },
       1,
       {1},
       {p}},
      {"assets that are not PRC are skipped (U3D, script, empty, short); one whose data cannot be had fails",
       [&](ScriptedHost& h) {
         h.add_page();
         // js, u3d, the empty asset and "PR" are skipped with no load or message, q is loaded with
         // model(2), and the unreadable asset then fails the page with the read message, so the
         // result is 0.
         add_rich_media_assets(h, 0, {js, u3d, "", "PR", q});
         CosObj unreadable = make_embedded(h, p);
         h.set_stream_unreadable(unreadable);
         add_rich_media(h, 0, make_content(h, {make_config(h, "3D", {make_instance(h, make_asset(h, unreadable))})}));
         script().model_files = {model(2)};
       },
       0,
       {2},
       {q},
       "Unable to read PRC stream"},
      {"only U3D content gives no meshes",
       [&](ScriptedHost& h) {
         h.add_page();
         // Neither a U3D-subtype 3D stream nor a U3D asset is loaded, and finding nothing is still
         // success.
         h.add_3d_annotation(0, h.stream(u3d, {{"Subtype", h.name("U3D")}}));
         add_rich_media_assets(h, 0, {u3d});
       },
       1,
       {},
       {}},
      {"configurations other than 3D, and invalid annotations, are skipped",
       [&](ScriptedHost& h) {
         h.add_page();
         CosObj instance = make_instance(h, make_asset(h, make_embedded(h, p)));
         add_rich_media(h, 0,
                        make_content(h, {make_config(h, "Flash", {instance}), make_config(h, "Video", {instance})}));
         // A configuration with no Subtype, an invalid annotation and a Subtype given as a string
         // rather than a name are all passed over without a message.
         add_rich_media(h, 0, make_content(h, {h.dict({{"Instances", h.Array({instance})}})}));
         add_rich_media(h, 0, make_content(h, {make_config(h, "3D", {instance})}), /*valid=*/false);
         add_rich_media(h, 0,
                        make_content(h, {h.dict({{"Subtype", h.string("3D")}, {"Instances", h.Array({instance})}})}));
       },
       1,
       {},
       {}},
      {"malformed dictionaries are skipped",
       [&](ScriptedHost& h) {
         h.add_page();
         CosObj stream = make_embedded(h, p);
         CosObj instance = make_instance(h, make_asset(h, stream));
         // Each entry breaks the chain at one place: no content, content as an array,
         // Configurations not an array, entries not dictionaries, Instances missing or not an
         // array, instances not dictionaries, an Asset that is a string or empty, EF a stream, EF
         // with no F or UF.
         h.add_annotation(0, "RichMedia", h.dict({}));
         add_rich_media(h, 0, h.Array({}));
         add_rich_media(h, 0, h.dict({{"Configurations", h.dict({})}}));
         add_rich_media(h, 0, h.dict({{"Configurations", instance}}));
         add_rich_media(h, 0, make_content(h, {h.integer(3), h.name("3D"), h.null()}));
         add_rich_media(h, 0, make_content(h, {h.dict({{"Subtype", h.name("3D")}})}));
         add_rich_media(h, 0, make_content(h, {h.dict({{"Subtype", h.name("3D")}, {"Instances", instance}})}));
         add_rich_media(h, 0, make_content(h, {make_config(h, "3D", {h.null(), h.Array({instance}), stream})}));
         add_rich_media(h, 0, make_content(h, {make_config(h, "3D", {h.dict({{"Asset", h.string("x.prc")}})})}));
         add_rich_media(h, 0, make_content(h, {make_config(h, "3D", {h.dict({{"Asset", h.dict({})}})})}));
         add_rich_media(h, 0, make_content(h, {make_config(h, "3D", {h.dict({{"Asset", h.dict({{"EF", stream}})}})})}));
         add_rich_media(h, 0, make_content(h, {make_config(h, "3D", {make_instance(h, make_asset(h, h.dict({})))})}));
         add_rich_media(h, 0,
                        make_content(h, {make_config(h, "3D", {make_instance(h, make_asset(h, stream, "DOS"))})}));
       },
       1,
       {},
       {}},
      {"an asset under UF",
       [&](ScriptedHost& h) {
         h.add_page();
         add_rich_media(
             h, 0,
             make_content(h, {make_config(h, "3D", {make_instance(h, make_asset(h, make_embedded(h, r), "UF"))})}));
         script().model_files = {model(5)};
       },
       1,
       {5},
       {r}},
      {"page and annotation order across both kinds",
       [&](ScriptedHost& h) {
         h.add_page();
         h.add_page();
         h.add_3d_annotation(0, h.prc_stream("a"));
         add_rich_media(
             h, 0,
             make_content(h, {make_config(h, "3D",
                                          {make_instance(h, make_asset(h, make_embedded(h, p))),
                                           make_instance(h, make_asset(h, make_embedded(h, q)))}),
                              make_config(h, "3D", {make_instance(h, make_asset(h, make_embedded(h, r)))})}));
         h.add_3d_annotation(0, h.prc_stream("b"));
         add_rich_media_assets(h, 1, {p});
         // Conversion follows page order, then annotation, configuration and instance order, so
         // "a", p, q, r and "b" from page 0 and p from page 1 take models 1 to 6.
         script().model_files = {model(1), model(2), model(3), model(4), model(5), model(6)};
       },
       1,
       {1, 2, 3, 4, 5, 6},
       {"a", p, q, r, "b", p}},
      {"a failing asset ends its page",
       [&](ScriptedHost& h) {
         h.add_page();
         h.add_page();
         add_rich_media_assets(h, 0, {p, q});
         h.add_3d_annotation(0, h.prc_stream("never"));
         add_rich_media_assets(h, 1, {r});
         // p fails, so q, the later 3D annotation and its "never" stream are not loaded, while
         // page 1's r takes model(3).
         script().model_files = {failing_model(), model(3)};
       },
       0,
       {3},
       {p, r},
       "Unable to retrieve model file data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    next_case();
    ScriptedHost& h = new_host();
    c.build(h);
    EXPECT_EQ(extract(), c.result);
    EXPECT_EQ(mesh_ids(), c.meshes);
    EXPECT_EQ(script().loaded_contents, c.converted);
    EXPECT_EQ(std::string(LastError), c.last_error);
    check_after_call();
  }
}

TEST_F(RichMediaExtraction, EachAssetIsReadOnceAndOnlyPrcReachesTheFile) {
  const std::string p = prc(3000, 'p');
  host().add_page();
  add_rich_media_assets(host(), 0, {"var a = 1;", p, "U3D"});
  script().model_files = {model(1)};
  std::vector<std::vector<std::string>> files_at_each_open;
  host().on_call = [&](const scripted::HostCall& call) {
    // Records the folder's listing each time a host stream is opened.
    if (call.table == "Cos" && call.selector == kSelCosStreamOpen) files_at_each_open.push_back(files_in(folder_));
  };
  EXPECT_EQ(extract(), 1);
  EXPECT_EQ(script().loaded_contents, std::vector<std::string>{p});
  // One opening per asset: checking the leading bytes and copying a PRC asset share a single
  // opening.
  ASSERT_EQ(files_at_each_open.size(), 3u) << "one opening of each asset's data";
  EXPECT_TRUE(files_at_each_open[0].empty()) << "no file before the first PRC asset";
  // Not even at p's opening: the file is made only after the opened data proves to be PRC, and it
  // stays for the rest of the call, as the third listing shows.
  EXPECT_TRUE(files_at_each_open[1].empty());
  EXPECT_EQ(files_at_each_open[2].size(), 1u);
}

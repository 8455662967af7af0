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
std::string Bytes(std::size_t size, char seed) {
  std::string data(size, '\0');
  for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>(seed + i * 7);
  return data;
}

std::vector<std::string> FilesIn(const std::string& folder) {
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
  TempEnvironment() {
    for (const char* name : kNames) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
      unsetenv(name);
    }
  }
  ~TempEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value)
        setenv(name.c_str(), value->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }
  static constexpr const char* kNames[] = {"temp", "TEMP", "TMP", "TMPDIR"};

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

class DocumentExtraction : public InitialisedA3DTest {
 protected:
  void SetUp() override {
    InitialisedA3DTest::SetUp();
    setenv("temp", folder_.c_str(), 1);
    NewHost();
  }
  void TearDown() override {
    CheckAfterCall();
    host_.reset();
    HostTablePointers = {};
    InitialisedA3DTest::TearDown();
  }

  // A fresh host with an open document, installed as the plug-in's tables; and a fresh script.
  ScriptedHost& NewHost() {
    host_.reset();
    host_.emplace();
    host_->InstallInto(HostTablePointers);
    host_->OpenDocument();
    return *host_;
  }
  ScriptedHost& host() { return *host_; }

  // A model file with one one-triangle mesh whose vertices all have x = id.
  static Entity* Model(double id) {
    Entity* tess = script().Tessellation("T" + std::to_string(id), {id, 0, 0, id, 1, 0, id, 0, 1}, {0, 0, 0, 3, 0, 6});
    Entity* part = script().PartDefinition("D", {script().Item("I", tess)});
    Entity* occurrence = script().Occurrence("O");
    occurrence->part = part;
    return script().ModelFile("M" + std::to_string(id), {occurrence});
  }
  // A model file whose conversion fails with "Unable to retrieve model file data".
  static Entity* FailingModel() {
    Entity* model = script().ModelFile("bad");
    model->failing.insert("A3DAsmModelFileGet");
    return model;
  }
  // A model file whose conversion fails with "Unable to retrieve product occurence data".
  static Entity* FailingOccurrenceModel() {
    Entity* occurrence = script().Occurrence("bad occurrence");
    occurrence->failing.insert("A3DAsmProductOccurrenceGet");
    return script().ModelFile("bad2", {occurrence});
  }

  int Extract() {
    AVDoc view = host().ActiveView();
    return ExtractDocumentModels(view, meshes_);
  }

  std::vector<double> MeshIds() const {
    std::vector<double> ids;
    for (int i = 0; i < meshes_.Count(); ++i) ids.push_back(meshes_[i].VertexCount() ? meshes_[i].m_V[0].x : -1);
    return ids;
  }

  // What every call leaves behind: no temporary file, every page released and
  // every host stream closed.
  void CheckAfterCall() {
    EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{});
    if (host_) {
      EXPECT_EQ(host_->AcquiredPages(), 0);
      EXPECT_EQ(host_->OpenStreams(), 0);
    }
  }

  bool Called(const std::string& text) const {
    const auto texts = host_->CallTexts();
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  }

  veloxa::test::TempFolder temp_{"veloxa-extract"};
  const std::string folder_ = temp_.path().string();
  std::optional<ScriptedHost> host_;
  MeshList meshes_;
  TempEnvironment environment_;
};

struct Case {
  std::string name;
  // Builds the document and the models the loads give, in order.
  std::function<void(ScriptedHost&)> build;
  int result;
  std::vector<double> meshes;          // mesh ids, in order
  std::vector<std::string> converted;  // the temporary file's bytes at each load
  std::string lastError = "untouched";
};

TEST_F(DocumentExtraction, ScanSkipAndFailureRules) {
  const std::string a = Bytes(100, 'a'), b = Bytes(3000, 'b'), c = Bytes(5, 'c'), d = Bytes(17, 'd');
  const std::vector<Case> cases = {
      {"no pages", [](ScriptedHost&) {}, 1, {}, {}},
      {"pages without annotations",
       [](ScriptedHost& h) {
         h.AddPage();
         h.AddPage();
       },
       1,
       {},
       {}},
      {"annotations that are not 3D, or not valid",
       [&](ScriptedHost& h) {
         h.AddPage();
         h.AddAnnotation(0, "Link", h.Dict({{"3DD", h.PrcStream(a)}}));
         h.AddAnnotation(0, "RichMedia", h.Dict({{"3DD", h.PrcStream(a)}}));
         h.AddAnnotation(0, "3D", h.Dict({{"3DD", h.PrcStream(a)}}), /*valid=*/false);
       },
       1,
       {},
       {}},
      {"3DD missing, a dictionary, a name, an array",
       [&](ScriptedHost& h) {
         h.AddPage();
         h.Add3DAnnotation(0, h.Null());
         h.Add3DAnnotation(0, h.Dict({{"Subtype", h.Name("PRC")}}));
         h.Add3DAnnotation(0, h.Name("PRC"));
         h.Add3DAnnotation(0, h.Array({h.PrcStream(a)}));
       },
       1,
       {},
       {}},
      {"stream subtypes that are not the name PRC",
       [&](ScriptedHost& h) {
         h.AddPage();
         h.Add3DAnnotation(0, h.Stream(a, {{"Subtype", h.Name("U3D")}}));
         h.Add3DAnnotation(0, h.Stream(a, {}));
         h.Add3DAnnotation(0, h.Stream(a, {{"Subtype", h.String("PRC")}}));
         h.Add3DAnnotation(0, h.Stream(a, {{"Subtype", h.Name("prc")}}));
       },
       1,
       {},
       {}},
      {"two PRC annotations on one page, between others",
       [&](ScriptedHost& h) {
         h.AddPage();
         h.AddAnnotation(0, "Text", h.Dict({}));
         h.Add3DAnnotation(0, h.PrcStream(b));
         h.Add3DAnnotation(0, h.Stream(a, {{"Subtype", h.Name("U3D")}}));
         h.Add3DAnnotation(0, h.PrcStream(c));
         script().model_files = {Model(1), Model(2)};
       },
       1,
       {1, 2},
       {b, c}},
      {"failure on page 2 of 3 ends only page 2",
       [&](ScriptedHost& h) {
         for (int page = 0; page < 3; ++page) h.AddPage();
         h.Add3DAnnotation(0, h.PrcStream(a));
         h.Add3DAnnotation(1, h.PrcStream(b));
         h.Add3DAnnotation(1, h.PrcStream(d));
         h.Add3DAnnotation(2, h.PrcStream(c));
         script().model_files = {Model(1), FailingModel(), Model(3)};
       },
       0,
       {1, 3},
       {a, b, c},
       "Unable to retrieve model file data"},
      {"the last failure's message is kept",
       [&](ScriptedHost& h) {
         for (int page = 0; page < 3; ++page) h.AddPage();
         h.Add3DAnnotation(0, h.PrcStream(a));
         h.Add3DAnnotation(1, h.PrcStream(b));
         h.Add3DAnnotation(2, h.PrcStream(c));
         script().model_files = {FailingModel(), Model(2), FailingOccurrenceModel()};
       },
       0,
       {2},
       {a, b, c},
       "Unable to retrieve product occurence data"},
      {"a stream the host cannot open fails its page",
       [&](ScriptedHost& h) {
         h.AddPage();
         h.AddPage();
         h.Add3DAnnotation(0, h.PrcStream(a));
         CosObj unreadable = h.PrcStream(b);
         h.SetStreamUnreadable(unreadable);
         h.Add3DAnnotation(0, unreadable);
         h.Add3DAnnotation(0, h.PrcStream(d));
         h.Add3DAnnotation(1, h.PrcStream(c));
         script().model_files = {Model(1), Model(3)};
       },
       0,
       {1, 3},
       {a, c},
       "Unable to read PRC stream"},
      {"streams of exactly 2048 bytes, of 1023 bytes and empty are copied byte for byte",
       [&](ScriptedHost& h) {
         h.AddPage();
         h.Add3DAnnotation(0, h.PrcStream(Bytes(2048, 'x')));
         h.Add3DAnnotation(0, h.PrcStream(Bytes(1023, 'y')));
         h.Add3DAnnotation(0, h.PrcStream(""));
         script().model_files = {Model(1), Model(2), Model(3)};
       },
       1,
       {1, 2, 3},
       {Bytes(2048, 'x'), Bytes(1023, 'y'), ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    ScriptedHost& h = NewHost();
    c.build(h);
    EXPECT_EQ(Extract(), c.result);
    EXPECT_EQ(MeshIds(), c.meshes);
    EXPECT_EQ(script().loaded_contents, c.converted);
    EXPECT_EQ(std::string(LastError), c.lastError);
    // One temporary file, with a fresh unique name in the temporary folder, for every stream of the call.
    for (const std::string& path : script().loaded_paths) {
      EXPECT_EQ(path, script().loaded_paths[0]);
      EXPECT_TRUE(std::regex_match(path, std::regex(folder_ + "/NVXTemp-[A-Za-z0-9]{6}\\.prc"))) << path;
    }
    CheckAfterCall();
  }
}

TEST_F(DocumentExtraction, TheRestOfAFailingPageIsNotVisited) {
  for (int page = 0; page < 3; ++page) host().AddPage();
  host().Add3DAnnotation(0, host().PrcStream("1"));
  host().Add3DAnnotation(1, host().PrcStream("2"));
  host().Add3DAnnotation(1, host().PrcStream("never"));
  host().Add3DAnnotation(2, host().PrcStream("3"));
  script().model_files = {Model(1), FailingModel(), Model(3)};
  EXPECT_EQ(Extract(), 0);
  EXPECT_TRUE(Called("PDModel 152(page 1, 0)"));
  EXPECT_FALSE(Called("PDModel 152(page 1, 1)"));
  EXPECT_TRUE(Called("PDModel 152(page 2, 0)"));
  // Each page is released once its scan ends, the failing one too.
  EXPECT_TRUE(Called("PDModel 200(page 1)"));
  EXPECT_EQ(host().CountCalls("PDModel", kSelPDModelReleasePage), 3);
}

TEST_F(DocumentExtraction, ScansInTheDocumentedOrder) {
  host().AddPage();
  host().AddAnnotation(0, "3D", host().Dict({}), /*valid=*/false);
  PDAnnot annot = host().Add3DAnnotation(0, host().PrcStream("data"));
  script().model_files = {Model(1)};
  EXPECT_EQ(Extract(), 1);
  const std::string invalid = "annot 1", valid = "annot " + std::to_string(ScriptedHost::Id(annot));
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
  EXPECT_EQ(host().CallTexts(), expected);
}

TEST_F(DocumentExtraction, TheMeshListIsEmptiedFirst) {
  meshes_.Append(ON_Mesh());
  meshes_.Append(ON_Mesh());
  host().AddPage();
  host().Add3DAnnotation(0, host().PrcStream("data"));
  script().model_files = {Model(7)};
  EXPECT_EQ(Extract(), 1);
  EXPECT_EQ(MeshIds(), std::vector<double>{7});

  meshes_.Append(ON_Mesh());
  NextCase();
  NewHost().AddPage();
  EXPECT_EQ(Extract(), 1);
  EXPECT_EQ(meshes_.Count(), 0);
}

TEST_F(DocumentExtraction, NoActiveDocument) {
  meshes_.Append(ON_Mesh());
  struct NoDocCase {
    std::string name;
    std::function<void(ScriptedHost&)> set;
  };
  const NoDocCase cases[] = {
      {"no active view", [](ScriptedHost& h) { h.CloseDocument(); }},
      {"a view without a document", [](ScriptedHost& h) { h.SetViewWithoutDocument(); }},
  };
  for (const NoDocCase& c : cases) {
    SCOPED_TRACE(c.name);
    LastError = "untouched";
    ScriptedHost& h = NewHost();
    h.AddPage();
    h.Add3DAnnotation(0, h.PrcStream("data"));
    c.set(h);
    EXPECT_EQ(Extract(), 0);
    EXPECT_EQ(std::string(LastError), "There is no document to export");
    EXPECT_EQ(meshes_.Count(), 0);
    EXPECT_EQ(h.CountCalls("PDModel", kSelPDModelPageCount), 0);
    EXPECT_FALSE(Called("AcroView 48(null view)"));
  }
}

TEST_F(DocumentExtraction, APageTheHostCannotGiveIsPassedOver) {
  host().AddPage();
  host().AddPage();
  host().Add3DAnnotation(0, host().PrcStream("1"));
  host().Add3DAnnotation(1, host().PrcStream("2"));
  host().unavailablePages = {0};
  script().model_files = {Model(2)};
  EXPECT_EQ(Extract(), 1);
  EXPECT_EQ(MeshIds(), std::vector<double>{2});
  for (const std::string& call : host().CallTexts()) EXPECT_EQ(call.find("null"), std::string::npos) << call;
}

TEST_F(DocumentExtraction, ATemporaryFolderThatCannotTakeTheFileFailsEachStream) {
  setenv("temp", (folder_ + "/missing").c_str(), 1);
  host().AddPage();
  host().AddPage();
  host().Add3DAnnotation(0, host().PrcStream("1"));
  host().Add3DAnnotation(0, host().PrcStream("2"));
  host().Add3DAnnotation(1, host().PrcStream("3"));
  EXPECT_EQ(Extract(), 0);
  EXPECT_EQ(std::string(LastError), "Unable to create PRC file");
  EXPECT_EQ(host().CountCalls("Cos", kSelCosStreamOpen), 0) << "no host stream is opened without a file";
  EXPECT_FALSE(Called("PDModel 152(page 0, 1)"));
  EXPECT_TRUE(Called("PDModel 152(page 1, 0)"));
  EXPECT_TRUE(script().loaded_paths.empty());
}

TEST_F(DocumentExtraction, AHostErrorThatUnwindsStillRemovesTheFile) {
  host().AddPage();
  host().AddPage();
  host().Add3DAnnotation(0, host().PrcStream("1"));
  host().Add3DAnnotation(1, host().PrcStream("2"));
  script().model_files = {Model(1), Model(2)};
  host().onCall = [](const scripted::HostCall& call) {
    if (call.Text() == "PDModel 84(doc, 1)") throw std::runtime_error("host error");
  };
  EXPECT_THROW(Extract(), std::runtime_error);
  EXPECT_EQ(script().loaded_paths.size(), 1u);
  EXPECT_EQ(FilesIn(folder_), std::vector<std::string>{});
}

TEST(TemporaryFolder, FirstNonEmptyVariableThenTheSystemDefault) {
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
    for (const char* name : TempEnvironment::kNames) unsetenv(name);
    for (const auto& [name, value] : c.variables) setenv(name, value, 1);
    EXPECT_EQ(std::string(TemporaryFolder()), c.expected);
  }
}

// WritePrcStreamToFile on its own, without the 3D library.
class PrcStreamCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("temp", folder_.c_str(), 1);
    host_.InstallInto(HostTablePointers);
    LastError = "untouched";
  }
  void TearDown() override {
    RemovePrcTempFile(file_);
    HostTablePointers = {};
  }
  veloxa::test::TempFolder temp_{"veloxa-copy"};
  const std::string folder_ = temp_.path().string();
  ScriptedHost host_;
  PrcTempFile file_;
  TempEnvironment environment_;
};

TEST_F(PrcStreamCopy, CreatesAPrivateFileAndRewritesItForTheNextStream) {
  ASSERT_EQ(WritePrcStreamToFile(host_.PrcStream(Bytes(3000, 'p')), file_), 1);
  struct stat info;
  ASSERT_EQ(lstat(file_.path, &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(veloxa::test::ReadText(file_.path.str()), Bytes(3000, 'p'));
  const std::string first = file_.path.str();
  ASSERT_EQ(WritePrcStreamToFile(host_.PrcStream("short"), file_), 1);
  EXPECT_EQ(file_.path.str(), first);
  EXPECT_EQ(veloxa::test::ReadText(first), "short");
  EXPECT_EQ(host_.OpenStreams(), 0);
}

TEST_F(PrcStreamCopy, AFileReplacedBetweenStreamsIsNotWrittenThrough) {
  ASSERT_EQ(WritePrcStreamToFile(host_.PrcStream("first"), file_), 1);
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
  veloxa::test::ForEachCase(replacements, [&](const Replacement& r) {
    unlink(path.c_str());
    r.replace();
    LastError = "untouched";
    EXPECT_EQ(WritePrcStreamToFile(host_.PrcStream("second"), file_), 0);
    EXPECT_EQ(std::string(LastError), "Unable to create PRC file");
    EXPECT_EQ(veloxa::test::ReadText(victim), "precious");
    EXPECT_EQ(host_.CountCalls("Cos", kSelCosStreamOpen), 1);
  });
}

// A host whose stream read answers an impossible count.
ASInt32 ReadTooMuch(char*, ASInt32, ASInt32 count, ASStm) {
  return count + 1;
}
ASInt32 ReadError(char*, ASInt32, ASInt32, ASStm) {
  return -1;
}
int g_closes = 0;
void CountClose(ASStm) {
  ++g_closes;
}

TEST_F(PrcStreamCopy, AnImpossibleReadCountIsAReadFailure) {
  for (AcroSupportReadStreamFn read : {&ReadTooMuch, &ReadError}) {
    HostProc support[256] = {};
    support[kSelAcroSupportReadStream] = reinterpret_cast<HostProc>(read);
    support[kSelAcroSupportCloseStream] = reinterpret_cast<HostProc>(&CountClose);
    HostTablePointers.acroSupport = {support, 0x90000};
    g_closes = 0;
    LastError = "untouched";
    EXPECT_EQ(WritePrcStreamToFile(host_.PrcStream("data"), file_), 0);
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
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
    int result = WritePrcStreamToFile(host_.PrcStream(Bytes(2048, 's')), file_);
    bool ok = result == 0 && std::string(LastError) == "Unable to write PRC file" && host_.OpenStreams() == 0;
    RemovePrcTempFile(file_);
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Two extractions at once in two processes: each has its own file, and neither
// touches the other's.
TEST_F(DocumentExtraction, TwoProcessesAtOnceKeepToTheirOwnFiles) {
  int toFirst[2], toSecond[2];
  ASSERT_EQ(pipe(toFirst), 0);
  ASSERT_EQ(pipe(toSecond), 0);
  auto run = [&](char seed, int signal_fd, int wait_fd) -> int {
    NextCase();
    ScriptedHost& h = NewHost();
    h.AddPage();
    h.AddPage();
    const std::string mine = Bytes(5000, seed);
    h.Add3DAnnotation(0, h.PrcStream(mine));
    h.Add3DAnnotation(1, h.PrcStream(mine.substr(0, 10)));
    script().model_files = {Model(1), Model(2)};
    bool seen = false;
    h.onCall = [&](const scripted::HostCall& call) {
      // The first stream has been written and not yet converted: meet the
      // other process here, so that both files exist at once.
      if (call.table != "AcroSupport" || call.selector != kSelAcroSupportCloseStream || seen) return;
      seen = true;
      char token = 1;
      if (write(signal_fd, &token, 1) != 1 || read(wait_fd, &token, 1) != 1) return;
      std::vector<std::string> files = FilesIn(folder_);
      int own = 0, other = 0;
      for (const std::string& name : files) {
        std::string data = veloxa::test::ReadText(folder_ + "/" + name);
        if (data == mine)
          ++own;
        else if (data.size() == 5000)
          ++other;
      }
      seen = files.size() == 2 && own == 1 && other == 1;
      if (write(signal_fd, &token, 1) != 1 || read(wait_fd, &token, 1) != 1) seen = false;
    };
    const int result = Extract();
    h.onCall = nullptr;
    const bool ok = seen && result == 1 && !script().loaded_paths.empty() &&
                    access(script().loaded_paths[0].c_str(), F_OK) != 0 && MeshIds() == std::vector<double>{1, 2} &&
                    script().loaded_contents == std::vector<std::string>{mine, mine.substr(0, 10)};
    return ok ? 0 : 1;
  };
  pid_t first = fork();
  ASSERT_GE(first, 0);
  if (first == 0) {
    close(toFirst[1]);
    close(toSecond[0]);
    _exit(run('A', toSecond[1], toFirst[0]));
  }
  pid_t second = fork();
  ASSERT_GE(second, 0);
  if (second == 0) {
    close(toSecond[1]);
    close(toFirst[0]);
    _exit(run('B', toFirst[1], toSecond[0]));
  }
  for (int fd : {toFirst[0], toFirst[1], toSecond[0], toSecond[1]}) close(fd);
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
  static std::string Prc(std::size_t size, char seed) { return "PRC" + Bytes(size, seed); }
  static CosObj Embedded(ScriptedHost& h, const std::string& data) {
    return h.Stream(data, {{"Type", h.Name("EmbeddedFile")}});
  }
  static CosObj Asset(ScriptedHost& h, CosObj stream, const char* key = "F") {
    return h.Dict({{"Type", h.Name("Filespec")}, {"EF", h.Dict({{key, stream}})}});
  }
  static CosObj Instance(ScriptedHost& h, CosObj asset) {
    return h.Dict({{"Subtype", h.Name("3D")}, {"Asset", asset}, {"Type", h.Name("RichMediaInstance")}});
  }
  static CosObj Config(ScriptedHost& h, const std::string& subtype, const std::vector<CosObj>& instances) {
    return h.Dict({{"Subtype", h.Name(subtype)}, {"Instances", h.Array(instances)}});
  }
  static CosObj Content(ScriptedHost& h, const std::vector<CosObj>& configs) {
    return h.Dict({{"Configurations", h.Array(configs)}, {"Type", h.Name("RichMediaContent")}});
  }
  static PDAnnot AddRichMedia(ScriptedHost& h, int page, CosObj content, bool valid = true) {
    return h.AddAnnotation(page, "RichMedia", h.Dict({{"Subtype", h.Name("RichMedia")}, {"RichMediaContent", content}}),
                           valid);
  }
  // A RichMedia annotation with one 3D configuration of one instance per asset stream.
  static PDAnnot AddRichMediaAssets(ScriptedHost& h, int page, const std::vector<std::string>& assets) {
    std::vector<CosObj> instances;
    for (const std::string& data : assets) instances.push_back(Instance(h, Asset(h, Embedded(h, data))));
    return AddRichMedia(h, page, Content(h, {Config(h, "3D", instances)}));
  }
};

TEST_F(RichMediaExtraction, ScanSkipAndFailureRules) {
  const std::string p = Prc(200, 'p'), q = Prc(2100, 'q'), r = Prc(1, 'r');
  const std::string u3d = "U3D\0" + Bytes(50, 'u'), js = "var a = 1;";
  const std::vector<Case> cases = {
      {"one PRC asset",
       [&](ScriptedHost& h) {
         h.AddPage();
         AddRichMediaAssets(h, 0, {p});
         script().model_files = {Model(1)};
       },
       1,
       {1},
       {p}},
      {"assets that are not PRC are skipped (U3D, script, empty, short); one whose data cannot be had fails",
       [&](ScriptedHost& h) {
         h.AddPage();
         AddRichMediaAssets(h, 0, {js, u3d, "", "PR", q});
         CosObj unreadable = Embedded(h, p);
         h.SetStreamUnreadable(unreadable);
         AddRichMedia(h, 0, Content(h, {Config(h, "3D", {Instance(h, Asset(h, unreadable))})}));
         script().model_files = {Model(2)};
       },
       0,
       {2},
       {q},
       "Unable to read PRC stream"},
      {"only U3D content gives no meshes",
       [&](ScriptedHost& h) {
         h.AddPage();
         h.Add3DAnnotation(0, h.Stream(u3d, {{"Subtype", h.Name("U3D")}}));
         AddRichMediaAssets(h, 0, {u3d});
       },
       1,
       {},
       {}},
      {"configurations other than 3D, and invalid annotations, are skipped",
       [&](ScriptedHost& h) {
         h.AddPage();
         CosObj instance = Instance(h, Asset(h, Embedded(h, p)));
         AddRichMedia(h, 0, Content(h, {Config(h, "Flash", {instance}), Config(h, "Video", {instance})}));
         AddRichMedia(h, 0, Content(h, {h.Dict({{"Instances", h.Array({instance})}})}));
         AddRichMedia(h, 0, Content(h, {Config(h, "3D", {instance})}), /*valid=*/false);
         AddRichMedia(h, 0, Content(h, {h.Dict({{"Subtype", h.String("3D")}, {"Instances", h.Array({instance})}})}));
       },
       1,
       {},
       {}},
      {"malformed dictionaries are skipped",
       [&](ScriptedHost& h) {
         h.AddPage();
         CosObj stream = Embedded(h, p);
         CosObj instance = Instance(h, Asset(h, stream));
         h.AddAnnotation(0, "RichMedia", h.Dict({}));
         AddRichMedia(h, 0, h.Array({}));
         AddRichMedia(h, 0, h.Dict({{"Configurations", h.Dict({})}}));
         AddRichMedia(h, 0, h.Dict({{"Configurations", instance}}));
         AddRichMedia(h, 0, Content(h, {h.Integer(3), h.Name("3D"), h.Null()}));
         AddRichMedia(h, 0, Content(h, {h.Dict({{"Subtype", h.Name("3D")}})}));
         AddRichMedia(h, 0, Content(h, {h.Dict({{"Subtype", h.Name("3D")}, {"Instances", instance}})}));
         AddRichMedia(h, 0, Content(h, {Config(h, "3D", {h.Null(), h.Array({instance}), stream})}));
         AddRichMedia(h, 0, Content(h, {Config(h, "3D", {h.Dict({{"Asset", h.String("x.prc")}})})}));
         AddRichMedia(h, 0, Content(h, {Config(h, "3D", {h.Dict({{"Asset", h.Dict({})}})})}));
         AddRichMedia(h, 0, Content(h, {Config(h, "3D", {h.Dict({{"Asset", h.Dict({{"EF", stream}})}})})}));
         AddRichMedia(h, 0, Content(h, {Config(h, "3D", {Instance(h, Asset(h, h.Dict({})))})}));
         AddRichMedia(h, 0, Content(h, {Config(h, "3D", {Instance(h, Asset(h, stream, "DOS"))})}));
       },
       1,
       {},
       {}},
      {"an asset under UF",
       [&](ScriptedHost& h) {
         h.AddPage();
         AddRichMedia(h, 0, Content(h, {Config(h, "3D", {Instance(h, Asset(h, Embedded(h, r), "UF"))})}));
         script().model_files = {Model(5)};
       },
       1,
       {5},
       {r}},
      {"page and annotation order across both kinds",
       [&](ScriptedHost& h) {
         h.AddPage();
         h.AddPage();
         h.Add3DAnnotation(0, h.PrcStream("a"));
         AddRichMedia(
             h, 0,
             Content(h,
                     {Config(h, "3D", {Instance(h, Asset(h, Embedded(h, p))), Instance(h, Asset(h, Embedded(h, q)))}),
                      Config(h, "3D", {Instance(h, Asset(h, Embedded(h, r)))})}));
         h.Add3DAnnotation(0, h.PrcStream("b"));
         AddRichMediaAssets(h, 1, {p});
         script().model_files = {Model(1), Model(2), Model(3), Model(4), Model(5), Model(6)};
       },
       1,
       {1, 2, 3, 4, 5, 6},
       {"a", p, q, r, "b", p}},
      {"a failing asset ends its page",
       [&](ScriptedHost& h) {
         h.AddPage();
         h.AddPage();
         AddRichMediaAssets(h, 0, {p, q});
         h.Add3DAnnotation(0, h.PrcStream("never"));
         AddRichMediaAssets(h, 1, {r});
         script().model_files = {FailingModel(), Model(3)};
       },
       0,
       {3},
       {p, r},
       "Unable to retrieve model file data"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NextCase();
    ScriptedHost& h = NewHost();
    c.build(h);
    EXPECT_EQ(Extract(), c.result);
    EXPECT_EQ(MeshIds(), c.meshes);
    EXPECT_EQ(script().loaded_contents, c.converted);
    EXPECT_EQ(std::string(LastError), c.lastError);
    CheckAfterCall();
  }
}

TEST_F(RichMediaExtraction, EachAssetIsReadOnceAndOnlyPrcReachesTheFile) {
  const std::string p = Prc(3000, 'p');
  host().AddPage();
  AddRichMediaAssets(host(), 0, {"var a = 1;", p, "U3D"});
  script().model_files = {Model(1)};
  std::vector<std::vector<std::string>> filesAtEachOpen;
  host().onCall = [&](const scripted::HostCall& call) {
    if (call.table == "Cos" && call.selector == kSelCosStreamOpen) filesAtEachOpen.push_back(FilesIn(folder_));
  };
  EXPECT_EQ(Extract(), 1);
  EXPECT_EQ(script().loaded_contents, std::vector<std::string>{p});
  ASSERT_EQ(filesAtEachOpen.size(), 3u) << "one opening of each asset's data";
  EXPECT_TRUE(filesAtEachOpen[0].empty()) << "no file before the first PRC asset";
  EXPECT_TRUE(filesAtEachOpen[1].empty());
  EXPECT_EQ(filesAtEachOpen[2].size(), 1u);
}

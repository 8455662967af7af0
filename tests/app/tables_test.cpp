// The host function tables as a plug-in uses them: every operation of the host
// contract served at its selector, traps everywhere else, the tables by name
// and version, the document walked as the plug-in walks it, menus built and
// picked, and handles from nowhere refused without a crash.
#include <gtest/gtest.h>

#include "host.h"
#include "scripted_console.h"
#include "tables.h"
#include "test_support.h"

namespace vxapp {
namespace {

const std::string kCorpus = std::string(VELOXA_TEST_DATA_DIR) + "/corpus/";

// Selector entries are cast straight to `Fn`, so each call site must name the function type that
// belongs to that selector. `op` also does not check for a null table, so it is only used with
// table names that `table_by_name` knows.
template <typename Fn>
Fn op(const char* table, int selector) {
  return reinterpret_cast<Fn>(table_by_name(table)[selector]);
}

TEST(HostTablesTest, EveryOperationOfTheContractIsServedAndNothingElse) {
  // The selectors each table is expected to serve. Any table missing from this list must serve no
  // selector at all.
  const std::vector<std::pair<const char*, std::vector<int>>> served = {
      {kHostTableCore, {kSelCoreAtomFromText, kSelCoreCallbackForProc, kSelCoreGetFunctionTable}},
      {kHostTableAcroSupport, {kSelAcroSupportReadStream, kSelAcroSupportCloseStream, kSelAcroSupportTableVersion}},
      {kHostTableAcroView,
       {kSelAcroViewAlertNote,
        kSelAcroViewHostVersion,
        kSelAcroViewActiveDocView,
        kSelAcroViewMenubar,
        kSelAcroViewToolBar,
        kSelAcroViewDocOfView,
        kSelAcroViewFindMenu,
        kSelAcroViewAddMenu,
        kSelAcroViewNewMenu,
        kSelAcroViewReleaseMenu,
        kSelAcroViewAddMenuItem,
        kSelAcroViewNewMenuItem,
        kSelAcroViewSetItemExecuteProc,
        kSelAcroViewSetItemComputeEnabledProc,
        kSelAcroViewFindToolButton,
        kSelAcroViewAddToolButton,
        kSelAcroViewNewToolButton,
        kSelAcroViewSetButtonExecuteProc,
        kSelAcroViewSetButtonComputeEnabledProc,
        kSelAcroViewSetButtonHelpText}},
      {kHostTablePDModel,
       {kSelPDModelAnnotIsValid, kSelPDModelAnnotSubtype, kSelPDModelAnnotCosObj, kSelPDModelPageCount,
        kSelPDModelAcquirePage, kSelPDModelAnnotByIndex, kSelPDModelAnnotCount, kSelPDModelReleasePage}},
      {kHostTableCos,
       {kSelCosObjType, kSelCosNameAtom, kSelCosDictGet, kSelCosStreamOpen, kSelCosArrayLength, kSelCosArrayGet}},
  };
  // Thirteen tables exist. Only the five listed in `served` have live entries; the other eight
  // must trap on every selector.
  ASSERT_EQ(table_names().size(), 13u);
  for (const char* name : table_names()) {
    HostFunctionTable table = table_by_name(name);
    ASSERT_NE(table, nullptr) << name;
    EXPECT_STREQ(table_name(table), name);
    std::vector<int> expected;
    // `expected` stays empty for tables absent from `served`, which makes every slot of such a
    // table expected to be unserved.
    for (const auto& [t, selectors] : served)
      if (std::string(t) == name) expected = selectors;
    for (std::size_t s = 0; s < kTableSize; ++s) {
      // No slot is ever null, unserved ones included. They hold a trap, so a stray plug-in call
      // reaches a reported stop rather than a jump through null.
      EXPECT_NE(table[s], nullptr) << name << " " << s;
      const bool wanted = std::find(expected.begin(), expected.end(), static_cast<int>(s)) != expected.end();
      EXPECT_EQ(is_served(table, s), wanted) << name << " selector " << s;
    }
  }
  EXPECT_EQ(table_by_name("NoSuchTable"), nullptr);
}

// Cos selector 3 is not in the Cos list above, and the Win table serves nothing. Each call must
// end the process with exit code 1 and a message naming the table and the selector.
TEST(HostTablesDeathTest, AnUnservedEntryStopsWithTableAndSelector) {
  EXPECT_EXIT(op<void (*)()>(kHostTableCos, 3)(), testing::ExitedWithCode(1),
              "a plug-in called Cos selector 3, which this host does not serve");
  EXPECT_EXIT(op<void (*)()>(kHostTableWin, 0)(), testing::ExitedWithCode(1), "Win selector 0");
}

TEST(HostTablesTest, TablesByNameAndVersionAnswerAsTheHostVersion) {
  ScriptedConsole console;
  // The host reports version 9.0. The table versions below come from it as major times 0x10000
  // plus minor: 9 × 0x10000 = 0x90000.
  Host host(console, {9, 0});
  auto atom = op<CoreAtomFromTextFn>(kHostTableCore, kSelCoreAtomFromText);
  auto get = op<CoreGetFunctionTableFn>(kHostTableCore, kSelCoreGetFunctionTable);
  auto version = op<AcroSupportTableVersionFn>(kHostTableAcroSupport, kSelAcroSupportTableVersion);
  for (const char* name : table_names()) {
    // A request at or below the host version returns the table, as 0x60000 and 0x90000 do here.
    // 0x90001 is one step above the host version and gets nullptr.
    EXPECT_EQ(get(atom(name), 0x60000), table_by_name(name)) << name;
    EXPECT_EQ(get(atom(name), 0x90000), table_by_name(name)) << name;
    EXPECT_EQ(get(atom(name), 0x90001), nullptr) << name;
    EXPECT_EQ(version(table_by_name(name)), 0x90000u) << name;
  }
  EXPECT_EQ(get(atom("Nothing"), 0x10000), nullptr);
  // A null table has no version, so `version` answers with the unknown-version constant instead.
  EXPECT_EQ(version(nullptr), kASVersionUnknown);
  // Atoms are interned: the same text always yields the same atom, and different text yields a
  // different one.
  EXPECT_EQ(atom("Core"), atom("Core"));
  EXPECT_NE(atom("Core"), atom("Cos"));
  ASInt16 major = 0, minor = 0;
  op<AcroViewHostVersionFn>(kHostTableAcroView, kSelAcroViewHostVersion)(&major, &minor);
  EXPECT_EQ(major, 9);
  EXPECT_EQ(minor, 0);
}

// The plug-in's walk: pages, annotations, 3D ones with a PRC stream, read in
// 1024-byte pieces; returns the decoded streams.
std::vector<std::vector<char>> walk_like_the_plug_in() {
  auto atom = op<CoreAtomFromTextFn>(kHostTableCore, kSelCoreAtomFromText);
  auto view = op<AcroViewActiveDocViewFn>(kHostTableAcroView, kSelAcroViewActiveDocView)();
  PDDoc doc = op<AcroViewDocOfViewFn>(kHostTableAcroView, kSelAcroViewDocOfView)(view);
  std::vector<std::vector<char>> streams;
  // The page count is asked again on every pass, as the plug-in does. The page limit is therefore
  // never cached here.
  for (ASInt32 p = 0; p < op<PDModelPageCountFn>(kHostTablePDModel, kSelPDModelPageCount)(doc); ++p) {
    PDPage page = op<PDModelAcquirePageFn>(kHostTablePDModel, kSelPDModelAcquirePage)(doc, p);
    for (ASInt32 a = 0; a < op<PDModelAnnotCountFn>(kHostTablePDModel, kSelPDModelAnnotCount)(page); ++a) {
      PDAnnot annot = op<PDModelAnnotByIndexFn>(kHostTablePDModel, kSelPDModelAnnotByIndex)(page, a);
      // Invalid annotations are skipped before their subtype is read.
      if (!op<PDModelAnnotIsValidFn>(kHostTablePDModel, kSelPDModelAnnotIsValid)(annot)) continue;
      if (op<PDModelAnnotSubtypeFn>(kHostTablePDModel, kSelPDModelAnnotSubtype)(annot) != atom("3D")) continue;
      CosObj dict = op<PDModelAnnotCosObjFn>(kHostTablePDModel, kSelPDModelAnnotCosObj)(annot);
      // Only a 3D annotation whose 3DD entry is a stream with Subtype PRC counts. A missing or
      // non-stream entry fails the type check on the next line.
      CosObj stream = op<CosDictGetFn>(kHostTableCos, kSelCosDictGet)(dict, atom("3DD"));
      if (op<CosObjTypeFn>(kHostTableCos, kSelCosObjType)(stream) != kCosStream) continue;
      CosObj subtype = op<CosDictGetFn>(kHostTableCos, kSelCosDictGet)(stream, atom("Subtype"));
      if (op<CosNameAtomFn>(kHostTableCos, kSelCosNameAtom)(subtype) != atom("PRC")) continue;
      ASStm data = op<CosStreamOpenFn>(kHostTableCos, kSelCosStreamOpen)(stream, kCosStreamOpenDecoded);
      std::vector<char> bytes;
      char buffer[1024];
      // Reads 1024 items of one byte until a short read. For example, 2500 bytes arrive as 1024,
      // 1024 and 452, and the loop stops after the third read. With an exact multiple of 1024, one
      // last read returns 0.
      for (;;) {
        const ASInt32 n =
            op<AcroSupportReadStreamFn>(kHostTableAcroSupport, kSelAcroSupportReadStream)(buffer, 1, 1024, data);
        bytes.insert(bytes.end(), buffer, buffer + n);
        if (n < 1024) break;
      }
      // Every opened stream is closed, so the host's open-stream count can fall back to zero. Each
      // acquired page is likewise released below.
      op<AcroSupportCloseStreamFn>(kHostTableAcroSupport, kSelAcroSupportCloseStream)(data);
      streams.push_back(bytes);
    }
    op<PDModelReleasePageFn>(kHostTablePDModel, kSelPDModelReleasePage)(page);
  }
  return streams;
}

TEST(HostTablesTest, TheDocumentReadsAsThePlugInReadsIt) {
  ScriptedConsole console;
  Host host(console, {9, 0});
  // This file must yield exactly one PRC stream. Its decoded bytes must equal the reference .prc
  // file in the corpus.
  auto doc = Document::open(kCorpus + "edge_page_without_annots.pdf");
  host.set_active_document(doc.get());
  const auto streams = walk_like_the_plug_in();
  ASSERT_EQ(streams.size(), 1u);
  const std::string prc = veloxa::test::read_text(kCorpus + "mathgl_surf.prc");
  EXPECT_EQ(streams[0], std::vector<char>(prc.begin(), prc.end()));
  EXPECT_EQ(host.open_stream_count(), 0u);
  EXPECT_EQ(host.read_log().decoded_streams.size(), 1u);
  EXPECT_EQ(host.misuse_count(), 0u) << console.errors;

  // The same host is reused with a new active document. This file holds two 3D annotations on one
  // page, so the walk must return two streams.
  auto two = Document::open(kCorpus + "latex_movie15_two_on_page.pdf");
  host.set_active_document(two.get());
  EXPECT_EQ(walk_like_the_plug_in().size(), 2u);
  EXPECT_EQ(host.misuse_count(), 0u) << console.errors;
}

TEST(HostTablesTest, HandlesFromNowhereAreRefusedAndReported) {
  ScriptedConsole console;
  Host host(console, {9, 0});
  auto doc = Document::open(kCorpus + "latex_movie15_cube.pdf");
  host.set_active_document(doc.get());
  int junk = 0;
  // `bogus` points at a local int, so it was never handed out by the host. Every call below that
  // receives it must be refused without a crash.
  auto* bogus = reinterpret_cast<void*>(&junk);
  EXPECT_EQ(op<PDModelPageCountFn>(kHostTablePDModel, kSelPDModelPageCount)(static_cast<PDDoc>(bogus)), 0);
  EXPECT_EQ(op<PDModelAnnotCountFn>(kHostTablePDModel, kSelPDModelAnnotCount)(static_cast<PDPage>(bogus)), 0);
  // The document pointer is real, but page 5 is out of range, so acquiring it returns nullptr and
  // is counted as misuse.
  EXPECT_EQ(op<PDModelAcquirePageFn>(kHostTablePDModel, kSelPDModelAcquirePage)(reinterpret_cast<PDDoc>(doc.get()), 5),
            nullptr);
  char buffer[16];
  EXPECT_EQ(op<AcroSupportReadStreamFn>(kHostTableAcroSupport, kSelAcroSupportReadStream)(buffer, 1, 16,
                                                                                          static_cast<ASStm>(bogus)),
            0);
  op<AcroViewAddMenuItemFn>(kHostTableAcroView, kSelAcroViewAddMenuItem)(static_cast<AVMenu>(bogus),
                                                                         static_cast<AVMenuItem>(bogus), 0);
  // A Cos value of no open document is the null object.
  EXPECT_EQ(op<CosObjTypeFn>(kHostTableCos, kSelCosObjType)(CosObj{12345, 1}), kCosNull);
  // Refused calls are reported on the console's error text and counted by the host.
  EXPECT_EQ(host.misuse_count(), 5u);
  // Each is named by its table, selector and role.
  for (const char* said : {"internal error: a plug-in called PDModel selector 83 (page count) with an unknown document",
                           "PDModel selector 157 (annotation count) with an unknown page",
                           "PDModel selector 84 (acquire page) with an unknown document or a page index out of range",
                           "AcroSupport selector 43 (read stream) with an unknown or closed stream",
                           "AcroView selector 89 (add menu item) with an unknown menu"})
    EXPECT_NE(console.errors.find(said), std::string::npos) << said << "\n" << console.errors;
  // With no document open there is no view, and a null view has no document.
  host.set_active_document(nullptr);
  EXPECT_EQ(op<AcroViewActiveDocViewFn>(kHostTableAcroView, kSelAcroViewActiveDocView)(), nullptr);
  EXPECT_EQ(op<AcroViewDocOfViewFn>(kHostTableAcroView, kSelAcroViewDocOfView)(nullptr), nullptr);
}

// `g_executed` is a global that sums the integers passed as client data to `execute`. It outlives
// a single test, which is why the menu test resets it before picking.
int g_executed = 0;
void execute(void* data) {
  g_executed += *static_cast<int*>(data);
}
// Always answers false, so any item using it as its compute-enabled procedure is disabled.
ASBool disabled(void*) {
  return kASFalse;
}

TEST(HostTablesTest, MenusAndButtonsAreBuiltAndPickedThroughTheTables) {
  ScriptedConsole console;
  Host host(console, {9, 0});
  auto atom = op<CoreAtomFromTextFn>(kHostTableCore, kSelCoreAtomFromText);
  AVMenubar bar = op<AcroViewMenubarFn>(kHostTableAcroView, kSelAcroViewMenubar)();
  // A `&` in a title marks the access key. `plain_title` strips it, so the menu title reads
  // "Tools2".
  AVMenu menu = op<AcroViewNewMenuFn>(kHostTableAcroView, kSelAcroViewNewMenu)("&Tools2", "T2", nullptr);
  ASSERT_NE(menu, nullptr);
  AVMenuItem first = op<AcroViewNewMenuItemFn>(kHostTableAcroView, kSelAcroViewNewMenuItem)(
      "&First", "T2:First", nullptr, kASTrue, 0, 0, nullptr, nullptr);
  AVMenuItem second = op<AcroViewNewMenuItemFn>(kHostTableAcroView, kSelAcroViewNewMenuItem)(
      "&Second", "T2:Second", nullptr, kASTrue, 0, 0, nullptr, nullptr);
  auto add_item = op<AcroViewAddMenuItemFn>(kHostTableAcroView, kSelAcroViewAddMenuItem);
  // `second` is appended last, then `first` is inserted at position 0. That puts `first` ahead of
  // `second`, so items[0] is T2:First.
  add_item(menu, second, kAVMenuPositionLast);
  add_item(menu, first, 0);
  // The menu is placed at index 8 of the bar, which is where `menu_bar()[8]` finds it.
  op<AcroViewAddMenuFn>(kHostTableAcroView, kSelAcroViewAddMenu)(bar, menu, 8);
  EXPECT_EQ(plain_title(host.ui().menu_bar()[8]->title), "Tools2");
  ASSERT_EQ(host.ui().menu_bar()[8]->items.size(), 2u);
  EXPECT_EQ(host.ui().menu_bar()[8]->items[0]->name, "T2:First");
  // UsingExtensions already exists on the bar before any plug-in adds menus.
  EXPECT_EQ(op<AcroViewFindMenuFn>(kHostTableAcroView, kSelAcroViewFindMenu)(bar, "UsingExtensions") != nullptr, true);
  EXPECT_EQ(op<AcroViewFindMenuFn>(kHostTableAcroView, kSelAcroViewFindMenu)(bar, "Nothing"), nullptr);

  int one = 1, ten = 10;
  // `first` adds 1 when run. `second` would add 10, but its compute-enabled procedure is
  // `disabled`.
  op<AcroViewSetItemProcFn>(kHostTableAcroView, kSelAcroViewSetItemExecuteProc)(
      first, reinterpret_cast<ASCallback>(execute), &one);
  op<AcroViewSetItemProcFn>(kHostTableAcroView, kSelAcroViewSetItemExecuteProc)(
      second, reinterpret_cast<ASCallback>(execute), &ten);
  op<AcroViewSetItemProcFn>(kHostTableAcroView, kSelAcroViewSetItemComputeEnabledProc)(
      second, reinterpret_cast<ASCallback>(disabled), nullptr);
  g_executed = 0;
  // The title lookup ignores case and `&` markers, since "tools2" and "first" find "&Tools2" and
  // "&First". A total of 1 rather than 11 shows that the disabled item's procedure never ran.
  EXPECT_EQ(UserInterface::pick(host.ui().find_item_by_title("tools2", "first")->procedures), PickOutcome::Ran);
  EXPECT_EQ(UserInterface::pick(host.ui().find_item_by_title("Tools2", "Second")->procedures), PickOutcome::Disabled);
  EXPECT_EQ(g_executed, 1);

  AVToolBar toolbar = op<AcroViewToolBarFn>(kHostTableAcroView, kSelAcroViewToolBar)();
  // endToolsGroup is the only button on the toolbar before the plug-in adds one.
  AVToolButton end =
      op<AcroViewFindToolButtonFn>(kHostTableAcroView, kSelAcroViewFindToolButton)(toolbar, atom("endToolsGroup"));
  ASSERT_NE(end, nullptr);
  AVToolButton button = op<AcroViewNewToolButtonFn>(kHostTableAcroView, kSelAcroViewNewToolButton)(
      atom("T2:Button"), nullptr, kASTrue, kASFalse);
  // Passing kASTrue with `end` inserts the new button before `end`. That gives the order checked
  // below: the new button at 0 and endToolsGroup at 1.
  op<AcroViewAddToolButtonFn>(kHostTableAcroView, kSelAcroViewAddToolButton)(toolbar, button, kASTrue, end);
  op<AcroViewSetButtonHelpTextFn>(kHostTableAcroView, kSelAcroViewSetButtonHelpText)(button, "Does things");
  ASSERT_EQ(host.ui().toolbar().size(), 2u);
  EXPECT_EQ(host.ui().toolbar()[0]->name, "T2:Button");
  EXPECT_EQ(host.ui().toolbar()[0]->help_text, "Does things");
  EXPECT_EQ(host.ui().toolbar()[1]->name, "endToolsGroup");
  EXPECT_EQ(host.misuse_count(), 0u) << console.errors;

  // An alert note is written to standard error with the "veloxa: " prefix and a newline, and the
  // host counts it.
  op<AcroViewAlertNoteFn>(kHostTableAcroView, kSelAcroViewAlertNote)("Something happened");
  EXPECT_EQ(console.errors, "veloxa: Something happened\n");
  EXPECT_EQ(host.alert_count(), 1u);
}

TEST(MenuTitlesTest, AccessKeys) {
  // A single `&` marks the next character as the access key, while `&&` stands for a literal `&`.
  // A title with only `&&` has no key, so `access_key` returns 0. `title_with_access_key` wraps
  // the key in brackets, as in "[E]xport".
  EXPECT_EQ(plain_title("&Export"), "Export");
  EXPECT_EQ(plain_title("Fish && &Chips"), "Fish & Chips");
  EXPECT_EQ(access_key("F&orms"), 'o');
  EXPECT_EQ(access_key("Fish && Chips"), 0);
  EXPECT_EQ(title_with_access_key("&Export"), "[E]xport");
  EXPECT_EQ(title_with_access_key("Veloxa..."), "Veloxa...");
  EXPECT_EQ(title_with_access_key("Fish && &Chips"), "Fish & [C]hips");
}

}  // namespace
}  // namespace vxapp

// The typed host calls reach their table's entry at their selector, pass their
// arguments through, and answer the empty value when the host serves nothing.
#include "host/host_interface.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "host/host_tables.h"
#include "scripted_host.h"

namespace {

using scripted::ScriptedHost;

class HostInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { host.InstallInto(HostTablePointers); }
  void TearDown() override { HostTablePointers = {}; }
  ScriptedHost host;
};

void NoteProc(void*) {}

TEST_F(HostInterfaceTest, EachCallReachesItsTableAndSelector) {
  host.OpenDocument();
  host.AddPage();
  CosObj stream = host.PrcStream("abc");
  PDAnnot annot = host.Add3DAnnotation(0, stream);
  AVMenubar bar = host.Menubar();
  AVToolBar tools = host.ToolBar();
  AVMenu menu = HostNewMenu("T", "M", host.Extension());
  AVMenuItem item = HostNewMenuItem("I", "N", nullptr, 1, 0, 0, nullptr, host.Extension());
  AVToolButton button = HostNewToolButton(host.Atom("B"), nullptr, 1, 0);
  PDDoc doc = HostDocOfView(host.ActiveView());
  PDPage page = HostAcquirePage(doc, 0);
  ASStm stm = HostCosStreamOpen(stream, kCosStreamOpenDecoded);
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(item, nullptr);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(stm, nullptr);
  const std::string s = std::to_string(ScriptedHost::Id(stream));
  const std::string a = std::to_string(ScriptedHost::Id(annot));
  const auto proc = reinterpret_cast<ASCallback>(&NoteProc);
  char buffer[8];
  ASInt16 major = 0, minor = 0;

  struct Case {
    std::function<void()> call;
    std::string expected;
  };
  const Case cases[] = {
      {[&] { HostAtomFromText("x"); }, "Core 5(\"x\")"},
      {[&] { HostCallbackForProc(host.Extension(), proc); }, "Core 8(extension)"},
      {[&] { HostGetFunctionTable(host.Atom("Cos"), 0x60000); }, "Core 10(\"Cos\", 0x60000)"},
      {[&] { HostReadStream(buffer, 1, 2, stm); }, "AcroSupport 43(stream 1, 1, 2)"},
      {[&] { HostCloseStream(stm); }, "AcroSupport 45(stream 1)"},
      {[&] { HostTableVersion(host.Table("PDModel")); }, "AcroSupport 103(PDModel)"},
      {[&] { HostAlertNote("hello"); }, "AcroView 5(\"hello\")"},
      {[&] { HostGetVersion(&major, &minor); }, "AcroView 7()"},
      {[&] { HostActiveDocView(); }, "AcroView 12()"},
      {[&] { HostGetMenubar(); }, "AcroView 16()"},
      {[&] { HostGetToolBar(); }, "AcroView 17()"},
      {[&] { HostDocOfView(host.ActiveView()); }, "AcroView 48(view)"},
      {[&] { HostFindMenu(bar, "UsingExtensions"); }, "AcroView 71(menubar, \"UsingExtensions\")"},
      {[&] { HostAddMenu(bar, menu, 8); }, "AcroView 77(menubar, menu M, 8)"},
      {[&] { HostNewMenu("T2", "M2", host.Extension()); }, "AcroView 78(\"T2\", \"M2\", extension)"},
      {[&] { HostReleaseMenu(menu); }, "AcroView 80(menu M)"},
      {[&] { HostAddMenuItem(menu, item, 9999); }, "AcroView 89(menu M, item N, 9999)"},
      {[&] { HostNewMenuItem("&E", "E", nullptr, 0, 0, 0, nullptr, host.Extension()); },
       "AcroView 90(\"&E\", \"E\", no submenu, 0, 0, 0, no icon, extension)"},
      {[&] { HostSetItemExecuteProc(item, proc, nullptr); }, "AcroView 99(item N, proc, null data)"},
      {[&] { HostSetItemComputeEnabledProc(item, proc, nullptr); }, "AcroView 100(item N, proc, null data)"},
      {[&] { HostFindToolButton(tools, host.Atom("endToolsGroup")); }, "AcroView 163(toolbar, \"endToolsGroup\")"},
      {[&] { HostAddToolButton(tools, button, 1, nullptr); }, "AcroView 165(toolbar, button B, 1, null button)"},
      {[&] { HostNewToolButton(host.Atom("C"), nullptr, 1, 0); }, "AcroView 169(\"C\", no icon, 1, 0)"},
      {[&] { HostSetButtonExecuteProc(button, proc, nullptr); }, "AcroView 175(button B, proc, null data)"},
      {[&] { HostSetButtonComputeEnabledProc(button, proc, nullptr); }, "AcroView 176(button B, proc, null data)"},
      {[&] { HostSetButtonHelpText(button, "help"); }, "AcroView 214(button B, \"help\")"},
      {[&] { HostAnnotIsValid(annot); }, "PDModel 15(annot " + a + ")"},
      {[&] { HostAnnotSubtype(annot); }, "PDModel 16(annot " + a + ")"},
      {[&] { HostAnnotCosObj(annot); }, "PDModel 26(annot " + a + ")"},
      {[&] { HostPageCount(doc); }, "PDModel 83(doc)"},
      {[&] { HostAcquirePage(doc, 0); }, "PDModel 84(doc, 0)"},
      {[&] { HostReleasePage(page); }, "PDModel 200(page 0)"},
      {[&] { HostAnnotByIndex(page, 0); }, "PDModel 152(page 0, 0)"},
      {[&] { HostAnnotCount(page); }, "PDModel 157(page 0)"},
      {[&] { HostCosType(stream); }, "Cos 2(obj " + s + ")"},
      {[&] { HostCosNameAtom(stream); }, "Cos 19(obj " + s + ")"},
      {[&] { HostCosDictGet(stream, host.Atom("Subtype")); }, "Cos 21(obj " + s + ", \"Subtype\")"},
      {[&] { HostCosStreamOpen(stream, 2); }, "Cos 32(obj " + s + ", 2)"},
      {[&] { HostCosArrayLength(stream); }, "Cos 200(obj " + s + ")"},
      {[&] { HostCosArrayGet(stream, 3); }, "Cos 201(obj " + s + ", 3)"},
  };
  for (const Case& c : cases) {
    host.ClearCalls();
    c.call();
    ASSERT_EQ(host.Calls().size(), 1u) << c.expected;
    EXPECT_EQ(host.Calls()[0].Text(), c.expected);
  }
}

TEST_F(HostInterfaceTest, ResultsComeBackFromTheHost) {
  host.versionMajor = 9;
  host.versionMinor = 1;
  ASInt16 major = 0, minor = 0;
  HostGetVersion(&major, &minor);
  EXPECT_EQ(major, 9);
  EXPECT_EQ(minor, 1);

  EXPECT_EQ(HostAtomFromText("3D"), host.Atom("3D"));
  EXPECT_EQ(HostGetFunctionTable(host.Atom("Cos"), 0x60000), host.Table("Cos"));
  EXPECT_EQ(HostTableVersion(host.Table("Cos")), 0x90000u);

  CosObj stream = host.PrcStream("0123456789");
  CosObj subtype = HostCosDictGet(stream, host.Atom("Subtype"));
  EXPECT_EQ(HostCosType(stream), kCosStream);
  EXPECT_EQ(HostCosType(subtype), kCosName);
  EXPECT_EQ(HostCosNameAtom(subtype), host.Atom("PRC"));
  ASStm stm = HostCosStreamOpen(stream, kCosStreamOpenDecoded);
  char buffer[8];
  EXPECT_EQ(HostReadStream(buffer, 1, 8, stm), 8);
  EXPECT_EQ(std::string(buffer, 8), "01234567");
  EXPECT_EQ(HostReadStream(buffer, 1, 8, stm), 2);
  EXPECT_EQ(host.OpenStreams(), 1);
  HostCloseStream(stm);
  EXPECT_EQ(host.OpenStreams(), 0);

  CosObj array = host.Array({host.Integer(1), subtype});
  EXPECT_EQ(HostCosArrayLength(array), 2);
  EXPECT_EQ(HostCosArrayGet(array, 1).a, subtype.a);
  EXPECT_EQ(HostCosType(HostCosArrayGet(array, 2)), kCosNull);
}

TEST_F(HostInterfaceTest, NoTableOrNoProcedureAnswersTheEmptyValue) {
  HostTablePointers.pdModel = {};
  EXPECT_EQ(HostPageCount(nullptr), 0);
  EXPECT_EQ(HostAcquirePage(nullptr, 0), nullptr);
  EXPECT_EQ(HostAnnotIsValid(PDAnnot{1, 0}), kASFalse);
  HostReleasePage(nullptr);

  // A table that serves nothing at the selector.
  HostProc empty[256] = {};
  HostTablePointers.cos = {empty, 0x60000};
  EXPECT_EQ(HostCosType(CosObj{1, 0}), kCosNull);
  EXPECT_EQ(HostCosNameAtom(CosObj{1, 0}), kASAtomNull);
  EXPECT_EQ(HostCosStreamOpen(CosObj{1, 0}, 2), nullptr);
  CosObj none = HostCosDictGet(CosObj{1, 0}, 0);
  EXPECT_EQ(none.a, 0u);
  EXPECT_EQ(none.b, 0u);
  EXPECT_TRUE(host.Calls().empty());
}

}  // namespace

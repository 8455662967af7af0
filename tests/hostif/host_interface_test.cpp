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

// Each test gets a fresh scripted host whose tables are installed into the global
// HostTablePointers, so the host_* calls under test reach it, and it logs each call it serves.
class HostInterfaceTest : public ::testing::Test {
 protected:
  void SetUp() override { host.install_into(HostTablePointers); }
  // Resetting to empty values after each test keeps later tests from calling into a host the
  // fixture has destroyed, and undoes tables a test swapped in by hand, as the last test does.
  void TearDown() override { HostTablePointers = {}; }
  ScriptedHost host;
};

// Does nothing; it exists only so the procedure-setting calls have a real function to pass, which
// the host logs as "proc".
void note_proc(void*) {}

// An expected string is the host's text for one call: table name, selector number, then the
// arguments as the host received them. A wrong table, selector or argument order therefore shows
// up as a text mismatch.
TEST_F(HostInterfaceTest, EachCallReachesItsTableAndSelector) {
  // These setup calls also reach the host and are logged, which is why the loop clears the log
  // before each case.
  host.open_document();
  host.add_page();
  CosObj stream = host.prc_stream("abc");
  PDAnnot annot = host.add_3d_annotation(0, stream);
  AVMenubar bar = host.menubar();
  AVToolBar tools = host.tool_bar();
  AVMenu menu = host_new_menu("T", "M", host.extension());
  AVMenuItem item = host_new_menu_item("I", "N", nullptr, 1, 0, 0, nullptr, host.extension());
  AVToolButton button = host_new_tool_button(host.atom("B"), nullptr, 1, 0);
  PDDoc doc = host_doc_of_view(host.active_view());
  PDPage page = host_acquire_page(doc, 0);
  ASStm stm = host_cos_stream_open(stream, kCosStreamOpenDecoded);
  ASSERT_NE(menu, nullptr);
  ASSERT_NE(item, nullptr);
  ASSERT_NE(page, nullptr);
  ASSERT_NE(stm, nullptr);
  // The scripted host assigns object ids, so they are turned into text here and spliced into the
  // expected strings below.
  const std::string s = std::to_string(ScriptedHost::id(stream));
  const std::string a = std::to_string(ScriptedHost::id(annot));
  const auto proc = reinterpret_cast<ASCallback>(&note_proc);
  char buffer[8];
  ASInt16 major = 0, minor = 0;

  struct Case {
    std::function<void()> call;
    std::string expected;
  };
  const Case cases[] = {
      {[&] { host_atom_from_text("x"); }, "Core 5(\"x\")"},
      {[&] { host_callback_for_proc(host.extension(), proc); }, "Core 8(extension)"},
      {[&] { host_get_function_table(host.atom("Cos"), 0x60000); }, "Core 10(\"Cos\", 0x60000)"},
      {[&] { host_read_stream(buffer, 1, 2, stm); }, "AcroSupport 43(stream 1, 1, 2)"},
      {[&] { host_close_stream(stm); }, "AcroSupport 45(stream 1)"},
      {[&] { host_table_version(host.table("PDModel")); }, "AcroSupport 103(PDModel)"},
      {[&] { host_alert_note("hello"); }, "AcroView 5(\"hello\")"},
      {[&] { host_get_version(&major, &minor); }, "AcroView 7()"},
      {[&] { host_active_doc_view(); }, "AcroView 12()"},
      {[&] { host_get_menubar(); }, "AcroView 16()"},
      {[&] { host_get_tool_bar(); }, "AcroView 17()"},
      {[&] { host_doc_of_view(host.active_view()); }, "AcroView 48(view)"},
      {[&] { host_find_menu(bar, "UsingExtensions"); }, "AcroView 71(menubar, \"UsingExtensions\")"},
      {[&] { host_add_menu(bar, menu, 8); }, "AcroView 77(menubar, menu M, 8)"},
      {[&] { host_new_menu("T2", "M2", host.extension()); }, "AcroView 78(\"T2\", \"M2\", extension)"},
      {[&] { host_release_menu(menu); }, "AcroView 80(menu M)"},
      {[&] { host_add_menu_item(menu, item, 9999); }, "AcroView 89(menu M, item N, 9999)"},
      {[&] { host_new_menu_item("&E", "E", nullptr, 0, 0, 0, nullptr, host.extension()); },
       "AcroView 90(\"&E\", \"E\", no submenu, 0, 0, 0, no icon, extension)"},
      {[&] { host_set_item_execute_proc(item, proc, nullptr); }, "AcroView 99(item N, proc, null data)"},
      {[&] { host_set_item_compute_enabled_proc(item, proc, nullptr); }, "AcroView 100(item N, proc, null data)"},
      {[&] { host_find_tool_button(tools, host.atom("endToolsGroup")); }, "AcroView 163(toolbar, \"endToolsGroup\")"},
      {[&] { host_add_tool_button(tools, button, 1, nullptr); }, "AcroView 165(toolbar, button B, 1, null button)"},
      {[&] { host_new_tool_button(host.atom("C"), nullptr, 1, 0); }, "AcroView 169(\"C\", no icon, 1, 0)"},
      {[&] { host_set_button_execute_proc(button, proc, nullptr); }, "AcroView 175(button B, proc, null data)"},
      {[&] { host_set_button_compute_enabled_proc(button, proc, nullptr); }, "AcroView 176(button B, proc, null data)"},
      {[&] { host_set_button_help_text(button, "help"); }, "AcroView 214(button B, \"help\")"},
      {[&] { host_annot_is_valid(annot); }, "PDModel 15(annot " + a + ")"},
      {[&] { host_annot_subtype(annot); }, "PDModel 16(annot " + a + ")"},
      {[&] { host_annot_cos_obj(annot); }, "PDModel 26(annot " + a + ")"},
      {[&] { host_page_count(doc); }, "PDModel 83(doc)"},
      {[&] { host_acquire_page(doc, 0); }, "PDModel 84(doc, 0)"},
      {[&] { host_release_page(page); }, "PDModel 200(page 0)"},
      {[&] { host_annot_by_index(page, 0); }, "PDModel 152(page 0, 0)"},
      {[&] { host_annot_count(page); }, "PDModel 157(page 0)"},
      {[&] { host_cos_type(stream); }, "Cos 2(obj " + s + ")"},
      {[&] { host_cos_name_atom(stream); }, "Cos 19(obj " + s + ")"},
      {[&] { host_cos_dict_get(stream, host.atom("Subtype")); }, "Cos 21(obj " + s + ", \"Subtype\")"},
      {[&] { host_cos_stream_open(stream, 2); }, "Cos 32(obj " + s + ", 2)"},
      {[&] { host_cos_array_length(stream); }, "Cos 200(obj " + s + ")"},
      {[&] { host_cos_array_get(stream, 3); }, "Cos 201(obj " + s + ", 3)"},
  };
  // Each case runs against an empty log. The ASSERT stops the test at the first case that makes no
  // host call or more than one, since with none logged calls()[0] would not exist.
  for (const Case& c : cases) {
    host.clear_calls();
    c.call();
    ASSERT_EQ(host.calls().size(), 1u) << c.expected;
    EXPECT_EQ(host.calls()[0].text(), c.expected);
  }
}

TEST_F(HostInterfaceTest, ResultsComeBackFromTheHost) {
  host.version_major = 9;
  host.version_minor = 1;
  ASInt16 major = 0, minor = 0;
  // Both out-parameters are filled from the host's version_major and version_minor, 9 and 1 here.
  host_get_version(&major, &minor);
  EXPECT_EQ(major, 9);
  EXPECT_EQ(minor, 1);

  EXPECT_EQ(host_atom_from_text("3D"), host.atom("3D"));
  EXPECT_EQ(host_get_function_table(host.atom("Cos"), 0x60000), host.table("Cos"));
  EXPECT_EQ(host_table_version(host.table("Cos")), 0x90000u);

  // The stream holds 10 bytes, so asking for 8 twice returns 8 and then the remaining 2.
  CosObj stream = host.prc_stream("0123456789");
  CosObj subtype = host_cos_dict_get(stream, host.atom("Subtype"));
  EXPECT_EQ(host_cos_type(stream), kCosStream);
  EXPECT_EQ(host_cos_type(subtype), kCosName);
  EXPECT_EQ(host_cos_name_atom(subtype), host.atom("PRC"));
  ASStm stm = host_cos_stream_open(stream, kCosStreamOpenDecoded);
  char buffer[8];
  EXPECT_EQ(host_read_stream(buffer, 1, 8, stm), 8);
  EXPECT_EQ(std::string(buffer, 8), "01234567");
  EXPECT_EQ(host_read_stream(buffer, 1, 8, stm), 2);
  // Reading to the end does not close the stream; only host_close_stream brings the count back to
  // 0.
  EXPECT_EQ(host.open_streams(), 1);
  host_close_stream(stm);
  EXPECT_EQ(host.open_streams(), 0);

  CosObj array = host.Array({host.integer(1), subtype});
  EXPECT_EQ(host_cos_array_length(array), 2);
  EXPECT_EQ(host_cos_array_get(array, 1).a, subtype.a);
  // Index 2 is one past the last of the two elements, and the answer is a null-typed object.
  EXPECT_EQ(host_cos_type(host_cos_array_get(array, 2)), kCosNull);
}

// Covers two ways of serving nothing: a missing table, and a table whose entry at the selector is
// null. Both must give zero, null or false without reaching the host.
TEST_F(HostInterfaceTest, NoTableOrNoProcedureAnswersTheEmptyValue) {
  // With the PDModel table cleared, each PDModel call returns its type's empty value.
  // host_release_page has no result and only has to return.
  HostTablePointers.pd_model = {};
  EXPECT_EQ(host_page_count(nullptr), 0);
  EXPECT_EQ(host_acquire_page(nullptr, 0), nullptr);
  EXPECT_EQ(host_annot_is_valid(PDAnnot{1, 0}), kASFalse);
  host_release_page(nullptr);

  // A table that serves nothing at the selector.
  HostProc empty[256] = {};
  // The Cos table now points at a zero-filled array, so the entry found at every selector is null.
  HostTablePointers.cos = {empty, 0x60000};
  EXPECT_EQ(host_cos_type(CosObj{1, 0}), kCosNull);
  EXPECT_EQ(host_cos_name_atom(CosObj{1, 0}), kASAtomNull);
  EXPECT_EQ(host_cos_stream_open(CosObj{1, 0}, 2), nullptr);
  // The empty CosObj has both of its fields zero.
  CosObj none = host_cos_dict_get(CosObj{1, 0}, 0);
  EXPECT_EQ(none.a, 0u);
  EXPECT_EQ(none.b, 0u);
  // None of the calls above reached the scripted host, so its log stays empty.
  EXPECT_TRUE(host.calls().empty());
}

}  // namespace

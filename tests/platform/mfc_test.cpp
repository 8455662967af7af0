#include <gtest/gtest.h>

#include "afxdlgs.h"
#include "afxwin.h"
#include "scripted_ui_provider.h"

namespace {

TEST(CString, FormatsTextOfAnyLength) {
  CString s;
  s.Format("%s%sVeloxa.chm", "", "/opt/acro/plug_ins/");
  EXPECT_STREQ(s, "/opt/acro/plug_ins/Veloxa.chm");
  const std::string long_dir(5000, 'd');
  s.Format("%s/%d", long_dir.c_str(), 7);
  EXPECT_EQ(s.GetLength(), 5002);
}

TEST(CString, CopiesAndCompares) {
  CString a = "Veloxa";
  CString b = a;
  b += " for Acrobat";
  EXPECT_STREQ(a, "Veloxa");
  EXPECT_TRUE(b == "Veloxa for Acrobat");
  EXPECT_EQ(a.CompareNoCase("VELOXA"), 0);
  EXPECT_NE(a.Compare("VELOXA"), 0);
  CString empty(static_cast<const char*>(nullptr));
  EXPECT_TRUE(empty.IsEmpty());
  char* buffer = empty.GetBuffer(16);
  std::snprintf(buffer, 16, "%s", "abc");
  empty.ReleaseBuffer();
  EXPECT_STREQ(empty, "abc");
}

struct DialogCase {
  const char* answer;  // nullptr: cancel
  INT_PTR result;
  const char* path;
};

class FileDialog : public ::testing::TestWithParam<DialogCase> {};

TEST_P(FileDialog, AnswersThroughTheUiService) {
  vx::ScriptedUiProvider ui;
  vx::ScopedUiProvider scope(&ui);
  const DialogCase& c = GetParam();
  ui.file_answers.push_back(c.answer ? std::optional<std::string>(c.answer) : std::nullopt);
  CFileDialog dialog(FALSE, "dwg", nullptr, OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY, "AutoCAD DWG Files (*.dwg)|*.dwg||",
                     nullptr, 0);
  EXPECT_EQ(dialog.DoModal(), c.result);
  EXPECT_STREQ(dialog.GetPathName(), c.path);
  ASSERT_EQ(ui.file_requests.size(), 1u);
  const auto& r = ui.file_requests[0];
  EXPECT_TRUE(r.save);
  EXPECT_TRUE(r.overwrite_prompt);
  EXPECT_TRUE(r.hide_read_only);
  EXPECT_EQ(r.default_extension, "dwg");
  ASSERT_EQ(r.filters.size(), 1u);
  EXPECT_EQ(r.filters[0].first, "AutoCAD DWG Files (*.dwg)");
  EXPECT_EQ(r.filters[0].second, "*.dwg");
}

INSTANTIATE_TEST_SUITE_P(Cases, FileDialog,
                         ::testing::Values(DialogCase{"/tmp/out.dwg", IDOK, "/tmp/out.dwg"},
                                           DialogCase{"/tmp/out", IDOK, "/tmp/out.dwg"},
                                           DialogCase{"/tmp/v1.2/out", IDOK, "/tmp/v1.2/out.dwg"},
                                           DialogCase{"/tmp/out.DWG", IDOK, "/tmp/out.DWG"},
                                           DialogCase{nullptr, IDCANCEL, ""}, DialogCase{"", IDCANCEL, ""}),
                         [](const auto& info) { return std::to_string(info.index); });

class TestApp : public CWinApp {
 public:
  TestApp() : CWinApp(nullptr) {}
  DECLARE_MESSAGE_MAP()
};
BEGIN_MESSAGE_MAP(TestApp, CWinApp)
END_MESSAGE_MAP()

TEST(CWinApp, ApplicationObjectWithEmptyMessageMap) {
  TestApp app;
  EXPECT_EQ(app.m_pszAppName, nullptr);
  CObject* object = &app;
  EXPECT_NE(dynamic_cast<CWinApp*>(object), nullptr);
}

}  // namespace

#include <gtest/gtest.h>

#include "vx_resource.h"
#include "scripted_ui_provider.h"
#include "windows.h"

namespace {

using ProbeFn = int (*)();

TEST(Modules, LoadsByWindowsNameFromTheExecutableFolder) {
  HMODULE module = LoadLibraryExA("VXPROBE.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  ASSERT_NE(module, nullptr);
  auto answer = reinterpret_cast<ProbeFn>(GetProcAddress(module, "ProbeAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(GetProcAddress(module, "NoSuchEntry"), nullptr);
  EXPECT_EQ(GetModuleHandleA("VXPROBE.dll"), module);
  char path[4096];
  ASSERT_GT(GetModuleFileNameA(module, path, sizeof path), 0u);
  EXPECT_EQ(std::string(path), std::string(VELOXA_TEST_BIN_DIR) + "/VXPROBE.so");
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(Modules, MissingModuleGivesNull) {
  EXPECT_EQ(LoadLibraryExA("NOSUCHLIB.dll", nullptr, 0), nullptr);
  EXPECT_EQ(LoadLibraryExA("", nullptr, 0), nullptr);
  EXPECT_EQ(GetModuleHandleA("NOSUCHLIB.dll"), nullptr);
}

TEST(Modules, UnloadAndReloadGivesAFreshModule) {
  HMODULE first = LoadLibraryExA("VXPROBE.dll", nullptr, 0);
  ASSERT_NE(first, nullptr);
  auto count = reinterpret_cast<ProbeFn>(GetProcAddress(first, "ProbeCount"));
  EXPECT_EQ(count(), 1);
  EXPECT_EQ(count(), 2);
  ASSERT_TRUE(FreeLibrary(first));
  EXPECT_EQ(GetModuleHandleA("VXPROBE.dll"), nullptr) << "the module must be gone after its last release";

  HMODULE second = LoadLibraryExA("VXPROBE.dll", nullptr, 0);
  ASSERT_NE(second, nullptr);
  auto fresh = reinterpret_cast<ProbeFn>(GetProcAddress(second, "ProbeCount"));
  EXPECT_EQ(fresh(), 1) << "a fresh load starts with fresh module state";
  FreeLibrary(second);
}

TEST(Modules, NestedLoadsShareOneModuleUntilTheLastRelease) {
  HMODULE a = LoadLibraryExA("VXPROBE.dll", nullptr, 0);
  HMODULE b = LoadLibraryExA("VXPROBE.dll", nullptr, 0);
  ASSERT_EQ(a, b);
  auto count = reinterpret_cast<ProbeFn>(GetProcAddress(a, "ProbeCount"));
  EXPECT_EQ(count(), 1);
  FreeLibrary(a);
  EXPECT_EQ(count(), 2) << "still loaded after the first release";
  FreeLibrary(b);
  EXPECT_EQ(GetModuleHandleA("VXPROBE.dll"), nullptr);
}

TEST(Modules, ExecutableHandleAndPath) {
  HMODULE exe = GetModuleHandleA(nullptr);
  ASSERT_NE(exe, nullptr);
  char a[4096], b[4096];
  ASSERT_GT(GetModuleFileNameA(exe, a, sizeof a), 0u);
  ASSERT_GT(GetModuleFileNameA(nullptr, b, sizeof b), 0u);
  EXPECT_STREQ(a, b);
  char small[8];
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), 7u);
  EXPECT_EQ(std::string(small), std::string(b).substr(0, 7));
}

TEST(Resources, BitmapComesFromTheModuleThatHoldsIt) {
  HMODULE module = LoadLibraryExA("VXPROBE.dll", nullptr, 0);
  ASSERT_NE(module, nullptr);
  HBITMAP bitmap = LoadBitmapA(module, MAKEINTRESOURCE(7));
  ASSERT_NE(bitmap, nullptr);
  auto dib = vx::bitmap_dib(bitmap);
  ASSERT_EQ(dib.size(), 6u);
  EXPECT_EQ(dib[0], 'B');
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_TRUE(vx::bitmap_dib(bitmap).empty());
  EXPECT_EQ(LoadBitmapA(module, MAKEINTRESOURCE(8)), nullptr);
  EXPECT_EQ(LoadBitmapA(GetModuleHandleA(nullptr), MAKEINTRESOURCE(7)), nullptr) << "not the executable's resource";
  FreeLibrary(module);
}

TEST(Shell, OpensExistingFilesThroughTheUiServiceOnly) {
  vx::ScriptedUiProvider ui;
  vx::ScopedUiProvider scope(&ui);
  const std::string existing = std::string(VELOXA_TEST_BIN_DIR) + "/VXPROBE.so";
  EXPECT_GT(reinterpret_cast<std::uintptr_t>(ShellExecuteA(nullptr, "open", existing.c_str(), "", nullptr, SW_SHOW)),
            32u);
  ASSERT_EQ(ui.opened_documents.size(), 1u);
  EXPECT_EQ(ui.opened_documents[0], existing);

  EXPECT_LE(reinterpret_cast<std::uintptr_t>(ShellExecuteA(nullptr, "open", "/no/such/file.chm", "", nullptr, SW_SHOW)),
            32u);
  // A name that would mean something to a shell is just a missing file here.
  EXPECT_LE(reinterpret_cast<std::uintptr_t>(ShellExecuteA(nullptr, "open", "x; touch pwned", "", nullptr, SW_SHOW)),
            32u);
  EXPECT_EQ(ui.opened_documents.size(), 1u);

  ui.open_succeeds = false;
  EXPECT_LE(reinterpret_cast<std::uintptr_t>(ShellExecuteA(nullptr, "open", existing.c_str(), "", nullptr, SW_SHOW)),
            32u);
}

TEST(UiService, DialogsBehaveAsCancelledWithoutAProvider) {
  vx::ScopedUiProvider none(nullptr);
  EXPECT_FALSE(vx::show_file_dialog({}).has_value());
  EXPECT_FALSE(vx::show_choice({"t", "p", {"a"}, 0}).has_value());
  EXPECT_EQ(MessageBoxA(nullptr, "text", "caption", MB_OK), IDCANCEL);
}

TEST(UiService, ChoiceOutsideTheItemsIsABackOut) {
  vx::ScriptedUiProvider ui;
  vx::ScopedUiProvider scope(&ui);
  ui.choice_answers = {1, 5};
  EXPECT_EQ(vx::show_choice({"t", "p", {"a", "b"}, 1}), 1u);
  EXPECT_FALSE(vx::show_choice({"t", "p", {"a", "b"}, 1}).has_value());
  ASSERT_EQ(ui.choice_requests.size(), 2u);
  EXPECT_EQ(ui.choice_requests[0].initial, 1u);
}

}  // namespace

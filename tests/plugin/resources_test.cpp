// The module's resources: the tool button bitmap as compiled into the module
// and found by LoadBitmapA, the help file beside the plug-in, and the About box
// of the GUI library.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "NVXGUI.h"
#include "res/resource.h"
#include "res/toolbutton_bitmap.h"
#include "test_support.h"
#include "vx_resource.h"
#include "scripted_ui_provider.h"
#include "windows.h"

namespace {

std::uint32_t read32(std::span<const std::uint8_t> b, std::size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}
std::uint16_t read16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

constexpr std::uint32_t kGrey = 0xC0C0C0, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// The colour (0xRRGGBB) of pixel (x, y), y counted from the top, of a
// bottom-up 4-bit DIB with a 16-entry colour table.
std::uint32_t pixel(std::span<const std::uint8_t> dib, int x, int y) {
  const std::size_t row = 40 + 64 + static_cast<std::size_t>(19 - y) * 12;
  const std::uint8_t byte = dib[row + static_cast<std::size_t>(x / 2)];
  const unsigned index = x % 2 == 0 ? byte >> 4 : byte & 0x0F;
  const std::size_t entry = 40 + 4 * index;
  return static_cast<std::uint32_t>(dib[entry + 2]) << 16 | dib[entry + 1] << 8 | dib[entry];
}

TEST(ToolButtonBitmap, IsA20By20SixteenColourUncompressedDibOf344Bytes) {
  std::span<const std::uint8_t> dib(tool_button_bitmap);
  ASSERT_EQ(dib.size(), 344u);
  EXPECT_EQ(read32(dib, 0), 40u);    // header size
  EXPECT_EQ(read32(dib, 4), 20u);    // width
  EXPECT_EQ(read32(dib, 8), 20u);    // height, bottom-up
  EXPECT_EQ(read16(dib, 12), 1u);    // planes
  EXPECT_EQ(read16(dib, 14), 4u);    // bits per pixel
  EXPECT_EQ(read32(dib, 16), 0u);    // no compression
  EXPECT_EQ(read32(dib, 20), 240u);  // pixel bytes
  EXPECT_EQ(read32(dib, 32), 16u);   // colours used
  // Row padding bytes are zero.
  for (int row = 0; row < 20; ++row)
    for (int pad = 10; pad < 12; ++pad) EXPECT_EQ(dib[104 + row * 12 + pad], 0) << row;
}

TEST(ToolButtonBitmap, GreyFrameWhiteBorderBlueSquareWithWhiteEmblem) {
  std::span<const std::uint8_t> dib(tool_button_bitmap);
  std::set<std::uint32_t> colours;
  int emblem = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const std::uint32_t c = pixel(dib, x, y);
      colours.insert(c);
      const int ring = std::min(std::min(x, y), std::min(19 - x, 19 - y));
      if (ring < 2)
        EXPECT_EQ(c, kGrey) << x << "," << y;
      else if (ring == 2)
        EXPECT_EQ(c, kWhite) << x << "," << y;
      else if (ring == 3)
        EXPECT_EQ(c, kBlue) << x << "," << y;  // the emblem keeps off the square's edge
      else if (c == kWhite)
        ++emblem;
      else
        EXPECT_EQ(c, kBlue) << x << "," << y;
    }
  }
  EXPECT_EQ(colours, (std::set<std::uint32_t>{kGrey, kBlue, kWhite}));
  EXPECT_GT(emblem, 10);
  EXPECT_LT(emblem, 12 * 12 / 2);
}

TEST(ToolButtonBitmap, LoadBitmapFindsResource102OfThisModuleOnly) {
  HINSTANCE self = GetModuleHandleA(nullptr);
  ASSERT_NE(self, nullptr);
  HBITMAP bitmap = LoadBitmapA(self, MAKEINTRESOURCE(IDB_TOOLBUTTON));
  ASSERT_NE(bitmap, nullptr);
  const auto dib = vx::bitmap_dib(bitmap);
  EXPECT_TRUE(std::equal(dib.begin(), dib.end(), tool_button_bitmap.begin(), tool_button_bitmap.end()));
  EXPECT_TRUE(DeleteObject(bitmap));
  EXPECT_EQ(LoadBitmapA(self, MAKEINTRESOURCE(103)), nullptr);
  // The platform library is another module: it holds no bitmap 102.
  HMODULE platform = GetModuleHandleA("libvxplatform.so");
  ASSERT_NE(platform, nullptr);
  EXPECT_EQ(LoadBitmapA(platform, MAKEINTRESOURCE(IDB_TOOLBUTTON)), nullptr);
}

TEST(HelpFile, IsCompiledHtmlHelpBesideThePlugIn) {
  const std::string bytes = veloxa::test::read_text(std::string(VELOXA_BIN_DIR) + "/plug_ins/Veloxa.chm");
  ASSERT_GT(bytes.size(), 0x60u);
  EXPECT_EQ(bytes.substr(0, 4), "ITSF");  // CHM signature
  std::uint32_t version = 0;
  std::memcpy(&version, bytes.data() + 4, 4);
  EXPECT_EQ(version, 3u);
  EXPECT_NE(bytes.find("ITSP"), std::string::npos);  // directory header
  // The directory names every page; the contents and index are compiled in.
  for (const char* page :
       {"/index.htm", "/export.htm", "/version.htm", "/messages.htm", "/help.css", "/#SYSTEM", "/#TOPICS"})
    EXPECT_NE(bytes.find(page), std::string::npos) << page;
}

TEST(AboutBox, ShowsTheTitleAndReturnsWhenClosed) {
  vx::ScriptedUiProvider ui;
  vx::ScopedUiProvider scope(&ui);
  NVXGUIUtils::About(CString("Veloxa for Acrobat 9 version 1.0"), nullptr);
  ASSERT_EQ(ui.message_requests.size(), 1u);
  EXPECT_EQ(ui.message_requests[0].caption, "About Veloxa for Acrobat 9 version 1.0");
  EXPECT_EQ(ui.message_requests[0].text.rfind("Veloxa for Acrobat 9 version 1.0\n", 0), 0u);
  EXPECT_EQ(ui.message_requests[0].type, MB_OK | MB_ICONINFORMATION);
}

}  // namespace

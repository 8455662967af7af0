#include <gtest/gtest.h>

#include <fstream>

#include "vx_crt.h"

namespace {

struct SplitCase {
  const char* path;
  const char* dir;
  const char* fname;
  const char* ext;
};

class SplitPath : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitPath, KeepsTheDirectorysTrailingSeparator) {
  const SplitCase& c = GetParam();
  char drive[_MAX_DRIVE], dir[_MAX_DIR], fname[_MAX_FNAME], ext[_MAX_EXT];
  _splitpath(c.path, drive, dir, fname, ext);
  EXPECT_STREQ(drive, "");
  EXPECT_STREQ(dir, c.dir);
  EXPECT_STREQ(fname, c.fname);
  EXPECT_STREQ(ext, c.ext);
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitPath,
                         ::testing::Values(SplitCase{"/opt/app/plug_ins/Veloxa.api", "/opt/app/plug_ins/", "Veloxa",
                                                     ".api"},
                                           SplitCase{"Veloxa.api", "", "Veloxa", ".api"},
                                           SplitCase{"/a.b/c", "/a.b/", "c", ""}, SplitCase{"/dir/", "/dir/", "", ""},
                                           SplitCase{"/dir/archive.tar.gz", "/dir/", "archive.tar", ".gz"}),
                         [](const auto& info) { return std::to_string(info.index); });

TEST(SplitPath, LongPathsFitTheGivenBuffers) {
  const std::string dir = "/" + std::string(600, 'd') + "/";
  const std::string path = dir + "Veloxa.api";
  std::string out(dir.size() + 1, '\0');
  char fname[_MAX_FNAME];
  ASSERT_EQ(_splitpath_s(path.c_str(), nullptr, 0, out.data(), out.size(), fname, sizeof fname, nullptr, 0), 0);
  EXPECT_EQ(std::string(out.c_str()), dir);
  EXPECT_STREQ(fname, "Veloxa");
  EXPECT_EQ(_splitpath_s(nullptr, nullptr, 0, nullptr, 0, nullptr, 0, nullptr, 0), -1);
}

TEST(Paths, JoinAndUnlink) {
  EXPECT_EQ(vx::join_path("/tmp", "a.prc"), "/tmp/a.prc");
  EXPECT_EQ(vx::join_path("/tmp/", "a.prc"), "/tmp/a.prc");
  EXPECT_EQ(vx::join_path("", "a.prc"), "a.prc");
  const std::string file = vx::join_path(VELOXA_TEST_BIN_DIR, "unlink-me.txt");
  std::ofstream(file) << "x";
  EXPECT_EQ(_unlink(file.c_str()), 0);
  EXPECT_NE(_unlink(file.c_str()), 0);
}

}  // namespace

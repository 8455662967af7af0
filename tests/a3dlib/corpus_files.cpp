/*
 * Lists the .prc files found directly in the corpus folder and its real subfolder, without
 * recursing, in path order.
 */
#include "corpus_files.h"

#include <algorithm>

namespace a3dlib_test {

std::vector<CorpusFile> corpus_prc_files() {
  std::vector<CorpusFile> files;
  for (const auto& dir : {kCorpusDir, kCorpusDir / "real"})
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.path().extension() == ".prc") files.push_back(CorpusFile{entry.path()});
  // Directory iteration order is unspecified, so sorting keeps the list stable between runs.
  std::sort(files.begin(), files.end(), [](const CorpusFile& a, const CorpusFile& b) { return a.path < b.path; });
  return files;
}

}  // namespace a3dlib_test

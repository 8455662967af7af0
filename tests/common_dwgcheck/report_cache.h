// Remembers what the DWG readers reported on a file's exact bytes, so that a
// second test build (the sanitizer build runs the same tests over the same,
// byte-identical drawings) need not start the readers again.
#pragma once

#include <optional>
#include <string>

namespace veloxa::dwgcheck {

struct CachedRun {
  int exit_code = -1;
  std::string output;  // the reader's JSON report of this one file
};

class ReportCache {
 public:
  // The folder named by VELOXA_DWG_CHECK_CACHE; without it nothing is kept.
  static ReportCache from_environment();

  // What was reported for `dwg_path`'s current bytes when checked the way
  // `how` names (the checker's options), if anything.
  std::optional<CachedRun> find(const std::string& how, const std::string& dwg_path) const;
  void store(const std::string& how, const std::string& dwg_path, const CachedRun& run) const;

 private:
  explicit ReportCache(std::string folder) : folder_(std::move(folder)) {}
  std::string folder_;
};

}  // namespace veloxa::dwgcheck

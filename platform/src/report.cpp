#include "vx_report.h"

#include <atomic>
#include <mutex>

#include "modules.h"

namespace vx {
namespace {

std::atomic<bool> g_out_of_memory{false};
std::mutex g_load_failure_mutex;
std::string g_load_failure;

}  // namespace

void note_out_of_memory() {
  g_out_of_memory.store(true);
}

bool take_out_of_memory() {
  return g_out_of_memory.exchange(false);
}

std::string last_load_failure() {
  std::lock_guard lock(g_load_failure_mutex);
  return g_load_failure;
}

void note_load_failure(const char* reason) {
  std::lock_guard lock(g_load_failure_mutex);
  g_load_failure = reason != nullptr ? reason : "";
}

}  // namespace vx

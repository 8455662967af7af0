#include "vx_report.h"

#include <atomic>
#include <mutex>

#include "modules.h"

namespace vx {
namespace {

std::atomic<bool> g_outOfMemory{false};
std::mutex g_loadFailureMutex;
std::string g_loadFailure;

}  // namespace

void NoteOutOfMemory() {
  g_outOfMemory.store(true);
}

bool TakeOutOfMemory() {
  return g_outOfMemory.exchange(false);
}

std::string LastLoadFailure() {
  std::lock_guard lock(g_loadFailureMutex);
  return g_loadFailure;
}

void NoteLoadFailure(const char* reason) {
  std::lock_guard lock(g_loadFailureMutex);
  g_loadFailure = reason != nullptr ? reason : "";
}

}  // namespace vx

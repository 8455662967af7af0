/*
 * Keeps up to 16 temporary-file paths in fixed slots that a signal handler can read without
 * allocating. create_temporary_file opens a file exclusively and claims a slot for it, and
 * remove_temporary_file unlinks the file and frees its slot; both run with SIGINT, SIGTERM and
 * SIGHUP blocked. The handler installed by remove_temporary_files_on_signals unlinks every in-use
 * path, restores the signal's default action and raises it again.
 */
#include "vx_cleanup.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace vx {
namespace {

// Fixed storage, so that the signal handler reads paths without allocating.
constexpr int kSlots = 16;
// A slot goes from kFree to kFilling while its path is copied, then to kInUse; the handler reads
// only kInUse slots, so it never sees a half-copied path.
enum SlotState : int { kFree, kFilling, kInUse };

struct Slot {
  std::atomic<int> state{kFree};
  char path[PATH_MAX];
};
Slot g_slots[kSlots];

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

sigset_t stop_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : kStopSignals) sigaddset(&set, signal);
  return set;
}

// Holds the stopping signals back for a scope; errno is kept across its end.
class StopSignalsHeld {
 public:
  StopSignalsHeld() {
    const sigset_t stops = stop_signals();
    ::pthread_sigmask(SIG_BLOCK, &stops, &previous_);
  }
  ~StopSignalsHeld() {
    // errno is saved so that the caller still reads the errno that open or unlink left.
    const int saved = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
    errno = saved;
  }
  StopSignalsHeld(const StopSignalsHeld&) = delete;
  StopSignalsHeld& operator=(const StopSignalsHeld&) = delete;

 private:
  sigset_t previous_;
};

int register_path(const char* path) {
  if (std::strlen(path) >= PATH_MAX) return -1;
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    // The compare-exchange lets only one caller claim a given free slot.
    if (!g_slots[i].state.compare_exchange_strong(expected, kFilling, std::memory_order_acquire)) continue;
    std::strcpy(g_slots[i].path, path);
    g_slots[i].state.store(kInUse, std::memory_order_release);
    return i;
  }
  return -1;
}

void remove_and_stop(int signal) {
  for (Slot& slot : g_slots)
    if (slot.state.load(std::memory_order_acquire) == kInUse) ::unlink(slot.path);
  // Die of the same signal, so that the parent sees what stopped the process.
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  ::raise(signal);
}

}  // namespace

int create_temporary_file(const char* path, int flags, mode_t mode, int& slot) {
  slot = -1;
  StopSignalsHeld held;
  // With O_EXCL a file that already existed is never registered, so a handler never deletes it;
  // signals are held so that none can arrive between creation and registration.
  const int fd = ::open(path, flags | O_CREAT | O_EXCL, mode);
  if (fd >= 0) slot = register_path(path);
  return fd;
}

int remove_temporary_file(const char* path, int slot) {
  StopSignalsHeld held;
  const int result = ::unlink(path);
  // A slot of -1, from a failed registration, only unlinks the file.
  if (slot >= 0 && slot < kSlots) g_slots[slot].state.store(kFree, std::memory_order_release);
  return result;
}

void remove_temporary_files_on_signals() {
  for (int signal : kStopSignals) {
    struct sigaction current {};
    // A signal that the process was started ignoring keeps SIG_IGN.
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = remove_and_stop;
    // All three signals are blocked while the handler runs, so one stopping signal cannot
    // interrupt another in the middle of the unlink loop.
    action.sa_mask = stop_signals();
    ::sigaction(signal, &action, nullptr);
  }
}

}  // namespace vx

#include "helper_thread.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>

namespace dwg {

std::thread start_helper_thread(std::function<void()> body) {
  std::thread helper;
  if (std::thread::hardware_concurrency() < 2) return helper;
  sigset_t all, previous;
  sigfillset(&all);
  ::pthread_sigmask(SIG_SETMASK, &all, &previous);
  try {
    helper = std::thread(std::move(body));
  } catch (const std::system_error&) {
    // no thread to be had
  }
  ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return helper;
}

}  // namespace dwg

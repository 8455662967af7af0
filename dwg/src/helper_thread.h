#pragma once

#include <functional>
#include <thread>

namespace dwg {

// Starts `body` on a thread of its own with every signal blocked, so that
// signals stay with the threads of the program that asked for the drawing.
// The thread is not joinable where the machine has one processor or no
// thread could be made: the caller then does the work itself.
std::thread start_helper_thread(std::function<void()> body);

}  // namespace dwg

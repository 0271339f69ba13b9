/*
 * Lets a test stop a sweep at a named point, with a file as the sign that it got there.
 */
#include "sweep/sweep_signals.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace pond {

void SweepSignals::Hold(const char* point) const {
  const char* hold = std::getenv("PONDERALIS_SWEEP_HOLD");
  const std::size_t n = std::strlen(point);
  if (!hold || std::strncmp(hold, point, n) != 0 || hold[n] != ':') return;
  std::ofstream(hold + n + 1) << point << "\n";
  for (int i = 0; i < 6000; ++i) {
    sigset_t pending;
    sigpending(&pending);
    // sigpending only looks; the signal stays pending for Stop() or Wait() to take.
    if (sigismember(&pending, SIGINT) || sigismember(&pending, SIGTERM)) return;
    usleep(10000);
  }
}

}  // namespace pond

#pragma once
#include <signal.h>

namespace pond {

// The stop signals (SIGINT, SIGTERM) and SIGCHLD are held pending from the start of a sweep to
// its end and taken only where the sweep looks for them, so a signal at any moment, even while
// the cases are being prepared or the table written, ends the sweep the same way: the table is
// written from what exists and the exit code is 128 + the signal.
class SweepSignals {
 public:
  SweepSignals() {
    sigemptyset(&stops_);
    sigaddset(&stops_, SIGINT);
    sigaddset(&stops_, SIGTERM);
    sigset_t all = stops_;
    sigaddset(&all, SIGCHLD);
    sigprocmask(SIG_BLOCK, &all, &original_);
  }
  ~SweepSignals() { sigprocmask(SIG_SETMASK, &original_, nullptr); }
  SweepSignals(const SweepSignals&) = delete;
  SweepSignals& operator=(const SweepSignals&) = delete;

  // The first stop signal that arrived, or 0; takes a pending one.
  int Stop() {
    if (stop_ == 0) {
      const timespec now{0, 0};
      const int sig = sigtimedwait(&stops_, nullptr, &now);
      if (sig > 0) stop_ = sig;
    }
    return stop_;
  }
  // Waits up to `ms` for a child to end or a stop signal; the stop signal that came, or 0.
  int Wait(long ms) {
    sigset_t set = stops_;
    sigaddset(&set, SIGCHLD);
    const timespec wait{ms / 1000, ms % 1000 * 1000 * 1000};
    const int sig = sigtimedwait(&set, nullptr, &wait);
    if (sig != SIGINT && sig != SIGTERM) return 0;
    if (stop_ == 0) stop_ = sig;
    return sig;
  }
  int Last() const { return stop_; }
  const sigset_t& Original() const { return original_; }
  // Test support: PONDERALIS_SWEEP_HOLD=POINT:FILE makes the sweep create FILE on reaching
  // POINT ("prepare": the cases are set up, none has run; "table": about to write the table)
  // and wait there, up to a minute, for a stop signal to be pending.
  void Hold(const char* point) const;

 private:
  sigset_t stops_, original_;
  int stop_ = 0;
};

}  // namespace pond

#pragma once
#include <chrono>
#include <cstdio>
#include <string>
#include <string_view>

namespace pond {

// A one-line bar on standard error when it is a terminal, redrawn in place:
//   [=========                     ]  30%  812 steps/s  0:01:12 left
// The text after the bar is the caller's. Nothing is drawn when `err` is no terminal.
class ProgressBar {
 public:
  using Clock = std::chrono::steady_clock;

  // Drawn from `delay` after construction on (a short job shows no bar), at most every 200 ms.
  ProgressBar(std::FILE* err, long long total, Clock::duration delay = Clock::duration::zero());
  ProgressBar(const ProgressBar&) = delete;
  ~ProgressBar() { Clear(); }

  bool On() const { return on_; }
  // Whether a Draw now would show: on, past the delay and 200 ms after the last drawing.
  bool Due() const;
  // Draws the bar for `done` of the total with `text` after it; `force` ignores the pacing.
  void Draw(long long done, std::string_view text, bool force = false);
  // Removes the bar, so that a message starts on a clean line.
  void Clear();

  // Per second since construction.
  double Rate(long long done) const;
  // "H:MM:SS left" from the rate so far, or "" before anything is done or once all is.
  std::string Left(long long done) const;

 private:
  std::FILE* err_;
  long long total_;
  bool on_;
  bool shown_ = false;
  Clock::time_point start_, last_;
  Clock::duration delay_;
};

}  // namespace pond

/*
 * Draws a progress line that is rewritten in place on a terminal and wiped before other output.
 * Draw marks the bar as shown and Clear unmarks it, so the next Draw after a Clear need not wait
 * out Pace.
 */
#include "run/progress_bar.h"

#include <unistd.h>

namespace pond {

namespace {
constexpr int Width = 30;
constexpr auto Pace = std::chrono::milliseconds(200);
}  // namespace

ProgressBar::ProgressBar(std::FILE* err, long long total, Clock::duration delay)
    : err_(err), total_(total), on_(isatty(fileno(err)) != 0), start_(Clock::now()),
      delay_(delay) {}

bool ProgressBar::Due() const {
  if (!on_) return false;
  const auto now = Clock::now();
  return now - start_ >= delay_ && (!shown_ || now - last_ >= Pace);
}

void ProgressBar::Draw(long long done, std::string_view text, bool force) {
  if (!on_ || (!force && !Due())) return;
  shown_ = true;
  last_ = Clock::now();
  const long long total = total_ > 0 ? total_ : 1;
  // Capping done at total keeps the padding width below from going negative. For 50 of 200, 30 *
  // 50 / 200 truncates to 7 marks and 23 blanks.
  const int filled = static_cast<int>(Width * (done < total ? done : total) / total);
  std::fprintf(err_, "\r[%.*s%*s] %.*s\x1b[K", filled, "==============================",
               Width - filled, "", static_cast<int>(text.size()), text.data());
  std::fflush(err_);
}

void ProgressBar::Clear() {
  if (!shown_) return;
  std::fputs("\r\x1b[K", err_);
  std::fflush(err_);
  shown_ = false;
}

double ProgressBar::Rate(long long done) const {
  const double seconds = std::chrono::duration<double>(Clock::now() - start_).count();
  return seconds > 0 ? static_cast<double>(done) / seconds : 0;
}

std::string ProgressBar::Left(long long done) const {
  const double rate = Rate(done);
  if (done <= 0 || done >= total_ || rate <= 0) return "";
  // Adding 0.5 rounds to the nearest second: 750 steps left at 10 per second give 75, shown as
  // 0:01:15.
  const long long s = static_cast<long long>(static_cast<double>(total_ - done) / rate + 0.5);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld left", s / 3600, s / 60 % 60, s % 60);
  return buf;
}

}  // namespace pond

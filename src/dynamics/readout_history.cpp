/*
 * Keeps readout samples in a fixed ring and turns them into CSV text or a thinned plot. Record
 * takes a step's value through ReadoutValue and hands it to Append; Csv and Envelope then walk the
 * ring oldest first through operator[]. Append and Clear advance the version, which is never
 * reset.
 */
#include "dynamics/readout_history.h"

#include <algorithm>
#include <cmath>

#include "dynamics/step.h"
#include "text/number_text.h"

namespace pond {

// At least one slot, so that the modulo by samples_.size() never divides by zero.
ReadoutHistory::ReadoutHistory(std::size_t capacity) : samples_(std::max<std::size_t>(1, capacity)) {}

void ReadoutHistory::Record(const TaonSystem& sys, ReadoutKind kind) {
  Append({sys.StepCounter, kind == ReadoutKind::Speed, ReadoutValue(sys, kind)});
}

void ReadoutHistory::Append(const Sample& sample) {
  const std::size_t cap = samples_.size();
  if (size_ < cap) {
    samples_[(start_ + size_++) % cap] = sample;
  } else {
    // When full, start_ is the oldest slot: it is overwritten and the next one becomes the oldest.
    samples_[start_] = sample;
    start_ = (start_ + 1) % cap;
  }
  ++version_;
}

void ReadoutHistory::Clear() {
  start_ = size_ = 0;
  ++version_;
}

const ReadoutHistory::Sample& ReadoutHistory::operator[](std::size_t i) const {
  return samples_[(start_ + i) % samples_.size()];
}

std::string ReadoutHistory::Csv() const {
  std::string out = "step,cm_distance,cm_speed\n";
  for (std::size_t i = 0; i < size_; ++i) {
    const Sample& s = (*this)[i];
    out += std::to_string(s.step);
    // Step 7 gives "7,,v" for a speed and "7,v," for a distance.
    out += s.speed ? ",," : ",";
    out += ExactText(s.value);
    out += s.speed ? "\n" : ",\n";
  }
  return out;
}

std::vector<ReadoutHistory::PlotPoint> ReadoutHistory::Envelope(bool speed,
                                                                std::size_t buckets) const {
  std::vector<PlotPoint> out;
  buckets = std::max<std::size_t>(1, buckets);
  const auto usable = [speed](const Sample& s) {
    // Tested after narrowing, since a finite Extended can become infinite as a double.
    return s.speed == speed && std::isfinite(static_cast<double>(s.value));
  };
  const auto point = [](const Sample& s) {
    return PlotPoint{static_cast<double>(s.step), static_cast<double>(s.value)};
  };
  if (size_ <= 2 * buckets) {
    for (std::size_t i = 0; i < size_; ++i)
      if (usable((*this)[i])) out.push_back(point((*this)[i]));
    return out;
  }
  out.reserve(2 * buckets);
  for (std::size_t b = 0; b < buckets; ++b) {
    // Neighbouring runs share a boundary, so no sample is lost or doubled: 10 samples in 4 buckets
    // split at 0, 2, 5, 7, 10.
    const std::size_t from = b * size_ / buckets, to = (b + 1) * size_ / buckets;
    const Sample* low = nullptr;
    const Sample* high = nullptr;
    std::size_t lowAt = 0, highAt = 0;
    for (std::size_t i = from; i < to; ++i) {
      const Sample& s = (*this)[i];
      if (!usable(s)) continue;
      // Strict comparisons keep the earliest of equal values, so a flat run yields one point.
      if (!low || s.value < low->value) low = &s, lowAt = i;
      if (!high || s.value > high->value) high = &s, highAt = i;
    }
    if (!low) continue;
    if (lowAt == highAt) {
      out.push_back(point(*low));
    } else if (lowAt < highAt) {
      out.push_back(point(*low));
      out.push_back(point(*high));
    } else {
      out.push_back(point(*high));
      out.push_back(point(*low));
    }
  }
  return out;
}

}  // namespace pond

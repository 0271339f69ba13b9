#pragma once
// The centre-of-mass readout of the latest steps, oldest first, for plotting and saving. When
// full, the oldest samples give way.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/extended.h"
#include "dynamics/laws.h"
#include "model/taon_system.h"

namespace pond {

class ReadoutHistory {
 public:
  static constexpr std::size_t DefaultCapacity = std::size_t{1} << 16;
  struct Sample {
    std::int32_t step = 0;
    bool speed = false;  // CmSpeed (the listing showed velocities), else CmDistance
    Extended value = 0;
  };
  struct PlotPoint {
    double step, value;
  };

  explicit ReadoutHistory(std::size_t capacity = DefaultCapacity);

  // The readout of the given kind a step has just computed, under the step count it reached.
  void Record(const TaonSystem& sys, ReadoutKind kind);
  void Append(const Sample& sample);
  void Clear();

  std::size_t Size() const { return size_; }
  std::size_t Capacity() const { return samples_.size(); }
  const Sample& operator[](std::size_t i) const;  // 0 the oldest
  // Changes with every append and clear: a plot redraws only when it moved.
  std::uint64_t Version() const { return version_; }

  // "step,cm_distance,cm_speed" and a row per sample, the value in its own column, written
  // in the shortest text that reads back to the same Extended.
  std::string Csv() const;
  // The samples of one kind cut to at most 2 * buckets points: the lowest and the highest
  // of each run of samples, in step order. Values a double cannot hold are left out.
  std::vector<PlotPoint> Envelope(bool speed, std::size_t buckets) const;

 private:
  std::vector<Sample> samples_;
  std::size_t start_ = 0, size_ = 0;
  std::uint64_t version_ = 0;
};

}  // namespace pond

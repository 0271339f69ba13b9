#pragma once
#include <array>
#include <cassert>

namespace pond {

constexpr int MaxTaons = 48;

// 48 contiguous slots indexed 1..48, as every per-taon array of the model is.
template <typename T>
struct SlotArray {
  std::array<T, MaxTaons> data{};

  T& operator[](int k) {
    assert(k >= 1 && k <= MaxTaons);
    return data[static_cast<std::size_t>(k - 1)];
  }
  const T& operator[](int k) const {
    assert(k >= 1 && k <= MaxTaons);
    return data[static_cast<std::size_t>(k - 1)];
  }
  bool operator==(const SlotArray&) const = default;
};

}  // namespace pond

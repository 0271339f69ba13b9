#pragma once
#include <limits>

namespace pond {

// The 80-bit x87 extended format, bit for bit, on x86-64 Linux.
using Extended = long double;
static_assert(std::numeric_limits<Extended>::digits == 64, "Extended must be the x87 80-bit format");

}  // namespace pond

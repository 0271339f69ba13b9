#pragma once
// The least, greatest and mean readout of a case, from the values its readout file holds.
#include <optional>
#include <vector>

#include "h5/run_file.h"
#include "model/extended.h"

namespace pond {

struct ReadoutSummary {
  Extended min = 0, max = 0;
  // The exact mean of the values, rounded once to the nearest Extended (ties to even): no
  // rounding of a running sum, so the order of the rows and their sizes do not matter.
  Extended mean = 0;
};

// Nothing for no rows.
std::optional<ReadoutSummary> Summarize(const std::vector<ReadoutSample>& rows);

}  // namespace pond

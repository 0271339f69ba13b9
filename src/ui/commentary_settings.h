#pragma once
// The law and Cool a commentary names in its fixed line near the top, as the examples write it:
//   Law: E-Gravons. Cool: off.
// (anything may follow the law's name before the full stop, and the on/off word). The window's
// own language is understood too ("Закон: E-гравоны. Охлаждение: выкл.").
#include <optional>
#include <string>
#include <vector>

#include "dynamics/laws.h"

namespace pond {

struct CommentarySettings {
  Law law;
  bool cool;
};

// How many lines from the top are looked at.
inline constexpr int CommentarySettingsLines = 5;

std::optional<CommentarySettings> ReadCommentarySettings(const std::vector<std::string>& lines);

}  // namespace pond

#pragma once
// ponderalis-render: a run of the batch runner drawn by the scene painter the window draws
// with, without a display or a window, into a video file.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace pond {

// Parses the command line (the runner's options and the render's own), runs and returns the
// runner's exit code. `startQt` makes the Qt Gui application (the offscreen platform will do)
// once the command line asks for a run.
int RenderVideo(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                const std::function<void()>& startQt);

}  // namespace pond

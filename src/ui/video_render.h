#pragma once
// ponderalis-render: a run of the batch runner drawn by the window's own scene code, without a
// display, into a video file.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace pond {

// Parses the command line (the runner's options and the render's own), runs and returns the
// runner's exit code. `startQt` makes the QApplication (the offscreen platform will do) once
// the command line asks for a run.
int RenderVideo(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                const std::function<void()>& startQt);

}  // namespace pond

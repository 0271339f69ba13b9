#include "render/video_render.h"

#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

#include "cli/count_option.h"
#include "cli/run_options.h"
#include "cli/runner.h"
#include "run/run_rules.h"
#include "run/run_sinks.h"
#include "storage/atomic_file.h"
#include "storage/same_file.h"
#include "dynamics/laws.h"
#include "render/scene_video.h"
#include "settings/program_options.h"
#include "text/escape_controls.h"
#include "text/number_text.h"
#include "video/video_encoder.h"
#include "version.h"

namespace pond {

namespace {

constexpr const char* RenderSynopsis =
    "usage: ponderalis-render INPUT.tnf --steps N -o VIDEO [--frame-every K] [--fps F]\n"
    "                         [--turn x=DEG,y=DEG,z=DEG] [--zoom Z] [--trails N] [--numbers]\n"
    "                         [--size WxH] [--no-caption] [--cm] [--larger-dots] [--fit]\n"
    "                         [--axes]\n"
    "                         [the options of ponderalis-run]\n";

constexpr const char* RenderHelp =
    "\n"
    "Runs INPUT as ponderalis-run does and draws it as the window draws it, without a display,\n"
    "into VIDEO: .mp4 (H.264), .webm (VP9), .gif or .mkv (lossless). Frames are the picture at\n"
    "the start, after every K-th step and after the last step (also after a fault or Ctrl+C,\n"
    "which finish a playable file).\n"
    "  -o, --video FILE      the video to write; its extension chooses the format\n"
    "  --frame-every K       a frame every K steps (default 100)\n"
    "  --fps F               frames per second of the video (default 25)\n"
    "  --turn x=A,y=B,z=C    view angles in degrees about the x, y and z axes (default 0)\n"
    "  --zoom Z              Z times the window's start scale (default 1)\n"
    "  --trails N            draw the last N positions of every taon\n"
    "  --numbers             draw the taons' numbers\n"
    "  --size WxH            frame size in pixels (default the window's drawing area at its\n"
    "                        start size, 604x231)\n"
    "  --no-caption          leave out the caption (step, time and law at the bottom left)\n"
    "  --cm                  draw the centre-of-mass mark of taons 1, 3, 5 and 7, as the\n"
    "                        window does with StopReset unchecked\n"
    "  --larger-dots         4 x 4 dots in place of 2 x 2\n"
    "  --fit                 scale the picture with the frame size\n"
    "  --axes                a mark in the bottom-right corner showing where x, y and z point\n"
    "The options of ponderalis-run follow; their exit codes are this program's.\n";

struct RenderOptions {
  SceneVideoOptions video;
  long long frameEvery = 100;
};

// "WxH", each from 16 to 8192 pixels.
bool ParseSize(const std::string& text, int& width, int& height) {
  const std::size_t x = text.find('x');
  if (x == std::string::npos) return false;
  const CountOption w = ParseCountOption("--size", text.substr(0, x), 16, 8192);
  const CountOption h = ParseCountOption("--size", text.substr(x + 1), 16, 8192);
  if (!w.ok() || !h.ok()) return false;
  width = static_cast<int>(w.value);
  height = static_cast<int>(h.value);
  return true;
}

// Takes the render's own options out of args into `r`, the rest (the runner's) into `rest`;
// the problem with them, empty when there is none.
std::string TakeRenderOptions(const std::vector<std::string>& args, RenderOptions& r,
                              std::vector<std::string>& rest) {
  bool videoGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--") {
      rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    std::string name = a, value;
    bool hasValue = false;
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      name = a.substr(0, a.find('='));
      value = a.substr(a.find('=') + 1);
      hasValue = true;
    } else if (a.rfind("-o", 0) == 0 && a.size() > 2 && a[2] != '-') {
      name = "-o";
      value = a.substr(2);
      hasValue = true;
    }
    const ProgramOption* row = FindProgramOption(RenderCommandOptions, name);
    if (!row) {  // the runner's
      rest.push_back(a);
      continue;
    }
    if (row->takes == OptionTakes::Nothing) {
      static const std::pair<const char*, bool SceneVideoOptions::*> flags[] = {
          {"--numbers", &SceneVideoOptions::numbers}, {"--cm", &SceneVideoOptions::cm}};
      static const std::pair<const char*, bool SceneExtras::*> extras[] = {
          {"--larger-dots", &SceneExtras::largerDots},
          {"--fit", &SceneExtras::fit},
          {"--axes", &SceneExtras::axes}};
      for (const auto& [n, member] : flags)
        if (name == n) r.video.*member = true;
      for (const auto& [n, member] : extras)
        if (name == n) r.video.extras.*member = true;
      if (name == "--no-caption") r.video.caption = false;
      if (hasValue) return name + " takes no value";
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) return name + " needs a value";
      value = args[++i];
    }
    if (name == "-o" || name == "--video") {
      if (value.empty()) return name + " needs a file name";
      if (!VideoFormatOf(value))
        return name + " needs a file ending in " + VideoExtensionsText();
      r.video.path = value;
      videoGiven = true;
    } else if (name == "--size") {
      if (!ParseSize(value, r.video.width, r.video.height))
        return "--size needs WxH, each from 16 to 8192, not '" + EscapeControls(value) + "'";
    } else if (name == "--frame-every" || name == "--fps" || name == "--trails") {
      const long long max = name == "--fps" ? 240 : name == "--trails" ? 100000 : MaxCount;
      const CountOption c = ParseCountOption(name, value, name == "--trails" ? 0 : 1, max);
      if (!c.ok()) return c.problem;
      if (name == "--frame-every") r.frameEvery = c.value;
      else if (name == "--fps") r.video.fps = static_cast<int>(c.value);
      else r.video.trails = static_cast<int>(c.value);
    } else if (name == "--zoom") {
      Extended z = 0;
      try {
        z = ParseExtended(value, '.');
      } catch (...) {
        return "--zoom needs a number, not '" + EscapeControls(value) + "'";
      }
      if (!(z != 0 && std::isfinite(z)) || std::fabs(z) > 1e6L)
        return "--zoom needs a number other than 0, not '" + EscapeControls(value) + "'";
      r.video.zoom = z;
    } else {  // --turn
      std::size_t from = 0;
      while (from <= value.size()) {
        const std::size_t comma = std::min(value.find(',', from), value.size());
        const std::string part = value.substr(from, comma - from);
        from = comma + 1;
        Extended degrees = 0;
        bool ok = part.size() > 2 && part[1] == '=' && std::string("xyz").find(part[0]) != std::string::npos;
        if (ok) try {
            degrees = ParseExtended(part.substr(2), '.');
            ok = std::isfinite(degrees);
          } catch (...) {
            ok = false;
          }
        if (!ok) return "--turn needs x=DEG,y=DEG,z=DEG, not '" + EscapeControls(value) + "'";
        const Extended radians = degrees * std::numbers::pi_v<Extended> / 180;
        (part[0] == 'x' ? r.video.teta : part[0] == 'y' ? r.video.psi : r.video.phi) = radians;
      }
    }
  }
  if (!videoGiven) return "-o VIDEO is missing";
  return {};
}

// The run's frames: the start, every K-th step and the last (or the state an interrupt or a
// fault leaves). The start frame waits for the first step: a continued run's numbering is
// known only then.
class VideoSink : public RunSink {
 public:
  VideoSink(const RenderOptions& r, const RunOptions& o) : r_(r), o_(o) {}

  void Check() override {
    CheckWritable(r_.video.path);
    // A run's INPUT, --out or data file under the video's name would be overwritten by it.
    for (const auto& [name, other] : RunFiles(o_))
      if (!other->empty() && *other != "-" && SameFile(*other, r_.video.path))
        throw FileError("-o and another file of the run name the same file \"" + r_.video.path +
                        "\"");
  }

  void Start(const TaonSystem& sys) override {
    SceneVideoOptions options = r_.video;
    options.law = RowOf(o_.controls.law).caption;
    video_ = std::make_unique<SceneVideo>(options);
    start_ = std::make_unique<TaonSystem>(sys);
  }

  void Step(const TaonSystem& sys, long long step) override {
    if (start_) AddStart(step - 1);
    ++done_;
    video_->Follow(sys);
    lastDrawn_ = RowStep(done_, r_.frameEvery, o_.steps);  // counted from the run's start
    if (lastDrawn_) Add(sys, step);
    lastStep_ = step;
  }

  void Finish(const TaonSystem& sys, RunStatus& report) override {
    if (!video_) return;
    if (start_) AddStart(report.firstStep);
    if (!lastDrawn_ && done_ > 0) Add(sys, lastStep_);  // an interrupt: the state as it stands
    std::unique_ptr<SceneVideo> video = std::move(video_);
    video->Finish();
  }

 private:
  void AddStart(long long step) {
    const std::unique_ptr<TaonSystem> start = std::move(start_);
    Add(*start, step);
    lastDrawn_ = true;
  }
  void Add(const TaonSystem& sys, long long step) {
    try {
      video_->Frame(sys, step);
    } catch (...) {
      video_.reset();
      throw;
    }
  }

  const RenderOptions& r_;
  const RunOptions& o_;
  std::unique_ptr<SceneVideo> video_;
  std::unique_ptr<TaonSystem> start_;  // the state read, until its frame is drawn
  long long done_ = 0, lastStep_ = 0;
  bool lastDrawn_ = false;
};

}  // namespace

int RenderVideo(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                const std::function<void()>& startQt) {
  RenderOptions r;
  std::vector<std::string> rest;
  auto usage = [&](const std::string& problem) {
    std::fprintf(err, "ponderalis-render: %s\n%sTry 'ponderalis-render --help'.\n",
                 problem.c_str(), RenderSynopsis);
    return 1;
  };
  for (const std::string& a : args) {
    if (a == "--") break;
    if (a == "-h" || a == "--help") {
      std::fputs(RenderSynopsis, out);
      std::fputs(RenderHelp, out);
      std::fputs("\nponderalis-run's options:\n", out);
      std::fputs(RunHelp, out);
      return 0;
    }
    if (a == "--version") {
      std::fputs("ponderalis-render " PONDERALIS_VERSION "\n", out);
      return 0;
    }
  }
  if (const std::string problem = TakeRenderOptions(args, r, rest); !problem.empty())
    return usage(problem);
  const RunCommandLine line = ParseRunCommandLine(rest);
  if (line.action != RunCommandLine::Action::Run) return usage(line.problem);
  startQt();
  std::vector<std::unique_ptr<RunSink>> sinks;
  sinks.push_back(std::make_unique<VideoSink>(r, line.options));
  return RunParsed(line.options, std::move(sinks), out, err, "ponderalis-render");
}

}  // namespace pond

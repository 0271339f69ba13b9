/*
 * Runs a simulation from the command line and writes it as a video. RenderVideo splits the
 * arguments into the render's own options and the runner's, starts Qt and hands RunParsed a sink
 * that makes the frames. For a frame, the sink copies the run's state into a hidden MainWindow,
 * lets it draw, and passes the canvas image to the encoder. Start makes both window and encoder,
 * so it must come before Step; Finish closes the file.
 */
#include "ui/video_render.h"

#include <QAction>
#include <QImage>
#include <QTemporaryDir>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>

#include "cli/count_option.h"
#include "cli/run_options.h"
#include "cli/run_sinks.h"
#include "cli/runner.h"
#include "storage/atomic_file.h"
#include "storage/same_file.h"
#include "text/escape_controls.h"
#include "text/number_text.h"
#include "ui/main_window.h"
#include "ui/scene_canvas.h"
#include "video/video_encoder.h"
#include "version.h"

namespace pond {

namespace {

constexpr const char* RenderSynopsis =
    "usage: ponderalis-render INPUT.tnf --steps N -o VIDEO [--frame-every K] [--fps F]\n"
    "                         [--turn x=DEG,y=DEG,z=DEG] [--zoom Z] [--trails N] [--numbers]\n"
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
    "The frame is the window's drawing area at its start size. The options of ponderalis-run\n"
    "follow; their exit codes are this program's.\n";

// The defaults are repeated as text in RenderHelp, so change both together.
struct RenderOptions {
  std::string video;
  long long frameEvery = 100;
  int fps = 25;
  Extended teta = 0, psi = 0, phi = 0;  // radians
  Extended zoom = 1;
  int trails = 0;
  bool numbers = false;
};

// Takes the render's own options out of args into `r`, the rest (the runner's) into `rest`;
// the problem with them, empty when there is none.
std::string TakeRenderOptions(const std::vector<std::string>& args, RenderOptions& r,
                              std::vector<std::string>& rest) {
  bool videoGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // The "--" itself goes along, so the runner's parser also sees where the options end.
    if (a == "--") {
      rest.insert(rest.end(), args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    std::string name = a, value;
    bool hasValue = false;
    // Three spellings are accepted: --fps=30 is split at its first '=', -oa.mp4 after its second
    // character, and a bare name takes the next argument as its value further down.
    if (a.rfind("--", 0) == 0 && a.find('=') != std::string::npos) {
      name = a.substr(0, a.find('='));
      value = a.substr(a.find('=') + 1);
      hasValue = true;
    } else if (a.rfind("-o", 0) == 0 && a.size() > 2 && a[2] != '-') {
      name = "-o";
      value = a.substr(2);
      hasValue = true;
    }
    static const char* const withValue[] = {"-o", "--video", "--frame-every", "--fps",
                                            "--turn", "--zoom", "--trails"};
    const bool ours = std::find_if(std::begin(withValue), std::end(withValue), [&](const char* n) {
                        return name == n;
                      }) != std::end(withValue);
    if (name == "--numbers") {
      if (hasValue) return "--numbers takes no value";
      r.numbers = true;
      continue;
    }
    // Passes on a, not name, so the runner gets its option as typed, with any =value still
    // attached.
    if (!ours) {
      rest.push_back(a);
      continue;
    }
    if (!hasValue) {
      if (i + 1 >= args.size()) return name + " needs a value";
      // Steps over the value so the loop does not read it as an option. Whatever follows is taken,
      // even if it starts with a dash.
      value = args[++i];
    }
    if (name == "-o" || name == "--video") {
      if (value.empty()) return name + " needs a file name";
      if (!VideoFormatOf(value))
        return name + " needs a file ending in " + VideoExtensionsText();
      r.video = value;
      videoGiven = true;
    } else if (name == "--frame-every" || name == "--fps" || name == "--trails") {
      // Only --trails may be 0, which leaves trails off; frameEvery is a divisor in Step, so it
      // starts at 1. The limits for --fps and --trails also keep the casts to int below within
      // range.
      const long long max = name == "--fps" ? 240 : name == "--trails" ? 100000 : MaxCount;
      const CountOption c = ParseCountOption(name, value, name == "--trails" ? 0 : 1, max);
      if (!c.ok()) return c.problem;
      if (name == "--frame-every") r.frameEvery = c.value;
      else if (name == "--fps") r.fps = static_cast<int>(c.value);
      else r.trails = static_cast<int>(c.value);
    } else if (name == "--zoom") {
      Extended z = 0;
      try {
        z = ParseExtended(value, '.');
      } catch (...) {
        return "--zoom needs a number, not '" + EscapeControls(value) + "'";
      }
      // Negative factors pass; zero, NaN, infinities and sizes above a million do not.
      if (!(z != 0 && std::isfinite(z)) || std::fabs(z) > 1e6L)
        return "--zoom needs a number other than 0, not '" + EscapeControls(value) + "'";
      r.zoom = z;
    } else {  // --turn
      // For "x=90,z=45" the first comma is at 4, giving "x=90"; from becomes 5, no comma is left,
      // and min takes the end, 9, giving "z=45". from is then 10 and the loop ends. Because of <=,
      // an empty value or a trailing comma yields an empty part, which is refused.
      std::size_t from = 0;
      while (from <= value.size()) {
        const std::size_t comma = std::min(value.find(',', from), value.size());
        const std::string part = value.substr(from, comma - from);
        from = comma + 1;
        Extended degrees = 0;
        // The size test comes first so that part[0] and part[1] exist, and it asks for at least
        // one character after the '='.
        bool ok = part.size() > 2 && part[1] == '=' && std::string("xyz").find(part[0]) != std::string::npos;
        if (ok) try {
            degrees = ParseExtended(part.substr(2), '.');
            ok = std::isfinite(degrees);
          } catch (...) {
            ok = false;
          }
        if (!ok) return "--turn needs x=DEG,y=DEG,z=DEG, not '" + EscapeControls(value) + "'";
        // 90 degrees become about 1.5708. An axis not named keeps its value, and one named twice
        // takes the last.
        const Extended radians = degrees * std::numbers::pi_v<Extended> / 180;
        (part[0] == 'x' ? r.teta : part[0] == 'y' ? r.psi : r.phi) = radians;
      }
    }
  }
  if (!videoGiven) return "-o VIDEO is missing";
  return {};
}

// The window, never shown, drawing the run's state: its own frame code, its own trails.
class VideoSink : public RunSink {
 public:
  VideoSink(const RenderOptions& r, const RunOptions& o) : r_(r), o_(o) {}

  void Check() override {
    CheckWritable(r_.video);
    // A run's INPUT, --out or data file under the video's name would be overwritten by it.
    for (const std::string* other : {&o_.input, &o_.output, &o_.csv, &o_.readout, &o_.status})
      if (!other->empty() && *other != "-" && SameFile(*other, r_.video))
        throw FileError("-o and another file of the run name the same file \"" + r_.video + "\"");
  }

  void Start(const TaonSystem& sys) override {
    // The window's start-up reads and makes its start file: a private one, gone afterwards.
    const QByteArray config = qgetenv("XDG_CONFIG_HOME");
    // qgetenv returns an empty array for an unset variable as well as an empty one, so this flag
    // is needed to put the environment back exactly.
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    window_ = std::make_unique<MainWindow>();
    if (hadConfig) qputenv("XDG_CONFIG_HOME", config);
    else qunsetenv("XDG_CONFIG_HOME");

    ViewState& view = window_->view();
    view.ViewTeta = r_.teta;
    view.ViewPsi = r_.psi;
    view.ViewPhi = r_.phi;
    view.ViewScale = view.ViewScale * r_.zoom;
    view.ShowNumbers = r_.numbers;
    if (r_.trails > 0) {
      window_->SetTrailLength(r_.trails);
      window_->Trails->setChecked(true);
    }
    // Drawn before the encoder is made, because the video's size is read from this first image.
    Draw(sys);
    const QImage& first = window_->canvas()->image();
    encoder_ = std::make_unique<VideoEncoder>(
        r_.video, VideoSettings{first.width(), first.height(), r_.fps, 8});
    AddFrame();
    // With no steps done, Finish then does not add the opening picture a second time.
    lastDrawn_ = true;
  }

  // Steps are counted from the run's first, wherever its numbering starts (--first-step,
  // --continue).
  void Step(const TaonSystem& sys, long long) override {
    ++done_;
    // Trails take in every step, also those without a frame; otherwise they would hold only the
    // positions drawn.
    if (r_.trails > 0) {
      ShowAllCommitted(window_->session(), sys);
      window_->trails().Append(sys, window_->session());
    }
    // With --frame-every 100 and 250 steps, frames follow steps 100, 200 and 250; with the opening
    // one that makes 4. A last step that is also a multiple gives one frame, not two.
    lastDrawn_ = done_ % r_.frameEvery == 0 || done_ == o_.steps;
    if (!lastDrawn_) return;
    Draw(sys);
    AddFrame();
  }

  void Finish(const TaonSystem& sys, RunStatus&) override {
    // There is no encoder if Start did not get as far as making one, or if AddFrame dropped it
    // after an error.
    if (!encoder_) return;
    if (!lastDrawn_) {  // an interrupt: the state as it stands
      Draw(sys);
      AddFrame();
    }
    std::unique_ptr<VideoEncoder> encoder = std::move(encoder_);
    encoder->Finish();
  }

 private:
  // Leaves the picture in the canvas's image, where AddFrame reads it, so each AddFrame needs a
  // Draw of the same state before it.
  void Draw(const TaonSystem& sys) {
    window_->state() = sys;
    window_->session().StructureMode = false;
    ShowAllCommitted(window_->session(), sys);
    window_->DrawTaonScene();
  }

  void AddFrame() {
    const QImage& image = window_->canvas()->image();
    try {
      encoder_->Add(reinterpret_cast<const std::uint32_t*>(image.constBits()),
                    image.bytesPerLine());
    } catch (...) {
      // Dropped before the error goes on, so that a later Finish finds no encoder and does
      // nothing.
      encoder_.reset();
      throw;
    }
  }

  // References, not copies: both option structs must outlive the sink. They are locals of
  // RenderVideo, which returns only after RunParsed has.
  const RenderOptions& r_;
  const RunOptions& o_;
  QTemporaryDir config_;
  std::unique_ptr<MainWindow> window_;
  std::unique_ptr<VideoEncoder> encoder_;
  long long done_ = 0;
  bool lastDrawn_ = false;
};

}  // namespace

// Returns 0 for help and version, 1 for a problem with the options, otherwise what RunParsed
// returns. startQt is called only once the options are accepted, so the other answers come without
// starting Qt.
int RenderVideo(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
                const std::function<void()>& startQt) {
  RenderOptions r;
  std::vector<std::string> rest;
  auto usage = [&](const std::string& problem) {
    std::fprintf(err, "ponderalis-render: %s\n%sTry 'ponderalis-render --help'.\n",
                 problem.c_str(), RenderSynopsis);
    return 1;
  };
  // A pass of its own, so that --help and --version are answered even when another option is
  // wrong. Arguments after "--" do not count.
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

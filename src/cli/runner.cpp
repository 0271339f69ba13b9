/*
 * Runs the batch program from its arguments: help, version and usage problems are answered here
 * with their exit code, and a real run is handed to RunParsed, whose result is returned.
 */
#include "cli/runner.h"

#include "cli/run_options.h"
#include "model/provenance.h"
#include "text/escape_controls.h"

namespace pond {

int RunBatch(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  const RunCommandLine line = ParseRunCommandLine(args);
  switch (line.action) {
    case RunCommandLine::Action::Help:
      std::fputs(RunSynopsis, out);
      std::fputs(RunHelp, out);
      return 0;
    case RunCommandLine::Action::Version:
      std::fputs(RunVersion, out);
      std::fprintf(out, "processor: %s\n", ProcessorModel().c_str());
      return 0;
    case RunCommandLine::Action::Usage:
      // The problem may quote an argument, so control characters are escaped for the terminal.
      std::fprintf(err, "ponderalis-run: %s\n%sTry 'ponderalis-run --help'.\n",
                   EscapeControls(line.problem).c_str(), RunSynopsis);
      return 1;
    case RunCommandLine::Action::Run: break;
  }
  return RunParsed(line.options, {}, out, err);
}

}  // namespace pond

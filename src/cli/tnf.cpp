/*
 * Converts between taon files and their text form, and takes single snapshots out of HDF5 run
 * files. RunTnf works in two stages. The first parses the options and operands and settles the
 * output name, throwing Usage_ for whatever does not fit, which ends in exit code 1. The second
 * does the one command asked for: dump reads a record and prints it, while make and extract fill a
 * record and share the code that writes it. File errors there end in exit code 2.
 */
#include "cli/tnf.h"

#include <fcntl.h>
#include <getopt.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "cli/count_option.h"
#include "storage/taon_input.h"
#include "h5/run_file.h"
#include "settings/program_options.h"
#include "storage/atomic_file.h"
#include "storage/same_file.h"
#include "storage/taon_file.h"
#include "storage/taon_text.h"
#include "storage/text_files.h"
#include "text/escape_controls.h"
#include "version.h"

namespace pond {

namespace {

constexpr const char* Usage =
    "usage: ponderalis-tnf dump FILE.tnf\n"
    "       ponderalis-tnf make TEXT [-o FILE.tnf]\n"
    "       ponderalis-tnf extract RUN.h5 --step STEP [-o FILE.tnf]\n";

constexpr const char* Help =
    "\n"
    "dump  prints the whole taon file as text on standard output: dt, the annihilation flag and\n"
    "      distance, the padding bytes where they are not zero, and one line per slot:\n"
    "      taon K PRESENT A B X Y Z V U W\n"
    "make  writes a taon file from such text (lines starting with '#' are comments; slots not\n"
    "      given are absent and zero; dt must be given). Without -o the file is TEXT with its\n"
    "      extension replaced: orbit.tnf.txt gives orbit.tnf. TEXT '-' is standard input,\n"
    "      -o - standard output. A line that does not parse is reported with its number and\n"
    "      nothing is written.\n"
    "extract  writes the snapshot taken at step STEP of a run kept by ponderalis-run --h5 as a\n"
    "      taon file, to standard output unless -o is given; the runner continues from it to\n"
    "      the same bits as the run that wrote it.\n"
    "Numbers are the shortest decimal that reads back to the same 80-bit value; values with no\n"
    "decimal form (NaNs, unnormals, pseudo-denormals) are written raw as #SEEE:MMMMMMMMMMMMMMMM\n"
    "(sign and exponent, significand, in hex), so dump then make gives back the same bytes.\n"
    "-h, --help prints this text, --version the version.\n"
    "Exit codes: 0 done, 1 usage or bad text, 2 file error.\n";

// Thrown and caught within RunTnf's first stage, so each usage problem takes the same way out.
struct Usage_ {
  std::string problem;
};

// The whole text of a file, or of `in` for "-". Throws FileError.
std::string ReadText(const std::string& name, std::FILE* in) {
  // Standard input belongs to the caller: only a descriptor opened here is closed below, on
  // failure too.
  const int fd = name == "-" ? ::fileno(in) : ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw FileError(SystemErrorText("Cannot open", name, errno));
  std::string text;
  try {
    text = ReadToEnd(fd, name);
  } catch (const FileError&) {
    if (name != "-") ::close(fd);
    throw;
  }
  if (name != "-") ::close(fd);
  return text;
}

std::string DefaultOutput(const std::string& text) {
  const std::filesystem::path p(text);
  // "orbit.tnf.txt" has the stem "orbit.tnf" and just loses ".txt"; "orbit.txt" becomes
  // "orbit.tnf". "orbit.tnf" gives itself, which RunTnf refuses as the same file.
  if (p.stem().extension() == ".tnf") return p.parent_path() / p.stem();
  return std::filesystem::path(p).replace_extension(".tnf");
}

}  // namespace

int RunTnf(const std::vector<std::string>& args, std::FILE* in, std::FILE* out, std::FILE* err) {
  static const std::vector<option> longOptions = GetoptLongOptions(TnfCommandOptions);
  static const std::string letters = GetoptShortOptions(TnfCommandOptions);
  std::vector<std::string> storage{"ponderalis-tnf"};
  storage.insert(storage.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // storage must not grow after this, as argv points into its strings.
  for (auto& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  std::string output;
  // -1 means --step was not given, since 0 is a valid step.
  long long step = -1;
  std::vector<std::string> operands;
  try {
    // getopt keeps its position in globals; 0 makes it start afresh on each call.
    optind = 0;
    opterr = 0;
    for (int c; (c = getopt_long(static_cast<int>(storage.size()), argv.data(), letters.c_str(),
                                 longOptions.data(), nullptr)) != -1;) {
      const std::string given = argv[optind - 1] ? argv[optind - 1] : "";
      switch (c) {
        // The case labels, long options and short letters come from one table, so the ids agree.
        case OptionId(TnfCommandOptions, "output"):
          // An empty output later means that -o was not given, so an empty name is refused here.
          if (!*optarg) throw Usage_{"-o needs a file name"};
          output = optarg;
          break;
        case OptionId(TnfCommandOptions, "help"):
          std::fputs(Usage, out);
          std::fputs(Help, out);
          return 0;
        case OptionId(TnfCommandOptions, "version"): std::fputs("ponderalis-tnf " PONDERALIS_VERSION "\n", out); return 0;
        case OptionId(TnfCommandOptions, "step"): {
          const CountOption c = ParseCountOption("--step", optarg, 0);
          if (!c.ok()) throw Usage_{c.problem};
          step = c.value;
          break;
        }
        case ':': throw Usage_{given + " needs a value"};
        default:
          throw Usage_{"unknown option " +
                       (optopt ? std::string("-") + static_cast<char>(optopt) : given)};
      }
    }
    for (int i = optind; i < static_cast<int>(storage.size()); ++i) operands.push_back(argv[i]);
    if (operands.empty()) throw Usage_{"dump, make or extract is missing"};
    if (operands[0] != "dump" && operands[0] != "make" && operands[0] != "extract")
      throw Usage_{"unknown command '" + operands[0] + "' (dump, make or extract)"};
    if (operands.size() != 2) throw Usage_{operands[0] + " needs one file"};
    // Both sides are truth values: unequal means either extract without --step or --step with
    // another command.
    if ((operands[0] == "extract") != (step >= 0))
      throw Usage_{operands[0] == "extract" ? "extract needs --step STEP"
                                            : "--step belongs to extract"};
    if (operands[0] == "dump" && !output.empty()) throw Usage_{"dump writes to standard output"};
    // Without -o, extract writes to standard output, so a terminal there is refused; a pipe or a
    // redirected file passes.
    if (operands[0] == "extract" && (output.empty() || output == "-") && ::isatty(::fileno(out)))
      throw Usage_{"a taon file is binary: give -o FILE.tnf or redirect standard output"};
    if (operands[0] == "make") {
      if (output.empty()) {
        if (operands[1] == "-") throw Usage_{"make - needs -o FILE.tnf"};
        output = DefaultOutput(operands[1]);
      }
      if (output == "-" && ::isatty(::fileno(out)))
        throw Usage_{"a taon file is binary: give -o FILE.tnf, not a terminal"};
      // Checked after the default name is chosen, because that name can be TEXT itself. A "-" on
      // either side is a stream and has no path to compare.
      if (output != "-" && operands[1] != "-" && SameFile(operands[1], output))
        throw Usage_{"TEXT and the output name the same file"};
    }
  } catch (const Usage_& u) {
    std::fprintf(err, "ponderalis-tnf: %s\n%sTry 'ponderalis-tnf --help'.\n",
                 EscapeControls(u.problem).c_str(), Usage);
    return 1;
  }

  const std::string& file = operands[1];
  try {
    if (operands[0] == "dump") {
      TaonFileRecord record;
      ReadTaonInput(file, record);
      const std::string text = TaonRecordText(record);
      // The flush brings out write errors while the exit code can still tell of them.
      if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fflush(out) != 0)
        throw FileError(SystemErrorText("Cannot write", "standard output", errno));
      return 0;
    }
    // make and extract fill the whole record before the output is touched, so bad text or a failed
    // read leaves an existing output file as it was.
    TaonFileRecord record;
    if (operands[0] == "extract") {
      if (output.empty()) output = "-";
      if (output != "-" && SameFile(file, output))
        throw FileError("Cannot write \"" + output + "\": it is the run file itself");
      record = RunFileReader(file).SnapshotAt(step);
    } else {
      // Only bad text is caught here, for exit code 1; a FileError from ReadText goes on to the
      // outer handler, for 2.
      try {
        record = ParseTaonRecordText(ReadText(file, in));
      } catch (const TaonTextError& e) {
        // The bad line is quoted: a CR or an escape sequence in it must not work on the terminal.
        std::fprintf(err, "ponderalis-tnf: %s\n", EscapeControls(e.what()).c_str());
        return 1;
      }
    }
    if (output == "-") {
      if (std::fwrite(record.bytes.data(), 1, record.bytes.size(), out) != record.bytes.size() ||
          std::fflush(out) != 0)
        throw FileError(SystemErrorText("Cannot write", "standard output", errno));
    } else {
      WriteTaonFile(output, record);
    }
    return 0;
  } catch (const FileError& e) {
    std::fprintf(err, "ponderalis-tnf: %s\n", EscapeControls(e.what()).c_str());
    return 2;
  }
}

}  // namespace pond

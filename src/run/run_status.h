#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace pond {

// The runner's result for programs (`ponderalis-run --status FILE`): text, one key=value a
// line in this order, written atomically at the end, at an interrupt, at a fault, at a refusal
// and at every checkpoint. Readers ignore keys they do not know.
//   format=1
//   state=done|interrupted|fault|running|refused
//   exit=<exit code, empty while running>
//   first_step=<N of --first-step, else 0>
//   steps_asked=<N of --steps>
//   steps_done=<steps made by this run>
//   step=<first_step + steps_done>
//   fault=<fault text, empty when none>
//   fault_step=<absolute step of the fault, empty when none>
//   readout_kind=cm_distance|cm_speed
//   readout=<shortest round-trip text of the last readout>
//   output=<OUTPUT path once written by this run, else empty>
//   checkpoint_step=<absolute step of the last checkpoint written, empty when none>
//   output_step=<the step whose state OUTPUT holds, as last written by this run>
//   output_hash=<FNV-1a of those 3912 bytes, 16 hex digits>
//   pending_step=, pending_hash=<the state being written to OUTPUT as this was written>
// The hashes tell which step a kill left in OUTPUT: the status is written before and after
// OUTPUT is replaced, so OUTPUT always matches one of the two.
struct RunStatus {
  enum class State { Done, Interrupted, Fault, Running, Refused };
  State state = State::Running;
  std::optional<int> exit;
  long long firstStep = 0;
  long long stepsAsked = 0;
  long long stepsDone = 0;
  long long step = 0;
  std::string fault;
  std::optional<long long> faultStep;
  std::string readoutKind = "cm_distance";
  std::string readout;
  std::string output;
  std::optional<long long> checkpointStep;
  std::optional<long long> outputStep, pendingStep;
  std::string outputHash, pendingHash;
  // The program's version and the processor of the run, as read; written as this program's own
  // where empty.
  std::string version, processor;

  bool operator==(const RunStatus&) const = default;
};

const char* RunStateName(RunStatus::State state);

// The file's text; a newline inside a text value is written as a blank, so a value stays
// on its line.
std::string FormatRunStatus(const RunStatus& status);

// The reverse; std::nullopt with `problem` set ("line 3: ...") for a text that is no status.
std::optional<RunStatus> ParseRunStatus(std::string_view text, std::string* problem = nullptr);

// Reads and parses FILE; std::nullopt with `problem` naming the file when it cannot be read
// or parsed.
std::optional<RunStatus> ReadRunStatus(const std::string& path, std::string* problem = nullptr);

struct TaonFileRecord;

// FNV-1a of the record's bytes as 16 hex digits.
std::string StateHash(const TaonFileRecord& record);

// The step whose state `record` is, by the hashes `status` keeps; std::nullopt when it keeps
// none or the record matches neither.
std::optional<long long> StepOfState(const RunStatus& status, const TaonFileRecord& record);

// Writes FILE atomically; throws FileError.
void WriteRunStatus(const std::string& path, const RunStatus& status);

}  // namespace pond

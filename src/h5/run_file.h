#pragma once
// A run kept in one HDF5 file: settings as attributes of the root group, the readout series,
// frames of every taon's position and velocity, and whole-state snapshots to restart from.
//
// What is in the file after a kill: the writer holds everything it is given in its own memory
// and hands it to HDF5 only inside Flush() (at every snapshot, at the end, and whenever it holds
// more than a few hundred frames), which ends with the library's flush. Between two flushes
// nothing touches the file, so a process killed there leaves the file exactly as the last flush
// made it: it opens, and holds every row, frame and snapshot up to that flush. A kill inside a
// flush (milliseconds) carries no such promise.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "model/extended.h"
#include "model/taon_system.h"
#include "storage/taon_file.h"

namespace pond {

// What a run file records once, at its creation.
struct RunFileSettings {
  std::string program;      // e.g. "ponderalis-run 0.1"
  std::string input;        // INPUT as given
  std::string law;          // e, pe or pes
  bool cool = false;
  bool blockade = true;
  Extended dt = 0;
  std::string readoutKind = "cm_distance";  // or cm_speed
  long long firstStep = 0;
  long long stepsAsked = 0;
  long long every = 1;          // frames and readout rows every K steps (absolute step numbers)
  long long snapshotEvery = 0;  // 0: snapshots only at the start and the end
};

// How a run ended; the same keys as the runner's status file.
struct RunFileEnd {
  std::string state = "done";  // done, interrupted, fault
  int exit = 0;
  long long stepsDone = 0;
  std::string fault;         // empty when none
  long long faultStep = -1;  // absolute step, -1 when none
  Extended readout = 0;
  std::string output;  // OUTPUT as given, empty when none
};

struct ReadoutSample {
  long long step = 0;
  Extended time = 0;
  Extended value = 0;
};

class RunFileWriter {
 public:
  // Creates `path`, replacing a file of that name. Throws FileError.
  RunFileWriter(const std::string& path, const RunFileSettings& settings);
  RunFileWriter(const RunFileWriter&) = delete;
  RunFileWriter& operator=(const RunFileWriter&) = delete;
  // Flushes what is held and closes, leaving the state as the last flush wrote it.
  ~RunFileWriter();

  // Each of these is held in memory until the next flush; steps must grow.
  void AddReadout(long long step, Extended time, Extended value);
  void AddFrame(long long step, const TaonSystem& sys);
  // A snapshot flushes the file, itself included. Throws FileError.
  void AddSnapshot(long long step, const TaonFileRecord& record);

  // Writes everything held, records `step` as the run's progress and flushes. Throws FileError.
  void Flush(long long step);
  // Flushes, writes how the run ended and closes. Throws FileError.
  void Finish(const RunFileEnd& end);

  const std::string& Path() const { return path_; }

 private:
  struct Impl;
  std::string path_;
  std::unique_ptr<Impl> impl_;
};

// A root attribute of a run file: a whole number, a text or an extended number.
struct RunFileAttribute {
  enum Kind : std::uint8_t { Int, Text, Number } kind = Int;
  long long integer = 0;
  std::string text;
  Extended number = 0;
};

// The tables of a run file, as its reader reads them.
enum class RunFilePart { Readout, FrameStep, Positions, Velocities, Present, Snapshots };
constexpr int RunFileParts = 6;

// Reads a run file in child processes (the HDF5 library may crash or hang on a damaged file): a
// small file whole when opened, a large one part by part as asked; only after checking what the
// file says of itself: rows past the step of its last completed flush are not shown. Every
// failure throws FileError naming the file and the fault.
class RunFileReader {
 public:
  explicit RunFileReader(const std::string& path);
  RunFileReader(const RunFileReader&) = delete;
  RunFileReader& operator=(const RunFileReader&) = delete;
  ~RunFileReader();

  // Every attribute of the root, in the file's order.
  const std::vector<std::pair<std::string, RunFileAttribute>>& Attributes() const { return attributes_; }
  // The rows the file holds: readout rows, frames, snapshots.
  long long ReadoutRows() const { return readoutRows_; }
  long long Frames() const { return frames_; }

  std::vector<long long> SnapshotSteps() const;
  // The record of the snapshot taken at `step`; false when there is none.
  bool Snapshot(long long step, TaonFileRecord& record) const;
  // The same, or FileError naming the steps the file has ("... (steps 0, 20, 40)").
  TaonFileRecord SnapshotAt(long long step) const;
  std::vector<std::pair<long long, TaonFileRecord>> Snapshots() const;

  std::vector<ReadoutSample> Readout() const;
  std::vector<long long> FrameSteps() const;
  // Frames, taon-major within a frame: [frame][taon 0..47][x, y, z] (or v, u, w).
  std::vector<Extended> Positions() const;
  std::vector<Extended> Velocities() const;
  std::vector<std::uint8_t> Present() const;  // [frame][taon 0..47]
  // Rows first, first + step, ... (count of them, cut at the rows the file holds) of a part other
  // than the snapshots, as their bytes: readout rows of 8 + 2 x 16 bytes (step, time, value),
  // frame steps of 8, frames of 48 x 3 x 16 (positions, velocities) or 48 (present). Reads
  // those rows alone.
  std::string PartRows(RunFilePart part, long long first, long long count, long long step = 1) const;
  static std::size_t RowBytes(RunFilePart part);

  bool HasAttribute(const std::string& name) const;
  std::string StringAttribute(const std::string& name) const;
  long long IntAttribute(const std::string& name) const;
  Extended ExtendedAttribute(const std::string& name) const;

  const std::string& Path() const { return path_; }

 private:
  const RunFileAttribute& Attribute(const std::string& name) const;
  // A part's bytes: from the opening read of a small file, else from a child of its own.
  std::string Part(RunFilePart part) const;
  std::string path_;
  // A small file's parts, read when it was opened: 'K' and the bytes, 'F' or 'E' and the
  // refusal's text; status 0 where the part is read when asked for.
  std::array<std::pair<char, std::string>, RunFileParts> parts_{};
  std::vector<std::pair<std::string, RunFileAttribute>> attributes_;
  long long readoutRows_ = 0, frames_ = 0;
  std::vector<long long> snapshotSteps_;
};

// True when `path` starts with the HDF5 signature (a run file, not a taon file).
bool IsRunFile(const std::string& path);

}  // namespace pond

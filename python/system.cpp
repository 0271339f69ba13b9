/*
 * Exposes the engine to Python as System, a simulated state with its settings, step count and busy
 * flag, and Taon, a view of one slot. Bound methods reach the state through Sys(), which throws
 * BusyError while a run holds it. Run checks its arguments, marks the system busy, lets the
 * interpreter lock go and steps through sinks that keep the count, the optional HDF5 file and the
 * numpy rows; afterwards it finishes the file, builds the arrays and only then raises a fault or
 * interrupt. The state also travels as a structured array, as record bytes and as a pickle tuple.
 */
#include "system.h"

#include <pybind11/eval.h>
#include <pybind11/numpy.h>
#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "dynamics/step.h"
#include "run/h5_sink.h"
#include "run/step_loop.h"
#include "version.h"
#include "model/fpu.h"
#include "errors.h"
#include "arguments.h"
#include "numbers.h"
#include "storage/taon_file.h"
#include "structures/structures.h"
#include "text/number_text.h"
#include "view/view_state.h"

namespace pond::python {

namespace {


// The module the classes and their Python helpers live in (kept for the process's life).
py::handle coreModule;

// Gives the text put in the kind attribute of a FloatFault. The return after the switch is reached
// only by a value outside the three cases.
const char* FaultKindName(FaultKind kind) {
  switch (kind) {
    case FaultKind::DivideByZero: return "division_by_zero";
    case FaultKind::Invalid: return "invalid";
    case FaultKind::Overflow: return "overflow";
  }
  return "invalid";
}

// One row of a run's readout, laid out as the numpy dtype ReadoutDtype describes.
struct ReadoutRow {
  // The step takes bytes 0 to 7, the alignment below moves time to offset 16, and value follows at
  // 32, so a row is 48 bytes where a long double takes 16.
  std::int64_t step;
  alignas(16) long double time;
  long double value;
};

// The two readout kinds differ in the name of the third column, so each has its own dtype, built
// at the first request for it.
py::dtype ReadoutDtype(ReadoutKind kind) {
  // Kept for the life of the process: a static object would be released after the interpreter.
  static py::handle cached[2];
  py::handle& d = cached[kind == ReadoutKind::Speed ? 1 : 0];
  if (!d) {
    py::dict layout;
    layout["names"] = py::make_tuple("step", "time", ReadoutColumn(kind));
    layout["formats"] = py::make_tuple(py::dtype::of<std::int64_t>(), LongDouble(), LongDouble());
    // Taken from the struct itself, so that numpy's fields and the writes through ReadoutRow
    // pointers in ReadoutArray cannot drift apart.
    layout["offsets"] = py::make_tuple(offsetof(ReadoutRow, step), offsetof(ReadoutRow, time),
                                     offsetof(ReadoutRow, value));
    layout["itemsize"] = sizeof(ReadoutRow);
    // release() hands the reference to the cache, which never drops it; the return below borrows,
    // adding a reference of the caller's own.
    d = py::dtype::from_args(layout).release();
  }
  return py::reinterpret_borrow<py::dtype>(d);
}

py::array ReadoutArray(const std::vector<ReadoutRow>& rows, ReadoutKind kind) {
  py::array a(ReadoutDtype(kind), std::vector<py::ssize_t>{static_cast<py::ssize_t>(rows.size())});
  auto* out = static_cast<unsigned char*>(a.mutable_data());
  // Bytes 8 to 15 of a row belong to no field. Zeroing the buffer first, together with Store's
  // zeroed padding, makes equal rows equal bytes; copying the structs whole would carry over
  // whatever their padding held.
  std::memset(out, 0, rows.size() * sizeof(ReadoutRow));
  for (std::size_t i = 0; i < rows.size(); ++i) {
    auto* row = reinterpret_cast<ReadoutRow*>(out + i * sizeof(ReadoutRow));
    row->step = rows[i].step;
    Store(&row->time, rows[i].time);
    Store(&row->value, rows[i].value);
  }
  return a;
}

// The fields of state(): the record's per-taon fields in the field table's order, named in
// lower case (present, a, b, x, ...); a byte field holds the file's raw byte.
struct StateField {
  std::string name;
  // Points into the TaonFields table and is not owned; the table has to outlive the list
  // StateFields() keeps.
  const TaonField* field;
};

// Built once from the field table. state(), set_state(), the dtype and the error texts all go by
// this list, so a new per-taon field in the table reaches them together.
const std::vector<StateField>& StateFields() {
  static const std::vector<StateField> fields = [] {
    std::vector<StateField> v;
    for (const TaonField& f : TaonFields) {
      // Fields that hold one value for the whole system have no row to go in, so they are left out
      // of the array.
      if (!f.PerTaon()) continue;
      std::string name = f.name;
      // std::tolower is undefined for negative values other than EOF, hence the step through
      // unsigned char.
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      v.push_back({name, &f});
    }
    return v;
  }();
  return fields;
}

// "present, a, b, x, y, z, v, u, w"
const std::string& StateFieldsText() {
  static const std::string text = [] {
    std::string t;
    for (const StateField& f : StateFields()) t += (t.empty() ? "" : ", ") + f.name;
    return t;
  }();
  return text;
}

// Builds the dtype of state() on first use and keeps one reference for the process, as
// ReadoutDtype does.
py::dtype StateDtype() {
  static py::handle cached;
  if (!cached) {
    py::list fields;
    for (const StateField& f : StateFields())
      fields.append(py::make_tuple(f.name, f.field->Number() ? LongDouble()
                                                             : py::dtype::of<std::uint8_t>()));
    // Aligned layout puts the one-byte presence at offset 0 and the first longdouble at 16. With
    // eight longdoubles after it, a row comes to 16 + 8 * 16 = 144 bytes, 15 of them padding after
    // the presence byte.
    cached = py::module_::import("numpy").attr("dtype")(fields, py::arg("align") = true).release();
  }
  return py::reinterpret_borrow<py::dtype>(cached);
}

}  // namespace

// The simulated system with the settings a run uses.
class System {
 public:
  System() = default;
  // The members take their default values first, then the assignment below copies what a copy
  // should have; the atomics and the unique_ptr rule out a generated copy constructor.
  System(const System& other) { *this = other; }
  // Leaves out busy_ and second_: a copy starts idle and makes its own stepping thread at its
  // first run. It reads the other system's members directly, without the busy check, so the bound
  // copy functions call Sys() on the source first. Declaring the copy operations also means there
  // is no move, so a return by value copies where the compiler does not elide it.
  System& operator=(const System& other) {
    if (this == &other) return *this;
    sys_ = other.sys_;
    record_ = other.record_;
    controls_ = other.controls_;
    threads_ = other.threads_;
    step_.store(other.step_.load());
    return *this;
  }

  // The state, refused while a run is stepping it on another thread.
  TaonSystem& Sys() {
    // Acquire pairs with the release store that ends a run: a thread that sees the flag cleared
    // also sees the state written by that run's steps.
    if (busy_.load(std::memory_order_acquire))
      throw BusyError("the system is running (in another thread); wait for its run to end");
    return sys_;
  }
  // Forwards to the version above so that the check is written once; the cast adds no writes, as
  // Sys() only reads the flag.
  const TaonSystem& Sys() const { return const_cast<System*>(this)->Sys(); }

  // The settings given; the others as ponderalis-run's defaults.
  void Configure(const Settings& given) {
    Sys();  // refused while running, as setting the state is
    controls_ = given.controls;
    threads_ = static_cast<int>(given.threads);
  }

  // Asks for the state first, so a refusal leaves record_ as it was. The whole record is kept, not
  // only the decoded values, because Record() builds on its bytes.
  void Apply(const TaonFileRecord& record) {
    TaonSystem& s = Sys();
    record_ = record;
    ApplyTaonRecord(record_, s);
  }
  // Starts from the last record applied and lets FillTaonRecord put the current state over it, so
  // bytes that carry no field come back as they were read. The result is a copy; record_ itself
  // does not change here.
  TaonFileRecord Record() const {
    TaonFileRecord r = record_;  // padding bytes of the last record read
    FillTaonRecord(Sys(), r);
    return r;
  }
  py::bytes Bytes() const {
    const TaonFileRecord r = Record();
    return py::bytes(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
  }
  // Any object with the buffer protocol holding the 3912 bytes of a record: bytes, bytearray,
  // memoryview, a uint8 array (an HDF5 file's record column).
  void FromBytes(py::handle data) {
    const std::string need = "data needs the " + std::to_string(TaonRecordSize) +
                             " bytes of a taon record (bytes, bytearray, memoryview or a uint8 array)";
    if (!PyObject_CheckBuffer(data.ptr()) || py::isinstance<py::str>(data))
      throw ArgumentError(need + ", not " +
                          std::string(py::str(py::type::handle_of(data).attr("__name__"))));
    // memoryview(data).tobytes() gives a contiguous copy whatever the layout, a strided array
    // included, and the length checked below is then in bytes and not in elements.
    const py::bytes b = py::module_::import("builtins").attr("memoryview")(data).attr("tobytes")();
    // The view points into b, so b has to stay alive until the copy into the record is done.
    const std::string_view v = b;
    // The length must match exactly, unlike a file, which may be longer. The state is touched only
    // after this check, so a refused buffer leaves the system unchanged.
    if (v.size() != TaonRecordSize)
      throw ArgumentError(need + ", not " + std::to_string(v.size()) + " bytes");
    TaonFileRecord r;
    std::memcpy(r.bytes.data(), v.data(), v.size());
    Apply(r);
  }

  Law law() const { return controls_.law; }
  StepControls& controls() { return controls_; }
  const StepControls& controls() const { return controls_; }
  bool velocities() const { return controls_.readout == ReadoutKind::Speed; }
  int threads() const { return threads_; }
  void set_threads(py::handle t) { threads_ = ToThreads(t); }
  // Deliberately skips Sys(), so the count can be read while another thread is stepping. Relaxed
  // order is enough because the number is used alone and says nothing about the rest of the state.
  long long step() const { return step_.load(std::memory_order_relaxed); }
  void set_step(py::handle value) {
    // The value is converted and checked before the busy test, and stored only when both have
    // passed.
    const long long s = ToCount(value, "step", 0, MaxCount);
    Sys();
    step_.store(s);
  }

  py::object Run(const py::args& args, const py::kwargs& kwargs);

 private:
  TaonSystem sys_;
  // The last record applied, or the default one; Record() and the HDF5 sink of a run start from
  // it.
  TaonFileRecord record_;
  StepControls controls_;
  int threads_ = 0;  // 0: as the runner without --threads
  // Atomic because StepCountSink writes it without the interpreter lock while step() may read it
  // from a Python thread.
  std::atomic<long long> step_{0};
  // Set by Run alone, for the time the steps are being made.
  std::atomic<bool> busy_{false};
  std::unique_ptr<StepThread> second_;  // made at the first run; a copy makes its own
};

namespace {

// Python runs its signal handlers only in the main thread, so a run elsewhere need not look for
// them. The identity is asked for once and kept; since that goes through Python, the caller must
// hold the interpreter lock.
bool InMainThread() {
  static const unsigned long mainIdent =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
  return PyThread_get_thread_ident() == mainIdent;
}

}  // namespace

namespace {

enum class Recording { Positions, Velocities };

// record=None, "positions", "velocities" or a sequence of them, in the order wanted.
std::vector<Recording> ToRecording(py::handle value) {
  // The order of the names is kept, because it decides the order of the arrays that Run returns. A
  // name given twice is refused, and so is an empty tuple or list: only None or leaving the
  // argument out means no recording.
  std::vector<Recording> what;
  if (!value || value.is_none()) return what;
  const std::string need = "record takes 'positions', 'velocities', both as a tuple, or None";
  auto one = [&](py::handle v) {
    // Anything that is not a str becomes the empty text here, which matches neither name and so
    // ends in the error below with the value's repr.
    const std::string r = py::isinstance<py::str>(v) ? std::string(py::str(v)) : "";
    // A throw may stand as a branch of the conditional operator; the expression still has the type
    // Recording.
    const Recording k = r == "positions" ? Recording::Positions
                        : r == "velocities" ? Recording::Velocities
                                            : throw ArgumentError(need + ", not " + std::string(py::repr(v)));
    for (Recording w : what)
      if (w == k) throw ArgumentError("record names '" + r + "' twice");
    what.push_back(k);
  };
  if (py::isinstance<py::str>(value)) one(value);
  else if (py::isinstance<py::tuple>(value) || py::isinstance<py::list>(value))
    for (py::handle v : value) one(v);
  else throw ArgumentError(need + ", not " + std::string(py::repr(value)));
  if (what.empty()) throw ArgumentError(need + ", not an empty sequence");
  return what;
}

// Frames as they are made: the rows are not allocated up front, so a long run asks for memory
// only as it produces rows.
py::array FramesArray(const std::vector<long double>& values) {
  // A frame is 48 * 3 = 144 values, so 1440 values make 10 rows. With no values the shape is (0,
  // 48, 3) and the copy below is skipped, as the vector's data pointer may then be null.
  const auto rows = static_cast<py::ssize_t>(values.size() / (MaxTaons * 3));
  py::array_t<long double> a({rows, py::ssize_t{MaxTaons}, py::ssize_t{3}});
  if (!values.empty()) std::memcpy(a.mutable_data(), values.data(), values.size() * sizeof(long double));
  return a;
}

// Declared ahead because Run needs it for the h5 name, while the definition stands further down
// with the other file helpers.
std::string ToPath(py::handle value, const std::string& what);

}  // namespace

namespace {

// Tells the step count as a run goes, for other threads to read.
class StepCountSink : public RunSink {
 public:
  // Holds a reference to the System's own counter, so the sink must not outlive the System; Run
  // keeps it as a local.
  explicit StepCountSink(std::atomic<long long>& count) : count_(count) {}
  void Step(const TaonSystem&, long long step) override {
    count_.store(step, std::memory_order_relaxed);
  }

 private:
  std::atomic<long long>& count_;
};

// A Python run's rows: the readout and the frames asked for at the row steps, kept as numpy
// lays them out.
class NumpySink : public RunSink {
 public:
  // what is kept by reference, so the caller's vector has to live as long as the sink. rows only
  // guides the first reservation; the vectors grow past it as needed.
  NumpySink(long long every, long long last, ReadoutKind kind, const std::vector<Recording>& what,
            long long rows)
      : every_(every), last_(last), kind_(kind), what_(what), frames(what.size()) {
    // Caps the memory asked for before the first step: at most 65536 readout rows of 48 bytes,
    // about 3 MB, and for each recording 65536 / 64 = 1024 frames of 144 values, about 2.4 MB. A
    // run expected to give fewer rows reserves only for those.
    constexpr long long ReserveRows = 1 << 16;
    readouts.reserve(static_cast<std::size_t>(std::min(rows, ReserveRows)));
    for (auto& f : frames)
      f.reserve(static_cast<std::size_t>(std::min(rows, ReserveRows / 64) * MaxTaons * 3));
  }

  void Step(const TaonSystem& sys, long long step) override {
    // Lets through the multiples of every and the last step, so the last state has a row even when
    // its number is no multiple.
    if (!RowStep(step, every_, last_)) return;
    // Time is the step number times dt and not a running sum, so rounding does not build up and a
    // run continued from a later step gives the same time for the same step.
    readouts.push_back({step, static_cast<Extended>(step) * sys.TimeStep, ReadoutValue(sys, kind_)});
    for (std::size_t w = 0; w < what_.size(); ++w) {
      const bool pos = what_[w] == Recording::Positions;
      // V, U and W, in this order, are the velocities along x, y and z, matching TaonX, TaonY and
      // TaonZ.
      const SlotArray<Extended>& cx = pos ? sys.TaonX : sys.TaonV;
      const SlotArray<Extended>& cy = pos ? sys.TaonY : sys.TaonU;
      const SlotArray<Extended>& cz = pos ? sys.TaonZ : sys.TaonW;
      std::vector<long double>& f = frames[w];
      // The position is remembered as an index, because resize may move the buffer; the pointer is
      // taken only afterwards.
      const std::size_t at = f.size();
      f.resize(at + MaxTaons * 3);
      long double* frame = f.data() + at;
      // Slots count from 1 and array rows from 0: taon k fills values 3 * (k - 1) to 3 * (k - 1) +
      // 2 of its frame. Absent slots are written too, which keeps the frame size fixed.
      for (int k = 1; k <= MaxTaons; ++k) {
        Store(frame++, cx[k]);
        Store(frame++, cy[k]);
        Store(frame++, cz[k]);
      }
    }
  }

 private:
  long long every_, last_;
  ReadoutKind kind_;
  // Refers to the vector that Run holds; its order matches that of frames.
  const std::vector<Recording>& what_;

 public:
  std::vector<ReadoutRow> readouts;
  std::vector<std::vector<long double>> frames;  // one per recording
};

}  // namespace

// Works in four parts: arguments are checked while nothing has changed; the steps are made with
// the interpreter lock released; the run file is finished; then arrays are built and a result or
// an exception goes out. What happens during the steps is only noted in fault, stop, noMemory and
// fileError, since raising a Python error needs the lock. When several are set, a file error goes
// first, then missing memory, then the fault, then the stop.
py::object System::Run(const py::args& args, const py::kwargs& kwargs) {
  const Arguments given("run", args, kwargs,
                        {{"steps", true}, {"every", false, false}, {"record", false, false},
                         {"threads", false, false}, {"progress", false, false},
                         {"h5", false, false}, {"snapshot_every", false, false}},
                        false);
  const long long first = step_.load();
  const long long steps = ToCount(given["steps"], "steps", 0, MaxCount);
  // Compared by subtraction, so the sum is not formed before it is known to fit. With the limit at
  // 999999999999999 and the system at step 999999999999990, 9 steps are accepted and 10 are
  // refused.
  if (steps > MaxCount - first)
    throw ArgumentError("steps " + std::to_string(steps) + " from step " + std::to_string(first) +
                        " goes beyond step " + std::to_string(MaxCount) +
                        " (the last step a run numbers, as the runner's)");
  const long long every = given.has("every") ? ToCount(given["every"], "every", 1, MaxCount) : 1;
  const std::vector<Recording> what = ToRecording(given["record"]);
  // Used for this run alone; threads_ keeps the System's own setting.
  const int threadCount = given.has("threads") ? ToThreads(given["threads"]) : threads_;
  py::object progress;
  if (given.has("progress") && !given["progress"].is_none()) {
    py::handle p = given["progress"];
    // Tested before the callable case: True makes a bar, while False leaves progress empty, the
    // same as None. The bar is a Python class that BindSystem defines in the module.
    if (py::isinstance<py::bool_>(p)) {
      if (p.cast<bool>()) progress = coreModule.attr("_ProgressBar")();
    } else if (PyCallable_Check(p.ptr())) {
      progress = py::reinterpret_borrow<py::object>(p);
    } else {
      throw ArgumentError("progress takes a function f(done, total), True (a bar) or None, not " +
                          std::string(py::repr(p)));
    }
  }
  const bool toFile = given.has("h5") && !given["h5"].is_none();
  const bool snapshotsGiven = given.has("snapshot_every") && !given["snapshot_every"].is_none();
  // Refused rather than ignored, since without a run file there is nowhere to keep snapshots.
  if (snapshotsGiven && !toFile) throw ArgumentError("snapshot_every goes with h5");
  // Zero stands for no snapshots between the start and the end; a given value is at least 1, so
  // the two cannot be confused.
  const long long snapshotEvery =
      snapshotsGiven ? ToCount(given["snapshot_every"], "snapshot_every", 1, MaxCount) : 0;
  // Refuses a second run on the same System, and does so before a run file is made.
  TaonSystem& sys = Sys();
  std::optional<RunFileSink> file;
  if (toFile) {
    RunFileSettings s;
    s.program = "ponderalis " PONDERALIS_VERSION " (Python)";
    s.law = LawName(controls_.law);
    s.cool = controls_.cool;
    s.blockade = controls_.blockade;
    s.readoutKind = ReadoutColumn(controls_.readout);
    s.firstStep = first;
    s.stepsAsked = steps;
    s.every = every;
    s.snapshotEvery = snapshotEvery;
    file.emplace(ToPath(given["h5"], "h5"), s, record_);
    // Called before the first step, while sys still holds the starting state that the first
    // snapshot keeps.
    file->Start(sys);
  }
  std::optional<FileError> fileError;  // a write of the run file that failed

  // Steps are numbered on from step_, as one long run numbers them.
  const long long last = first + steps;
  // From step 0 to 1000 with every=300 the rows are 300, 600, 900 and 1000, so 4. The number sizes
  // the first reservation and appears in the memory error.
  const long long rows = RowCount(first, last, every);
  StepCountSink counted(step_);
  NumpySink sink(every, last, controls_.readout, what, rows);
  // The sinks are borrowed by pointer. The count, the file and the rows are locals of this
  // function, declared outside the block below, so they are still there when the results are read.
  std::vector<RunSink*> sinks{&counted};
  if (file) sinks.push_back(&*file);
  sinks.push_back(&sink);
  // Asked here because it calls into Python, which the stop hook may do only after taking the lock
  // back.
  const bool watchSignals = InMainThread();
  // With neither signals nor progress to serve, no stop hook is set and the loop is spared the
  // clock reading at each call.
  const bool look = watchSignals || progress;

  RunStatus report;
  // Both begin at the current step, so a run of 0 steps still reports where the system stands.
  report.firstStep = report.step = first;
  std::optional<FaultKind> fault;
  std::optional<py::error_already_set> stop;  // an interrupt, or the progress function's error
  std::optional<std::bad_alloc> noMemory;
  {
    // Other threads may read the step count meanwhile, and nothing else.
    busy_.store(true, std::memory_order_release);
    // Clears the flag however the block is left, by an exception too. It is declared before the
    // lock is released, so it is destroyed after the lock has been taken back: other Python
    // threads find the system busy until then.
    struct Idle {
      std::atomic<bool>& busy;
      ~Idle() { busy.store(false, std::memory_order_release); }
    } idle{busy_};
    py::gil_scoped_release release;
    // Each System has its own second thread, kept between runs: Systems step side by side.
    if (!second_) second_ = std::make_unique<StepThread>();
    // 1 keeps the work on the calling thread; 0 (None in Python) and 2 both leave the sharing to
    // the step. The mode is set at each run because the thread object is kept between runs.
    second_->SetMode(threadCount == 1 ? StepThreads::Off : StepThreads::Auto);
    // Signals are looked at every few milliseconds with the interpreter's own handlers, so that
    // Ctrl+C (or a notebook's interrupt) ends the run between two steps; progress is told
    // every tenth of a second.
    using Clock = std::chrono::steady_clock;
    constexpr auto SignalEvery = std::chrono::milliseconds(20);
    constexpr auto ProgressEvery = std::chrono::milliseconds(100);
    auto nextLook = Clock::now() + SignalEvery;
    auto nextProgress = Clock::now() + ProgressEvery;
    LoopHooks hooks;
    // Runs without the interpreter lock, so it only notes the kind; the Python exception is made
    // after the loop.
    hooks.faulted = [&](long long, const FloatFault& f) { fault = f.kind(); };
    hooks.fileFailed = [&](const FileError& e, bool) { fileError.emplace(e); };
    if (look)
      hooks.stop = [&](long long done) {
        // No look before the first step is made, so neither an interrupt nor the progress function
        // can end the run at zero steps through this hook.
        if (done == 0) return 0;
        const auto now = Clock::now();
        // The clock is compared before the lock is requested, so a run of short steps takes the
        // lock about every 20 ms and not at each step.
        if (now < nextLook) return 0;
        py::gil_scoped_acquire gil;
        // A nonzero result means a signal handler raised a Python error. Building stop without
        // arguments fetches that pending error and clears it from the interpreter, and returning 1
        // asks the loop to end.
        if (watchSignals && PyErr_CheckSignals() != 0) {
          stop.emplace();
          return 1;
        }
        // Checked only at a look, so two progress calls are at least 100 ms apart and usually a
        // little more.
        if (progress && now >= nextProgress) {
          try {
            progress(done, steps);
          } catch (py::error_already_set& e) {
            // The error is kept here and not let through the stepping loop; Run raises it later,
            // with the rows so far attached.
            stop.emplace(std::move(e));
            return 1;
          }
          nextProgress = now + ProgressEvery;
        }
        // Counted from this look and not from the planned time, so a long step is not followed by
        // a burst of looks to catch up.
        nextLook = now + SignalEvery;
        return 0;
      };
    try {
      RunSteps(sys, controls_, *second_, last, sinks, report, hooks);
    } catch (const std::bad_alloc& e) {
      // May come from a sink half way through a row, with a readout stored and its frame missing.
      // That is one reason the rows are dropped below and not returned. Other exceptions pass on,
      // and the two guards restore the lock and the flag.
      noMemory = e;
    }
  }
  const long long done = report.stepsDone;
  std::vector<ReadoutRow>& readouts = sink.readouts;
  std::vector<std::vector<long double>>& frames = sink.frames;
  if (file) {
    // How the file says the run ended: a stop, no memory or a failed write as an interrupt.
    const bool interrupted = stop || noMemory || fileError;
    // A fault wins when an interrupt or a failed write came as well, here and in the exit code, so
    // the file tells what the arithmetic did.
    report.state = fault         ? RunStatus::State::Fault
                   : interrupted ? RunStatus::State::Interrupted
                                 : RunStatus::State::Done;
    report.exit = fault ? 3 : interrupted ? 130 : 0;
    try {
      file->Finish(sys, report);
    } catch (const FileError& e) {
      // The first failure is the one reported; an error while finishing is kept only if no write
      // failed before.
      if (!fileError) fileError.emplace(e);
    }
    // The sink is destroyed before anything is thrown, so the caller is not handed an exception
    // while this run still holds the file.
    file.reset();
    // Comes ahead of the other outcomes and takes no rows with it, but the steps already made stay
    // in the system.
    if (fileError) throw *fileError;
  }
  // Only for a run that reached its end, so the function hears done equal to total, which is what
  // makes the bar finish its line. An error raised here goes straight to the caller, with the
  // steps already made.
  if (progress && !stop && !fault && !noMemory) progress(done, steps);

  if (noMemory) {
    // The rows so far are dropped; the system stays at the step it reached.
    readouts = {};
    frames = {};
    // Sets the Python error first; error_already_set then picks it up. The step named is the first
    // one not made: from step 100 with 50 done, the last step reached is 150.
    PyErr_Format(PyExc_MemoryError,
                 "run: no memory for the rows from step %lld on (%lld rows asked for); a larger "
                 "every asks for fewer", first + done, rows);
    throw py::error_already_set();
  }
  py::array readoutArray = ReadoutArray(readouts, controls_.readout);
  readouts = {};
  py::tuple framesOut(what.size());
  for (std::size_t w = 0; w < what.size(); ++w) {
    framesOut[w] = FramesArray(frames[w]);
    frames[w] = {};
  }
  // One recording: `frames` is its array, as before; more: a tuple, in the order asked.
  py::object framesAttr = what.empty() ? py::object(py::none())
                          : what.size() == 1 ? py::object(framesOut[0]) : py::object(framesOut);
  if (fault) {
    // The run kept the committed state, as the runner's OUTPUT holds it.
    const long long at = *report.faultStep;
    // An instance is made before raising, because step, kind, text, readouts and frames have to be
    // attached to it; PyErr_SetObject then raises this same object.
    py::object e = py::reinterpret_borrow<py::object>(Errors().floatFault)(
        "step " + std::to_string(at) + ": " + FaultText(*fault));
    e.attr("step") = at;
    e.attr("kind") = FaultKindName(*fault);
    e.attr("text") = FaultText(*fault);
    e.attr("readouts") = readoutArray;
    e.attr("frames") = framesAttr;
    PyErr_SetObject(Errors().floatFault, e.ptr());
    throw py::error_already_set();
  }
  if (stop) {
    // The readouts of the steps made so far go with the KeyboardInterrupt (or the error).
    py::object value = stop->value();
    // An exception class of the caller's progress function may have no attribute dictionary. The
    // rows are then left off, so that attaching them does not replace the real error with an
    // AttributeError.
    if (value && !value.is_none() && py::hasattr(value, "__dict__")) {
      value.attr("readouts") = readoutArray;
      value.attr("frames") = framesAttr;
    }
    // Raises the stored error itself, so its type and traceback are those of the interrupt or of
    // the progress function.
    throw std::move(*stop);
  }
  // Without a recording the array is returned alone. With recordings it is the first item of a
  // tuple: two names give three items, the readouts and then the frames in the order asked.
  if (what.empty()) return readoutArray;
  py::tuple out(what.size() + 1);
  out[0] = readoutArray;
  for (std::size_t w = 0; w < what.size(); ++w) out[w + 1] = framesOut[w];
  return out;
}

namespace {

// One slot of a System, read and written in place.
struct Taon {
  // Keeps the Python System alive while a Taon exists; the plain pointer below points into that
  // object and would dangle without it.
  py::object owner;
  System* system;
  int k;
  // Goes through the busy check at each access, so a Taon fetched before a run is refused during
  // it.
  TaonSystem& S() const { return system->Sys(); }
};

// A file name from Python: str, bytes or os.PathLike.
std::string ToPath(py::handle value, const std::string& what) {
  py::object os = py::module_::import("os");
  py::object p;
  try {
    // os.fsdecode takes str, bytes and path objects and raises for anything else; an int, say,
    // becomes an ArgumentError naming the argument.
    p = os.attr("fsdecode")(value);
  } catch (py::error_already_set&) {
    throw ArgumentError(what + " needs a file name (str or os.PathLike), not " +
                        std::string(py::str(py::type::handle_of(value).attr("__name__"))));
  }
  return p.cast<std::string>();
}

// A taon file as the runner reads one: a short file and an HDF5 run are refused by name.
System Loaded(const std::string& path) {
  System s;
  TaonFileRecord r;
  // Looked at before reading: a run file of 3912 bytes or more would otherwise be long enough to
  // be taken for a record.
  if (HasHdf5Signature(path))
    throw FileFormatError("\"" + path + "\" is an HDF5 run, not a taon file: " +
                          "ponderalis.open_run(path).system(step) gives the System of a snapshot");
  try {
    ReadTaonFile(path, r);
  } catch (const FileError& e) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    // A missing or unreadable size, or a file long enough, means the read failed for another
    // reason, and the first error goes on unchanged. A 100-byte file gets the format error with
    // both sizes instead. The error_code form keeps file_size from throwing an exception of its
    // own here.
    if (ec || size >= TaonRecordSize) throw;
    throw FileFormatError("\"" + path + "\": " + e.what() + " (" + std::to_string(size) +
                          (size == 1 ? " byte" : " bytes") + "; a taon file has " +
                          std::to_string(TaonRecordSize) + ")");
  }
  // Reached only after a complete read, so a System is not returned with part of a record in it.
  s.Apply(r);
  return s;
}

py::object StateArray(const TaonSystem& sys) {
  py::dtype dt = StateDtype();
  py::array a(dt, std::vector<py::ssize_t>{MaxTaons});
  auto* base = static_cast<unsigned char*>(a.mutable_data());
  // Clears the padding between fields, so two equal states give arrays with equal bytes.
  std::memset(base, 0, static_cast<std::size_t>(MaxTaons * dt.itemsize()));
  py::dict fields = dt.attr("fields");
  const auto offset = [&](const char* name) {
    // An entry of dtype.fields is a tuple with the field's dtype first and its offset second;
    // numpy chose the layout, so the offset is asked for and not worked out.
    return py::cast<py::tuple>(fields[name])[1].cast<std::size_t>();
  };
  for (const StateField& f : StateFields()) {
    const std::size_t at = offset(f.name.c_str());
    for (int k = 1; k <= MaxTaons; ++k) {
      unsigned char* cell = base + static_cast<std::size_t>(k - 1) * dt.itemsize() + at;
      // TaonNumber gives null for a field that is no number, and the raw presence byte is then
      // copied, so a value such as 7 is not reduced to 1.
      if (const Extended* v = TaonNumber(sys, *f.field, k)) Store(cell, *v);
      else *cell = *TaonByte(sys, *f.field, k);
    }
  }
  return a;
}

// Checks everything first and writes only when all of it is sound.
void SetState(TaonSystem& sys, py::handle value) {
  py::array a = py::array::ensure(value);
  // names is None for a plain array, so an (48, 9) array of numbers is refused here and not read
  // by column order.
  if (!a || a.dtype().attr("names").is_none())
    throw ArgumentError("set_state needs a structured array with the fields " +
                         StateFieldsText() + " (as state() gives)");
  if (a.ndim() != 1 || a.shape(0) != MaxTaons)
    throw ArgumentError("set_state needs 48 rows (taons 1 to 48), not shape " +
                          std::string(py::str(a.attr("shape"))));
  const py::tuple names = a.dtype().attr("names");
  // Unknown names are refused before missing ones are looked for, so a misspelt field is reported
  // under the spelling the caller used.
  for (py::handle n : names) {
    const std::string name = py::str(n);
    bool known = false;
    for (const StateField& f : StateFields()) known = known || name == f.name;
    if (!known)
      throw ArgumentError("set_state: unknown field '" + name + "' (the fields are " +
                            StateFieldsText() + ")");
  }
  auto field = [&](const char* name) {
    bool have = false;
    for (py::handle n : names) have = have || std::string(py::str(n)) == name;
    if (!have) throw ArgumentError(std::string("set_state: field '") + name + "' is missing");
    py::array f = a[py::str(name)];
    const char kind = f.dtype().kind();
    if (kind != 'f' && kind != 'i' && kind != 'u' && kind != 'b')
      throw ArgumentError(std::string("set_state: field '") + name + "' holds " +
                           std::string(py::str(f.dtype())) + ", not real numbers");
    // Converts to contiguous longdoubles, so the caller's field order, strides and real dtype do
    // not matter afterwards. Text is refused above, unlike in Taon's setters.
    return py::array_t<long double, py::array::c_style | py::array::forcecast>::ensure(f);
  };

  // Each field in the table's order: a byte field's values are checked as they are read.
  std::vector<py::array_t<long double, py::array::c_style | py::array::forcecast>> columns;
  for (const StateField& f : StateFields()) {
    columns.push_back(field(f.name.c_str()));
    if (f.field->Number()) continue;
    for (int k = 1; k <= MaxTaons; ++k) {
      const long double p = Load(columns.back().data() + (k - 1));
      // Written as a negated condition so that NaN, which fails every comparison, is refused. The
      // range is tested before the cast to int, which is undefined for values that do not fit. 2.5
      // becomes 2 and differs, so it is refused; 255 passes.
      if (!(p >= 0 && p <= 255 && p == static_cast<long double>(static_cast<int>(p))))
        throw ArgumentError("set_state: field '" + f.name + "', row " + std::to_string(k - 1) +
                              " (taon " + std::to_string(k) + "): " + ExactText(p) +
                              " is no presence byte (0 absent, 1 present; any of 1 to 255"
                              " counts as present)");
    }
  }

  // The second pass only writes: names, types and presence values were checked above, so a refusal
  // cannot leave some slots changed. Column i belongs to field i of StateFields().
  for (int k = 1; k <= MaxTaons; ++k) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const TaonField& f = *StateFields()[i].field;
      const long double v = Load(columns[i].data() + (k - 1));
      if (Extended* number = TaonNumber(sys, f, k)) *number = v;
      else *TaonByte(sys, f, k) = static_cast<std::uint8_t>(v);
    }
    // Called once the slot's fields are all in place, so the working values of the next step
    // follow the new position and velocity.
    SyncFromCommitted(sys, k);
  }
}

// Only settings that differ from the defaults appear: cool when on, blockade when off, velocities
// when on. The law is always named. Counting the present taons needs the state, so the repr is
// refused during a run.
std::string Describe(const System& s) {
  const TaonSystem& sys = s.Sys();
  int present = 0;
  for (int k = 1; k <= MaxTaons; ++k) present += sys.Present(k) ? 1 : 0;
  return "<ponderalis.System: " + std::to_string(present) + " taons present, dt " +
         ExactText(sys.TimeStep) + ", law " + LawName(s.law()) + (s.controls().cool ? ", cool" : "") +
         (s.controls().blockade ? "" : ", no blockade") + (s.velocities() ? ", velocities" : "") +
         ", step " + std::to_string(s.step()) + ">";
}

std::string DescribeTaon(const Taon& t) {
  const TaonSystem& s = t.S();
  const int k = t.k;
  auto three = [](Extended x, Extended y, Extended z) {
    return "(" + ExactText(x) + ", " + ExactText(y) + ", " + ExactText(z) + ")";
  };
  return "<ponderalis.Taon " + std::to_string(k) + (s.Present(k) ? " present" : " absent") +
         ": A " + ExactText(s.TaonA[k]) + ", B " + ExactText(s.TaonB[k]) + ", position " +
         three(s.TaonX[k], s.TaonY[k], s.TaonZ[k]) + ", velocity " +
         three(s.TaonV[k], s.TaonU[k], s.TaonW[k]) + ">";
}

// Taons are numbered 1 to 48 as everywhere else; -1 to -48 count from the end, as in Python.
Taon TaonAt(py::object self, py::handle index) {
  // A bool also counts as an index in Python, and True would pick taon 1, so it is refused before
  // the index test can accept it.
  if (py::isinstance<py::bool_>(index) || !PyIndex_Check(index.ptr()))
    throw ArgumentError("a taon is picked by its number 1 to 48 (or -48 to -1 from the end), not " +
                        std::string(py::repr(index)));
  // The wide range lets ordinary numbers outside 1 to 48 through to the check below, which raises
  // IndexError as Python indexing does.
  const long long k = ToCount(index, "taon", LLONG_MIN / 2, LLONG_MAX / 2);
  if (k == 0 || k < -MaxTaons || k > MaxTaons)
    throw py::index_error("taons are numbered 1 to 48 (or -48 to -1 from the end), not " +
                          std::to_string(k) + (k == 0 ? " (row i of state() is taon i + 1)" : ""));
  // For a negative number 49 is added: -1 gives 48 and -48 gives 1. The Python object itself is
  // stored beside the pointer to keep it alive.
  return Taon{self, &self.cast<System&>(), static_cast<int>(k < 0 ? MaxTaons + 1 + k : k)};
}

std::string SettingsDoc() {
  std::string d = "\nSettings (keyword only; the defaults are those of ponderalis-run and of the window at start):";
  for (const SettingKeyword& k : SettingKeywords()) {
    std::string name = k.name;
    // Pads the name to 11 characters so that the help texts line up; velocities, with 10, still
    // keeps one space. A longer name would be cut.
    name.resize(11, ' ');
    d += "\n    " + name + k.help;
  }
  return d;
}

// Returns a temporary, and the bindings pass its c_str(); pybind11 copies the text while the def
// call is still running.
std::string WithSettings(const char* doc) { return std::string(doc) + "\n" + SettingsDoc(); }


// Ten items: the layout number 1, the record bytes, law, cool, blockade, velocities, threads, step
// and the two readouts. FromPickle reads them by position, so a change of order or count needs a
// new number here and there.
py::tuple PickleState(const System& s) {
  const TaonSystem& sys = s.Sys();
  auto ten = [](Extended v) {
    char b[10];
    // Keeps the ten bytes that carry the value and leaves out the padding, so equal values pickle
    // to equal bytes.
    std::memcpy(b, &v, 10);
    return py::bytes(b, 10);
  };
  return py::make_tuple(1, s.Bytes(), LawName(s.law()), s.controls().cool, s.controls().blockade,
                        s.velocities(),
                        s.threads() == 0 ? py::object(py::none()) : py::int_(s.threads()),
                        s.step(), ten(sys.CmDistance), ten(sys.CmSpeed));
}

System FromPickle(py::tuple t) {
  // The size is tested first, so the items can be indexed without going past the end.
  if (t.size() != 10 || !py::isinstance<py::int_>(t[0]) || t[0].cast<int>() != 1)
    throw ArgumentError("not a pickled ponderalis.System of this version");
  System s;
  s.FromBytes(t[1].cast<py::bytes>());
  Settings settings;
  // Items 2 to 6, in the order PickleState writes them; the keywords of the loop and the tuple
  // have to stay in step.
  int at = 2;
  for (const char* keyword : {"law", "cool", "blockade", "velocities", "threads"})
    SetKeyword(settings, keyword, t[at++]);
  s.Configure(settings);
  s.set_step(t[7]);
  auto ten = [](py::handle b) {
    const std::string v = b.cast<std::string>();
    // Load reads ten bytes without knowing the length, so a shorter item must be stopped here.
    if (v.size() != 10) throw ArgumentError("not a pickled ponderalis.System");
    return Load(v.data());
  };
  // The readouts travel beside the record, and they are written last, after the record has been
  // applied.
  s.Sys().CmDistance = ten(t[8]);
  s.Sys().CmSpeed = ten(t[9]);
  return s;
}

// Gives pickle a function and its arguments. pickle stores the function by module and name, so
// _system_from_pickle has to stay importable under that name for old pickles to load.
py::tuple Reduce(const System& s) {
  return py::make_tuple(coreModule.attr("_system_from_pickle"), py::make_tuple(PickleState(s)));
}

}  // namespace

void BindSystem(py::module_& m) {
  // Set before the classes are bound, as Run and Reduce look up _ProgressBar and
  // _system_from_pickle through it. The handle holds no reference of its own.
  coreModule = m;
  py::class_<Taon>(m, "Taon", R"(One of the 48 taon slots of a System, read and written in place.

Get one with system[k] or system.taon(k), k from 1 to 48. Numbers are numpy.longdouble (the
80-bit extended values themselves); setting one takes a numpy.longdouble, a str ("0.01": the
nearest 80-bit value) or any number numpy converts (a Python float is a double: 0.01 as a float
is not the 80-bit 0.01). Setting a position or a velocity sets the working values of the next
step as well, as the editor and a load do.)")
      .def_property_readonly("index", [](const Taon& t) { return t.k; }, "The slot number, 1 to 48.")
      .def_property(
          "present", [](const Taon& t) { return t.S().Present(t.k); },
          [](const Taon& t, py::handle v) {
            // True and False become 1 and 0; a number from 0 to 255 is stored as it is, so 7 stays
            // 7 in the record and counts as present.
            const long long byte = py::isinstance<py::bool_>(v) ? (v.cast<bool>() ? 1 : 0)
                                                                : ToCount(v, "present", 0, 255);
            t.S().TaonPresent[t.k] = static_cast<std::uint8_t>(byte);
          },
          "Whether the taon exists. An absent taon neither moves nor acts; its numbers stay.")
      .def_property(
          "a", [](const Taon& t) { return Scalar(t.S().TaonA[t.k]); },
          [](const Taon& t, py::handle v) { t.S().TaonA[t.k] = ToExtended(v, "A"); },
          "A: the strength with which this taon acts on the others (its weight in the readout).")
      .def_property(
          "b", [](const Taon& t) { return Scalar(t.S().TaonB[t.k]); },
          [](const Taon& t, py::handle v) { t.S().TaonB[t.k] = ToExtended(v, "B"); },
          "B: this taon's length scale in the laws, in units of length.")
      .def_property(
          "position",
          [](const Taon& t) {
            const TaonSystem& s = t.S();
            return Triple(s.TaonX[t.k], s.TaonY[t.k], s.TaonZ[t.k]);
          },
          [](const Taon& t, py::handle v) {
            // All three numbers are converted before the slot is touched, so a bad third value
            // does not leave a position half set. The state is asked for after that, which refuses
            // the change during a run.
            Extended p[3];
            ToTriple(v, "position", p);
            TaonSystem& s = t.S();
            s.TaonX[t.k] = p[0];
            s.TaonY[t.k] = p[1];
            s.TaonZ[t.k] = p[2];
            SyncFromCommitted(s, t.k);
          },
          "Position (x, y, z) as a (3,) longdouble array (a copy), in units of length.")
      .def_property(
          "velocity",
          [](const Taon& t) {
            const TaonSystem& s = t.S();
            return Triple(s.TaonV[t.k], s.TaonU[t.k], s.TaonW[t.k]);
          },
          [](const Taon& t, py::handle v) {
            Extended p[3];
            ToTriple(v, "velocity", p);
            TaonSystem& s = t.S();
            s.TaonV[t.k] = p[0];
            s.TaonU[t.k] = p[1];
            s.TaonW[t.k] = p[2];
            // Without this the next step would go on from the working values of the old velocity.
            SyncFromCommitted(s, t.k);
          },
          "Velocity (V, U, W) along (x, y, z) as a (3,) longdouble array (a copy), in units of\n"
          "length per unit of time.")
      .def("__repr__", &DescribeTaon);

  py::class_<System>(m, "System", R"(A system of 48 taon slots and the settings its runs use.

    s = ponderalis.System.load("e-binary.tnf", law="e")
    r = s.run(20000, every=20)            # readout rows: step, time, cm_distance
    s.save("after.tnf")

Every number is an 80-bit extended value, handed to Python as numpy.longdouble, the same format
on this platform, bit for bit. Units are the system's own: lengths as the positions and B, time
as dt; a velocity is length per time. A run gives the same bits as ponderalis-run, the window
and a sweep for the same file, law and settings.

s == t compares the states bit for bit: the 3912 bytes a taon file of each would hold (not the
settings, the step count or the readout). copy(), copy.copy, copy.deepcopy and pickle keep
everything: state, settings, step count and readout values.)")
      .def(py::init([](const py::args& args, const py::kwargs& kwargs) {
             const Arguments given("System", args, kwargs, {}, true);
             System s;
             s.Configure(given.settings());
             return s;
           }),
           WithSettings("System(*, law='pe', cool=False, blockade=True, velocities=False, threads=None)\n\n"
                        "An empty system: 48 absent slots, every number 0 (dt too).").c_str())
      .def_static(
          "load",
          [](const py::args& args, const py::kwargs& kwargs) {
            const Arguments given("System.load", args, kwargs, {{"path", true}}, true);
            System s = Loaded(ToPath(given["path"], "path"));
            s.Configure(given.settings());
            return s;
          },
          WithSettings("load(path, *, law='pe', cool=False, blockade=True, velocities=False, threads=None)\n\n"
                       "Reads a taon file (.tnf), as the window's Open and ponderalis-run do.\n"
                       "A file shorter than 3912 bytes or an HDF5 run raises FileFormatError naming\n"
                       "the file; a longer one is read from its first 3912 bytes.").c_str())
      .def_static(
          "square",
          [](const py::args& args, const py::kwargs& kwargs) {
            const Arguments given("System.square", args, kwargs, {{"dt"}}, true);
            System s;
            s.Configure(given.settings());
            DisplayPoints shown;  // a script draws nothing
            BuildStructure(s.Sys(), shown, false, ViewState{});
            // Written after BuildStructure, so the given dt, or 0, stands whatever the builder
            // left there.
            s.Sys().TimeStep = given.has("dt") ? ToExtended(given["dt"], "dt") : 0;
            return s;
          },
          WithSettings("square(dt=0, *, law='pe', cool=False, blockade=True, velocities=False, threads=None)\n\n"
                       "The stable square: four taons at rest at the corners of a square of side\n"
                       "0.424, as the window builds it. dt is 0 unless given (a str such as\n"
                       "'0.01' gives the nearest 80-bit value).").c_str())
      .def_static(
          "from_bytes",
          [](const py::args& args, const py::kwargs& kwargs) {
            const Arguments given("System.from_bytes", args, kwargs,
                                  {{"data", true}, {"step", false, false}}, true);
            System s;
            s.FromBytes(given["data"]);
            s.Configure(given.settings());
            // Set after the record, so the first row of a later run is numbered on from the step
            // the record was taken at.
            if (given.has("step")) s.set_step(given["step"]);
            return s;
          },
          WithSettings("from_bytes(data, *, step=0, law='pe', cool=False, blockade=True, velocities=False,\n"
                       "           threads=None)\n\n"
                       "A system from the 3912-byte record of a taon file (as bytes(s) gives): bytes,\n"
                       "a bytearray, a memoryview or a uint8 array (an HDF5 file's record). step: the\n"
                       "step the record was taken at, from which runs number on.").c_str())
      .def(
          "save", [](const System& s, py::handle path) {
            WriteTaonFile(ToPath(path, "path"), s.Record());
          },
          py::arg("path"),
          "Writes the system as a taon file, replacing the file atomically as the window does: a\n"
          "failed write leaves the old file as it was. Raises FileError.")
      .def("__bytes__", &System::Bytes, "The 3912-byte record of a taon file.")
      .def("__eq__", [](const System& a, py::handle b) -> py::object {
             // NotImplemented lets Python try the other operand's comparison and then fall back to
             // identity, so comparing with a foreign object gives False and not an error.
             if (!py::isinstance<System>(b)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             // Bytes decide, not numbers: 0 and -0 differ, while NaNs with the same bits are
             // equal. Bytes carried over from the last record read count as well.
             return py::bool_(a.Record().bytes == b.cast<const System&>().Record().bytes);
           })
      .attr("__hash__") = py::none();

  // The chain above ended with an assignment to __hash__, so the class is fetched again to go on
  // defining methods.
  auto cls = py::reinterpret_borrow<py::class_<System>>(m.attr("System"));
  // Sys() is called for its check alone: the copy reads the members directly and would not notice
  // a run in progress.
  cls.def("copy", [](const System& s) { s.Sys(); return System(s); },
          "An independent copy: state, settings, step count and readout values.")
      .def("__copy__", [](const System& s) { s.Sys(); return System(s); })
      .def("__deepcopy__", [](const System& s, py::handle) { s.Sys(); return System(s); }, py::arg("memo"))
      // Every protocol builds through one module function: protocols 0 and 1 would make the
      // object with object.__new__, which a bound class cannot take.
      .def("__reduce_ex__", [](const System& s, py::handle) { return Reduce(s); }, py::arg("protocol"))
      .def("__reduce__", &Reduce)
      .def_static("_from_pickle", &FromPickle)
      .def(py::pickle(&PickleState, &FromPickle))
      .def_property(
          "law", [](const System& s) { return LawName(s.law()); },
          [](System& s, py::handle l) { s.controls().law = ToLaw(l); },
          [] {
            // Static, because the lambda returns a pointer into the text, which a local string
            // would take with it.
            static const std::string doc = "The interaction law: " + LawNameChoice("'") + " (E-, PE- or PES-Gravons).";
            return doc.c_str();
          }())
      .def_property(
          "cool", [](const System& s) { return s.controls().cool; },
          [](System& s, py::handle v) { s.controls().cool = ToFlag(v, "cool"); },
          "True: every step multiplies the velocities by 0.99 before the kick.")
      .def_property(
          "blockade", [](const System& s) { return s.controls().blockade; },
          [](System& s, py::handle v) { s.controls().blockade = ToFlag(v, "blockade"); },
          "True: taons 41-44 move along x only and 45-48 stay where they are (they still act).")
      .def_property(
          "velocities",
          [](const System& s) {
            s.Sys();  // refused while running, as reading the state is
            return s.velocities();
          },
          [](System& s, py::handle v) {
            // The flag is converted first, then a run in progress is refused, because Run reads
            // the readout kind again when it builds its arrays.
            const bool speed = ToFlag(v, "velocities");
            s.Sys();
            s.controls().readout = ReadoutOf(speed);
          },
          "True: the readout is cm_speed, the length of the A-weighted mean velocity of taons\n"
          "1, 3, 5, 7 (the runner's --velocities); False: cm_distance, the length of their\n"
          "A-weighted centre of mass.")
      .def_property(
          "threads",
          [](const System& s) { return s.threads() == 0 ? py::object(py::none()) : py::int_(s.threads()); },
          [](System& s, py::handle t) { s.set_threads(t); },
          "As the runner's --threads: 1 steps on the calling thread alone; None (default) or 2\n"
          "lets a large enough step share its work with a second thread. Same bits either way.")
      .def_property(
          "dt", [](const System& s) { return Scalar(s.Sys().TimeStep); },
          [](System& s, py::handle v) { s.Sys().TimeStep = ToExtended(v, "dt"); },
          "The time step, in units of time (numpy.longdouble). Stored in the taon file. Set it\n"
          "from a str ('0.01') or a numpy.longdouble for an exact 80-bit value.")
      .def_property(
          "annihilation", [](const System& s) { return s.Sys().AnnihilationOn != 0; },
          [](System& s, py::handle v) { s.Sys().AnnihilationOn = ToFlag(v, "annihilation") ? 1 : 0; },
          "The pair rule: two taons of equal A and B and different index parity that come\n"
          "closer than annihilation_distance on every axis vanish together. Stored in the file.")
      .def_property(
          "annihilation_distance", [](const System& s) { return Scalar(s.Sys().AnnihilationDistance); },
          [](System& s, py::handle v) { s.Sys().AnnihilationDistance = ToExtended(v, "annihilation_distance"); },
          "The pair rule's per-axis distance, in units of length. Stored in the file.")
      .def_property(
          "step", &System::step, &System::set_step,
          "Steps made since the system was made or loaded (not stored in a taon file; set it\n"
          "when resuming, so that readouts go on numbering steps and times from there).\n"
          "Readable while a run goes on in another thread.")
      .def_property_readonly(
          "cm_distance", [](const System& s) { return Scalar(s.Sys().CmDistance); },
          "The readout of the last step made with velocities False (0 before any).")
      .def_property_readonly(
          "cm_speed", [](const System& s) { return Scalar(s.Sys().CmSpeed); },
          "The readout of the last step made with velocities True (0 before any).")
      .def_property_readonly(
          "readout",
          [](const System& s) {
            const TaonSystem& sys = s.Sys();
            return Scalar(ReadoutValue(sys, s.controls().readout));
          },
          "cm_speed when velocities is True, else cm_distance.")
      .def("__repr__", &Describe)
      .def("taon", &TaonAt, py::arg("k"),
           "Taon k (1 to 48, or -48 to -1 counting from the end), read and written in place.\n"
           "Taons are numbered from 1 as in the window and the files; row i of state() and\n"
           "frame column i are taon i + 1.")
      .def("__getitem__", &TaonAt, py::arg("k"))
      .def("__iter__", [](py::object self) {
             // Needed because Python would otherwise iterate through __getitem__ from 0; taon 0
             // raises IndexError, which Python takes as the end, and a loop over a System would
             // see nothing. The list is made whole, and its Taons keep the System alive.
             py::list all;
             for (int k = 1; k <= MaxTaons; ++k) all.append(py::cast(TaonAt(self, py::int_(k))));
             return py::iter(all);
           }, "The 48 slots in order, present or not.")
      .def("__len__", [](const System&) { return MaxTaons; })
      .def("present", [](const System& s) {
             py::list ks;
             for (int k = 1; k <= MaxTaons; ++k)
               if (s.Sys().Present(k)) ks.append(k);
             return ks;
           }, "The numbers of the present taons, ascending.")
      .def("state", [](const System& s) { return StateArray(s.Sys()); },
           R"(The 48 slots as a structured numpy array (a copy); row i is taon i + 1.

Fields: present (uint8, the file's byte: 0 absent, any other value present) and a, b, x, y,
z, v, u, w (numpy.longdouble): A, B, the position and the velocity along x, y, z.)")
      .def("set_state", [](System& s, py::handle a) { SetState(s.Sys(), a); }, py::arg("state"),
           R"(Sets all 48 slots from a structured array like the one state() gives.

Every field present, a, b, x, y, z, v, u, w must be there (in any order or layout) and no
other; numbers may be of any real dtype (longdouble keeps every bit, NaN payloads too);
present must hold whole numbers 0 to 255. Anything else is refused with an error naming the
field and row, and then nothing is changed. The working values of the next step follow, as
after a load.)")
      .def("run", &System::Run,
           R"(run(steps, *, every=1, record=None, threads=None, progress=None, h5=None, snapshot_every=None)

Makes `steps` integration steps and returns the readout.

    readouts = s.run(1000, every=10)
    readouts, frames = s.run(1000, every=10, record="positions")
    readouts, pos, vel = s.run(1000, every=10, record=("positions", "velocities"))

readouts: a structured numpy array with a row at every step that is a multiple of `every` and
at the last step (steps are counted on from s.step, as ponderalis-run's --first-step counts
them): step (int64), time (step * dt) and cm_distance, or cm_speed when s.velocities is True
(both numpy.longdouble), as ponderalis-run's --readout writes them.
record="positions" or "velocities" (or both, as a tuple) also returns frames: for each name a
(rows, 48, 3) longdouble array of every slot's position (x, y, z) or velocity (V, U, W) at the
readout's steps; absent slots keep their last values. Frames start after the first step, as
the readout does (a step makes the readout): the start is s.state() before the run.

h5: a file name: the run is also kept there as `ponderalis-run --h5` keeps one (the same
tables and settings; its `program` says it came from Python, its `input` is empty), with
snapshots at the start, the end and every `snapshot_every` steps (None: only those two); read it
with ponderalis.open_run. A fault, an interrupt or an error ends the file as the runner's ends.

progress: a function f(done, total) told every tenth of a second and at the end, or True for
a bar on standard error (in a notebook too). An error it raises stops the run, as Ctrl+C does.

Rows are kept as they are made, so a long run needs memory only for the rows it produces; when
none is left it raises MemoryError (a larger every asks for fewer rows).

The interpreter lock is released while stepping, so other Python threads go on. Ctrl+C (or a
notebook's interrupt) stops the run after the current step and raises KeyboardInterrupt, with
the system left at that step (its readouts and frames so far ride on the exception). A
floating point fault raises FloatFault (see there). threads overrides s.threads for this run.
steps and every are whole numbers up to 999999999999999, the runner's range; a wrong argument
raises ArgumentError naming it.)");
  // A Python function, which pickle finds by its name (a bound one it cannot).
  py::exec(R"(
def _system_from_pickle(state):
    """Makes a System again from what pickle kept of it."""
    return System._from_pickle(state)


class _ProgressBar:
    """run(..., progress=True): a bar on standard error, redrawn in place."""

    def __init__(self, width=40):
        import sys
        self.out, self.width, self.shown = sys.stderr, width, -1

    def __call__(self, done, total):
        filled = self.width if total == 0 else self.width * done // total
        if filled == self.shown and done != total:
            return
        self.shown = filled
        pct = 100 if total == 0 else 100 * done // total
        end = "\n" if done == total else ""
        self.out.write(f"\r[{'#' * filled}{' ' * (self.width - filled)}] {pct:3d}% "
                       f"{done}/{total} steps{end}")
        self.out.flush()
)", m.attr("__dict__"));
}

}  // namespace pond::python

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
#include "model/fpu.h"
#include "errors.h"
#include "numbers.h"
#include "storage/taon_file.h"
#include "structures/structures.h"
#include "text/number_text.h"
#include "view/view_state.h"

namespace pond::python {

namespace {


Law ParseLaw(const std::string& name) {
  if (const std::optional<Law> law = pond::ParseLaw(name)) return *law;
  throw ArgumentError("law must be " + LawNameChoice("'") + ", not '" + name + "'");
}

int ParseThreads(std::optional<long long> threads) {
  if (!threads) return 0;
  const long long n = *threads;
  if (n < 1) throw ArgumentError("threads must be 1 or more (or None for the default)");
  return static_cast<int>(n > 2 ? 2 : n);
}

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
  std::int64_t step;
  alignas(16) long double time;
  long double value;
};

py::dtype ReadoutDtype(bool velocities) {
  // Kept for the life of the process: a static object would be released after the interpreter.
  static py::handle cached[2];
  py::handle& d = cached[velocities ? 1 : 0];
  if (!d) {
    py::dict layout;
    layout["names"] = py::make_tuple("step", "time", velocities ? "cm_speed" : "cm_distance");
    layout["formats"] = py::make_tuple(py::dtype::of<std::int64_t>(), LongDouble(), LongDouble());
    layout["offsets"] = py::make_tuple(offsetof(ReadoutRow, step), offsetof(ReadoutRow, time),
                                     offsetof(ReadoutRow, value));
    layout["itemsize"] = sizeof(ReadoutRow);
    d = py::dtype::from_args(layout).release();
  }
  return py::reinterpret_borrow<py::dtype>(d);
}

py::array ReadoutArray(const std::vector<ReadoutRow>& rows, bool velocities) {
  py::array a(ReadoutDtype(velocities), std::vector<py::ssize_t>{static_cast<py::ssize_t>(rows.size())});
  auto* out = static_cast<unsigned char*>(a.mutable_data());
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
  const TaonField* field;
};

const std::vector<StateField>& StateFields() {
  static const std::vector<StateField> fields = [] {
    std::vector<StateField> v;
    for (const TaonField& f : TaonFields) {
      if (!f.PerTaon()) continue;
      std::string name = f.name;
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

py::dtype StateDtype() {
  static py::handle cached;
  if (!cached) {
    py::list fields;
    for (const StateField& f : StateFields())
      fields.append(py::make_tuple(f.name, f.field->Number() ? LongDouble()
                                                             : py::dtype::of<std::uint8_t>()));
    cached = py::module_::import("numpy").attr("dtype")(fields, py::arg("align") = true).release();
  }
  return py::reinterpret_borrow<py::dtype>(cached);
}

}  // namespace

// The simulated system with the settings a run uses.
class System {
 public:
  System() = default;
  System(const System& other) { *this = other; }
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
    if (busy_.load(std::memory_order_acquire))
      throw BusyError("the system is running (in another thread); wait for its run to end");
    return sys_;
  }
  const TaonSystem& Sys() const { return const_cast<System*>(this)->Sys(); }

  void Configure(const std::string& law, bool cool, bool blockade, bool velocities,
                 std::optional<long long> threads) {
    controls_.law = ParseLaw(law);
    controls_.cool = cool;
    controls_.blockade = blockade;
    Sys();  // refused while running, as setting the state is
    controls_.readout = velocities ? ReadoutKind::Speed : ReadoutKind::Distance;
    threads_ = ParseThreads(threads);
  }

  void Apply(const TaonFileRecord& record) {
    TaonSystem& s = Sys();
    record_ = record;
    ApplyTaonRecord(record_, s);
  }
  TaonFileRecord Record() const {
    TaonFileRecord r = record_;  // padding bytes of the last record read
    FillTaonRecord(Sys(), r);
    return r;
  }
  py::bytes Bytes() const {
    const TaonFileRecord r = Record();
    return py::bytes(reinterpret_cast<const char*>(r.bytes.data()), r.bytes.size());
  }
  void FromBytes(py::bytes b) {
    std::string_view v = b;
    if (v.size() != TaonRecordSize)
      throw ArgumentError("a taon record has " + std::to_string(TaonRecordSize) +
                            " bytes, not " + std::to_string(v.size()));
    TaonFileRecord r;
    std::memcpy(r.bytes.data(), v.data(), v.size());
    Apply(r);
  }

  Law law() const { return controls_.law; }
  StepControls& controls() { return controls_; }
  const StepControls& controls() const { return controls_; }
  bool velocities() const { return controls_.readout == ReadoutKind::Speed; }
  int threads() const { return threads_; }
  void set_threads(std::optional<long long> t) { threads_ = ParseThreads(t); }
  long long step() const { return step_.load(std::memory_order_relaxed); }
  void set_step(long long s) {
    Sys();
    if (s < 0) throw ArgumentError("step must be 0 or more");
    step_.store(s);
  }

  py::object Run(long long steps, long long every, std::optional<std::string> record,
                 std::optional<long long> threads);

 private:
  TaonSystem sys_;
  TaonFileRecord record_;
  StepControls controls_;
  int threads_ = 0;  // 0: as the runner without --threads
  std::atomic<long long> step_{0};
  std::atomic<bool> busy_{false};
  std::unique_ptr<StepThread> second_;  // made at the first run; a copy makes its own
};

namespace {

bool InMainThread() {
  static const unsigned long mainIdent =
      py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
  return PyThread_get_thread_ident() == mainIdent;
}

}  // namespace

py::object System::Run(long long steps, long long every, std::optional<std::string> record,
                       std::optional<long long> threads) {
  if (steps < 0) throw ArgumentError("steps must be 0 or more");
  if (every < 1) throw ArgumentError("every must be 1 or more");
  enum class Recording { None, Positions, Velocities } what = Recording::None;
  if (record) {
    const std::string& r = *record;
    if (r == "positions") what = Recording::Positions;
    else if (r == "velocities") what = Recording::Velocities;
    else throw ArgumentError("record must be 'positions', 'velocities' or None, not '" + r + "'");
  }
  const int threadCount = threads ? ParseThreads(threads) : threads_;
  TaonSystem& sys = Sys();

  // Rows at the steps that are multiples of `every` (counted on from step_, as one long run
  // counts them) and at the last step, as the runner writes them.
  const long long first = step_.load();
  const long long last = first + steps;
  const long long rows = steps == 0 ? 0 : last / every - first / every + (last % every != 0 ? 1 : 0);
  std::vector<ReadoutRow> readouts;
  readouts.reserve(static_cast<std::size_t>(rows));
  py::array_t<long double> frames;
  long double* frame = nullptr;
  if (what != Recording::None) {
    frames = py::array_t<long double>({static_cast<py::ssize_t>(rows), py::ssize_t{MaxTaons}, py::ssize_t{3}});
    frame = frames.mutable_data();
  }
  const bool watchSignals = InMainThread();

  std::optional<FaultKind> fault;
  std::optional<py::error_already_set> interrupt;
  long long done = 0;
  {
    // Other threads may read the step count meanwhile, and nothing else.
    busy_.store(true, std::memory_order_release);
    struct Idle {
      std::atomic<bool>& busy;
      ~Idle() { busy.store(false, std::memory_order_release); }
    } idle{busy_};
    py::gil_scoped_release release;
    // Each System has its own second thread, kept between runs: Systems step side by side.
    if (!second_) second_ = std::make_unique<StepThread>();
    second_->SetMode(threadCount == 1 ? StepThreads::Off : StepThreads::Auto);
    // Signals are looked at every few milliseconds with the interpreter's own handlers, so that
    // Ctrl+C (or a notebook's interrupt) ends the run between two steps.
    using Clock = std::chrono::steady_clock;
    constexpr auto SignalEvery = std::chrono::milliseconds(20);
    auto nextLook = Clock::now() + SignalEvery;
    for (long long i = 1; i <= steps; ++i) {
      try {
        StepSystem(sys, controls_, second_.get());
      } catch (const FloatFault& f) {
        fault = f.kind();
        break;
      }
      done = i;
      const long long s = first + i;
      step_.store(s, std::memory_order_relaxed);
      if (s % every == 0 || i == steps) {
        readouts.push_back({s, static_cast<Extended>(s) * sys.TimeStep,
                            ReadoutValue(sys, controls_.readout)});
        if (frame) {
          const bool pos = what == Recording::Positions;
          const SlotArray<Extended>& cx = pos ? sys.TaonX : sys.TaonV;
          const SlotArray<Extended>& cy = pos ? sys.TaonY : sys.TaonU;
          const SlotArray<Extended>& cz = pos ? sys.TaonZ : sys.TaonW;
          for (int k = 1; k <= MaxTaons; ++k) {
            Store(frame++, cx[k]);
            Store(frame++, cy[k]);
            Store(frame++, cz[k]);
          }
        }
      }
      if (watchSignals && i < steps && Clock::now() >= nextLook) {
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) {
          interrupt.emplace();
          break;
        }
        nextLook = Clock::now() + SignalEvery;
      }
    }
  }

  const bool velocities = controls_.readout == ReadoutKind::Speed;
  py::array readoutArray = ReadoutArray(readouts, velocities);
  py::object framesOut = py::none();
  if (frame) {
    const auto kept = static_cast<py::ssize_t>(readouts.size());
    framesOut = kept == rows ? py::object(frames)
                             : frames[py::slice(0, kept, 1)].attr("copy")();
  }
  if (fault) {
    // The runner writes the committed state as OUTPUT when a step faults; the system becomes
    // exactly that file's contents, so that a run from here goes on as a run from OUTPUT does.
    TaonFileRecord r = Record();
    Apply(r);
    const long long at = first + done + 1;
    py::object e = py::reinterpret_borrow<py::object>(Errors().floatFault)(
        "step " + std::to_string(at) + ": " + FaultText(*fault));
    e.attr("step") = at;
    e.attr("kind") = FaultKindName(*fault);
    e.attr("text") = FaultText(*fault);
    e.attr("readouts") = readoutArray;
    e.attr("frames") = framesOut;
    PyErr_SetObject(Errors().floatFault, e.ptr());
    throw py::error_already_set();
  }
  if (interrupt) {
    // The readouts of the steps made so far go with the KeyboardInterrupt.
    if (interrupt->matches(PyExc_BaseException)) {
      py::object value = interrupt->value();
      if (value && !value.is_none() && py::hasattr(value, "__dict__")) {
        value.attr("readouts") = readoutArray;
        value.attr("frames") = framesOut;
      }
    }
    throw std::move(*interrupt);
  }
  if (what == Recording::None) return readoutArray;
  return py::make_tuple(readoutArray, framesOut);
}

namespace {

// One slot of a System, read and written in place.
struct Taon {
  py::object owner;
  System* system;
  int k;
  TaonSystem& S() const { return system->Sys(); }
};

System Loaded(const std::filesystem::path& path) {
  System s;
  TaonFileRecord r;
  ReadTaonFile(path.string(), r);
  s.Apply(r);
  return s;
}

py::object StateArray(const TaonSystem& sys) {
  py::dtype dt = StateDtype();
  py::array a(dt, std::vector<py::ssize_t>{MaxTaons});
  auto* base = static_cast<unsigned char*>(a.mutable_data());
  std::memset(base, 0, static_cast<std::size_t>(MaxTaons * dt.itemsize()));
  py::dict fields = dt.attr("fields");
  const auto offset = [&](const char* name) {
    return py::cast<py::tuple>(fields[name])[1].cast<std::size_t>();
  };
  for (const StateField& f : StateFields()) {
    const std::size_t at = offset(f.name.c_str());
    for (int k = 1; k <= MaxTaons; ++k) {
      unsigned char* cell = base + static_cast<std::size_t>(k - 1) * dt.itemsize() + at;
      if (const Extended* v = TaonNumber(sys, *f.field, k)) Store(cell, *v);
      else *cell = *TaonByte(sys, *f.field, k);
    }
  }
  return a;
}

// Checks everything first and writes only when all of it is sound.
void SetState(TaonSystem& sys, py::handle value) {
  py::array a = py::array::ensure(value);
  if (!a || a.dtype().attr("names").is_none())
    throw ArgumentError("set_state needs a structured array with the fields " +
                         StateFieldsText() + " (as state() gives)");
  if (a.ndim() != 1 || a.shape(0) != MaxTaons)
    throw ArgumentError("set_state needs 48 rows (taons 1 to 48), not shape " +
                          std::string(py::str(a.attr("shape"))));
  const py::tuple names = a.dtype().attr("names");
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
    return py::array_t<long double, py::array::c_style | py::array::forcecast>::ensure(f);
  };

  // Each field in the table's order: a byte field's values are checked as they are read.
  std::vector<py::array_t<long double, py::array::c_style | py::array::forcecast>> columns;
  for (const StateField& f : StateFields()) {
    columns.push_back(field(f.name.c_str()));
    if (f.field->Number()) continue;
    for (int k = 1; k <= MaxTaons; ++k) {
      const long double p = Load(columns.back().data() + (k - 1));
      if (!(p >= 0 && p <= 255 && p == static_cast<long double>(static_cast<int>(p))))
        throw ArgumentError("set_state: field '" + f.name + "', row " + std::to_string(k - 1) +
                              " (taon " + std::to_string(k) + "): " + ExactText(p) +
                              " is no presence byte (0 absent, 1 present; any of 1 to 255"
                              " counts as present)");
    }
  }

  for (int k = 1; k <= MaxTaons; ++k) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const TaonField& f = *StateFields()[i].field;
      const long double v = Load(columns[i].data() + (k - 1));
      if (Extended* number = TaonNumber(sys, f, k)) *number = v;
      else *TaonByte(sys, f, k) = static_cast<std::uint8_t>(v);
    }
    SyncFromCommitted(sys, k);
  }
}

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

Taon TaonAt(py::object self, int k) {
  if (k < 1 || k > MaxTaons)
    throw py::index_error("taons are numbered 1 to 48, not " + std::to_string(k));
  return Taon{self, &self.cast<System&>(), k};
}

// Arguments that every way of making a System takes.
#define SETTINGS_ARGS                                                                        \
  py::kw_only(), py::arg("law") = "pe", py::arg("cool") = false, py::arg("blockade") = true, \
      py::arg("velocities") = false, py::arg("threads") = py::none()

constexpr const char* SettingsDoc = R"(
Settings (keyword only; the defaults are those of ponderalis-run and of the window at start):
    law        'e', 'pe' (default) or 'pes': E-, PE- or PES-Gravons
    cool       True: every step damps the velocities by the factor 0.99
    blockade   True (default): taons 41-44 move along x only, 45-48 not at all
    velocities True: the readout is cm_speed (centre-of-mass speed), else cm_distance
    threads    1: every step on the calling thread alone; None or 2 (default): a step large
               enough shares its work with a second thread. The bits are the same either way.)";

std::string WithSettings(const char* doc) { return std::string(doc) + SettingsDoc; }


py::tuple PickleState(const System& s) {
  const TaonSystem& sys = s.Sys();
  auto ten = [](Extended v) {
    char b[10];
    std::memcpy(b, &v, 10);
    return py::bytes(b, 10);
  };
  return py::make_tuple(1, s.Bytes(), LawName(s.law()), s.controls().cool, s.controls().blockade,
                        s.velocities(),
                        s.threads() == 0 ? py::object(py::none()) : py::int_(s.threads()),
                        s.step(), ten(sys.CmDistance), ten(sys.CmSpeed));
}

System FromPickle(py::tuple t) {
  if (t.size() != 10 || !py::isinstance<py::int_>(t[0]) || t[0].cast<int>() != 1)
    throw ArgumentError("not a pickled ponderalis.System of this version");
  System s;
  s.FromBytes(t[1].cast<py::bytes>());
  s.Configure(t[2].cast<std::string>(), t[3].cast<bool>(), t[4].cast<bool>(), t[5].cast<bool>(),
              t[6].cast<std::optional<long long>>());
  s.set_step(t[7].cast<long long>());
  auto ten = [](py::handle b) {
    const std::string v = b.cast<std::string>();
    if (v.size() != 10) throw ArgumentError("not a pickled ponderalis.System");
    return Load(v.data());
  };
  s.Sys().CmDistance = ten(t[8]);
  s.Sys().CmSpeed = ten(t[9]);
  return s;
}

py::tuple Reduce(const System& s) {
  return py::make_tuple(py::module_::import("ponderalis").attr("_system_from_pickle"),
                        py::make_tuple(PickleState(s)));
}

}  // namespace

void BindSystem(py::module_& m) {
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
            long long byte = py::isinstance<py::bool_>(v) ? (v.cast<bool>() ? 1 : 0) : v.cast<long long>();
            if (byte < 0 || byte > 255) throw ArgumentError("present takes True, False or a byte 0 to 255");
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
      .def(py::init([](const std::string& law, bool cool, bool blockade, bool velocities,
                       std::optional<long long> threads) {
             System s;
             s.Configure(law, cool, blockade, velocities, threads);
             return s;
           }),
           SETTINGS_ARGS,
           WithSettings("An empty system: 48 absent slots, every number 0 (dt too).").c_str())
      .def_static(
          "load",
          [](const std::filesystem::path& path, const std::string& law, bool cool, bool blockade,
             bool velocities, std::optional<long long> threads) {
            System s = Loaded(path);
            s.Configure(law, cool, blockade, velocities, threads);
            return s;
          },
          py::arg("path"), SETTINGS_ARGS,
          WithSettings("Reads a taon file (.tnf), as the window's Open and ponderalis-run do.\n"
                       "A file shorter than 3912 bytes raises FileError ('Read beyond end of\n"
                       "file'); a longer one is read from its first 3912 bytes.").c_str())
      .def_static(
          "square",
          [](py::handle dt, const std::string& law, bool cool, bool blockade, bool velocities,
             std::optional<long long> threads) {
            System s;
            s.Configure(law, cool, blockade, velocities, threads);
            DisplayPoints shown;  // a script draws nothing
            BuildStructure(s.Sys(), shown, false, ViewState{});
            s.Sys().TimeStep = ToExtended(dt, "dt");
            return s;
          },
          py::arg("dt") = 0, SETTINGS_ARGS,
          WithSettings("The stable square: four taons at rest at the corners of a square of side\n"
                       "0.424, as the window builds it. dt is 0 unless given (a str such as\n"
                       "'0.01' gives the nearest 80-bit value).").c_str())
      .def_static(
          "from_bytes",
          [](py::bytes b, const std::string& law, bool cool, bool blockade, bool velocities,
             std::optional<long long> threads) {
            System s;
            s.FromBytes(b);
            s.Configure(law, cool, blockade, velocities, threads);
            return s;
          },
          py::arg("data"), SETTINGS_ARGS,
          WithSettings("A system from the 3912-byte record of a taon file (as bytes(s) gives).").c_str())
      .def(
          "save", [](const System& s, const std::filesystem::path& path) {
            WriteTaonFile(path.string(), s.Record());
          },
          py::arg("path"),
          "Writes the system as a taon file, replacing the file atomically as the window does: a\n"
          "failed write leaves the old file as it was. Raises FileError.")
      .def("__bytes__", &System::Bytes, "The 3912-byte record of a taon file.")
      .def("__eq__", [](const System& a, py::handle b) -> py::object {
             if (!py::isinstance<System>(b)) return py::reinterpret_borrow<py::object>(Py_NotImplemented);
             return py::bool_(a.Record().bytes == b.cast<const System&>().Record().bytes);
           })
      .attr("__hash__") = py::none();

  auto cls = py::reinterpret_borrow<py::class_<System>>(m.attr("System"));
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
          [](System& s, const std::string& l) { s.controls().law = ParseLaw(l); },
          "The interaction law: 'e', 'pe' or 'pes' (E-, PE- or PES-Gravons).")
      .def_property(
          "cool", [](const System& s) { return s.controls().cool; },
          [](System& s, bool v) { s.controls().cool = v; },
          "True: every step multiplies the velocities by 0.99 before the kick.")
      .def_property(
          "blockade", [](const System& s) { return s.controls().blockade; },
          [](System& s, bool v) { s.controls().blockade = v; },
          "True: taons 41-44 move along x only and 45-48 stay where they are (they still act).")
      .def_property(
          "velocities",
          [](const System& s) {
            s.Sys();  // refused while running, as reading the state is
            return s.velocities();
          },
          [](System& s, bool v) {
            s.Sys();
            s.controls().readout = v ? ReadoutKind::Speed : ReadoutKind::Distance;
          },
          "True: the readout is cm_speed, the length of the A-weighted mean velocity of taons\n"
          "1, 3, 5, 7 (the runner's --velocities); False: cm_distance, the length of their\n"
          "A-weighted centre of mass.")
      .def_property(
          "threads",
          [](const System& s) { return s.threads() == 0 ? py::object(py::none()) : py::int_(s.threads()); },
          [](System& s, std::optional<long long> t) { s.set_threads(t); },
          "As the runner's --threads: 1 steps on the calling thread alone; None (default) or 2\n"
          "lets a large enough step share its work with a second thread. Same bits either way.")
      .def_property(
          "dt", [](const System& s) { return Scalar(s.Sys().TimeStep); },
          [](System& s, py::handle v) { s.Sys().TimeStep = ToExtended(v, "dt"); },
          "The time step, in units of time (numpy.longdouble). Stored in the taon file. Set it\n"
          "from a str ('0.01') or a numpy.longdouble for an exact 80-bit value.")
      .def_property(
          "annihilation", [](const System& s) { return s.Sys().AnnihilationOn != 0; },
          [](System& s, bool v) { s.Sys().AnnihilationOn = v ? 1 : 0; },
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
      .def("taon", &TaonAt, py::arg("k"), "Taon k (1 to 48), read and written in place.")
      .def("__getitem__", &TaonAt, py::arg("k"))
      .def("__iter__", [](py::object self) {
             py::list all;
             for (int k = 1; k <= MaxTaons; ++k) all.append(py::cast(TaonAt(self, k)));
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
      .def("run", &System::Run, py::arg("steps"), py::kw_only(), py::arg("every") = 1,
           py::arg("record") = py::none(), py::arg("threads") = py::none(),
           R"(Makes `steps` integration steps and returns the readout.

    readouts = s.run(1000, every=10)
    readouts, frames = s.run(1000, every=10, record="positions")

readouts: a structured numpy array with a row at every step that is a multiple of `every` and
at the last step (steps are counted on from s.step, as ponderalis-run's --first-step counts
them): step (int64), time (step * dt) and cm_distance, or cm_speed when s.velocities is True
(both numpy.longdouble), as ponderalis-run's --readout writes them.
record="positions" or "velocities" also returns frames, a (rows, 48, 3) longdouble array of
every slot's position (x, y, z) or velocity (V, U, W) at those steps; absent slots keep their
last values.

The interpreter lock is released while stepping, so other Python threads go on. Ctrl+C (or a
notebook's interrupt) stops the run after the current step and raises KeyboardInterrupt, with
the system left at that step (its readouts and frames so far ride on the exception). A
floating point fault raises FloatFault (see there). threads overrides s.threads for this run.)");
  // A Python function, which pickle finds by its name (a bound one it cannot).
  py::exec(R"(
def _system_from_pickle(state):
    """Makes a System again from what pickle kept of it."""
    return System._from_pickle(state)
)", m.attr("__dict__"));
}

}  // namespace pond::python

/*
 * Turns the arguments of a Python call into checked C++ values, refusing unsuitable ones with a
 * message that says what was wanted and what came. An Arguments object puts positional values into
 * its parameters' slots, then matches keywords against those parameters and, if asked to, against
 * the settings keywords, whose values SetKeyword stores in a Settings. SetKeyword picks the
 * converter by the field type of the setting's row, so the run settings table decides what a
 * keyword accepts. BindSettings opens the same path to the module's Python code.
 */
#include "arguments.h"

#include <pybind11/stl.h>

#include <climits>
#include <string>

#include "errors.h"
#include "settings/run_settings.h"

namespace pond::python {

namespace {

std::string TypeName(py::handle v) {
  return py::str(py::type::handle_of(v).attr("__name__"));
}

// The value as the message quotes it: short, as repr shows it.
std::string Shown(py::handle v) {
  std::string r = py::repr(v);
  if (r.size() > 40) r = r.substr(0, 37) + "...";
  return r;
}

// numpy's bool_ is no subclass of Python's bool, hence the second test; a Python bool is settled
// before numpy is looked up.
bool IsBool(py::handle v) {
  return py::isinstance<py::bool_>(v) ||
         py::isinstance(v, py::module_::import("numpy").attr("bool_"));
}

std::string Range(long long min, long long max) {
  return std::to_string(min) + " to " + std::to_string(max);
}

}  // namespace

long long ToCount(py::handle value, const std::string& what, long long min, long long max) {
  const std::string need = what + " needs a whole number from " + Range(min, max);
  // Python's bool is an int and would pass PyIndex_Check, so it is turned away first.
  if (IsBool(value) || !PyIndex_Check(value.ptr()))
    throw ArgumentError(need + ", not " + Shown(value) + " (" + TypeName(value) + ")");
  // PyNumber_Index returns a new reference, which n takes over; on failure it is null with the
  // Python error already set, and that error is passed on.
  py::int_ n = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  if (!n) throw py::error_already_set();
  int overflow = 0;
  const long long v = PyLong_AsLongLongAndOverflow(n.ptr(), &overflow);
  // On overflow the converted value is -1, which could lie inside the range, so the flag is tested
  // too: 2**70 is refused by it and quoted in full from n.
  if (overflow != 0 || v < min || v > max)
    throw ArgumentError(what + " " + std::string(py::str(n)) + " is out of range (" + Range(min, max) +
                        ")");
  return v;
}

bool ToFlag(py::handle value, const std::string& what) {
  if (!IsBool(value))
    throw ArgumentError(what + " takes True or False, not " + Shown(value) + " (" +
                        TypeName(value) + ")");
  return py::cast<bool>(py::bool_(py::reinterpret_borrow<py::object>(value)));
}

int ToThreads(py::handle value) {
  if (!value || value.is_none()) return 0;
  if (IsBool(value) || !PyIndex_Check(value.ptr()))
    throw ArgumentError("threads takes 1, 2 or None (the default), not " + Shown(value) + " (" +
                        TypeName(value) + ")");
  // Limits this wide let a value such as 3 through to the test below, whose message gives the
  // reason; 10**30 still gets ToCount's range message.
  const long long n = ToCount(value, "threads", LLONG_MIN / 2, LLONG_MAX / 2);
  if (n != 1 && n != 2)
    throw ArgumentError("threads takes 1, 2 or None (the default), not " + std::to_string(n) +
                        ": a step shares its work with at most one more thread");
  return static_cast<int>(n);
}

Law ToLaw(py::handle value) {
  if (py::isinstance<py::str>(value)) {
    const std::string name = py::str(value);
    if (const std::optional<Law> law = ParseLaw(name)) return *law;
  }
  throw ArgumentError("law must be " + LawNameChoice("'") + ", not " + Shown(value));
}

// Both tables are built once, on the first call. The help pointers in `table` point into the
// strings of `helps`, so that vector must be complete first and must not change afterwards.
const std::vector<SettingKeyword>& SettingKeywords() {
  // The run settings table's keywords, in its order; the laws' names from the law table.
  static const std::vector<std::string> helps = [] {
    std::vector<std::string> h;
    for (const RunSetting& s : RunSettings())
      if (s.pythonKeyword) {
        std::string text = s.pythonHelp;
        if (const std::size_t at = text.find("{laws}"); at != std::string::npos)
          text.replace(at, 6, LawNamesWithDefault("'"));
        h.push_back(text);
      }
    return h;
  }();
  static const std::vector<SettingKeyword> table = [] {
    std::vector<SettingKeyword> t;
    std::size_t i = 0;
    // This loop skips the same rows as the one above, so i stays in step: the third keyword row
    // takes helps[2].
    for (const RunSetting& s : RunSettings())
      if (s.pythonKeyword) t.push_back({s.pythonKeyword, helps[i++].c_str()});
    return t;
  }();
  return table;
}

// The keyword must be one of the table's, as its row is dereferenced without a check; Arguments
// calls this only after a match in SettingKeywords.
void SetKeyword(Settings& s, std::string_view keyword, py::handle v) {
  const RunSetting& row = *RunSettingOfKeyword(keyword);
  const std::string name(keyword);
  switch (row.field.type) {
    case Field::Type::Law: SetCode(row, s, static_cast<long long>(ToLaw(v))); return;
    case Field::Type::Flag:
    case Field::Type::Control: SetCode(row, s, ToFlag(v, name)); return;
    // True: the kind the runner's option asks for (velocities: cm_speed).
    case Field::Type::Readout:
      // False stores the code a default Settings has for this row.
      SetCode(row, s, ToFlag(v, name) ? row.field.flagSets : CodeOf(row, Settings{}));
      return;
    case Field::Type::Count:
      // The threads row is recognised by its member pointer and goes to ToThreads, which also
      // accepts None.
      SetCode(row, s, row.field.count == &RunValues::threads ? ToThreads(v) : ToCount(v, name, row.min, row.max));
      return;
    case Field::Type::Text: break;
  }
  throw ArgumentError(name + " takes no value from Python");
}

// A null object in values_ means not given, while an explicit None counts as given. Positional
// values are stored by index, so positional parameters must stand before keyword-only ones in
// `params`.
Arguments::Arguments(std::string function, const py::args& args, const py::kwargs& kwargs,
                     std::vector<Param> params, bool settings)
    : function_(std::move(function)), params_(std::move(params)), values_(params_.size()) {
  std::size_t positional = 0;
  for (const Param& p : params_) positional += p.positional ? 1 : 0;
  if (args.size() > positional) {
    std::string names;
    for (const Param& p : params_)
      if (p.positional) names += (names.empty() ? "" : ", ") + std::string(p.name);
    throw ArgumentError(function_ + " takes " + std::to_string(positional) + " positional argument" +
                        (positional == 1 ? "" : "s") + (names.empty() ? "" : " (" + names + ")") +
                        ", not " + std::to_string(args.size()) + "; give the others by keyword (" +
                        "name=value)");
  }
  for (std::size_t i = 0; i < args.size(); ++i)
    values_[i] = py::reinterpret_borrow<py::object>(args[i]);

  std::vector<std::string> known;
  for (const Param& p : params_) known.emplace_back(p.name);
  if (settings)
    for (const SettingKeyword& k : SettingKeywords()) known.emplace_back(k.name);

  for (auto item : kwargs) {
    const std::string name = py::str(item.first);
    bool done = false;
    for (std::size_t i = 0; i < params_.size() && !done; ++i) {
      if (name != params_[i].name) continue;
      if (values_[i])
        throw ArgumentError(function_ + " got " + name + " twice (by position and by keyword)");
      values_[i] = py::reinterpret_borrow<py::object>(item.second);
      done = true;
    }
    if (!done && settings)
      for (const SettingKeyword& k : SettingKeywords())
        if (name == k.name) {
          SetKeyword(settings_, name, item.second);
          done = true;
        }
    if (done) continue;
    std::string list;
    for (const std::string& k : known) list += (list.empty() ? "" : ", ") + k;
    // At most one suggestion is asked for; the list is empty when no known name is close enough.
    py::list close = py::module_::import("difflib").attr("get_close_matches")(name, py::cast(known), 1);
    const std::string hint =
        close.empty() ? "" : " (did you mean '" + std::string(py::str(close[0])) + "'?)";
    throw ArgumentError(function_ + " has no argument '" + name + "'" + hint + "; it takes " + list);
  }
  for (std::size_t i = 0; i < params_.size(); ++i)
    if (params_[i].required && !values_[i])
      throw ArgumentError(function_ + " needs " + params_[i].name);
}

void BindSettings(py::module_& m) {
  py::tuple names(SettingKeywords().size());
  for (std::size_t i = 0; i < SettingKeywords().size(); ++i) names[i] = py::str(SettingKeywords()[i].name);
  m.attr("_setting_keywords") = names;
  m.def("_runner_arguments", [](const py::args& args, const py::kwargs& kwargs) {
    const Arguments given("_runner_arguments", args, kwargs,
                          {{"input", true}, {"steps", true}, {"first_step", true}}, true);
    Settings run = given.settings();
    // Taking str() of the value lets a pathlib path serve as the input too.
    SetText(*RunSettingOfSweepWord("input"), run, py::str(given["input"]));
    SetCode(*RunSettingOfOption("steps"), run, ToCount(given["steps"], "steps", 0));
    SetCode(*RunSettingOfOption("first-step"), run, ToCount(given["first_step"], "first_step", 0));
    return RunnerArguments(run);
  });
}

// The handle is borrowed from values_, so it must not outlive this object. A name that is no
// parameter gives the same empty handle as an argument left out.
py::handle Arguments::operator[](const char* name) const {
  for (std::size_t i = 0; i < params_.size(); ++i)
    if (std::string(name) == params_[i].name) return values_[i];
  return {};
}

}  // namespace pond::python

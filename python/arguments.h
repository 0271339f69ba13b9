#pragma once
// Arguments from Python, checked here so that every refusal names the argument and the reason in
// the module's own exception (pybind11's own would list the overloads). The settings keywords
// (law, cool, ...) come from one table, SettingKeywords.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>
#include <vector>

#include "dynamics/laws.h"
#include "settings/run_settings.h"

namespace pond::python {

namespace py = pybind11;

// A whole number (int, numpy integer; not bool, float or str) from `min` to `max`.
long long ToCount(py::handle value, const std::string& what, long long min, long long max = MaxCount);
// True or False (numpy's bool too).
bool ToFlag(py::handle value, const std::string& what);
// None (the default: 0), 1 or 2.
int ToThreads(py::handle value);
Law ToLaw(py::handle value);

// The run settings a System takes, as given: the table's values, with a bit for each given.
using Settings = RunValues;
// One settings keyword's value into `s`, where its row says; ArgumentError when it will not do.
void SetKeyword(Settings& s, std::string_view keyword, py::handle value);

struct SettingKeyword {
  const char* name;
  const char* help;
};
// law, cool, blockade, velocities, threads: name and one line of help each.
const std::vector<SettingKeyword>& SettingKeywords();

// _setting_keywords, the keywords' names, and _runner_arguments(input, steps, first_step,
// **settings): ponderalis-run's arguments for a run of those settings, for the module's Python.
void BindSettings(py::module_& m);

// One call's arguments bound to its parameters, as Python binds them, with the settings
// keywords taken aside when `settings` is true. Refuses (ArgumentError) extra positional
// arguments, a keyword given twice, a missing required one and an unknown keyword (naming the
// nearest known one).
class Arguments {
 public:
  struct Param {
    const char* name;
    bool required = false;
    bool positional = true;  // false: keyword only
  };
  Arguments(std::string function, const py::args& args, const py::kwargs& kwargs,
            std::vector<Param> params, bool settings);
  // The value given, or an empty handle.
  py::handle operator[](const char* name) const;
  bool has(const char* name) const { return static_cast<bool>((*this)[name]); }
  const Settings& settings() const { return settings_; }

 private:
  std::string function_;
  std::vector<Param> params_;
  std::vector<py::object> values_;
  Settings settings_;
};

}  // namespace pond::python

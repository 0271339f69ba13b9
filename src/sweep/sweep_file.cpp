#include "sweep/sweep_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>

#include "text/number_text.h"

namespace pond {

namespace {

using Int = __int128;

std::string Trim(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::vector<std::string> Words(const std::string& s) {
  std::istringstream in(s);
  std::vector<std::string> w;
  for (std::string t; in >> t;) w.push_back(t);
  return w;
}

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (;;) {
    const std::size_t at = s.find(sep, from);
    parts.push_back(s.substr(from, at == std::string::npos ? std::string::npos : at - from));
    if (at == std::string::npos) return parts;
    from = at + 1;
  }
}

// ---- exact decimals: value = mantissa * 10^exp ----

constexpr int MaxDigits = 36;  // keeps every sum and product of a range inside 128 bits

struct Decimal {
  Int mantissa = 0;
  int exp = 0;
};

bool ParseDecimal(const std::string& text, Decimal& d) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  bool negative = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int digits = 0, significant = 0, exp = 0;
  Int m = 0;
  auto digit = [&](char c, bool fraction) {
    ++digits;
    if (m == 0 && c == '0') {
      if (fraction) --exp;
      return true;
    }
    if (++significant > MaxDigits) return false;
    m = m * 10 + (c - '0');
    if (fraction) --exp;
    return true;
  };
  for (; i < n && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    if (!digit(text[i], false)) return false;
  if (i < n && text[i] == '.') {
    ++i;
    for (; i < n && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
      if (!digit(text[i], true)) return false;
  }
  if (digits == 0) return false;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) eneg = text[i++] == '-';
    int e = 0, edigits = 0;
    for (; i < n && std::isdigit(static_cast<unsigned char>(text[i])); ++i, ++edigits)
      if ((e = e * 10 + (text[i] - '0')) > 100000) return false;
    if (edigits == 0) return false;
    exp += eneg ? -e : e;
  }
  if (i != n) return false;
  d.mantissa = negative ? -m : m;
  d.exp = m == 0 ? 0 : exp;
  return true;
}

// Plain decimal text of mantissa * 10^exp, trailing zeros dropped; far from 1 in scientific form.
std::string DecimalText(Int mantissa, int exp) {
  if (mantissa == 0) return "0";
  std::string sign = mantissa < 0 ? "-" : "";
  Int m = mantissa < 0 ? -mantissa : mantissa;
  while (m % 10 == 0) {
    m /= 10;
    ++exp;
  }
  std::string digits;
  for (; m > 0; m /= 10) digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(m % 10)));
  const int intDigits = static_cast<int>(digits.size()) + exp;  // digits before the point
  if (intDigits > 30 || intDigits < -20) {
    std::string s = sign + digits.substr(0, 1);
    if (digits.size() > 1) s += "." + digits.substr(1);
    return s + "e" + std::to_string(intDigits - 1);
  }
  if (exp >= 0) return sign + digits + std::string(static_cast<std::size_t>(exp), '0');
  if (intDigits > 0)
    return sign + digits.substr(0, static_cast<std::size_t>(intDigits)) + "." +
           digits.substr(static_cast<std::size_t>(intDigits));
  return sign + "0." + std::string(static_cast<std::size_t>(-intDigits), '0') + digits;
}

// mantissa * 10^by, or false when it leaves MaxDigits + 1 digits.
bool Scale(Int& m, int by) {
  static const Int limit = [] {
    Int l = 1;
    for (int i = 0; i < MaxDigits + 1; ++i) l *= 10;
    return l;
  }();
  for (; by > 0; --by) {
    m *= 10;
    if (m >= limit || m <= -limit) return false;
  }
  return true;
}

// ---- settings ----

enum class Kind { Path, Count, Law, OnOff, Readout, Number };

struct Setting {
  std::string name;                 // canonical
  Kind kind;
  std::vector<std::string> values;  // the alternatives, canonical text each
};

const char* FieldNames = "ABXYZVUW";

// Recognises a setting's name; empty `canonical` with `why` set when it is not one.
bool ParseName(const std::vector<std::string>& w, std::string& canonical, Kind& kind,
               std::string& why) {
  const std::string first = w.empty() ? "" : Lower(w[0]);
  static const std::map<std::string, Kind> single = {
      {"input", Kind::Path},   {"steps", Kind::Count},     {"law", Kind::Law},
      {"cool", Kind::OnOff},   {"blockade", Kind::OnOff},  {"readout", Kind::Readout},
      {"every", Kind::Count},  {"dt", Kind::Number}};
  if (w.size() == 1 && single.count(first)) {
    canonical = first;
    kind = single.at(first);
    return true;
  }
  if (w.size() == 2 && first == "pair" && (Lower(w[1]) == "distance" || Lower(w[1]) == "rule")) {
    canonical = "pair " + Lower(w[1]);
    kind = Lower(w[1]) == "rule" ? Kind::OnOff : Kind::Number;
    return true;
  }
  if (w.size() == 3 && first == "taon") {
    const std::string& k = w[1];
    if (k.empty() || k.size() > 2 || !std::all_of(k.begin(), k.end(), ::isdigit) ||
        std::stoi(k) < 1 || std::stoi(k) > MaxTaons) {
      why = "'" + k + "' is not a taon number (1 to 48)";
      return false;
    }
    const std::string f = Lower(w[2]);
    if (f == "present") {
      canonical = "taon " + std::to_string(std::stoi(k)) + " present";
      kind = Kind::OnOff;
      return true;
    }
    if (f.size() == 1 && std::string("abxyzvuw").find(f[0]) != std::string::npos) {
      canonical = "taon " + std::to_string(std::stoi(k)) + " " +
                  static_cast<char>(std::toupper(static_cast<unsigned char>(f[0])));
      kind = Kind::Number;
      return true;
    }
    why = "'" + w[2] + "' is not a taon field (A, B, X, Y, Z, V, U, W or present)";
    return false;
  }
  std::string joined;
  for (const auto& s : w) joined += (joined.empty() ? "" : " ") + s;
  why = "unknown setting '" + joined + "'";
  return false;
}

bool IsCount(const std::string& s) {
  return !s.empty() && s.size() <= 15 && std::all_of(s.begin(), s.end(), ::isdigit);
}

// One value of a list, checked and in canonical form.
bool CheckValue(const Setting& s, std::string v, std::string& why) {
  const auto bad = [&](const char* what) {
    why = "'" + s.name + "' " + what + ", not '" + v + "'";
    return false;
  };
  switch (s.kind) {
    case Kind::Path:
      return true;
    case Kind::Count:
      if (!IsCount(v)) return bad("needs a whole number of 0 or more");
      if (s.name == "every" && std::stoll(v) < 1) return bad("needs a whole number of 1 or more");
      return true;
    case Kind::Law:
      v = Lower(v);
      return v == "e" || v == "pe" || v == "pes" ? true : bad("is e, pe or pes");
    case Kind::OnOff:
      v = Lower(v);
      return v == "on" || v == "off" ? true : bad("is on or off");
    case Kind::Readout:
      v = Lower(v);
      return v == "distance" || v == "speed" ? true : bad("is distance or speed");
    case Kind::Number:
      try {
        ParseExtended(v, '.');
        return true;
      } catch (const ConversionError&) {
        return bad("needs a decimal number");
      }
  }
  return false;
}

std::string Canonical(Kind kind, const std::string& v) {
  return kind == Kind::Path || kind == Kind::Number ? v : Lower(v);
}

// "name = v1, A .. B step S, ..." into a Setting; false with `why` set on any fault.
bool ParseSetting(const std::string& text, Setting& s, std::string& why) {
  const std::size_t eq = text.find('=');
  if (eq == std::string::npos) {
    why = "'" + text + "' needs '= value'";
    return false;
  }
  const std::vector<std::string> w = Words(text.substr(0, eq));
  if (w.empty()) {
    why = "'" + text + "' has no setting name before '='";
    return false;
  }
  if (!ParseName(w, s.name, s.kind, why)) return false;
  const std::string value = Trim(text.substr(eq + 1));
  if (value.empty()) {
    why = "'" + s.name + "' has no value";
    return false;
  }
  for (const std::string& raw : Split(value, ',')) {
    const std::string item = Trim(raw);
    if (item.empty()) {
      why = "'" + s.name + "' has an empty value in its list";
      return false;
    }
    const std::size_t dots = s.kind == Kind::Path ? std::string::npos : item.find("..");
    if (dots == std::string::npos) {
      if (!CheckValue(s, item, why)) return false;
      s.values.push_back(Canonical(s.kind, item));
      continue;
    }
    if (s.kind != Kind::Number && s.kind != Kind::Count) {
      why = "'" + s.name + "' takes no range";
      return false;
    }
    const std::string start = Trim(item.substr(0, dots));
    const std::vector<std::string> rest = Words(item.substr(dots + 2));
    if (rest.size() != 3 || Lower(rest[1]) != "step") {
      why = "'" + item + "' is not a range START .. END step STEP";
      return false;
    }
    const std::vector<std::string> values =
        ExpandDecimalRange(start, rest[0], rest[2], why, MaxSweepCases);
    if (values.empty()) return false;
    for (const std::string& v : values) {
      if (!CheckValue(s, v, why)) return false;
      s.values.push_back(v);
    }
  }
  return true;
}

RecordChange MakeChange(const std::string& name, const std::string& value) {
  RecordChange c;
  c.name = name;
  c.text = value;
  const std::vector<std::string> w = Words(name);
  if (name == "dt" || name == "pair distance") {
    c.target = name == "dt" ? RecordChange::Target::TimeStep : RecordChange::Target::PairDistance;
    c.value = ParseExtended(value, '.');
  } else if (name == "pair rule") {
    c.target = RecordChange::Target::PairRule;
    c.flag = value == "on" ? 1 : 0;
  } else {  // taon K F
    c.taon = std::stoi(w[1]);
    if (w[2] == "present") {
      c.target = RecordChange::Target::Present;
      c.flag = value == "on" ? 1 : 0;
    } else {
      static const RecordChange::Target fields[] = {
          RecordChange::Target::A, RecordChange::Target::B, RecordChange::Target::X,
          RecordChange::Target::Y, RecordChange::Target::Z, RecordChange::Target::V,
          RecordChange::Target::U, RecordChange::Target::W};
      c.target = fields[std::string(FieldNames).find(w[2][0])];
      c.value = ParseExtended(value, '.');
    }
  }
  return c;
}

// Builds a case from (name, value) pairs, later pairs overriding earlier ones of the same name.
bool BuildCase(const std::vector<std::pair<std::string, std::string>>& pairs,
               const std::string& baseDir, SweepCase& c, std::string& why) {
  for (const auto& [name, v] : pairs) {
    if (name == "input") {
      std::filesystem::path p(v);
      c.input = (p.is_absolute() ? p : std::filesystem::path(baseDir) / p).lexically_normal();
    } else if (name == "steps") {
      c.steps = std::stoll(v);
    } else if (name == "every") {
      c.every = std::stoll(v);
    } else if (name == "law") {
      c.controls.law = v == "e" ? Law::E : v == "pe" ? Law::PE : Law::PES;
    } else if (name == "cool") {
      c.controls.cool = v == "on";
    } else if (name == "blockade") {
      c.controls.blockade = v == "on";
    } else if (name == "readout") {
      c.velocities = v == "speed";
    } else {
      RecordChange change = MakeChange(name, v);
      auto same = std::find_if(c.changes.begin(), c.changes.end(),
                               [&](const RecordChange& o) { return o.name == name; });
      if (same != c.changes.end()) *same = change;
      else c.changes.push_back(change);
    }
  }
  if (c.input.empty()) {
    why = "no input (give 'input = FILE' here or on the defaults line)";
    return false;
  }
  if (c.steps < 0) {
    why = "no steps (give 'steps = N' here or on the defaults line)";
    return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> ExpandDecimalRange(const std::string& start, const std::string& end,
                                            const std::string& step, std::string& why,
                                            long long limit) {
  const std::string range = "'" + start + " .. " + end + " step " + step + "'";
  Decimal a, b, s;
  for (auto [text, d] : {std::pair{&start, &a}, {&end, &b}, {&step, &s}}) {
    if (!ParseDecimal(*text, *d)) {
      why = range + ": '" + *text + "' is not a decimal number of at most " +
            std::to_string(MaxDigits) + " digits";
      return {};
    }
  }
  const int e = std::min({a.exp, b.exp, s.exp});
  if (!Scale(a.mantissa, a.exp - e) || !Scale(b.mantissa, b.exp - e) ||
      !Scale(s.mantissa, s.exp - e)) {
    why = range + ": its numbers need more than " + std::to_string(MaxDigits) +
          " digits side by side";
    return {};
  }
  if (s.mantissa == 0) {
    why = range + ": the step is zero";
    return {};
  }
  const Int span = b.mantissa - a.mantissa;
  if ((span > 0 && s.mantissa < 0) || (span < 0 && s.mantissa > 0)) {
    why = range + ": the step goes away from the end";
    return {};
  }
  const Int count = span / s.mantissa + 1;
  if (count > limit) {
    why = range + ": more than " + std::to_string(limit) + " values";
    return {};
  }
  std::vector<std::string> values;
  values.reserve(static_cast<std::size_t>(count));
  for (Int i = 0; i < count; ++i) values.push_back(DecimalText(a.mantissa + i * s.mantissa, e));
  return values;
}

std::string SweepCase::Describe() const {
  std::string d = "input = " + input + "; steps = " + std::to_string(steps) + "; law = " +
                  (controls.law == Law::E ? "e" : controls.law == Law::PE ? "pe" : "pes") +
                  "; cool = " + (controls.cool ? "on" : "off") +
                  "; blockade = " + (controls.blockade ? "on" : "off") +
                  "; readout = " + (velocities ? "speed" : "distance");
  if (every > 0) d += "; every = " + std::to_string(every);
  for (const RecordChange& c : changes) d += "; " + c.name + " = " + c.text;
  return d;
}

void SweepCase::Apply(TaonSystem& sys) const {
  using T = RecordChange::Target;
  for (const RecordChange& c : changes) {
    const int k = c.taon;
    switch (c.target) {
      case T::TimeStep: sys.TimeStep = c.value; break;
      case T::PairDistance: sys.AnnihilationDistance = c.value; break;
      case T::PairRule: sys.AnnihilationOn = c.flag; break;
      case T::Present: sys.TaonPresent[k] = c.flag; break;
      case T::A: sys.TaonA[k] = c.value; break;
      case T::B: sys.TaonB[k] = c.value; break;
      case T::X: sys.TaonX[k] = c.value; break;
      case T::Y: sys.TaonY[k] = c.value; break;
      case T::Z: sys.TaonZ[k] = c.value; break;
      case T::V: sys.TaonV[k] = c.value; break;
      case T::U: sys.TaonU[k] = c.value; break;
      case T::W: sys.TaonW[k] = c.value; break;
    }
  }
}

SweepParse ParseSweep(const std::string& text, const std::string& baseDir) {
  SweepParse out;
  std::vector<std::pair<std::string, std::string>> defaults;
  bool defaultsSeen = false;
  int lineNo = 0;
  long long total = 0;
  // A byte-order mark, as some editors write, is no part of the first line.
  const bool bom = text.rfind("\xEF\xBB\xBF", 0) == 0;
  for (std::string line : Split(bom ? text.substr(3) : text, '\n')) {
    ++lineNo;
    const auto fail = [&](const std::string& why) {
      out.errors.push_back("line " + std::to_string(lineNo) + ": " + why);
    };
    if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.resize(hash);
    line = Trim(line);
    if (line.empty()) continue;

    const bool isDefaults = Lower(line.substr(0, 8)) == "defaults" &&
                            (line.size() == 8 || std::isspace(static_cast<unsigned char>(line[8])));
    if (isDefaults) {
      line = line.substr(8);
      if (defaultsSeen) fail("a second defaults line");
      else if (total > 0) fail("the defaults line must come before the first case");
      defaultsSeen = true;
    }

    std::vector<Setting> settings;
    bool ok = true;
    for (const std::string& part : Split(line, ';')) {
      if (Trim(part).empty()) continue;
      Setting s;
      std::string why;
      if (!ParseSetting(Trim(part), s, why)) {
        fail(why);
        ok = false;
        break;
      }
      if (std::any_of(settings.begin(), settings.end(),
                      [&](const Setting& o) { return o.name == s.name; })) {
        fail("'" + s.name + "' is given twice");
        ok = false;
        break;
      }
      if (isDefaults && s.values.size() != 1) {
        fail("'" + s.name + "' on the defaults line takes one value");
        ok = false;
        break;
      }
      settings.push_back(std::move(s));
    }
    if (!ok) continue;

    if (isDefaults) {
      for (const Setting& s : settings) defaults.emplace_back(s.name, s.values[0]);
      continue;
    }
    if (settings.empty()) continue;
    long long count = 1;
    for (const Setting& s : settings) {
      count *= static_cast<long long>(s.values.size());
      if (count > MaxSweepCases) break;
    }
    if (total + count > MaxSweepCases) {
      fail("the sweep grows beyond " + std::to_string(MaxSweepCases) + " cases");
      total = MaxSweepCases + 1;
      break;
    }
    total += count;

    // Every combination, the first setting of the line changing slowest.
    std::vector<std::size_t> at(settings.size(), 0);
    for (long long n = 0; n < count; ++n) {
      std::vector<std::pair<std::string, std::string>> pairs = defaults;
      for (std::size_t i = 0; i < settings.size(); ++i)
        pairs.emplace_back(settings[i].name, settings[i].values[at[i]]);
      SweepCase c;
      c.line = lineNo;
      std::string why;
      if (!BuildCase(pairs, baseDir, c, why)) {
        fail(why);
        break;
      }
      out.cases.push_back(std::move(c));
      for (std::size_t i = settings.size(); i-- > 0;) {
        if (++at[i] < settings[i].values.size()) break;
        at[i] = 0;
      }
    }
  }
  if (out.errors.empty() && out.cases.empty()) out.errors.push_back("the sweep has no cases");
  if (!out.errors.empty()) out.cases.clear();
  return out;
}

}  // namespace pond

#include "sweep/sweep_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <map>
#include <sstream>

#include "storage/taon_file.h"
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

using Kind = SettingKind;

// The record's single fields by the names a sweep file gives them; per-taon fields go by the
// table's own names ("taon 3 B", "taon 3 present").
constexpr std::pair<const char*, const char*> SingleFieldNames[] = {
    {"dt", "dt"}, {"pair distance", "annihilation_distance"}, {"pair rule", "annihilation"}};

const TaonField* SingleField(const std::string& name) {
  for (const auto& [sweepName, fieldName] : SingleFieldNames)
    if (name == sweepName) return FindTaonField(fieldName);
  return nullptr;
}

// The per-taon field of that name, in any case, or null.
const TaonField* PerTaonField(const std::string& name) {
  for (const TaonField& f : TaonFields)
    if (f.PerTaon() && Lower(f.name) == Lower(name)) return &f;
  return nullptr;
}

// "A, B, X, Y, Z, V, U, W or present": the numbers, then the flags.
std::string PerTaonFieldList() {
  std::vector<std::string> names;
  for (bool number : {true, false})
    for (const TaonField& f : TaonFields)
      if (f.PerTaon() && f.Number() == number) names.push_back(f.name);
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i)
    list += (i == 0 ? "" : i + 1 == names.size() ? " or " : ", ") + names[i];
  return list;
}

Kind FieldKind(const TaonField& f) { return f.Number() ? Kind::Number : Kind::OnOff; }

// Recognises a setting's name; false with `why` set when it is not one.
bool ParseName(const std::vector<std::string>& w, std::string& canonical, Kind& kind,
               std::string& why) {
  const std::string first = w.empty() ? "" : Lower(w[0]);
  if (const RunSetting* s = w.size() == 1 ? RunSettingOfSweepWord(first) : nullptr) {
    canonical = first;
    kind = s->sweepKind;
    return true;
  }
  std::string lowered;
  for (const auto& s : w) lowered += (lowered.empty() ? "" : " ") + Lower(s);
  if (const TaonField* f = SingleField(lowered)) {
    canonical = lowered;
    kind = FieldKind(*f);
    return true;
  }
  if (w.size() == 3 && first == "taon") {
    const std::string& k = w[1];
    if (k.empty() || k.size() > 2 || !std::all_of(k.begin(), k.end(), ::isdigit) ||
        std::stoi(k) < 1 || std::stoi(k) > MaxTaons) {
      why = "'" + k + "' is not a taon number (1 to 48)";
      return false;
    }
    if (const TaonField* f = PerTaonField(w[2])) {
      canonical = "taon " + std::to_string(std::stoi(k)) + " " + f->name;
      kind = FieldKind(*f);
      return true;
    }
    why = "'" + w[2] + "' is not a taon field (" + PerTaonFieldList() + ")";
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

bool Numeric(Kind kind) { return kind == Kind::Number || kind == Kind::Count; }

// Said after every fault in a list of numbers: a decimal comma is the likely cause.
constexpr const char* PointHint =
    " (a number takes a decimal point, 0.01; commas separate the values of a list)";

// One value of a list, checked.
bool CheckValue(const SweepSetting& s, const std::string& raw, std::string& why) {
  const auto bad = [&](const std::string& what) {
    why = "'" + s.name + "' " + what + ", not '" + raw + "'";
    return false;
  };
  const std::string v = Lower(raw);
  switch (s.kind) {
    case Kind::Path:
      return true;
    case Kind::Count:
      if (!IsCount(v)) return bad("needs a whole number of 0 or more");
      if (const RunSetting* row = RunSettingOfSweepWord(s.name); row && std::stoll(v) < row->min)
        return bad("needs a whole number of " + std::to_string(row->min) + " or more");
      return true;
    case Kind::Law:
      return ParseLaw(v) ? true : bad("is " + LawNameChoice());
    case Kind::OnOff:
      return v == "on" || v == "off" ? true : bad("is on or off");
    case Kind::Readout:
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

// "007", "-01", "00.5": zeros before the first digit that counts, which no one writes on purpose
// ("0,01" read as a list leaves "01").
bool LeadingZero(const std::string& v) {
  const std::size_t d = v.find_first_not_of("+-");
  return d != std::string::npos && d + 1 < v.size() && v[d] == '0' &&
         std::isdigit(static_cast<unsigned char>(v[d + 1]));
}

// The list of a setting's values refused where it would be misread: empty items, and a comma
// with digits on both sides ("0,01": a decimal comma, or a list missing its space).
bool CheckList(const SweepSetting& s, const std::string& value, std::string& why) {
  const std::string hint = Numeric(s.kind) ? PointHint : "";
  for (const std::string& raw : Split(value, ','))
    if (Trim(raw).empty()) {
      why = "'" + s.name + " = " + value + "' has an empty value in its list" + hint;
      return false;
    }
  if (!Numeric(s.kind)) return true;
  for (std::size_t c = value.find(','); c != std::string::npos; c = value.find(',', c + 1)) {
    if (c > 0 && c + 1 < value.size() && std::isdigit(static_cast<unsigned char>(value[c - 1])) &&
        std::isdigit(static_cast<unsigned char>(value[c + 1]))) {
      std::size_t b = c, e = c + 1;
      while (b > 0 && std::isdigit(static_cast<unsigned char>(value[b - 1]))) --b;
      while (e < value.size() && std::isdigit(static_cast<unsigned char>(value[e]))) ++e;
      const std::string comma = value.substr(b, e - b);
      why = "'" + s.name + " = " + value + "': '" + comma +
            "' has a comma between digits; a number takes a decimal point (" + comma.substr(0, c - b) +
            "." + comma.substr(c - b + 1) + "), and a list a space after each comma (" +
            comma.substr(0, c - b) + ", " + comma.substr(c - b + 1) + ")";
      return false;
    }
  }
  return true;
}

// "START .. END step STEP" as a range item; its first, second and last values are checked for
// the setting (between them every value is a whole number or in range when they are).
bool ParseRangeItem(const SweepSetting& s, const std::string& item, std::size_t dots,
                    long long limit, SweepSetting::Item& out, std::string& why);

bool ParseItem(const SweepSetting& s, const std::string& item, long long limit,
               SweepSetting::Item& out, std::string& why) {
  const std::size_t dots = s.kind == Kind::Path ? std::string::npos : item.find("..");
  if (dots != std::string::npos) {
    if (!Numeric(s.kind)) {
      why = "'" + s.name + "' takes no range";
      return false;
    }
    return ParseRangeItem(s, item, dots, limit, out, why);
  }
  if (Numeric(s.kind) && LeadingZero(item)) {
    why = "'" + s.name + "' needs a well-formed number, not '" + item + "' (a leading zero)" +
          PointHint;
    return false;
  }
  if (!CheckValue(s, item, why)) {
    if (Numeric(s.kind)) why += PointHint;
    return false;
  }
  out.text = s.kind == Kind::Path || s.kind == Kind::Number ? item : Lower(item);
  return true;
}

// The range's numbers in one scale; `count` values, capped at limit + 1.
bool ParseRange(const std::string& start, const std::string& end, const std::string& step,
                long long limit, SweepSetting::Item& out, std::string& why) {
  const std::string range = "'" + start + " .. " + end + " step " + step + "'";
  Decimal a, b, s;
  for (auto [text, d] : {std::pair{&start, &a}, {&end, &b}, {&step, &s}}) {
    if (!ParseDecimal(*text, *d)) {
      why = range + ": '" + *text + "' is not a decimal number of at most " +
            std::to_string(MaxDigits) + " digits";
      return false;
    }
  }
  const int e = std::min({a.exp, b.exp, s.exp});
  if (!Scale(a.mantissa, a.exp - e) || !Scale(b.mantissa, b.exp - e) ||
      !Scale(s.mantissa, s.exp - e)) {
    why = range + ": its numbers need more than " + std::to_string(MaxDigits) +
          " digits side by side";
    return false;
  }
  if (s.mantissa == 0) {
    why = range + ": the step is zero";
    return false;
  }
  const Int span = b.mantissa - a.mantissa;
  if ((span > 0 && s.mantissa < 0) || (span < 0 && s.mantissa > 0)) {
    why = range + ": the step goes away from the end";
    return false;
  }
  const Int count = span / s.mantissa + 1;
  if (count > limit) {
    why = range + ": more than " + std::to_string(limit) + " values";
    return false;
  }
  out.range = true;
  out.start = a.mantissa;
  out.step = s.mantissa;
  out.exp = e;
  out.count = static_cast<long long>(count);
  return true;
}

std::string RangeValue(const SweepSetting::Item& item, long long k) {
  return DecimalText(item.start + static_cast<Int>(k) * item.step, item.exp);
}

bool ParseRangeItem(const SweepSetting& s, const std::string& item, std::size_t dots,
                    long long limit, SweepSetting::Item& out, std::string& why) {
  const std::string start = Trim(item.substr(0, dots));
  const std::vector<std::string> rest = Words(item.substr(dots + 2));
  if (rest.size() != 3 || Lower(rest[1]) != "step") {
    why = "'" + item + "' is not a range START .. END step STEP";
    return false;
  }
  if (!ParseRange(start, rest[0], rest[2], limit, out, why)) return false;
  for (long long k : {0LL, std::min(1LL, out.count - 1), out.count - 1})
    if (!CheckValue(s, RangeValue(out, k), why)) return false;
  return true;
}

// "name = v1, A .. B step S, ..." into a setting; false with `why` set on any fault. No
// setting may have more than `limit` values.
bool ParseSetting(const std::string& text, long long limit, SweepSetting& s, std::string& why) {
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
  if (!CheckList(s, value, why)) return false;
  for (const std::string& raw : Split(value, ',')) {
    SweepSetting::Item item;
    if (!ParseItem(s, Trim(raw), limit - s.count, item, why)) return false;
    s.count += item.count;
    s.items.push_back(std::move(item));
  }
  return true;
}

RecordChange MakeChange(const std::string& name, const std::string& value) {
  RecordChange c;
  c.name = name;
  c.text = value;
  const std::vector<std::string> w = Words(name);
  if (w.size() == 3 && w[0] == "taon") {  // taon K F
    c.taon = std::stoi(w[1]);
    c.field = FindTaonField(w[2]);
  } else {
    c.field = SingleField(name);
  }
  if (c.field->Number()) c.value = ParseExtended(value, '.');
  else c.flag = value == "on" ? 1 : 0;
  return c;
}

// Builds a case from (name, value) pairs, later pairs overriding earlier ones of the same name.
bool BuildCase(const SettingPairs& pairs, const std::string& baseDir, SweepCase& c,
               std::string& why) {
  for (const auto& [name, v] : pairs) {
    if (const RunSetting* row = RunSettingOfSweepWord(name)) {
      if (row->sweepKind == Kind::Path) {  // a path is taken from the sweep file's folder
        const std::filesystem::path p(v);
        SetText(*row, c, (p.is_absolute() ? p : std::filesystem::path(baseDir) / p).lexically_normal());
      } else {
        SetSweepText(*row, c, v);
      }
    } else {
      RecordChange change = MakeChange(name, v);
      auto same = std::find_if(c.changes.begin(), c.changes.end(),
                               [&](const RecordChange& o) { return o.name == name; });
      if (same != c.changes.end()) *same = change;
      else c.changes.push_back(change);
    }
    auto same = std::find_if(c.written.begin(), c.written.end(),
                             [&](const auto& o) { return o.first == name; });
    if (same != c.written.end()) same->second = v;
    else c.written.emplace_back(name, v);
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

// The settings of one line ("a = 1; b = 2, 3"); false with `why` set at the first fault. The
// line may make at most `limit` cases: the limit is checked as each setting is read, so a line of
// huge ranges is refused before anything is made of them.
bool ParseLineSettings(const std::string& line, bool isDefaults, long long limit,
                       std::vector<SweepSetting>& settings, std::string& why) {
  long long count = 1;
  for (const std::string& part : Split(line, ';')) {
    if (Trim(part).empty()) continue;
    SweepSetting s;
    if (!ParseSetting(Trim(part), std::max(1LL, limit / count), s, why)) {
      if (why.find(" values") != std::string::npos && why.find("more than") != std::string::npos)
        why = "the sweep grows beyond " + std::to_string(MaxSweepCases) + " cases";
      return false;
    }
    if (std::any_of(settings.begin(), settings.end(),
                    [&](const SweepSetting& o) { return o.name == s.name; })) {
      why = "'" + s.name + "' is given twice";
      return false;
    }
    if (isDefaults && s.count != 1) {
      why = "'" + s.name + "' on the defaults line takes one value";
      return false;
    }
    count *= s.count;
    if (count > limit) {
      why = "the sweep grows beyond " + std::to_string(MaxSweepCases) + " cases";
      return false;
    }
    settings.push_back(std::move(s));
  }
  return true;
}

// What a setting left out means, as it would be written; "" where the input file decides.
std::string DefaultValue(const std::string& name) {
  const RunSetting* s = RunSettingOfSweepWord(name);
  return s && s->sweepDefault ? s->sweepDefault : "";
}

// A line's value of a setting when it has one, else the defaults' or the setting's default.
std::string LineValue(const SweepParse& p, const SweepLine& l, const std::string& name) {
  for (const SweepSetting& s : l.settings)
    if (s.name == name) return s.count == 1 ? s.Value(0) : std::string();
  for (const auto& [n, v] : p.defaults)
    if (n == name) return v;
  return DefaultValue(name);
}

// The settings that do not hold one value for every case, in the order they first appear.
std::vector<std::string> Swept(const SweepParse& p) {
  std::vector<std::string> names;
  for (const auto& d : p.defaults) names.push_back(d.first);
  for (const SweepLine& l : p.lines)
    for (const SweepSetting& s : l.settings)
      if (std::find(names.begin(), names.end(), s.name) == names.end()) names.push_back(s.name);
  std::vector<std::string> swept;
  for (const std::string& name : names) {
    bool varies = false;
    std::string first = p.lines.empty() ? "" : LineValue(p, p.lines[0], name);
    for (const SweepLine& l : p.lines) {
      for (const SweepSetting& s : l.settings) varies = varies || (s.name == name && s.count > 1);
      varies = varies || LineValue(p, l, name) != first;
    }
    if (varies) swept.push_back(name);
  }
  return swept;
}

bool IsDefaultsLine(const std::string& line) {
  return Lower(line.substr(0, 8)) == "defaults" &&
         (line.size() == 8 || std::isspace(static_cast<unsigned char>(line[8])));
}

}  // namespace

std::vector<std::string> ExpandDecimalRange(const std::string& start, const std::string& end,
                                            const std::string& step, std::string& why,
                                            long long limit) {
  SweepSetting::Item item;
  if (!ParseRange(start, end, step, limit, item, why)) return {};
  std::vector<std::string> values;
  values.reserve(static_cast<std::size_t>(item.count));
  for (long long k = 0; k < item.count; ++k) values.push_back(RangeValue(item, k));
  return values;
}

std::string SweepSetting::Value(long long k) const {
  for (const Item& item : items) {
    if (k < item.count) return item.range ? RangeValue(item, k) : item.text;
    k -= item.count;
  }
  return "";
}

// The settings a description writes first, in this order, and whether always or only where
// set; the others follow in the table's order where set, so a setting added later leaves the
// descriptions of sweeps that do not use it as they were.
constexpr std::pair<std::string_view, bool> DescribedFirst[] = {
    {"input", true}, {"steps", true},    {"law", true},   {"cool", true},
    {"blockade", true}, {"readout", true}, {"every", false}, {"checkpoint", false}};

std::string SweepCase::Describe() const {
  std::string d;
  // Set: given, and not as its default (video = off is no video).
  const auto add = [&](const RunSetting& row, bool always) {
    const std::string text = SweepText(row, *this);
    if (always || (Given(row) && (!row.sweepDefault || text != row.sweepDefault)))
      d += (d.empty() ? "" : "; ") + std::string(row.sweepWord) + " = " + text;
  };
  for (const auto& [word, always] : DescribedFirst) add(*RunSettingOfSweepWord(word), always);
  for (const RunSetting& row : RunSettings()) {
    const auto first = [&](const auto& w) { return row.sweepWord && w.first == row.sweepWord; };
    if (row.sweepWord && std::none_of(std::begin(DescribedFirst), std::end(DescribedFirst), first))
      add(row, false);
  }
  for (const RecordChange& c : changes) d += "; " + c.name + " = " + c.text;
  return d;
}

std::string SweepCase::Setting(const std::string& name) const {
  for (const auto& [n, v] : written)
    if (n == name) return v;
  return DefaultValue(name);
}

void SweepCase::Apply(TaonSystem& sys) const {
  for (const RecordChange& c : changes) {
    if (Extended* v = TaonNumber(sys, *c.field, c.taon)) *v = c.value;
    else *TaonByte(sys, *c.field, c.taon) = c.flag;
  }
}

SweepCase SweepParse::Case(long long i) const {
  const auto l = std::upper_bound(lines.begin(), lines.end(), i,
                                  [](long long n, const SweepLine& x) { return n < x.first; }) - 1;
  // Case k of the line in mixed radix, the last setting counting fastest.
  long long k = i - l->first;
  std::vector<long long> at(l->settings.size(), 0);
  for (std::size_t s = l->settings.size(); s-- > 0;) {
    at[s] = k % l->settings[s].count;
    k /= l->settings[s].count;
  }
  SettingPairs pairs = defaults;
  for (std::size_t s = 0; s < l->settings.size(); ++s)
    pairs.emplace_back(l->settings[s].name, l->settings[s].Value(at[s]));
  SweepCase c;
  c.line = l->line;
  std::string why;
  BuildCase(pairs, baseDir, c, why);  // checked when the line was read
  return c;
}

SweepParse ParseSweep(const std::string& text, const std::string& baseDir) {
  SweepParse out;
  out.baseDir = baseDir;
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

    const bool isDefaults = IsDefaultsLine(line);
    if (isDefaults) {
      line = line.substr(8);
      if (defaultsSeen) fail("a second defaults line");
      else if (total > 0 || !out.lines.empty()) fail("the defaults line must come before the first case");
      defaultsSeen = true;
    }
    SweepLine l;
    l.line = lineNo;
    std::string why;
    if (!ParseLineSettings(line, isDefaults, MaxSweepCases - total, l.settings, why)) {
      fail(why);
      if (why.find("grows beyond") != std::string::npos) break;
      continue;
    }
    if (isDefaults) {
      for (const SweepSetting& s : l.settings) out.defaults.emplace_back(s.name, s.Value(0));
      continue;
    }
    if (l.settings.empty()) continue;
    l.first = total;
    l.count = 1;
    for (const SweepSetting& s : l.settings) l.count *= s.count;
    total += l.count;
    // What every case of the line needs is there when its first case has it.
    SettingPairs pairs = out.defaults;
    for (const SweepSetting& s : l.settings) pairs.emplace_back(s.name, s.Value(0));
    SweepCase first;
    if (!BuildCase(pairs, baseDir, first, why)) {
      fail(why);
      continue;
    }
    out.lines.push_back(std::move(l));
  }
  if (out.errors.empty() && out.lines.empty()) out.errors.push_back("the sweep has no cases");
  if (!out.errors.empty()) out.lines.clear();
  else out.swept = Swept(out);
  return out;
}

}  // namespace pond

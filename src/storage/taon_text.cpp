/*
 * Converts a taon file record to editable text and back. Both directions pass through a TaonSystem
 * and walk the TaonFields table, so the table's order fixes the order of the words in a taon line,
 * and the writer and the parser must keep to it together. The three padding bytes bypass the
 * system and are copied straight between text and record. The parser throws TaonTextError at the
 * first bad line, so a caller gets a complete record or none.
 */
#include "storage/taon_text.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <vector>

#include "text/number_text.h"

namespace pond {

namespace {

// The padding bytes between the pair-rule flag and the arrays.
constexpr std::size_t PaddingOffset = 21, PaddingSize = 3;

std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    const std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t') ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

// A decimal that reads as a number only beyond the 80-bit range ("1e99999").
bool TooLarge(std::string_view s) {
  // The character filter keeps out words that strtold also takes, such as inf, nan and hex forms
  // like 0x1p99999.
  if (s.empty() || s.find_first_not_of("0123456789+-.eE") != std::string_view::npos) return false;
  const std::string text(s);
  char* end = nullptr;
  errno = 0;
  const long double v = std::strtold(text.c_str(), &end);
  // ERANGE alone is not enough, since strtold may set it for tiny values too: 1e-99999 comes out
  // near zero, not infinite, and is not too large.
  return end == text.c_str() + text.size() && errno == ERANGE && std::isinf(v);
}

template <typename T>
bool Whole(std::string_view s, T& v, int base = 10) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), v, base);
  // from_chars stops at the first character it can't use, so the end pointer must be checked: 12x
  // stops after 12 and is refused. The sign test matters for a signed T, where -3 would otherwise
  // be read.
  return !s.empty() && s[0] != '-' && r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Field f of taon k (ignored for a single field) as the text writes it.
std::string ValueText(const TaonSystem& sys, const TaonField& f, int k) {
  if (const Extended* v = TaonNumber(sys, f, k)) return ExactText(*v);
  return std::to_string(*TaonByte(sys, f, k));
}

constexpr std::size_t PerTaonFields() {
  std::size_t n = 0;
  for (const TaonField& f : TaonFields) n += f.PerTaon();
  return n;
}

// "dt, annihilation, annihilation_distance, padding, taon or #": what a line starts with.
std::string LineStarts() {
  std::string words;
  for (const TaonField& f : TaonFields)
    if (!f.PerTaon()) words += std::string(f.name) + ", ";
  return words + "padding, taon or #";
}

}  // namespace

std::string TaonRecordText(const TaonFileRecord& record) {
  TaonSystem sys;
  ApplyTaonRecord(record, sys);
  std::string text = "# A taon file as text; ponderalis-tnf make turns it back into the file.\n";
  for (const TaonField& f : TaonFields)
    if (!f.PerTaon()) text += std::string(f.name) + " " + ValueText(sys, f, 0) + "\n";
  const auto* pad = record.bytes.data() + PaddingOffset;
  if (pad[0] || pad[1] || pad[2]) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "padding %02x %02x %02x\n", pad[0], pad[1], pad[2]);
    text += buf;
  }
  text += "# taon";
  for (const TaonField& f : TaonFields)
    if (f.PerTaon()) text += std::string(" ") + f.name;
  text += "\n";
  // Every slot is written, absent ones too, so values left in an absent slot survive the round
  // trip.
  for (int k = 1; k <= MaxTaons; ++k) {
    text += "taon " + std::to_string(k);
    for (const TaonField& f : TaonFields)
      if (f.PerTaon()) text += " " + ValueText(sys, f, k);
    text += "\n";
  }
  return text;
}

TaonFileRecord ParseTaonRecordText(std::string_view text) {
  TaonSystem sys;
  TaonFileRecord record;
  bool given[std::size(TaonFields)] = {}, paddingGiven = false;
  bool taonGiven[MaxTaons + 1] = {};

  int lineNo = 0;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    // A last line without a line end has end at text.size(), so pos goes past the size and the
    // loop stops.
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto w = Words(line);
    // Words never returns an empty word, so w[0][0] exists once w is not empty.
    if (w.empty() || w[0][0] == '#') continue;

    const auto fail = [&](const std::string& why) { throw TaonTextError(lineNo, why); };
    const auto once = [&](bool& seen) {
      if (seen) fail(std::string(w[0]) + " is given twice");
      seen = true;
    };
    const auto number = [&](std::string_view s) {
      Extended v = 0;
      if (!ParseExactText(s, v))
        fail("'" + std::string(s) + "' is " +
             (TooLarge(s) ? "out of range (an 80-bit number is at most about 1.19e4932 in size)"
                          : "not a number"));
      return v;
    };
    const auto byte = [&](std::string_view s, const char* what) {
      unsigned v = 0;
      // The range is tested before narrowing to eight bits, where 256 would turn into 0.
      if (!Whole(s, v) || v > 255) fail(std::string(what) + " '" + std::string(s) + "' is not 0 to 255");
      return static_cast<std::uint8_t>(v);
    };

    const TaonField* single = FindTaonField(w[0]);
    if (single && single->PerTaon()) single = nullptr;
    if (single) {
      const std::size_t i = static_cast<std::size_t>(single - TaonFields);
      if (Extended* v = TaonNumber(sys, *single, 0)) {
        if (w.size() != 2) fail(std::string(w[0]) + " needs one number");
        once(given[i]);
        *v = number(w[1]);
      } else {
        if (w.size() != 2) fail(std::string(w[0]) + " needs one flag byte, 0 or 1");
        once(given[i]);
        *TaonByte(sys, *single, 0) = byte(w[1], "the flag");
      }
    } else if (w[0] == "padding") {
      if (w.size() != 1 + PaddingSize) fail("padding needs three bytes in hex, as 00 00 00");
      once(paddingGiven);
      for (std::size_t i = 0; i < PaddingSize; ++i) {
        unsigned v = 0;
        // Exactly two hex digits keep the value within a byte: ff gives 255, while f and 0ff are
        // refused.
        if (w[1 + i].size() != 2 || !Whole(w[1 + i], v, 16))
          fail("padding byte '" + std::string(w[1 + i]) + "' is not two hex digits");
        record.bytes[PaddingOffset + i] = static_cast<std::uint8_t>(v);
      }
    } else if (w[0] == "taon") {
      if (w.size() != 2 + PerTaonFields())
        fail("taon needs its slot, the present flag and eight numbers: A B X Y Z V U W");
      int k = 0;
      // The slot is checked before it indexes taonGiven, which has one spare element because slots
      // count from 1.
      if (!Whole(w[1], k) || k < 1 || k > MaxTaons)
        fail("taon slot '" + std::string(w[1]) + "' is not 1 to 48");
      if (taonGiven[k]) fail("taon " + std::to_string(k) + " is given twice");
      taonGiven[k] = true;
      // Words 0 and 1 are the word taon and the slot. The count checked above guarantees a word
      // for each per-taon field.
      int i = 2;
      for (const TaonField& f : TaonFields) {
        if (!f.PerTaon()) continue;
        if (Extended* v = TaonNumber(sys, f, k))
          *v = number(w[i++]);
        else
          *TaonByte(sys, f, k) = byte(w[i++], ("the " + std::string(f.name) + " flag").c_str());
      }
    } else {
      fail("unknown word '" + std::string(w[0]) + "' (a line starts with " + LineStarts() + ")");
    }
  }
  if (!given[FindTaonField("dt") - TaonFields])
    throw TaonTextError(lineNo + 1, "the text ends without a dt line");
  FillTaonRecord(sys, record);  // keeps the padding bytes set above
  return record;
}

}  // namespace pond

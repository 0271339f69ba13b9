#include "storage/text_decoding.h"

#include <iconv.h>
#include <uchardet/uchardet.h>

#include <array>
#include <cerrno>
#include <memory>
#include <stdexcept>
#include <string_view>

namespace pond {

namespace {

constexpr std::string_view Bom = "\xEF\xBB\xBF";

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {
    if (cd_ == reinterpret_cast<iconv_t>(-1))
      throw std::runtime_error(std::string("No conversion from ") + from + " to " + to);
  }
  ~Iconv() { iconv_close(cd_); }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  // Converts the whole input; false on an invalid or cut-off sequence. With bytewise set, a
  // byte the source page leaves undefined becomes the character of the same number instead.
  bool Convert(const std::string& in, std::string& out, bool bytewise = false) {
    out.clear();
    char* src = const_cast<char*>(in.data());
    std::size_t srcLeft = in.size();
    std::array<char, 4096> buf;
    while (srcLeft > 0) {
      char* dst = buf.data();
      std::size_t dstLeft = buf.size();
      const std::size_t r = iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
      out.append(buf.data(), buf.size() - dstLeft);
      if (r != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
      if (!bytewise || errno != EILSEQ) return false;  // EINVAL: cut off at the end
      const auto c = static_cast<unsigned char>(*src);
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
      ++src;
      --srcLeft;
    }
    return true;
  }

 private:
  iconv_t cd_;
};

}  // namespace

bool IsStrictUtf8(const std::string& bytes) {
  // glibc's UTF-8 decoder into UTF-32 rejects overlongs, surrogates and values past U+10FFFF.
  Iconv cd("UTF-32LE", "UTF-8");
  std::string wide;
  return cd.Convert(bytes, wide);
}

std::string DetectCodePage(const std::string& bytes) {
  std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(uchardet_new(),
                                                                                     uchardet_delete);
  std::string name;
  if (uchardet_handle_data(detector.get(), bytes.data(), bytes.size()) == 0) {
    uchardet_data_end(detector.get());
    name = uchardet_get_charset(detector.get());
  }
  // Old commentaries come from Windows: a detector's answer of another page of the same
  // script (a short text is easily taken for ISO or Mac) stands for that script's Windows page.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> pages{{
      {"WINDOWS-1251", "WINDOWS-1251"},
      {"ISO-8859-5", "WINDOWS-1251"},
      {"IBM855", "WINDOWS-1251"},
      {"IBM866", "WINDOWS-1251"},
      {"MAC-CYRILLIC", "WINDOWS-1251"},
      {"KOI8-R", "KOI8-R"},
      {"WINDOWS-1250", "WINDOWS-1250"},
      {"ISO-8859-2", "WINDOWS-1250"},
      {"MAC-CENTRALEUROPE", "WINDOWS-1250"},
      {"WINDOWS-1252", "WINDOWS-1252"},
      {"ISO-8859-1", "WINDOWS-1252"},
      {"ISO-8859-15", "WINDOWS-1252"},
  }};
  for (const auto& [detected, page] : pages)
    if (name == detected) return std::string(page);
  return "WINDOWS-1252";
}

std::string DecodeCommentaryText(const std::string& bytes) {
  if (IsStrictUtf8(bytes))
    return bytes.starts_with(Bom) ? bytes.substr(Bom.size()) : bytes;
  std::string text;
  Iconv cd("UTF-8", DetectCodePage(bytes).c_str());
  cd.Convert(bytes, text, true);
  return text;
}

}  // namespace pond

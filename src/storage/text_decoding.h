#pragma once
#include <string>

namespace pond {

// Text of an old or new commentary file as UTF-8. Strict UTF-8 is taken as it is (a leading
// byte order mark dropped); anything else is an 8-bit text from one of the code pages such
// files were written in (Windows-1251, Windows-1250, Windows-1252, KOI8-R), chosen by charset
// detection, Windows-1252 when the detector names none of them.
std::string DecodeCommentaryText(const std::string& bytes);

// True when bytes are well-formed UTF-8: no overlong forms, surrogates, code points past
// U+10FFFF or cut-off sequences.
bool IsStrictUtf8(const std::string& bytes);

// The code page DecodeCommentaryText would use for bytes that are not UTF-8, as an iconv name.
std::string DetectCodePage(const std::string& bytes);

}  // namespace pond

#pragma once
#include <cstdio>
#include <string>

namespace pond {

// A file written line by line and put in place whole: a temporary file beside it, synced and
// renamed over it, so that neither a kill nor a full disk leaves half a file, and the text never
// has to be held in memory whole.
class StreamedFile {
 public:
  explicit StreamedFile(std::string path);
  ~StreamedFile();
  StreamedFile(const StreamedFile&) = delete;
  StreamedFile& operator=(const StreamedFile&) = delete;
  void Write(const std::string& text) { std::fwrite(text.data(), 1, text.size(), file_); }
  void Commit();

 private:
  std::string path_, temp_;
  std::FILE* file_ = nullptr;
};

}  // namespace pond

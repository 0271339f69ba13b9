#pragma once
// Reading a file the HDF5 library may crash or hang on, in a child process: the library does
// not defend itself against a damaged file, so a crash or a hang there must not be ours.
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "storage/taon_file.h"

namespace pond::h5 {

// Thrown when the read was stopped from outside (see SetReadStop); no FileError.
class ReadStopped : public std::exception {
 public:
  const char* what() const noexcept override { return "reading stopped"; }
};

// Asked about every tenth of a second while a child reads; true stops it (the child is killed)
// and the read throws ReadStopped. The sweep passes its signal flag, Python its signal check.
void SetReadStop(std::function<bool()> stop);

// The longest a read may take, whatever the file's size; 0 (the default) leaves the limit to
// the file's size. Tests set it short.
void SetReadTimeLimit(int seconds);

// For tests: reads run in this process, without a child, so that a leak checker sees their
// error paths too. Only for files known not to bring the library down.
void SetReadInProcess(bool inProcess);

// Runs `read` in a child process and returns what it wrote to `out`. A FileError there is thrown
// here with its text; a crash, or a read that goes on far longer than the file's size explains,
// throws FileError naming `path` as damaged.
std::string ReadInChild(const std::string& path, const std::function<void(std::string& out)>& read);

// Values in and out of the bytes a child hands back.
struct Packer {
  std::string& out;
  template <typename T>
  void Put(const T& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
  }
  void Put(const std::string& s) {
    Put<std::uint64_t>(s.size());
    out += s;
  }
  template <typename T>
  void Put(const std::vector<T>& v) {
    static_assert(std::is_trivially_copyable_v<T>);
    Put<std::uint64_t>(v.size());
    out.append(reinterpret_cast<const char*>(v.data()), v.size() * sizeof(T));
  }
};

struct Unpacker {
  const std::string& in;
  std::size_t at = 0;
  void Need(std::size_t n) {
    if (n > in.size() - at) throw FileError("a reading process handed back too little");
  }
  template <typename T>
  T Get() {
    static_assert(std::is_trivially_copyable_v<T>);
    Need(sizeof(T));
    T v;
    std::memcpy(&v, in.data() + at, sizeof v);
    at += sizeof v;
    return v;
  }
  std::string Text() {
    const auto n = Get<std::uint64_t>();
    Need(n);
    std::string s = in.substr(at, n);
    at += n;
    return s;
  }
  template <typename T>
  std::vector<T> Vector() {
    const auto n = Get<std::uint64_t>();
    if (n > (in.size() - at) / sizeof(T)) throw FileError("a reading process handed back too little");
    std::vector<T> v(n);
    if (n) std::memcpy(v.data(), in.data() + at, n * sizeof(T));
    at += n * sizeof(T);
    return v;
  }
};

}  // namespace pond::h5

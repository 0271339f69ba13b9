#pragma once
// A fresh folder under /tmp for each test, removed afterwards.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pond::testing {

class TempDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/pond-test-XXXXXX";
    dir_ = mkdtemp(tmpl);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  // Everything written to a temporary stream; the stream is closed.
  static std::string Captured(std::FILE* f) {
    std::string s;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) s += static_cast<char>(c);
    std::fclose(f);
    return s;
  }
  // Runs a command-line tool in-process, `run(out, err)`, capturing both streams into out_ and
  // err_; returns its exit code.
  template <typename Tool>
  int Captured(Tool run) {
    std::FILE* o = std::tmpfile();
    std::FILE* e = std::tmpfile();
    const int code = run(o, e);
    out_ = Captured(o);
    err_ = Captured(e);
    return code;
  }
  static std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  std::filesystem::path dir_;
  std::string out_, err_;
};

}  // namespace pond::testing

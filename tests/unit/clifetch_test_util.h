// Small helpers for the bridge's tests: temporary directories, executable
// scripts and the fake sibling's log.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace clifetch::testing {

// The build defines VEXO_TEST_BINARY_DIR as a string literal, which the compiler joins with the
// literal that follows it.
inline const std::string kFakeSibling = VEXO_TEST_BINARY_DIR "/tests/fake-sibling/fake-vexocli";

// Owns a fresh directory and deletes the whole tree on destruction. Copying is disabled because
// two owners would remove the same tree.
class TempDir {
 public:
  TempDir() {
    // `mkdtemp` overwrites the trailing X's in place, so it needs a writable string.
    std::string tmpl = (std::filesystem::temp_directory_path() / "clifetch-test-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // The `error_code` overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  // Writes a file, creating its parent directories.
  std::string Write(const std::string& rel, const std::string& content, bool executable = false) const {
    std::string full = *this / rel;
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    // The temporary stream closes at the end of this statement, so the content is on file before
    // `chmod` and before a test runs the script.
    std::ofstream(full, std::ios::binary | std::ios::trunc) << content;
    if (executable) ::chmod(full.c_str(), 0755);
    return full;
  }
  std::string Script(const std::string& rel, const std::string& body) const {
    return Write(rel, "#!/bin/sh\n" + body, true);
  }
  std::string Mkdir(const std::string& rel) const {
    std::filesystem::create_directories(*this / rel);
    return *this / rel;
  }

 private:
  std::string path_;
};

// A file that cannot be opened yields an empty string, the same as an empty file.
inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Expects one JSON document per line. Blank lines are skipped, a malformed one throws, and a
// missing file gives an empty list.
inline std::vector<nlohmann::json> ReadLog(const std::string& path) {
  std::vector<nlohmann::json> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

// Sets or clears an environment variable for the length of a scope.
class ScopedEnv {
 public:
  // A null `value` unsets the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    // The old value is copied because `setenv` may invalidate the pointer from `getenv`. `had_`
    // tells a variable that was empty from one that was not set.
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    if (value)
      ::setenv(name, value, 1);
    else
      ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (had_)
      ::setenv(name_.c_str(), old_.c_str(), 1);
    else
      ::unsetenv(name_.c_str());
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_, old_;
  bool had_ = false;
};

}  // namespace clifetch::testing

// Helpers of the vireo program's tests: running it (and the outside archivers that are the
// oracles) with a chosen time zone, and temporary folders.
#pragma once
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace clitest {

namespace fs = std::filesystem;

struct Result {
  int Status = -1;
  std::string Out, Err;
};

inline std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

class Temp {
 public:
  Temp() {
    static int serial = 0;
    dir_ = fs::temp_directory_path() / ("vireo-cli-" + std::to_string(getpid()) + "-" + std::to_string(serial++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~Temp() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  Temp(const Temp&) = delete;
  Temp& operator=(const Temp&) = delete;
  fs::path operator/(const std::string& n) const { return dir_ / n; }
  const fs::path& Dir() const { return dir_; }

 private:
  fs::path dir_;
};

// Runs vireo in time zone `tz`, stdin not a terminal.
inline Result VireoIn(const std::string& tz, const std::string& args) {
  Temp t;
  const std::string cmd = "TZ=" + tz + " " + Quote(VIREO_EXE) + " " + args + " </dev/null >" +
                          Quote((t / "out").string()) + " 2>" + Quote((t / "err").string());
  Result r;
  const int raw = std::system(cmd.c_str());
  r.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  r.Out = ReadAll(t / "out");
  r.Err = ReadAll(t / "err");
  return r;
}

// In UTC, the manifests' time zone.
inline Result Vireo(const std::string& args) { return VireoIn("UTC", args); }

// The exit status of a shell command run in `dir` (an outside archiver as the oracle).
inline int Shell(const fs::path& dir, const std::string& cmd) {
  const int raw = std::system(("cd " + Quote(dir.string()) + " && (" + cmd + ") >/dev/null 2>&1").c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// Its standard output.
inline std::string ShellOut(const fs::path& dir, const std::string& cmd) {
  const fs::path out = dir / ".out";
  std::system(("cd " + Quote(dir.string()) + " && (" + cmd + ") >" + Quote(out.string()) + " 2>/dev/null").c_str());
  return ReadAll(out);
}

inline bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

}  // namespace clitest

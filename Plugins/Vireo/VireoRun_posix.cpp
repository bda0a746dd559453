// POSIX has no process to wait for behind a desktop opener: xdg-open hands the file to the
// user's program and returns, so a start is always a hand-over and the copy is kept.
#include <spawn.h>
#include <sys/wait.h>

#include "Plugins/Vireo/VireoRun.h"

extern char** environ;

namespace {

class TPosixStarter : public TProgramStarter {
 public:
  TStartOutcome Start(const TStartRequest& r, const std::function<bool()>&, int32_t& exitCode) override {
    exitCode = -1;
    std::string program = r.Method == omCmdLine ? r.Program : "xdg-open";
    if (program.empty() || r.Method == omOpenWith) return TStartOutcome::NotStarted;
    std::vector<std::string> args{program};
    if (r.Method == omCmdLine && !r.Params.empty()) args.push_back(r.Params);
    args.push_back(r.File);
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
      return TStartOutcome::NotStarted;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return TStartOutcome::NotStarted;
    exitCode = WEXITSTATUS(status);
    if (r.Method == omCmdLine) return r.Wait ? TStartOutcome::Ended : TStartOutcome::NoWait;
    return exitCode == 0 ? TStartOutcome::HandedOver : TStartOutcome::NotStarted;
  }
};

}  // namespace

TProgramStarter& PlatformProgramStarter() {
  static TPosixStarter starter;
  return starter;
}

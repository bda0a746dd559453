// The console forms of the plug-in's windows: progress on stderr, a password prompt
// without echo, and the overwrite question.
#pragma once
#include <string>

namespace cli {

bool StdinIsTerminal();
bool StderrIsTerminal();
// Reads a line from the terminal with echo off; false when there is no terminal.
bool ReadPassword(const std::string& prompt, std::string& password);
// Asks on the terminal; returns the first letter of the answer (lower-cased), or 0.
char Ask(const std::string& question);

// A one-line bar redrawn on stderr; silent when stderr is not a terminal or quiet is set.
class ProgressBar {
 public:
  explicit ProgressBar(bool quiet);
  ~ProgressBar();
  void Show(const std::string& label, int percent);
  void Clear();

 private:
  bool enabled_;
  bool shown_ = false;
  int last_ = -1;
};

}  // namespace cli

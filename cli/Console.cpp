/*
 * Prompts and a progress bar on the terminal: Ask reads one answer line, and ProgressBar redraws a
 * single stderr line after a carriage return, skipping repeats of the same percent.
 */
#include "cli/Console.h"

#include <cctype>
#include <cstdio>
#include <iostream>

namespace cli {

char Ask(const std::string& question) {
  if (!StdinIsTerminal()) return 0;
  std::fprintf(stderr, "%s ", question.c_str());
  std::string answer;
  // Returns 0 without a terminal, at end of input or on an empty line.
  if (!std::getline(std::cin, answer) || answer.empty()) return 0;
  return static_cast<char>(answer[0]);
}

ProgressBar::ProgressBar(bool quiet) : enabled_(!quiet && StderrIsTerminal()) {}
ProgressBar::~ProgressBar() { Clear(); }

void ProgressBar::Show(const std::string& label, int percent) {
  if (!enabled_ || percent == last_) return;
  last_ = percent;
  constexpr int kWidth = 30;
  // At 50 percent, 15 of the 30 cells are filled.
  const int filled = percent * kWidth / 100;
  std::fprintf(stderr, "\r[%.*s%*s] %3d%% %.40s", filled, "##############################",
               kWidth - filled, "", percent, label.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void ProgressBar::Clear() {
  if (!shown_) return;
  std::fprintf(stderr, "\r%*s\r", 80, "");
  shown_ = false;
  last_ = -1;
}

}  // namespace cli

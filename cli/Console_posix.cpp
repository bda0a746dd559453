/*
 * Terminal checks and an unechoed password read for POSIX: ReadPassword clears ECHO, reads a line,
 * then restores the saved settings and prints the newline the hidden Enter left out.
 */
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "cli/Console.h"

namespace cli {

bool StdinIsTerminal() { return isatty(STDIN_FILENO); }
bool StderrIsTerminal() { return isatty(STDERR_FILENO); }

bool ReadPassword(const std::string& prompt, std::string& password) {
  if (!StdinIsTerminal()) return false;
  std::fprintf(stderr, "%s", prompt.c_str());
  termios old{};
  tcgetattr(STDIN_FILENO, &old);
  termios quiet = old;
  quiet.c_lflag &= ~ECHO;
  tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
  const bool ok = static_cast<bool>(std::getline(std::cin, password));
  tcsetattr(STDIN_FILENO, TCSANOW, &old);
  std::fprintf(stderr, "\n");
  return ok;
}

}  // namespace cli

/*
 * Terminal checks and an unechoed password read for Windows: ReadPassword clears ENABLE_ECHO_INPUT
 * on the console, reads a line, restores the saved mode, then prints the newline that echo would
 * have shown.
 */
#include <windows.h>
#include <io.h>

#include <cstdio>
#include <iostream>

#include "cli/Console.h"

namespace cli {

bool StdinIsTerminal() { return _isatty(_fileno(stdin)); }
bool StderrIsTerminal() { return _isatty(_fileno(stderr)); }

bool ReadPassword(const std::string& prompt, std::string& password) {
  if (!StdinIsTerminal()) return false;
  std::fprintf(stderr, "%s", prompt.c_str());
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  GetConsoleMode(in, &mode);
  SetConsoleMode(in, mode & ~ENABLE_ECHO_INPUT);
  const bool ok = static_cast<bool>(std::getline(std::cin, password));
  SetConsoleMode(in, mode);
  std::fprintf(stderr, "\n");
  return ok;
}

}  // namespace cli

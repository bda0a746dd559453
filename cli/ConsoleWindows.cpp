#include "cli/ConsoleWindows.h"

#include <algorithm>
#include <cstdio>

namespace cli {

std::string SlashName(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::string Visible(std::string text) {
  for (size_t i = 0; (i = text.find('\0', i)) != std::string::npos; i += 2) text.replace(i, 1, "\\0");
  return text;
}

std::string ShownName(const std::string& name) { return Visible(SlashName(name)); }

void ConsoleWindows::SetProgress(const std::string& member, int percent) {
  bar_.Show(member.empty() ? label_ : ShownName(member), percent);
}

// The password given on the command line is offered once per member; after that (or
// without one) the terminal is asked, and without a terminal the answer is Cancel.
bool ConsoleWindows::GetPassword(const std::string& archive, const std::string& member,
                                 std::string& password) {
  if (!password_.empty() && offered_.insert(member).second) {
    password = password_;
    return true;
  }
  bar_.Clear();
  std::string typed;
  if (!ReadPassword("Password for " + ShownName(member) + " in " + archive + ": ", typed) || typed.empty())
    return false;
  password = typed;
  return true;
}

TOverwriteAnswer ConsoleWindows::AskOverwrite(const TOverwriteQuestion& q) {
  if (policy_ == OverwritePolicy::Never) return TOverwriteAnswer::NoToAll;
  if (policy_ == OverwritePolicy::Always) return TOverwriteAnswer::YesToAll;
  bar_.Clear();
  switch (Ask("replace " + q.Target + "? [y]es, [n]o, [A]ll, [N]one, [c]ancel:")) {
    case 'y': case 'Y': return TOverwriteAnswer::Yes;
    case 'A': case 'a': return TOverwriteAnswer::YesToAll;
    case 'N': return TOverwriteAnswer::NoToAll;
    case 'c': case 'C': return TOverwriteAnswer::Cancel;
    default: return TOverwriteAnswer::No;  // "no", or no terminal: never overwrite unasked
  }
}

TConfirmAnswer ConsoleWindows::Confirm(const std::string& text, bool withCancel) {
  bar_.Clear();
  const char a = Ask(text + (withCancel ? " [y]es, [n]o, [c]ancel:" : " [y]es, [n]o:"));
  if (a == 'y' || a == 'Y') return TConfirmAnswer::Yes;
  if (withCancel && (a == 'c' || a == 'C')) return TConfirmAnswer::Cancel;
  return TConfirmAnswer::No;
}

// Every message the plug-in shows is also in its report, which the tool prints once with
// the archive's name; printing it here too would say it twice.
void ConsoleWindows::Inform(const std::string&) { bar_.Clear(); }

void ConsoleWindows::AddTestRow(const std::string& member, bool ok) {
  bar_.Clear();
  std::printf("%-60s %s\n", ShownName(member).c_str(), ok ? "OK" : "Failed");
  std::fflush(stdout);
}

}  // namespace cli

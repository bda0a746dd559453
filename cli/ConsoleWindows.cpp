#include "cli/ConsoleWindows.h"

#include <algorithm>
#include <cstdio>

namespace cli {

std::string SlashName(std::string name) {
  std::replace(name.begin(), name.end(), '\\', '/');
  return name;
}

std::string Visible(const std::string& text) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      const auto d = static_cast<unsigned char>(text[++i]);
      out += "\\u00";
      out += kHex[d >> 4];
      out += kHex[d & 15];
    } else if (c >= 0x20 && c != 0x7F) {
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c == 0) {
      out += "\\0";
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string ShownName(const std::string& name) { return Visible(SlashName(name)); }

void ConsoleWindows::SetProgress(const std::string& member, int percent) {
  if (verbose_ && !member.empty() && member != lastMember_) {
    bar_.Clear();
    std::printf("%s\n", ShownName(member).c_str());
    std::fflush(stdout);
    lastMember_ = member;
  }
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

// Quiet, only the failures are shown (they are also in the report on standard error).
void ConsoleWindows::AddTestRow(const std::string& member, bool ok) {
  if (quiet_ && ok) return;
  bar_.Clear();
  std::printf("%-60s %s\n", ShownName(member).c_str(), ok ? "OK" : "Failed");
  std::fflush(stdout);
}

}  // namespace cli

// The console forms of the plug-in's windows for the vireo tool: the progress bar on
// stderr, a password prompt without echo, the overwrite question and the test rows.
#pragma once
#include <set>
#include <string>

#include "Plugins/Vireo/VireoWindows.h"
#include "cli/Console.h"

namespace cli {

enum class OverwritePolicy { Ask, Always, Never };

class ConsoleWindows : public TVireoWindows {
 public:
  ConsoleWindows(bool quiet, std::string password, OverwritePolicy policy, bool verbose = false)
      : bar_(quiet), quiet_(quiet), verbose_(verbose), password_(std::move(password)), policy_(policy) {}

  void ShowProgress(const std::string& label) override { label_ = label; }
  void SetProgressComponent(TZipCommon*) override {}
  void SetProgress(const std::string& member, int percent) override;
  void CloseProgress() override { bar_.Clear(); }
  bool GetPassword(const std::string& archive, const std::string& member, std::string& password) override;
  TOverwriteAnswer AskOverwrite(const TOverwriteQuestion& q) override;
  TConfirmAnswer Confirm(const std::string& text, bool withCancel) override;
  void Inform(const std::string& text) override;
  void OpenTestStatus() override {}
  void AddTestRow(const std::string& member, bool ok) override;
  void CloseTestStatus() override {}

 private:
  ProgressBar bar_;
  bool quiet_;    // no progress and no rows for members that pass
  bool verbose_;  // each member's name as its work starts
  std::string label_, lastMember_;
  std::string password_;
  std::set<std::string> offered_;  // members the -p password was already offered for
  OverwritePolicy policy_;
};

// Member names as the tool shows them: "/" separators.
std::string SlashName(std::string name);
// Text as the terminal shows it, every control character escaped: a name holding an escape
// sequence or a line break must not recolour, move or rewrite what the user sees (nor a NUL
// end the line early). "\n", "\r", "\t", "\0", else "\xHH"; C1 controls (U+0080-U+009F)
// as "\u0080".
std::string Visible(const std::string& text);
// SlashName, then Visible: a member name in a line of text.
std::string ShownName(const std::string& name);

}  // namespace cli

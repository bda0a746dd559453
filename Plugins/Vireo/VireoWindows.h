// The plug-in's user-facing windows behind one small interface, so that the same
// compressed-file object drives Win32 dialogs inside Explorer and console prompts in the
// vireo tool. Every call runs on the thread of the operation that asks.
#pragma once
#include <cstdint>
#include <string>

class TZipCommon;

// Answers of the overwrite question (the dialog's five buttons).
enum class TOverwriteAnswer : uint8_t { Yes, No, Cancel, NoToAll, YesToAll };
// Answers of a confirmation.
enum class TConfirmAnswer : uint8_t { Yes, No, Cancel };

// What the overwrite question shows: the existing file and the member that would replace it.
struct TOverwriteQuestion {
  std::string Target;        // full path of the existing file
  uint64_t ExistingSize = 0;
  double ExistingDate = 0;   // TDateTime, local
  uint64_t MemberSize = 0;
  double MemberDate = 0;
  std::string Text;          // the question as the dialog words it
};

class TVireoWindows {
 public:
  virtual ~TVireoWindows() = default;

  // Progress window: shown with a label and the bar at 0, moved by the operation, closed
  // at its end. The component whose Cancel the window's Cancel button sets is recorded.
  virtual void ShowProgress(const std::string& label) = 0;
  virtual void SetProgressComponent(TZipCommon* component) = 0;
  virtual void SetProgress(const std::string& member, int percent) = 0;
  virtual void CloseProgress() = 0;

  // Password window: `password` holds the current one; true (with the new text) for OK,
  // false for Cancel (the password stays as it was).
  virtual bool GetPassword(const std::string& archive, const std::string& member,
                           std::string& password) = 0;

  virtual TOverwriteAnswer AskOverwrite(const TOverwriteQuestion& q) = 0;
  // A question with Yes/No (withCancel adds Cancel).
  virtual TConfirmAnswer Confirm(const std::string& text, bool withCancel) = 0;
  // An information message with an OK button.
  virtual void Inform(const std::string& text) = 0;

  // Test-status window: opened before the test, one row per member, then shown until the
  // user closes it.
  virtual void OpenTestStatus() = 0;
  virtual void AddTestRow(const std::string& member, bool ok) = 0;
  virtual void CloseTestStatus() = 0;
};

// No user at all: no progress, no password, never overwrite, every question answered No.
// Used until a host sets its own windows, and by tests that script their own.
class TNoWindows : public TVireoWindows {
 public:
  void ShowProgress(const std::string&) override {}
  void SetProgressComponent(TZipCommon*) override {}
  void SetProgress(const std::string&, int) override {}
  void CloseProgress() override {}
  bool GetPassword(const std::string&, const std::string&, std::string&) override { return false; }
  TOverwriteAnswer AskOverwrite(const TOverwriteQuestion&) override { return TOverwriteAnswer::No; }
  TConfirmAnswer Confirm(const std::string&, bool) override { return TConfirmAnswer::No; }
  void Inform(const std::string&) override {}
  void OpenTestStatus() override {}
  void AddTestRow(const std::string&, bool) override {}
  void CloseTestStatus() override {}
};

// TArchiveEditor: renames members of an existing archive in place. Member data is copied
// as stored, never decoded; only headers are rewritten.
//
// The editor knows no format. It gets the writer for the archive's detected type from
// CreateWriter (vroFactory) and uses three of the update driver's hooks through the
// writer's public entry points:
//   - ReadMemberList  -> the format's ReadMembers: names in archive order;
//   - CheckMemberName -> whether the format's headers can hold a new name (25245 if not);
//   - ExecuteRenames  -> the driver's write phase with CopyMember / CopyRenamedMember and
//                        WriteDirectory, built aside and installed only when complete.
// A format joins by implementing those hooks in its writer (CopyRenamedMember recomputing
// whatever checksum covers the name, CheckMemberName refusing names its header cannot
// hold), adding its case to CreateWriter, and its type to kEditableTypes below.
//
// Changes are tracked per member by exact name, so a case-only rename or a swap of two
// names counts; new names are checked when set and, for duplicates, when committed.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/vroBase.h"
#include "engine/core/vroUpdate.h"

using TOnGetCompressedFileName = std::function<void(TZipCommon& Sender, const std::string& FileName)>;
using TOnCommitFileName =
    std::function<void(TZipCommon& Sender, const std::string& NewFileName, int32_t Index)>;
using TOnBatchSkipFile = std::function<void(TZipCommon& Sender, const std::string& OldFileName,
                                            const std::string& NewFileName, int32_t Index,
                                            bool& SkipChange)>;

// The archive types the editor renames in (those with a writer whose hooks support it).
inline constexpr TArcTypes kEditableTypes{atZip, atZipExe, atJar, atJarExe, atLha,
                                          atLzh, atTar,    atBh};

class TArchiveEditor : public TZipCommon {
 public:
  TArchiveEditor();
  ~TArchiveEditor() override;

  // Detects the type, creates the writer and reads the names. False after a report:
  // 25244 for a type without an editing writer, 25235 when the archive cannot be read.
  bool OpenNames();
  int32_t MemberCount() const { return static_cast<int32_t>(names_.size()); }
  std::string GetMemberName(int32_t index) const;
  // Stores a new name; false (after a 25245 report) when the format cannot hold it.
  bool SetMemberName(int32_t index, const std::string& name);
  // Batch rename with wildcards; returns the number of names changed.
  int32_t RenameMembers(const std::string& oldMask, const std::string& newMask,
                        const std::string& folder);
  bool IsModified() const;
  // Rewrites the archive with the new names when modified, then reads the names again.
  // False when nothing was written (duplicates: 25245; any failure leaves the archive as
  // it was).
  bool CommitNames();
  void CloseNames();
  bool Active() const { return writer_ != nullptr; }

  TOnGetCompressedFileName OnGetCompressedFileName;
  TOnCommitFileName OnCommitFileName;
  TOnBatchSkipFile OnBatchSkipFile;

 private:
  bool ReadNames();
  void Forward(TCustomCClass& w);

  std::unique_ptr<TCustomCClass> writer_;
  std::vector<std::string> original_;  // as read
  std::vector<std::string> names_;     // as edited
  std::vector<bool> folders_;
};

namespace vro {
// The name a batch rename gives `name` under `newMask` (the wildcard walk of the old
// rename dialogs: "*.txt" -> "*.bak" turns "notes.txt" into "notes.bak").
std::string ApplyRenameMask(const std::string& name, const std::string& newMask);
}  // namespace vro

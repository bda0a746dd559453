/*
 * Keeps two parallel lists of member names for one archive, the names as read and the names as
 * edited, plus a folder flag per member. The rewrite itself is left to a format writer created
 * when the archive is opened. OpenNames creates the writer and fills the lists through ReadNames.
 * SetMemberName and RenameMembers change only the edited list. CommitNames passes both lists to
 * the writer and reads the names back, and every edit needs an open writer.
 */
#include "engine/core/vroArchiveEditor.h"

#include <set>

#include "engine/core/vroDetect.h"
#include "engine/core/vroFactory.h"
#include "engine/core/vroFileOps.h"
#include "engine/core/vroPaths.h"
#include "engine/core/vroText.h"
#include "engine/core/vroWildcard.h"

namespace vro {

// Walks the mask left to right while p tracks the position in name: '?' copies one character, a
// literal replaces one, and '*' copies up to the last dot, or the whole rest when no dot lies
// ahead. Example: "notes.txt" with "*x.bak": '*' copies "notes" and takes "x" from the mask, then
// '.' and "bak" follow, giving "notesx.bak".
std::string ApplyRenameMask(const std::string& name, const std::string& newMask) {
  if (newMask.empty()) return name;
  const size_t lastDot = name.rfind('.');
  std::string out;
  size_t p = 0;
  for (size_t i = 0; i < newMask.size(); ++i) {
    const char c = newMask[i];
    if (c == '?') {
      if (p < name.size()) out += name[p];
      ++p;
    } else if (c == '*') {
      if (lastDot != std::string::npos && lastDot > p) {
        out.append(name, p, lastDot - p);
        p = lastDot;
        if (i + 1 < newMask.size() && newMask[i + 1] != '.') {
          const size_t dot = newMask.find('.', i + 1);
          const size_t stop = dot == std::string::npos ? newMask.size() : dot;
          out.append(newMask, i + 1, stop - i - 1);
          i = stop - 1;
        }
      } else {
        if (p < name.size()) out.append(name, p, std::string::npos);
        p = name.size();
      }
    } else {
      out += c;
      ++p;
    }
  }
  return out;
}

}  // namespace vro

TArchiveEditor::TArchiveEditor() = default;
TArchiveEditor::~TArchiveEditor() = default;

// OnError and OnProgress are looked up when they fire, but the move and write-access events are
// copied as they stand now, so a handler assigned after OpenNames does not reach the writer.
void TArchiveEditor::Forward(TCustomCClass& w) {
  w.OnError = [this](TZipCommon&, const std::string& f, const std::string& x, const std::string& v,
                     int32_t code) {
    if (OnError) OnError(*this, f, x, v, code);
  };
  w.OnProgress = [this](TZipCommon&, uint8_t a, uint8_t b) {
    if (OnProgress) OnProgress(*this, a, b);
  };
  w.OnTmpFileMoveBegin = OnTmpFileMoveBegin
                             ? TTempFileMoveBegin([this](TZipCommon&, const std::string& a,
                                                         const std::string& t, bool& c) {
                                 OnTmpFileMoveBegin(*this, a, t, c);
                               })
                             : TTempFileMoveBegin();
  w.OnNonWriteableArchive = OnNonWriteableArchive
                                ? TOnNonWriteableArchive([this](TZipCommon&, const std::string& a,
                                                                bool& write) {
                                    OnNonWriteableArchive(*this, a, write);
                                  })
                                : TOnNonWriteableArchive();
  w.TranslateOemChar = TranslateOemChar;
  w.CompressionMethod = cmTempFile;
}

bool TArchiveEditor::OpenNames() {
  CloseNames();
  const TArcType type = DetectArchiveType(*this, ArchiveFile());
  if (type == atNA || type == atFileOpenErr) {
    ReportError(E_OPENFILE, {}, ArchiveFile());
    return false;
  }
  if (!kEditableTypes.Has(type)) {
    ReportError(E_BADARCTYPE, {}, ArchiveFile());
    return false;
  }
  writer_ = CreateWriter(type);
  if (!writer_) {  // the format's writer has not joined yet
    ReportError(E_BADARCTYPE, {}, ArchiveFile());
    return false;
  }
  writer_->SetArcType(type);
  writer_->SetArchiveFile(ArchiveFile());
  Forward(*writer_);
  // A failed read drops the writer again, so Active is false after every false return.
  if (!ReadNames()) {
    writer_.reset();
    return false;
  }
  return true;
}

// Reads into a local list so that a failed read leaves the lists as they were. On success the
// edited names restart from the names as read, which drops any pending edits.
bool TArchiveEditor::ReadNames() {
  std::vector<THeaderEntry> list;
  if (!writer_->ReadMemberList(list)) return false;
  original_.clear();
  folders_.clear();
  for (const THeaderEntry& e : list) {
    original_.push_back(e.Name);
    folders_.push_back(e.IsFolder());
    if (OnGetCompressedFileName) OnGetCompressedFileName(*this, e.Name);
  }
  names_ = original_;
  return true;
}

std::string TArchiveEditor::GetMemberName(int32_t index) const {
  if (index < 0 || index >= MemberCount()) return {};
  return names_[static_cast<size_t>(index)];
}

// Example: a folder renamed to "docs" is stored as "docs\", while a file renamed to "docs\" is
// refused with E_BADFILENAME, reported with the requested name as message and the current name as
// file.
bool TArchiveEditor::SetMemberName(int32_t index, const std::string& name) {
  if (!writer_ || index < 0 || index >= MemberCount()) {
    ReportError(25243);  // "Index out of bounds"
    return false;
  }
  const size_t i = static_cast<size_t>(index);
  std::string n = vro::ToBackslashes(name);
  // A folder stays a folder: its name keeps (or gets) its trailing "\".
  if (folders_[i] && (n.empty() || n.back() != '\\')) n += '\\';
  if (!folders_[i] && !n.empty() && n.back() == '\\') {
    ReportError(E_BADFILENAME, name, names_[i]);
    return false;
  }
  if (const int32_t code = writer_->CheckMemberName(n, folders_[i])) {
    ReportError(code, name, names_[i]);
    return false;
  }
  names_[i] = n;
  return true;
}

// Returns 0 with no report when there is no writer, a mask is empty, the masks are equal ignoring
// case or the archive file is gone. The match mask stays in FileSpec with ExcludeSpec cleared,
// replacing the caller's values, and names are matched as currently edited.
int32_t TArchiveEditor::RenameMembers(const std::string& oldMask, const std::string& newMask,
                                      const std::string& folder) {
  if (!writer_ || oldMask.empty() || newMask.empty() || vro::SameText(oldMask, newMask) ||
      !vro::FileExists(ArchiveFile()))
    return 0;
  std::string mask = vro::ToBackslashes(oldMask);
  if (!RecurseDirs) mask = vro::IncludeBackslash(vro::ToBackslashes(folder)) + mask;
  if (!mask.empty() && mask.front() == '\\') mask.erase(0, 1);
  FileSpec = {mask};
  ExcludeSpec.clear();
  int32_t changed = 0;
  for (int32_t i = 0; i < MemberCount(); ++i) {
    const std::string& name = names_[static_cast<size_t>(i)];
    if (folders_[static_cast<size_t>(i)] || !vro::MatchesMask(mask, name)) continue;
    const std::string renamed =
        vro::MemberFolder(name) + vro::ApplyRenameMask(vro::MemberFileName(name), newMask);
    bool skip = false;
    if (OnBatchSkipFile) OnBatchSkipFile(*this, name, renamed, i, skip);
    // Only names that really change and that SetMemberName accepts are counted; a veto from
    // OnBatchSkipFile leaves the name alone.
    if (!skip && renamed != name && SetMemberName(i, renamed)) ++changed;
  }
  return changed;
}

bool TArchiveEditor::IsModified() const { return writer_ && names_ != original_; }

bool TArchiveEditor::CommitNames() {
  if (!IsModified()) return false;
  // Two members under one name (names compare without regard to case) are refused.
  std::set<std::string> seen;
  for (const std::string& n : names_) {
    if (!seen.insert(vro::LowerCase(n)).second) {
      ReportError(E_BADFILENAME, n);
      return false;
    }
  }
  for (int32_t i = 0; i < MemberCount(); ++i)
    if (OnCommitFileName) OnCommitFileName(*this, names_[static_cast<size_t>(i)], i);
  writer_->SetArchiveFile(ArchiveFile());
  // The writer gets both lists in archive order, and success needs a write count equal to the
  // member count with no cancel.
  const int32_t written = writer_->ExecuteRenames(original_, names_);
  // Whatever happened, the names are those of the archive as it now is.
  const bool ok = written == MemberCount() && !Cancel();
  ReadNames();
  return ok;
}

void TArchiveEditor::CloseNames() {
  writer_.reset();
  original_.clear();
  names_.clear();
  folders_.clear();
}

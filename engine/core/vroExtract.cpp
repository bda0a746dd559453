#include "engine/core/vroExtract.h"

#include <algorithm>
#include <new>
#include <vector>

#include "common/FileSystem.h"
#include "engine/core/vroCRC.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroFileOps.h"
#include "engine/core/vroPaths.h"
#include "engine/core/vroText.h"

namespace {

std::string ParentOf(const std::string& path) {
  const size_t sep = path.find_last_of("/\\");
  return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

// Where the decoded bytes of one member go: CRC over the decoded bytes, the optional LF ->
// CR LF translation, the output, cancel and progress per block.
class MemberSink final : public vro::ByteSink {
 public:
  MemberSink(TZipCommon& owner, const TMemberInfo& m, bool ascii)
      : owner_(owner), m_(m), ascii_(ascii) {}
  TStream32* Out = nullptr;
  uint8_t* Memory = nullptr;
  size_t MemoryLeft = 0;

  void Write(const uint8_t* buf, size_t n) override {
    if (owner_.Cancel()) throw E_RAISE(E_CANCELED);
    // Formats that store no check value (tar, .Z, uu) are not summed for nothing.
    if (m_.CrcBits == 16)
      crc16_.Update(buf, n);
    else if (m_.CrcBits != 0)
      crc32_.Update(buf, n);
    written_ += n;
    if (ascii_) {
      translated_.clear();
      for (size_t i = 0; i < n; ++i) {
        if (buf[i] == '\n' && !lastCR_) translated_.push_back('\r');
        translated_.push_back(buf[i]);
        lastCR_ = buf[i] == '\r';
      }
      Emit(translated_.data(), translated_.size());
    } else {
      Emit(buf, n);
    }
    Progress();
  }

  uint64_t Written() const { return written_; }
  uint32_t Crc() const { return m_.CrcBits == 16 ? crc16_.Value : crc32_.Value; }
  // Accounts the rest of the member's packed size once its data is done.
  void FinishProgress() {
    if (m_.PackedSize > reported_) owner_.AdvanceProgress(static_cast<int64_t>(m_.PackedSize - reported_));
  }

 private:
  void Emit(const uint8_t* p, size_t n) {
    if (Out) Out->WriteBuffer(p, static_cast<int64_t>(n));
    if (Memory) {
      if (n > MemoryLeft) throw E_RAISE(25136);  // "Error writing to file"
      std::copy(p, p + n, Memory);
      Memory += n;
      MemoryLeft -= n;
    }
  }
  // Archive progress is counted in packed bytes: the share of the packed size that the
  // bytes written so far stand for.
  void Progress() {
    uint64_t due = m_.PackedSize;
    if (m_.UnpackedSize > written_)
      due = static_cast<uint64_t>(static_cast<unsigned __int128>(m_.PackedSize) * written_ /
                                  m_.UnpackedSize);
    const uint64_t delta = due > reported_ ? due - reported_ : 0;
    reported_ += delta;
    owner_.AdvanceProgress(static_cast<int64_t>(delta));
  }

  TZipCommon& owner_;
  const TMemberInfo& m_;
  bool ascii_;
  bool lastCR_ = false;
  vro::TCrc32 crc32_;
  vro::TCrc16 crc16_;
  uint64_t written_ = 0;
  uint64_t reported_ = 0;
  std::vector<uint8_t> translated_;
};

}  // namespace

TCustomDClass::~TCustomDClass() { vro::WipeString(usedPassword_); }

int32_t TCustomDClass::Extract() { return Run(OutputMode); }

int32_t TCustomDClass::Test() {
  const TExtractOutput saved = OutputMode;
  const int32_t n = Run(eoTest);
  OutputMode = saved;
  return n;
}

void TCustomDClass::ExtractMembers(TStream32*) { ReportError(E_BADARCTYPE); }

int32_t TCustomDClass::Run(TExtractOutput mode) {
  OutputMode = mode;
  Count = 0;
  *CancelFlag() = false;
  VolumeName = ArchiveFile();
  MaxFileDate = 0;
  lastFolder_.clear();
  ForgetCheckedFolders();
  if (CpuType == cpt80486) CpuType = cptAuto;
  if (ArchiveFile().empty()) {
    ReportError(E_FILENOTFOUND);
    return 0;
  }
  if (!IsExternalDecoder(ArcType())) {
    try {
      archive_ = std::make_unique<TFileStream32>(ArchiveFile(), fmOpenRead | fmShareDenyWrite);
      archive_->SetCancelFlag(CancelFlag());
      ArchiveSize = archive_->Size();
    } catch (const E_RAISE&) {
      archive_.reset();
      ReportError(E_OPENFILE);
      return 0;
    }
  }
  BeginProgress(ArchiveSize);
  if (OnActivate) OnActivate(*this);
  if (OnElapsedTime) Timer.Start();
  ascii_ = AsciiTranslation && (ArcType() == atGZip || ArcType() == atMsGZ);
  try {
    ExtractMembers(archive_.get());
  } catch (const E_RAISE&) {
    // Already reported on the fatal path; the count reached is the result.
  } catch (const std::bad_alloc&) {
    ReportError(25253);  // "Out of memory"
  } catch (const std::exception& e) {
    ReportError(25355, e.what());  // "Unknown error"
  }
  DropHeldMembers();
  Timer.Stop();
  ReportElapsedTime();
  if (OnDeactivate) OnDeactivate(*this);
  archive_.reset();
  vro::WipeStrings(Passwords);
  CurrentFile.clear();
  return Count;
}

void TCustomDClass::SkipProgress(const TMemberInfo& m) {
  BeginFileProgress(static_cast<int64_t>(m.PackedSize));
  AdvanceProgress(static_cast<int64_t>(m.PackedSize));
}

bool TCustomDClass::CreateMemberFolder(const std::string& folder) {
  // Members of one folder usually follow each other: ask the file system once for them.
  if (folder.empty() || folder == lastFolder_) return true;
  if (!vro::CreateDirectories(folder)) return false;
  lastFolder_ = folder;
  return true;
}

bool TCustomDClass::ProcessMember(const TMemberInfo& m, const TDecodeFn& decode,
                                  const TPasswordCheck& checkPassword) {
  CurrentFile = m.Name;
  NoteFileDate(m.Date);
  const bool files = OutputMode == eoFiles;
  std::string target;
  if (files) {
    target = TargetFor(m.Name);  // refusals are reported there
    if (target.empty() || Cancel()) {
      SkipProgress(m);
      return false;
    }
  }
  if (m.IsFolder()) {
    if (files && CreateStoredDirs && UseStoredDirs && !CreateMemberFolder(target)) {
      ReportError(25157);  // "Unable to create directory"
      return false;
    }
    ++Count;
    return true;
  }

  // 1. Begin.
  if (files && OnRenameFile) {
    std::string renamed = target;
    OnRenameFile(*this, m.Name, renamed);
    if (!renamed.empty() && renamed != target) {
      target = renamed;
      CreateMemberFolder(ParentOf(target));
    }
  }
  bool extract = true;
  if (OnBegin) OnBegin(*this, m.Name, Count + static_cast<int32_t>(held_.size()) + 1, extract);
  // 2. Overwrite decision; 3. skipped members only advance the counters.
  if (!extract || Cancel() || (files && !DecideOverwrite(target))) {
    SkipProgress(m);
    return false;
  }
  // 4. Password.
  vro::WipeString(usedPassword_);
  if (m.Encrypted) {
    if (!m.EncryptionSupported) {
      ReportError(25290);  // "Password protected"
      SkipProgress(m);
      return false;
    }
    if (!ObtainPassword(m, checkPassword)) {
      SkipProgress(m);
      return false;
    }
  }
  // 6.-9. Output, data, close, end.
  bool passed = false;
  if (!WriteMember(m, target, decode, passed) || !passed || holding_) return false;
  ++Count;
  return true;
}

bool TCustomDClass::DecideOverwrite(std::string& target) {
  if (!ConfirmOverwrites) {
    // omSkip leaves existing files alone; a missing target is always written.
    if (OverwriteMode == omSkip && vro::PathExists(target)) return false;
  } else {
    OverwriteMode = omOverwrite;
    while (vro::PathExists(target)) {
      if (!RequiredEvent(static_cast<bool>(OnFileExists), "OnFileExists")) return false;
      std::string newName;
      OnFileExists(*this, target, newName, OverwriteMode);
      if (Cancel() || OverwriteMode == omSkip) return false;
      if (newName.empty() || vro::SameText(newName, target)) break;
      target = newName;
      CreateMemberFolder(ParentOf(target));
    }
  }
  // One look at the target (the path rule has already refused links on the way to it).
  plat::FileInfo info;
  if (!plat::GetFileInfo(target, info)) return true;
  if (info.IsDirectory()) {
    ReportError(25136);  // "Error writing to file": a folder stands in the way
    return false;
  }
  if (info.Attributes & plat::faReadOnly) vro::ClearReadOnly(target);
  return true;
}

bool TCustomDClass::ObtainPassword(const TMemberInfo& m, const TPasswordCheck& check) {
  if (!check) return true;  // the format checks while decoding
  if (!Password.empty() && check(Password)) {
    usedPassword_ = Password;
    return true;
  }
  for (size_t i = 0; i < Passwords.size(); ++i) {
    if (!check(Passwords[i])) continue;
    std::rotate(Passwords.begin(), Passwords.begin() + static_cast<std::ptrdiff_t>(i),
                Passwords.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    usedPassword_ = Passwords.front();
    return true;
  }
  if (!RequiredEvent(static_cast<bool>(OnGetPassword), "OnGetPassword")) return false;
  for (int32_t attempt = 0; attempt < PasswordAttempts; ++attempt) {
    std::string pw;
    bool tryAgain = true;
    OnGetPassword(*this, m.Name, pw, tryAgain);
    if (!tryAgain || Cancel()) {
      vro::WipeString(pw);
      ReportError(E_BADPASSWORD, "User canceled");
      return false;
    }
    if (check(pw)) {
      usedPassword_ = pw;
      Passwords.insert(Passwords.begin(), std::move(pw));  // later members try it first
      return true;
    }
    vro::WipeString(pw);
    vro::WipeString(Password);
    ReportError(E_BADPASSWORD);  // the wrong password is never part of the message
  }
  return false;
}

bool TCustomDClass::WriteMember(const TMemberInfo& m, const std::string& target,
                                const TDecodeFn& decode, bool& passed) {
  passed = false;
  std::unique_ptr<TFileStream32> file;
  TUniqueFileStream* unique = nullptr;  // the member's temporary file (eoFiles)
  std::string temp;                     // its name, once it has one
  MemberSink sink(*this, m, ascii_);
  BeginFileProgress(static_cast<int64_t>(m.PackedSize));
  try {
    switch (OutputMode) {
      case eoFiles:
        if (!CreateMemberFolder(ParentOf(target))) throw E_RAISE(25157);
        file = std::make_unique<TUniqueFileStream>(ParentOf(target));
        unique = static_cast<TUniqueFileStream*>(file.get());
        if (!unique->Unnamed()) temp = file->FileName();
        sink.Out = file.get();
        break;
      case eoAppendFile:
        file = std::make_unique<TFileStream32>(AppendFileName, fmOpenReadWrite);
        file->Seek(0, soEnd);
        sink.Out = file.get();
        break;
      case eoStream:
      case eoStream2:
        sink.Out = OutputMode == eoStream ? OutStream : OutStream2;
        if (!sink.Out) throw E_RAISE(E_STREAM);
        break;
      case eoMemory:
        sink.Memory = OutMemory;
        sink.MemoryLeft = OutMemory ? OutMemorySize : 0;
        break;
      case eoTest:
        break;
    }
  } catch (const E_RAISE& e) {
    ReportError(OutputMode == eoFiles && e.ECode != 25157 ? E_OPENFILE : e.ECode, e.Detail);
    return false;
  }

  // The CRC passes when it equals the stored one or its complement.
  auto verdict = [&] {
    const uint32_t mask = m.CrcBits == 16 ? 0xFFFFu : 0xFFFFFFFFu;
    const bool crcOk = m.CrcBits == 0 || sink.Crc() == (m.CRC & mask) || sink.Crc() == (~m.CRC & mask);
    return crcOk && (!m.SizeKnown || sink.Written() == m.UnpackedSize) && !Cancel();
  };

  // 8. Close: date and attributes go on while the file is open where the platform allows.
  const int64_t mtime = vro::DateTimeToUnix(DateToApply(m.Date));
  const uint32_t attr = RestoreFileAttr && m.Attr != 0x20 ? (m.Attr & ~0x10u) : 0x20;
  bool stamped = false;
  int32_t failure = 0;
  std::string detail;
  try {
    decode(sink);
    if (OutputMode == eoFiles) stamped = file->SetTimeAndAttributes(mtime, attr, m.UnixMode);
    // A member that failed its check never gets a name: closing an unnamed file drops it.
    if (unique && verdict()) {
      unique->Materialize();
      temp = unique->FileName();
    }
    if (file) file->Close();
  } catch (const E_RAISE& e) {
    failure = e.ECode;
    detail = e.Detail;
  }
  sink.FinishProgress();
  if (OutputMode == eoFiles) file.reset();
  auto discard = [&] {
    if (!temp.empty()) vro::RemoveFile(temp);
  };
  if (failure == E_DISKFULL) {
    discard();
    FatalError(E_DISKFULL);  // ends the operation
  }
  if (failure) {
    discard();
    ReportError(failure, detail);
    return false;
  }

  // 9. End.
  passed = verdict();
  if (passed && holding_) {
    held_.push_back({m.Name, temp, target, mtime, attr, m.UnixMode, stamped});
    return true;
  }
  EndMember(m.Name, passed);
  if (OutputMode != eoFiles) return true;
  if (!passed) {
    discard();
    return true;
  }
  passed = PlaceMember({m.Name, temp, target, mtime, attr, m.UnixMode, stamped});
  return true;
}

void TCustomDClass::EndMember(const std::string& name, bool passed) {
  if (OnEnd)
    OnEnd(*this, name, passed);
  else if (!passed)
    ReportError(E_CRCFAIL);
}

// The proven file replaces the target.
bool TCustomDClass::PlaceMember(const HeldMember& h) {
  if (!h.Stamped) vro::SetFileDateAndAttributes(h.Temp, h.MTime, h.Attr, h.UnixMode);
  if (vro::RenameOver(h.Temp, h.Target)) return true;
  vro::RemoveFile(h.Temp);
  ReportError(25138);  // "Error closing file"
  return false;
}

void TCustomDClass::SettleHeldMembers(bool good) {
  holding_ = false;
  std::vector<HeldMember> held;
  held.swap(held_);
  for (const HeldMember& h : held) {
    CurrentFile = h.Name;
    if (Cancel()) {  // no verdict came: as for a member cancelled during its data
      if (!h.Temp.empty()) vro::RemoveFile(h.Temp);
      ReportError(E_CANCELED);
      continue;
    }
    if (!good) {
      if (!h.Temp.empty()) vro::RemoveFile(h.Temp);
      EndMember(h.Name, false);
      continue;
    }
    if (!h.Temp.empty() && !PlaceMember(h)) {
      if (OnEnd) OnEnd(*this, h.Name, false);
      continue;
    }
    EndMember(h.Name, true);
    ++Count;
  }
}

void TCustomDClass::DropHeldMembers() {
  for (const HeldMember& h : held_)
    if (!h.Temp.empty()) vro::RemoveFile(h.Temp);
  held_.clear();
  holding_ = false;
}

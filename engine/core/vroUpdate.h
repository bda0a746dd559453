// TCustomCClass: the update driver every writer derives from. It reads the old archive's
// member list, merges the files found on disk into it (add, refresh, move, delete, rename
// rules), writes the new archive aside and installs it over the old one only by an explicit
// commit once it is complete. Cancel, a write error or a full disk leave the old archive
// byte-identical. The whole update runs under the archive's update lock (vro::TArchiveLock),
// so a second update of the same archive waits for the first instead of undoing it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/vroArchiveLock.h"
#include "engine/core/vroBase.h"
#include "engine/core/vroStreams.h"

// One member of the new archive, in the order of the new archive.
struct THeaderEntry {
  enum TAction : uint8_t { acCompress = 0, acCopy = 1, acDelete = 2, acCopyRenamed = 3 };
  std::string Name;          // stored name ("\" separators; folders end in "\")
  std::string NewName;       // acCopyRenamed
  TAction Action = acCopy;
  std::string SourcePath;    // acCompress: the file on disk
  int64_t DataOffset = 0;    // acCopy: where the member's stored bytes (header included) start
  int64_t DataSize = 0;      //         and how many there are
  std::vector<uint8_t> Header;  // the format's own header data
  TDateTime Date = 0;
  uint64_t Size = 0;         // unpacked size
  uint32_t Attr = 0;         // DOS attributes
  uint32_t UnixMode = 0;     // acCompress: the file's permission bits on POSIX (0: unknown)
  std::string LinkTarget;    // acCompress: a symbolic link stored as a link (StoresLinks)
  // acCompress over an existing member (refresh, or OnReplaceFile's Replace): the old
  // member's data stays in place until the new file was read completely, and is copied
  // instead when that fails.
  enum TReplace : uint8_t { rpNone, rpRefresh, rpReplace };
  TReplace Replaces = rpNone;
  bool IsFolder() const { return (Attr & 0x10) || (!Name.empty() && Name.back() == '\\'); }
};

// A file or folder found on disk by the scan.
struct TFoundFile {
  std::string Path;  // full path
  std::string Root;  // the scan root it was found under
  bool Folder = false;
  uint64_t Size = 0;
  TDateTime Date = 0;
  uint32_t Attr = 0;
  uint32_t UnixMode = 0;  // permission bits on POSIX; 0 on Windows
  std::string LinkTarget;  // a symbolic link's target, when the writer stores links
};

class TCustomCClass : public TZipCommon {
 public:
  TCustomCClass();
  // The bytes of an archive of this format that holds nothing, for formats that have such a
  // form and no template of their own; empty otherwise.
  virtual std::string EmptyArchive() const { return {}; }
  // Writer rule: nothing is deleted here; whether the archive is new is decided by Execute.
  void SetArchiveFile(const std::string& name) override { AssignWriterArchiveFile(name); }
  // Runs Switch; returns the number of members processed.
  int32_t Execute();
  // The archive's member list as ReadMembers gives it (nothing is written); false after a
  // report when the archive cannot be read.
  bool ReadMemberList(std::vector<THeaderEntry>& list);
  // Rename in place: rewrites the archive with member i named newNames[i] (one name per
  // member of ReadMemberList, "\" separators), copying every member's data unchanged.
  // oldNames are the names ReadMemberList gave: an archive that no longer holds exactly
  // those (another update changed it since) is refused with 25114. Returns the number of
  // members written, 0 on failure (the archive is then untouched).
  int32_t ExecuteRenames(const std::vector<std::string>& oldNames, const std::vector<std::string>& newNames);
  // Whether a new name can be stored by this format: 0, or the message number to report
  // (25245 for a name the format's headers cannot hold).
  virtual int32_t CheckMemberName(const std::string& name, bool folder) const;
  int32_t Added() const { return added_; }
  int32_t Deleted() const { return deleted_; }

  // swDelete: FileSpec entries are whole member names as listed (a shell's selection),
  // compared byte for byte, never as masks; an entry ending in "\" also takes every member
  // beneath that folder.
  bool ExactNames = false;
  // swAdd: a file replaces its namesake even when size, date and attributes are equal (a
  // user's explicit add: the content may still differ).
  bool ReplaceIdentical = false;
  // Lets the host give a found file or folder its stored name (the one StoredDirNames gave
  // comes in; an empty result leaves the file out). It runs before the name is matched with
  // the archive's members, so the file still replaces its namesake in the same update.
  std::function<void(const TFoundFile& File, std::string& StoredName)> OnStoredName;
  // How long an update waits while another one holds the archive's lock before it fails
  // with E_ARCHIVEBUSY.
  int32_t LockWaitMs = vro::kArchiveLockWaitMs;

 protected:
  // ---- format hooks ------------------------------------------------------------------
  // Reads the old archive's members into `list` in archive order (action acCopy). For
  // swDelete the frame marks the members to drop as they are appended (MarkForDelete).
  virtual void ReadMembers(TStream32& old, std::vector<THeaderEntry>& list);
  // Writes one new member from `src`; throws E_RAISE on failure.
  virtual void CompressFile(THeaderEntry& e, TStream32& src, TStream32& out);
  // Copies a member unchanged; by default its stored bytes [DataOffset, +DataSize).
  virtual void CopyMember(THeaderEntry& e, TStream32& old, TStream32& out);
  virtual void CopyRenamedMember(THeaderEntry& e, TStream32& old, TStream32& out);
  // Directory and trailer after the members (the empty-archive form when none are left).
  virtual void WriteDirectory(const std::vector<THeaderEntry>& list, TStream32& out);
  // Finds the files to take (the file scanner over FileSpec); returns their byte total.
  virtual int64_t ScanFiles(const std::function<void(const TFoundFile&)>& take);

  // swRead: step to the first / next header of the old archive and give its stored name;
  // false when there is none. The defaults report 25244 (not supported by this format).
  virtual bool ReadFirstHeader(TStream32& old, std::string& name);
  virtual bool ReadNextHeader(TStream32& old, std::string& name);

  // Installs the complete new archive `built` in place of the archive; `commit` does the
  // ordinary replacement. A format that writes the result in another shape (a split set)
  // does so here instead. False when nothing was installed.
  virtual bool InstallArchive(TStream32& built, const std::function<bool()>& commit);
  // Called before anything is read or written; false ends the operation (the hook has
  // reported why). Lets a format refuse settings it cannot honour.
  virtual bool PrepareWrite() { return true; }
  // True for a format that writes the AES kinds of EncryptionMethod; the others refuse them
  // rather than fall back to a weaker cipher.
  virtual bool WritesAes() const { return false; }
  // True for a format that stores a symbolic link as a link (its target, no data); the
  // others pass links over and name them.
  virtual bool StoresLinks() const { return false; }
  // True when the format has changes of its own to write (comments) even though no member
  // was added, deleted or renamed.
  virtual bool FormatChanged() const { return false; }

  // For ReadMembers under swDelete: FileSpec decides, ExcludeSpec keeps (OnExcludeFile).
  bool MarkForDelete(const std::string& storedName);

  // The whole operation behind Execute. Formats that wrap the archive (a tar inside gzip)
  // or write one file per source (gzip) run their own around or instead of the common one.
  virtual int32_t RunOperation() { return Run(); }
  // The common update of ArchiveFile (steps of Execute).
  int32_t Run();
  // True when the last Run installed a new archive.
  bool Committed() const { return committed_; }
  // An archive that is not writable: OnNonWriteableArchive decides (25270 without it).
  bool CheckWritable(const std::string& path);
  // Takes the update lock of `path` for the running operation; false after a report when
  // another update kept it for LockWaitMs or it cannot be made. A Run inside an operation
  // that holds the lock already (a tar built for a .tar.gz) takes none of its own.
  bool LockArchive(const std::string& path);
  // Gives the lock up when the scope that took it ends, however it ends.
  struct TUnlockOnExit {
    TCustomCClass* Owner = nullptr;
    ~TUnlockOnExit() {
      if (Owner) Owner->updateLock_.Release();
    }
  };
  // A file the scan never takes besides the archive itself (the final ".tar.gz" while the
  // tar is built elsewhere).
  std::string KeepOutPath;

 private:
  void Merge(const TFoundFile& f, std::vector<THeaderEntry>& list, bool archiveIsNew);
  void Reported(const std::function<void()>& step);
  void ReplaceInPlace(THeaderEntry& member, const TFoundFile& f, const std::string& stored,
                      THeaderEntry::TReplace how);
  void AppendNew(const TFoundFile& f, const std::string& stored, std::vector<THeaderEntry>& list);
  bool WritePhase(std::vector<THeaderEntry>& list, TStream32* old, TStream32& out);
  void DeleteMovedSources(const std::vector<THeaderEntry>& list);
  int32_t ListHeaders(const std::string& archive);
  void CopyProgramPart(TStream32& old, TStream32& out);

  int32_t added_ = 0;
  int32_t deleted_ = 0;
  bool tookAny_ = false;
  bool committed_ = false;
  std::vector<std::string> moved_;  // swMove: sources written, deleted after the commit
  std::string tempName_;
  vro::TArchiveLock updateLock_;
  const std::vector<std::string>* renamedFrom_ = nullptr;  // ExecuteRenames
  const std::vector<std::string>* renames_ = nullptr;
};

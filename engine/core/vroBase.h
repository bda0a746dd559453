// TZipCommon: the frame every archive reader, writer, lister and tool of the engine derives
// from. It holds the shared options with their defaults, the events through which a host
// follows and steers an operation, the cancel flag, progress, dates, selection and name
// rules, and the error-reporting model.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/vroError.h"
#include "engine/core/vroTimer.h"
#include "engine/core/vroTypes.h"
#include "engine/core/vroVolumes.h"

class TZipCommon;

// ---- event types (sender first; references are the "var" arguments) --------------------
using TNotifyEvent = std::function<void(TZipCommon& Sender)>;
using TOnBegin =
    std::function<void(TZipCommon& Sender, const std::string& FileName, int32_t Count, bool& Extract)>;
using TOnEnd = std::function<void(TZipCommon& Sender, const std::string& FileName, bool CRC_PASS)>;
using TOnProgress = std::function<void(TZipCommon& Sender, uint8_t ByFile, uint8_t ByArchive)>;
using TOnError =
    std::function<void(TZipCommon& Sender, const std::string& FileName, const std::string& ExtendedMsg,
                       const std::string& VolumeID, int32_t ECode)>;
using TOnGetPassword = std::function<void(TZipCommon& Sender, const std::string& FileName,
                                          std::string& Password, bool& TryAgain)>;
using TUnBase_OnFileExists =
    std::function<void(TZipCommon& Sender, const std::string& FileName, std::string& NewFileName,
                       TOverwriteMode& OverwriteMode)>;
using TOnFileExists = std::function<void(TZipCommon& Sender, const std::string& FileName,
                                         TDateTime FileDate, TOverwriteMode& OverwriteMode)>;
using TOnReplaceFile = std::function<void(
    TZipCommon& Sender, const std::string& FileName, const std::string& NewFileName, TDateTime Date,
    TDateTime NewDate, int64_t FileSize, int64_t NewFileSize, int32_t Attr, int32_t NewAttr,
    bool& Replace)>;
using TOnRenameFile =
    std::function<void(TZipCommon& Sender, const std::string& FileName, std::string& NewFileName)>;
using TOnRenameDupeFile = std::function<void(TZipCommon& Sender, const std::string& FileName,
                                             std::string& NewFileName, bool& Rename)>;
using TOnDeleteFile = std::function<void(TZipCommon& Sender, const std::string& FileName,
                                         int32_t Count, int32_t MaxCount)>;
using TOnExcludeFile = std::function<void(TZipCommon& Sender, const std::string& FileName)>;
using TOnNonWriteableArchive =
    std::function<void(TZipCommon& Sender, const std::string& ArchiveFile, bool& WriteToFile)>;
using TOnNextVolume = std::function<void(TZipCommon& Sender, std::string& VolumeName,
                                         int32_t VolumeID, bool FExists, bool& Cancel)>;
using TOnNestedTarFile =
    std::function<void(TZipCommon& Sender, const std::string& FileName, bool& DoUnTar)>;
using TOnRead = std::function<void(TZipCommon& Sender, int32_t Offset, int32_t Filenum)>;
using TOnTotals = std::function<void(TZipCommon& Sender, int64_t UnpackSize, int64_t PackSize,
                                     int32_t Ratio, int32_t NumFiles)>;
using TOnScanFileEvent = std::function<void(TZipCommon& Sender, const std::string& FileName,
                                            int32_t FilesCount, int64_t FilesSize)>;
using TOnRecurseDir = std::function<void(TZipCommon& Sender, const std::string& Directory)>;
using TOnElapsedTime = std::function<void(TZipCommon& Sender, float ElapsedTime)>;
using TOnCorruptZipHeader = std::function<void(TZipCommon& Sender, uint8_t HeadFlag, bool& Cancel)>;
using TOnDiskError = std::function<void(TZipCommon& Sender, bool& Abort)>;
using TOnInsertDisk =
    std::function<void(TZipCommon& Sender, const std::string& VolumeName, bool& Cancel)>;
using TOnGetZipNextDisk = TOnInsertDisk;
using TOnGetZipFirstDisk = std::function<void(TZipCommon& Sender, bool& Cancel)>;
using TOnGetZipLastDisk = TOnGetZipFirstDisk;
using TOnClearDisk =
    std::function<void(TZipCommon& Sender, const std::string& Drive, int64_t RequiredSpace,
                       int64_t FreeSpace, int64_t TotalSpace, bool& Cancel)>;
using TTempFileMoveBegin = std::function<void(TZipCommon& Sender, const std::string& Archive,
                                              const std::string& TempFileName, bool& Cancel)>;
using TOnRemoveTempfile = std::function<void(TZipCommon& Sender, const std::string& FileName)>;
using TOnChangeArchive =
    std::function<void(TZipCommon& Sender, const std::string& ArchiveName, TArcType ArcType)>;

// Where the extraction driver sends member data.
enum TExtractOutput : uint8_t { eoFiles, eoAppendFile, eoStream, eoStream2, eoMemory, eoTest };

namespace vro {
// part x 100 / whole, rounded half to even, limited to 0..100; 0 when whole is 0.
uint8_t Percent(int64_t part, int64_t whole);
// The saving in percent: 0 when unpacked is 0 or packed >= unpacked.
uint8_t CompressionRatio(uint64_t unpacked, uint64_t packed);
// Wipes the characters of every password before the list is cleared.
void WipeStrings(std::vector<std::string>& list);
void WipeString(std::string& s);
}  // namespace vro

class TZipCommon {
 public:
  TZipCommon();
  virtual ~TZipCommon();
  TZipCommon(const TZipCommon&) = delete;
  TZipCommon& operator=(const TZipCommon&) = delete;

  // ---- archive file and type ---------------------------------------------------------
  const std::string& ArchiveFile() const { return archiveFile_; }
  // Reader and lister rule: a missing file clears the name and gives atNA; otherwise the
  // type is detected from the content. Writers override it (AssignWriterArchiveFile).
  virtual void SetArchiveFile(const std::string& name);
  TArcType ArcType() const { return arcType_; }
  virtual void SetArcType(TArcType t) { arcType_ = t; }

  // ---- cancel flag (one cell per component, shared by pointer with streams and scans) --
  bool Cancel() const { return cancel_; }
  // Storing True reports 25443 "User canceled" (once, on the change).
  void SetCancel(bool value);
  bool* CancelFlag() { return &cancel_; }

  // ---- properties with effects -------------------------------------------------------
  // The stored folder, or the system temporary folder when none is stored or it is gone.
  std::string TempDir() const;
  // An empty value means the system temporary folder; a missing folder is created only when
  // ConfirmCreateDir answers Yes, otherwise the system temporary folder is used.
  void SetTempDir(const std::string& dir);
  int32_t ZipCmntBufSize() const { return zipCmntBufSize_; }
  void SetZipCmntBufSize(int32_t size);  // clamped to 2000..32767

  // ---- plain properties with their defaults ------------------------------------------
  std::vector<std::string> FileSpec;
  std::vector<std::string> ExcludeSpec;
  std::vector<std::string> Passwords;
  bool RecurseDirs = true;
  bool TranslateOemChar = true;
  bool UseStoredDirs = true;
  bool CreateStoredDirs = false;
  bool RestoreFileAttr = true;
  bool ConfirmOverwrites = false;
  TOverwriteMode OverwriteMode = omOverwrite;
  std::string Password;
  int32_t PasswordAttempts = 3;
  std::string ExtractDir;
  bool AsciiTranslation = false;
  TCpuType CpuType = cptAuto;
  TvroFileAttributes Attributes{fsZeroAttr, fsReadOnly, fsArchive, fsCompressed, fsEncrypted};
  TvroFileAttributes AttributesEx{};
  TCompressionMethod CompressionMethod = cmTempFile;
  TCompressMethod CompressMethod = cmDeflate;
  TDateAttribute DateAttribute = daFileDate;
  TDeleteOptions DeleteOptions = doAllowUndo;
  TDeflateType DeflateType = dtDeflateN;
  TEncryptionMethod EncryptionMethod = emNone;
  bool IncludeHiddenDirs = false;
  TStoredDirNames StoredDirNames = sdRelative;
  std::string DefaultDir;  // Explorer stored-name modes
  bool StoreEmptySubDirs = false;
  std::vector<std::string> StoreFilesOfType;
  TSwitch Switch = swAdd;
  bool VerifyBeforeDelete = false;
  std::string DefaultExt;

  // ---- events ------------------------------------------------------------------------
  TOnBegin OnBegin;
  TOnEnd OnEnd;
  TOnProgress OnProgress;
  TOnError OnError;
  TOnGetPassword OnGetPassword;
  TUnBase_OnFileExists OnFileExists;       // readers
  TOnFileExists OnDiskSpanFileExists;      // writers (disk-span files), self-extractor maker
  TOnReplaceFile OnReplaceFile;
  TOnRenameFile OnRenameFile;
  TOnRenameDupeFile OnRenameDupeFile;
  TOnDeleteFile OnDeleteFile;
  TOnExcludeFile OnExcludeFile;
  TOnNonWriteableArchive OnNonWriteableArchive;
  TOnNextVolume OnNextVolume;
  TOnNestedTarFile OnNestedTarFile;
  TOnRead OnRead;
  TOnTotals OnTotals;
  TOnScanFileEvent OnFileScanStatus;
  TOnRecurseDir OnRecurseDir;
  TOnElapsedTime OnElapsedTime;
  TOnCorruptZipHeader OnCorruptZipHeader;
  TOnDiskError OnDiskInDrvErr;
  TOnDiskError OnDiskWriteProtectErr;
  TOnInsertDisk OnInsertDisk;
  TOnGetZipNextDisk OnGetZipNextDisk;
  TOnGetZipFirstDisk OnGetZipFirstDisk;
  TOnGetZipLastDisk OnGetZipLastDisk;
  TOnClearDisk OnClearDisk;
  TTempFileMoveBegin OnTmpFileMoveBegin;
  TNotifyEvent OnTmpFileMoveEnd;
  TOnProgress OnTmpFileProgress;
  TOnRemoveTempfile OnRemoveTempfile;
  TOnChangeArchive OnChangeArchive;
  TNotifyEvent OnActivate;
  TNotifyEvent OnDeactivate;
  TNotifyEvent OnReadBegin;
  TNotifyEvent OnReadEnd;

  // ---- host hooks (not events: the host's environment) -------------------------------
  // Pumps the host's message queue; called once per progress report.
  std::function<void()> ProcessMessages;
  // Asks a Yes/No question (the text of the confirmation); unassigned answers No.
  std::function<bool(const std::string& Question)> ConfirmCreateDir;

  // ---- shared operation state --------------------------------------------------------
  int64_t ArchiveSize = 0;
  int64_t ArchiveStart = -1;  // offset of the archive data in the file; -1 while unknown
  std::string CurrentFile;    // the member being processed (events, errors)
  std::string VolumeName;     // the current volume
  int32_t Count = 0;          // members processed by the running operation
  TDateTime MaxFileDate = 0;  // newest file date met (daMaxFileDate)
  TExtractOutput OutputMode = eoFiles;
  TvroTimer Timer;

  // ---- error model -------------------------------------------------------------------
  // Non-fatal: OnError(FileName, ExtendedMsg, VolumeID, ECode) with the stopwatch paused;
  // while the cancel flag is set every report carries 25443. FileName defaults to the
  // current member (or the archive), VolumeID to the current volume (or the archive).
  void ReportError(int32_t ECode, const std::string& ExtendedMsg = {},
                   const std::string& FileName = {});
  // Fatal: reported as above, then raised as E_RAISE so that the step ends. While cancelled
  // the exception still ends the step but carries 25443.
  [[noreturn]] void FatalError(int32_t ECode, const std::string& ExtendedMsg = {},
                               const std::string& FileName = {});
  // A required event that is not assigned: 25270 with its name; the step is declined.
  bool RequiredEvent(bool assigned, const char* eventName);
  // A required property that is missing: 25271 with its name.
  void ReportMissingProperty(const char* propertyName);

  // ---- progress ----------------------------------------------------------------------
  void BeginProgress(int64_t operationBytes);  // the operation's byte total
  void BeginFileProgress(int64_t fileBytes);   // the current member's byte total
  // After each block: advances both counters, pumps messages once, raises OnProgress.
  void AdvanceProgress(int64_t bytes);
  int64_t BytesTotal() const { return bytesTotal_; }
  int64_t BytesDone() const { return bytesDone_; }

  // ---- dates -------------------------------------------------------------------------
  void NoteFileDate(TDateTime date);              // for daMaxFileDate
  TDateTime DateToApply(TDateTime ownDate) const;  // as DateAttribute chooses

  // ---- selection and names -----------------------------------------------------------
  // Extraction: ExcludeSpec (reported to OnExcludeFile), then the FileSpec rules.
  bool IsMemberSelected(const std::string& member);
  // Compression: whether ExcludeSpec leaves out a found file or folder.
  bool IsFileExcluded(const std::string& path, bool isFolder) const;
  // Computes DefaultDir (sdExplorer_Auto) and the Explorer root for the run; false (after a
  // 25271 "DefaultDir" report) when sdExplorer_UserDefineDefaultDir has no DefaultDir.
  bool PrepareStoredNames();
  // The name stored for the file at `path` found under scan root `root`.
  std::string StoredNameFor(const std::string& path, const std::string& root) const;
  // ExtractDir with a trailing separator; when empty, the archive's folder or the current one.
  const std::string& ResolveExtractDir();
  // The safe disk target of a member, or empty after an E_UNSAFEPATH / E_LINKREFUSED report
  // (the member is to be skipped; the operation goes on). The folders of the previous target
  // are not looked at again when they were all there and free of links; a new run forgets
  // them (ForgetCheckedFolders).
  std::string TargetFor(const std::string& member);
  void ForgetCheckedFolders() { linkFreeFolder_.clear(); }

  // ---- multi-volume sets -------------------------------------------------------------
  // The next volume's name, offered to OnNextVolume (which may change it). A handler that
  // cancels stops the operation with 25443, no handler with 25270, more than 999 volumes
  // with 25251.
  std::string NextVolume();
  vro::TVolumeNamer& VolumeNamer() { return volumes_; }

 protected:
  // Writer rule for ArchiveFile: "/" normalised, ".gz" dropped for cmTarGzip (nothing is
  // deleted: whether the archive is new is decided when the operation runs), DefaultExt
  // added to a name without extension, start offset unknown, cancel flag cleared.
  void AssignWriterArchiveFile(const std::string& name);
  void ReportElapsedTime();

  std::string archiveFile_;
  TArcType arcType_ = atNA;

 private:
  void Report(int32_t ECode, const std::string& ExtendedMsg, const std::string& FileName);

  bool cancel_ = false;
  std::string tempDir_;
  int32_t zipCmntBufSize_ = 32767;
  int64_t bytesTotal_ = 0, bytesDone_ = 0, fileTotal_ = 0, fileDone_ = 0;
  size_t explorerRootLength_ = 0;
  std::string linkFreeFolder_;  // a target folder found to exist with no link on the way
  vro::TVolumeNamer volumes_;
};

// The 25 extensions that writers store without compression by default.
const std::vector<std::string>& DefaultStoreFilesOfType();

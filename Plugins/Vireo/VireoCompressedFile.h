// TVireoCompressedFile: one archive behind IBaseCompressedFile. The same object serves the
// COM server inside Explorer and the vireo tool; only the windows differ (TVireoWindows).
//
// The COM methods swallow every failure and return the contract's fixed results; the
// object also records what failed (LastReport) so that a tool can name the archive and the
// member. Each call keeps the object alive while it runs, and a second operation started
// from inside a window's message loop is refused rather than run on top of the first.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Plugins/Vireo/VireoListing.h"
#include "Plugins/Vireo/VireoWindows.h"
#include "common/BasePlugin.h"
#include "common/ComObject.h"
#include "engine/core/vroTypes.h"

class TVireo;
class TZipCommon;
class TCustomDClass;
class TProgramStarter;
class TCustomCClass;
class TStream32;
namespace vro {
class TArchiveLock;
}

// One thing that went wrong during the last operation.
struct TVireoFailure {
  int32_t Code = 0;    // engine message number; 0 for the plug-in's own refusals
  std::string Member;  // member name ("\" separators), or empty for the archive
  std::string Text;    // message text with any detail
};

struct TVireoReport {
  std::vector<TVireoFailure> Failures;
  bool Fatal = false;     // the operation could not run at all (no archive, not one, busy...)
  int32_t Processed = 0;  // members the engine component processed
  int32_t FailedMembers = 0;
  int32_t Skipped = 0;    // members left unextracted because their file exists
  int32_t PassedFiles = 0;  // files (not folders) extracted or tested whole
};

class TVireoCompressedFile : public plat::ComObject<IBaseCompressedFile, IFolderQuery> {
 public:
  TVireoCompressedFile();

  // ---- IBaseCompressedFile ------------------------------------------------------------
  int32_t STDMETHODCALLTYPE GetCount() override;
  int32_t STDMETHODCALLTYPE Extract(BSTR FileSpec, BSTR DestDir, int32_t Reserved,
                                    int32_t OverwriteMode) override;
  int32_t STDMETHODCALLTYPE GetFileName(int32_t Index, BSTR* Name) override;
  int32_t STDMETHODCALLTYPE CreateArchive(BSTR FileName, int32_t Reserved) override;
  int32_t STDMETHODCALLTYPE OpenArchive(BSTR FileName) override;
  int32_t STDMETHODCALLTYPE GetImageIndex(int32_t Index, int32_t* Value) override;
  int32_t STDMETHODCALLTYPE GetFileType(int32_t Index, BSTR* Value) override;
  int32_t STDMETHODCALLTYPE GetCompressedSize(int32_t Index, uint32_t* Value) override;
  int32_t STDMETHODCALLTYPE GetUncompressedSize(int32_t Index, uint32_t* Value) override;
  int32_t STDMETHODCALLTYPE DeleteFiles(BSTR FileSpec) override;
  int32_t STDMETHODCALLTYPE AddFiles(BSTR FileList, BSTR DestFolder, BSTR Password) override;
  int32_t STDMETHODCALLTYPE ViewFile(BSTR MemberName) override;
  int32_t STDMETHODCALLTYPE GetDate(int32_t Index, double* Value) override;
  int32_t STDMETHODCALLTYPE AddFolder(BSTR Folder, BSTR DestFolder, BSTR Password) override;
  int32_t STDMETHODCALLTYPE TestArchive(BSTR FileSpec) override;
  int32_t STDMETHODCALLTYPE GetComment(int32_t Index, BSTR* Comment) override;
  int32_t STDMETHODCALLTYPE MakeSelfExtractor(BSTR ArchiveName, BSTR ExeName) override;
  int32_t STDMETHODCALLTYPE SetHostData(int32_t Value) override;
  int32_t STDMETHODCALLTYPE GetAttributes(int32_t Index, uint8_t* ReadOnly, uint8_t* Hidden,
                                          uint8_t* Archive, uint8_t* System) override;
  void STDMETHODCALLTYPE RenameFile(BSTR OldName, BSTR NewName) override;
  int32_t STDMETHODCALLTYPE SetComment(int32_t Index, BSTR Comment) override;
  int32_t STDMETHODCALLTYPE AddItems(BSTR ItemList, BSTR DestFolder, BSTR Password) override;
  int32_t STDMETHODCALLTYPE GetMethod(int32_t Index, BSTR* Value) override;
  int32_t STDMETHODCALLTYPE GetRatio(int32_t Index, BSTR* Value) override;
  int32_t STDMETHODCALLTYPE GetCrc(int32_t Index, BSTR* Value) override;
  int32_t STDMETHODCALLTYPE CancelOperation() override;
  int32_t STDMETHODCALLTYPE GetArchiveName(BSTR* Name) override;
  int32_t STDMETHODCALLTYPE CloseArchive() override;

  // ---- IFolderQuery -------------------------------------------------------------------
  uint8_t STDMETHODCALLTYPE IsFolder(const char* Name) override;

  // ---- the portable side --------------------------------------------------------------
  // The windows to talk to the user through (not owned); null means no user at all.
  void SetWindows(TVireoWindows* windows);
  // The listing cache file; "" switches it off. Default: beside the library.
  void SetCacheFile(const std::string& path) { cache_ = TListingCache(path); }
  const TListingCache& Cache() const { return cache_; }
  // Where the self-extractor stubs (vro_Zip.SFX ...) are; default: the library's folder.
  void SetSfxStubDir(const std::string& dir) { sfxStubDir_ = dir; }
  // Options of a command-line host for extract and test: masks of members to leave out, and
  // (extract) every member written into the destination itself, without its stored folders.
  // For a command-line host: the selected members' content, one after the other, into `out`
  // (no file is written); the report as for Extract.
  void ExtractToStream(const std::string& fileSpec, TStream32& out);
  void SetExtractOptions(std::vector<std::string> exclude, bool junkPaths) {
    exclude_ = std::move(exclude);
    junkPaths_ = junkPaths;
  }
  static std::string DefaultSfxStubDir();
  // What starts the viewer for ViewFile (not owned); null: the platform's.
  void SetProgramStarter(TProgramStarter* starter) { starter_ = starter; }

  const TListing& Listing() const { return listing_; }

  // For a command-line host: lists the archive as OpenArchive does, except that each record
  // goes to `Member` as the lister reports it instead of into the listing, so that the
  // records of a large archive are never all held at once. `Start` runs once the type is
  // known (ArcType), before the first record; it does not run when the archive cannot be
  // listed at all. The records carry no ImageIndex or FileType (the shell's, for Explorer).
  // The cache file is neither read nor written; afterwards the listing is empty. The report
  // is as for OpenArchive.
  struct TListingSink {
    std::function<void()> Start;
    std::function<void(const TFile&)> Member;
  };
  void ListArchive(const std::string& name, const TListingSink& sink);
  // The comment of the archive (null member) or of the member named as in TFile::FileName,
  // as GetComment hands it out; for use from inside a streamed listing's callbacks too.
  std::string CommentOf(const std::string* member);
  TArcType ArcType() const { return arcType_; }
  const std::string& ArchiveName() const { return archiveName_; }
  const TVireoReport& LastReport() const { return report_; }
  bool Busy() const { return busy_; }
  // How often OpenArchive read the archive and the cache (the cache's whole point).
  int32_t ArchiveReads() const { return archiveReads_; }
  int32_t CacheReads() const { return cacheReads_; }

 protected:
  ~TVireoCompressedFile() override;

 private:
  // Runs one operation: see the .cpp.
  void Guarded(const std::function<void()>& body);

  // Operations (run inside Guarded).
  void DoOpen(const std::string& name, const TListingSink* sink = nullptr);
  void DoCreate(const std::string& name);
  bool WriteBlank(const std::string& name);
  bool LockForChange(vro::TArchiveLock& lock, const std::string& name);
  void DoExtract(const std::string& fileSpec, const std::string& dest, int32_t overwriteMode);
  void PrepareSelection(TCustomDClass& r, const std::string& fileSpec);
  void ReportUnlistedNames(const std::string& fileSpec);
  void DoTest(const std::string& fileSpec);
  std::string DoGetComment(int32_t index);
  void ReadComments();
  void DoRename(const std::string& oldName, std::string newName);
  void DoMakeSelfExtractor(const std::string& archive, const std::string& exe);
  void DoView(std::string member);
  bool StoreEditedCopy(const std::string& file, const std::string& member, const std::string& password);
  void DoDelete(const std::string& fileSpec);
  void DoSetComment(int32_t index, const std::string& text);

  // Adding: a file list adds its files only; folders and mixed item lists add both.
  enum class TAddKind : uint8_t { Files, Items };
  struct TAddSource {
    std::string Path;  // on disk, without a trailing separator
    std::string Name;  // its own name: the stored name's first part
    bool Folder = false;
  };
  void DoAdd(const std::vector<std::string>& paths, const std::string& destFolder,
             const std::string& password, const std::string& label, TAddKind kind);
  static std::string AddedMemberName(const std::vector<TAddSource>& sources, const std::string& dest,
                                     const std::string& found);
  bool ConfirmCabAdd();
  void PrepareNewArchive();

  // The writer for the open archive (CreateCompressor), bound to the report and progress;
  // null after the writer choice's message.
  std::unique_ptr<TCustomCClass> WriterForArchive();
  void ShowProgressWindow(const std::string& label);
  void Reload();

  bool ReadFromCache(const std::string& name, double lastWrite);
  void ReadArchive(const std::string& name, double lastWrite);
  void AppendRecord(const TVireo& lister);
  const TFile* Record(int32_t index) const;

  // Engine component wiring shared by the operations.
  void BindReport(TZipCommon& c);
  void BindProgress(TZipCommon& c);
  void BindNextVolume(TZipCommon& c);
  void BindPassword(TZipCommon& c);
  void BindOverwrite(TCustomDClass& r);
  // The reader for the archive's type, or null after the message that says why.
  std::unique_ptr<TCustomDClass> ReaderForArchive();
  TOverwriteQuestion Question(const std::string& target, const std::string& member);

  void Fail(int32_t code, const std::string& member, const std::string& detail = {});
  void NoteMemberEnd(const std::string& member, bool pass);
  void FailFatal(int32_t code, const std::string& member, const std::string& text = {});
  TVireoWindows& Windows() { return *windows_; }

  TNoWindows noWindows_;
  TVireoWindows* windows_ = &noWindows_;
  TListingCache cache_;
  std::vector<std::string> exclude_;  // SetExtractOptions
  bool junkPaths_ = false;
  std::string sfxStubDir_ = DefaultSfxStubDir();
  TProgramStarter* starter_ = nullptr;
  std::string archiveName_;
  int32_t hostData_ = 0;
  std::unique_ptr<TVireo> lister_;
  TArcType arcType_ = atNA;
  bool progressShown_ = false;
  int32_t overwriteState_ = plat::kOverwriteAsk;
  TListing listing_;
  const TListingSink* sink_ = nullptr;  // set while ListArchive runs
  TFile streamed_;                      // the record handed to the sink, reused
  std::unordered_map<std::string, size_t> byName_;  // built on the first overwrite question
  struct Comments {
    bool Read = false;
    std::string Archive;
    std::unordered_map<std::string, std::string> ByName;
  } comments_;
  bool busy_ = false;
  TVireoReport report_;
  int32_t archiveReads_ = 0, cacheReads_ = 0;
};

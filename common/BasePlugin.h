// The plug-in contract between the shell library, the launcher and archive plug-ins:
// two custom (non-dispatch) interfaces straight off IUnknown, their identities, the
// plug-in library's COM identities and the fixed texts passed through them.
//
// The vtable order is binary contract: never insert, remove or reorder a method.
// Value types: WideString = BSTR (in) / BSTR* (out, cleared first), Integer = int32_t,
// Cardinal = uint32_t, Boolean = one byte (0/1), TDateTime = double (days since
// 1899-12-30, local time). No method reports failure through its result.
#pragma once
#include <cstdint>

#include "common/ComTypes.h"

struct IBaseCompressedFile;

// The plug-in object: which extensions it handles, and a factory of compressed files.
struct IBasePlugin : public IUnknown {
  virtual void STDMETHODCALLTYPE GetSupportedExtensions(BSTR* Extensions) = 0;                        // 3
  virtual int32_t STDMETHODCALLTYPE CreateCompressedFile(BSTR FileName,
                                                         IBaseCompressedFile** CompressedFile) = 0;  // 4
  virtual void STDMETHODCALLTYPE GetEditableExtensions(BSTR* Extensions) = 0;                         // 5
  virtual void STDMETHODCALLTYPE GetViewableExtensions(BSTR* Extensions) = 0;                         // 6

 protected:
  ~IBasePlugin() = default;
};

// One archive: its member listing by index and every operation on it.
struct IBaseCompressedFile : public IUnknown {
  virtual int32_t STDMETHODCALLTYPE GetCount() = 0;                                                 // 3
  virtual int32_t STDMETHODCALLTYPE Extract(BSTR FileSpec, BSTR DestDir, int32_t Reserved,
                                            int32_t OverwriteMode) = 0;                             // 4
  virtual int32_t STDMETHODCALLTYPE GetFileName(int32_t Index, BSTR* Name) = 0;                     // 5
  virtual int32_t STDMETHODCALLTYPE CreateArchive(BSTR FileName, int32_t Reserved) = 0;             // 6
  virtual int32_t STDMETHODCALLTYPE OpenArchive(BSTR FileName) = 0;                                 // 7
  virtual int32_t STDMETHODCALLTYPE GetImageIndex(int32_t Index, int32_t* Value) = 0;               // 8
  virtual int32_t STDMETHODCALLTYPE GetFileType(int32_t Index, BSTR* Value) = 0;                    // 9
  virtual int32_t STDMETHODCALLTYPE GetCompressedSize(int32_t Index, uint32_t* Value) = 0;          // 10
  virtual int32_t STDMETHODCALLTYPE GetUncompressedSize(int32_t Index, uint32_t* Value) = 0;        // 11
  virtual int32_t STDMETHODCALLTYPE DeleteFiles(BSTR FileSpec) = 0;                                 // 12
  virtual int32_t STDMETHODCALLTYPE AddFiles(BSTR FileList, BSTR DestFolder, BSTR Password) = 0;    // 13
  virtual int32_t STDMETHODCALLTYPE ViewFile(BSTR MemberName) = 0;                                  // 14
  virtual int32_t STDMETHODCALLTYPE GetDate(int32_t Index, double* Value) = 0;                      // 15
  virtual int32_t STDMETHODCALLTYPE AddFolder(BSTR Folder, BSTR DestFolder, BSTR Password) = 0;     // 16
  virtual int32_t STDMETHODCALLTYPE TestArchive(BSTR FileSpec) = 0;                                 // 17
  virtual int32_t STDMETHODCALLTYPE GetComment(int32_t Index, BSTR* Comment) = 0;                   // 18
  virtual int32_t STDMETHODCALLTYPE MakeSelfExtractor(BSTR ArchiveName, BSTR ExeName) = 0;          // 19
  virtual int32_t STDMETHODCALLTYPE SetHostData(int32_t Value) = 0;                                 // 20
  virtual int32_t STDMETHODCALLTYPE GetAttributes(int32_t Index, uint8_t* ReadOnly, uint8_t* Hidden,
                                                  uint8_t* Archive, uint8_t* System) = 0;           // 21
  virtual void STDMETHODCALLTYPE RenameFile(BSTR OldName, BSTR NewName) = 0;                        // 22
  virtual int32_t STDMETHODCALLTYPE SetComment(int32_t Index, BSTR Comment) = 0;                    // 23
  virtual int32_t STDMETHODCALLTYPE AddItems(BSTR ItemList, BSTR DestFolder, BSTR Password) = 0;    // 24
  virtual int32_t STDMETHODCALLTYPE GetMethod(int32_t Index, BSTR* Value) = 0;                      // 25
  virtual int32_t STDMETHODCALLTYPE GetRatio(int32_t Index, BSTR* Value) = 0;                       // 26
  virtual int32_t STDMETHODCALLTYPE GetCrc(int32_t Index, BSTR* Value) = 0;                         // 27
  virtual int32_t STDMETHODCALLTYPE CancelOperation() = 0;                                          // 28
  virtual int32_t STDMETHODCALLTYPE GetArchiveName(BSTR* Name) = 0;                                 // 29
  virtual int32_t STDMETHODCALLTYPE CloseArchive() = 0;                                             // 30

 protected:
  ~IBaseCompressedFile() = default;
};

// Second interface of the plug-in's compressed-file object; no deliverable calls it.
// Name is a single-byte (ANSI) string; the result is a one-byte Boolean.
struct IFolderQuery : public IUnknown {
  virtual uint8_t STDMETHODCALLTYPE IsFolder(const char* Name) = 0;  // 3

 protected:
  ~IFolderQuery() = default;
};

extern const IID IID_IBasePlugin;          // {E00BEB37-C7B3-4FFF-A141-2E3D71C24BB5}
extern const IID IID_IBaseCompressedFile;  // {D966F6BE-B3CC-4699-8EAE-5E7708D763DE}
extern const IID IID_IFolderQuery;         // {AC2D6C76-F17D-4312-BE29-C76DC457C676}
extern const GUID LIBID_base;              // type library declaring the two contract interfaces
extern const GUID LIBID_Vireo;             // the plug-in library's own type library
extern const CLSID CLSID_VireoPlugin;
extern const CLSID CLSID_VireoCompressedFile;

namespace plat {
template <> struct InterfaceId<IBasePlugin> {
  static const IID& get() { return IID_IBasePlugin; }
};
template <> struct InterfaceId<IBaseCompressedFile> {
  static const IID& get() { return IID_IBaseCompressedFile; }
};
template <> struct InterfaceId<IFolderQuery> {
  static const IID& get() { return IID_IFolderQuery; }
};

inline constexpr char kVireoPluginProgID[] = "Vireo.VireoPlugin";
inline constexpr char kVireoCompressedFileProgID[] = "Vireo.VireoCompressedFile";
inline constexpr char kVireoPluginClassName[] = "VireoPlugin";
inline constexpr char kVireoCompressedFileClassName[] = "VireoCompressedFile";
inline constexpr char kVireoTypeLibHelp[] = "Vireo Library";
inline constexpr uint16_t kVireoTypeLibMajor = 1, kVireoTypeLibMinor = 0;
inline constexpr uint32_t kVireoTypeLibLcid = 0x0409;

// Extension lists: lower-case, leading dot, every entry (the last too) ended by CR LF.
inline constexpr char kSupportedExtensions[] =
    ".arc\r\n.ace\r\n.arj\r\n.bh\r\n.cab\r\n.gz\r\n.jar\r\n.lha\r\n.lhz\r\n.rar\r\n.tar\r\n"
    ".tar.gz\r\n.zoo\r\n.zip\r\n";
inline constexpr char kEditableExtensions[] =
    ".bh\r\n.cab\r\n.jar\r\n.lha\r\n.lhz\r\n.tar.gz\r\n.zip\r\n";
inline constexpr char kViewableExtensions[] =
    ".arc\r\n.ace\r\n.arj\r\n.gz\r\n.rar\r\n.tar.gz\r\n.zoo\r\n";

// Extract's overwrite modes: 10 never asks; anything else (callers pass 5) asks per file.
inline constexpr int32_t kOverwriteAsk = 5;
inline constexpr int32_t kOverwriteAlways = 10;
}  // namespace plat

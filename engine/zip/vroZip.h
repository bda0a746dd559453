// TZip and TJar: the zip writers on the update driver. New members are deflated (zlib, at the
// DeflateType levels) or stored, optionally with traditional encryption; existing members are
// carried over as stored bytes under their (possibly new) names with their directory entries
// rebuilt for their new positions; the directory, zip64 records when they are needed, the end
// record and the archive comment close the archive.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/vroStreams.h"
#include "engine/core/vroUpdate.h"
#include "engine/zip/vroZipDir.h"
#include "engine/zip/vroZipRecords.h"
#include "engine/zip/vroZipVolumes.h"

namespace vro {

// A member as it goes into the new central directory.
struct TZipOutMember {
  TZipCentralHeader Central;   // 32-bit fields as they will be written (before zip64 rework)
  std::string RawName;         // bytes as stored
  std::vector<uint8_t> Extra;  // central extra field without zip64 / 64-bit blocks
  std::string Comment;
  uint64_t Packed = 0;
  uint64_t Unpacked = 0;
  uint64_t Offset = 0;         // local header position in the new archive
  uint32_t LocalSize = 0;      // local header, name and extra field as written
  bool Enciphered = false;     // headers of the enciphered-header variant
};

// What the end records state: the directory's extent and where it and they lie.
struct TZipEndFields {
  uint64_t Count = 0;        // members in the directory
  uint64_t CountOnDisk = 0;  // central headers on the disk of the end record
  uint64_t DirSize = 0;
  uint64_t DirOffset = 0;    // on the directory's first disk
  uint32_t DirDisk = 0;      // disk of the directory's first header
  uint32_t ThisDisk = 0;     // disk of the end records
  uint64_t At = 0;           // where the end records start on their disk
  std::string Comment;
};

// The stored form of a member name: "/" separators; plain ASCII as it is, otherwise the code
// page when it can hold every character, else UTF-8 with general-purpose bit 11 (utf8 set).
std::string EncodeZipName(const std::string& name, bool translateOem, unsigned oemCodePage,
                          bool preferUtf8, bool& utf8);

// The Unicode path block (0x7075) for a stored name that is not plain ASCII, else nothing.
std::vector<uint8_t> ZipNameExtra(const std::string& name, const std::string& raw);

// The extra field of a new member, local and central alike: the Unicode path (left out when
// names are enciphered: it would show them) and its exact time (0x5455, and NTFS on Windows).
std::vector<uint8_t> ZipNewMemberExtra(const std::string& name, const std::string& raw,
                                       TDateTime date, bool namesHidden);

// The extra field without the blocks a writer recomputes: zip64 (0x0001), the engine's own
// 64-bit block (0x0064), and, for a renamed member, the Unicode path (0x7075) of its old name.
std::vector<uint8_t> StripZipExtra(const std::vector<uint8_t>& extra, bool dropUnicodePath);

}  // namespace vro

class TZip : public TCustomCClass {
 public:
  TZip();

  // The archive comment to write: used when modified (SetText), else the old one is kept.
  TMainCommentStream ZipComment;
  // Every header written with the enciphered-header variant (only this engine reads it).
  bool EncryptHeaders = false;
  vro::TZipHeaderKeys HeaderKeys = vro::kDefaultZipHeaderKeys;
  unsigned OemCodePage = 437;
  // Above 0 the archive is written as a split set of numbered volumes (x.z01, x.z02 ...
  // x.zip) of at most this many bytes each; 0 writes one file.
  int64_t VolumeSize = 0;
  // Bytes kept free on the first volume of a split set.
  int64_t LeaveSpaceOnFirstDisk = 0;

  // A member comment to store with the next write (the name as listed, "\" separators).
  void SetMemberComment(const std::string& member, const std::string& comment);
  // Rewrites the archive with the pending comments (ZipComment and SetMemberComment) and
  // nothing else; returns the number of members written, 0 when nothing was done.
  int32_t CommitComments();
  int32_t CheckMemberName(const std::string& name, bool folder) const override;

 protected:
  bool PrepareWrite() override;
  bool WritesAes() const override { return true; }
  bool FormatChanged() const override;
  void ReadMembers(TStream32& old, std::vector<THeaderEntry>& list) override;
  void CompressFile(THeaderEntry& e, TStream32& src, TStream32& out) override;
  void CopyMember(THeaderEntry& e, TStream32& old, TStream32& out) override;
  void CopyRenamedMember(THeaderEntry& e, TStream32& old, TStream32& out) override;
  void WriteDirectory(const std::vector<THeaderEntry>& list, TStream32& out) override;
  bool InstallArchive(TStream32& built, const std::function<bool()>& commit) override;
  bool ReadFirstHeader(TStream32& old, std::string& name) override;
  bool ReadNextHeader(TStream32& old, std::string& name) override;

  virtual bool IsJar() const { return false; }

 private:
  vro::TZipReadOptions ReadOptions(int* errors);
  void CopyOld(THeaderEntry& e, TStream32& old, TStream32& out, const std::string* newName);
  void WriteFolder(THeaderEntry& e, TStream32& out);
  bool CompressOnce(THeaderEntry& e, TStream32& src, TStream32& out, bool reserve64);
  uint32_t WriteLocal(TStream32& out, const vro::TZipLocalHeader& h, const std::string& raw,
                  const std::vector<uint8_t>& extra, bool enciphered);
  void Record(vro::TZipOutMember m, const std::string& name);
  // A member's central header, name, extra field and comment with its local header at
  // `offset` on disk `disk`.
  std::vector<uint8_t> CentralRecord(const vro::TZipOutMember& m, uint32_t disk,
                                     uint64_t offset) const;
  // The zip64 end record and locator when a field needs them, the end record, the comment.
  static std::vector<uint8_t> EndRecords(const vro::TZipEndFields& f);
  std::string ArchiveComment() const;
  bool WriteSplitSet(TStream32& built);
  uint32_t DosDateFor(TDateTime date) const;
  const std::string* PendingComment(const std::string& name) const;

  // An old archive that is a split set: its volumes read as one (carried-over members are
  // copied from there), and the names of the volumes before its last.
  bool OpenOldSet(TStream32& last, vro::TZipReadOptions& opt);
  void CloseOldSet();
  void RemoveOldVolumes(const std::vector<std::string>& keep);
  std::unique_ptr<vro::TZipVolumeSet> oldSet_;
  std::unique_ptr<vro::TZipVolumeStream> oldSetStream_;
  std::vector<std::string> oldVolumes_;

  std::map<int64_t, vro::TZipMember> old_;  // old members by local-header position
  std::vector<vro::TZipOutMember> written_;
  uint64_t dirStart_ = 0;  // where the directory begins in the built archive
  std::string oldComment_;
  std::vector<std::pair<std::string, std::string>> memberComments_;
  bool commentsOnly_ = false;
  std::vector<vro::TZipMember> readList_;  // swRead
  size_t readPos_ = 0;
};

class TJar : public TZip {
 public:
  TJar();

 protected:
  bool IsJar() const override { return true; }
};

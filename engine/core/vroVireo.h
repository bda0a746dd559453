// TVireo: lists the members of an archive of any detected type without extracting
// anything. Every member header read is announced through OnReadFile; every selected member
// fills the entry record and is reported through OnRead; OnTotals closes the listing.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "engine/codec/CodecIO.h"
#include "engine/core/vroBase.h"
#include "engine/core/vroEntry.h"
#include "engine/core/vroRandomAccess.h"
#include "engine/zip/vroZipVolumes.h"

using TOnReadFile = std::function<void(TZipCommon& Sender, const std::string& FileName)>;

class TVireo : public TZipCommon {
 public:
  TVireo();
  ~TVireo() override;

  bool ShowEmptyDirs = false;
  TOnReadFile OnReadFile;
  // Headers read before the listing gives up (a bound for damaged or hostile input).
  uint32_t MaxHeaders = 10'000'000;
  // Lines searched for the start of each uu/xx/Base64 file (as TUUDecode's MaxHeaderLines).
  int32_t MaxHeaderLines = 100;

  // Lists ArchiveFile. False when already listing, on a fatal error or an escaped exception.
  bool Activate();
  bool Busy() const { return busy_; }

  // The entry record: during OnRead it describes the reported member.
  const vro::TEntry& Entry() const { return entry_; }
  // How many members the listing will report at most, when the archive says so before the
  // first one (a zip directory); 0 when unknown. Lets a host size its records once.
  size_t MemberCountHint() const { return countHint_; }
  int32_t FileCount() const { return fileCount_; }
  int64_t TotalPacked() const { return totalPacked_; }
  int64_t TotalUnpacked() const { return totalUnpacked_; }

  // The engine's name conversion: OEM (or ANSI) bytes to UTF-8, "/" to "\".
  std::string ConvertName(const std::string& raw) const;
  // ConvertName, except that names of valid UTF-8 with high bytes are taken as UTF-8.
  std::string ConvertLocaleName(const std::string& raw) const;

 private:
  struct Listing;
  void Run();
  void ListZip();
  // The volumes of a split zip set, when all of them lie beside the archive.
  bool OpenSplitVolumes(vro::TZipVolumeSet& set);
  void ListLha();
  void ListArj();
  void ListArc();
  void ListZoo();
  void ListBh();
  void ListCab();
  void ListRar();
  void ListRar4(uint64_t pos);
  void ListRar5(uint64_t pos);
  void ListAce();
  void ListTar();
  void ListTarStream(vro::ByteSource& src, uint64_t base);
  void ListGzip();
  // Lists the tar inside a gzip or .Z; false (nothing listed) when the content is no tar.
  bool ListNestedTar(uint64_t start, bool unixCompress);
  void ListUU();
  void ListHa();
  void ListMsGz();

  // Announces a header and, when selected, reports the entry. `selectable` is false for
  // gzip members. Returns false once the listing is to stop (cancel).
  bool Member(vro::TEntry e, bool folder, bool selectable = true);
  bool Selected(const std::string& name);
  // Counts a member into FileCount and the totals without reporting it again.
  void CountOnly(const vro::TEntry& e);
  // True while the loop may read another header at `next` after one at `pos`.
  bool Advance(uint64_t pos, uint64_t next);
  // Switches to the next volume of a split set. `stored` is a name the archive holds
  // (cabinets), else the set's naming rule is used. False (after a report naming the
  // volume) when there is none, or when the host refused it.
  bool NextVolumeFile(const std::string& stored = {});

  bool busy_ = false;
  vro::TEntry entry_;
  int32_t fileCount_ = 0;
  int64_t totalPacked_ = 0, totalUnpacked_ = 0;
  uint32_t headers_ = 0;
  size_t countHint_ = 0;
  std::unique_ptr<vro::FileAccess> file_;
};

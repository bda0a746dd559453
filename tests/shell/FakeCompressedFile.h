// A compressed file over an in-memory member list, counting the getter calls the items
// make, for tests of the archive items and folders.
#pragma once
#include <string>
#include <vector>

#include "common/BasePlugin.h"
#include "common/ComObject.h"

// FakeMember is one member row. Its defaults describe a file with the archive flag set, and its
// method, ratio and CRC are strings returned exactly as stored.
struct FakeMember {
  std::string Name;
  uint32_t Packed = 0, Size = 0;
  double Date = 0;
  bool ReadOnly = false, Hidden = false, Archive = true, System = false;
  std::string Comment, Method = "Deflated", Ratio = "50%", Crc = "123456";
};

// TFakeCompressedFile answers each getter from members_ by index through at(), so an index outside
// the list throws std::out_of_range.
class TFakeCompressedFile : public plat::ComObject<IBaseCompressedFile> {
 public:
  TFakeCompressedFile(std::string archive, std::vector<FakeMember> members)
      : archive_(std::move(archive)), members_(std::move(members)) {}
  // Calls counts every per-member getter, including GetFileName and GetComment. GetCount and
  // GetArchiveName are not counted.
  int Calls = 0;  // member getters asked
  // Renames records each (old, new) pair as plain strings.
  std::vector<std::pair<std::string, std::string>> Renames;
  // The add operations asked: "AddFiles|AddFolder|AddItems", list, destination folder.
  std::vector<std::vector<std::string>> Adds;
  // Opens and Closes count the calls to OpenArchive and CloseArchive.
  int Opens = 0, Closes = 0;

  int32_t STDMETHODCALLTYPE GetCount() override { return static_cast<int32_t>(members_.size()); }
  int32_t STDMETHODCALLTYPE Extract(BSTR, BSTR, int32_t, int32_t) override { return 0; }
  int32_t STDMETHODCALLTYPE GetFileName(int32_t i, BSTR* n) override { return Text(i, n, &FakeMember::Name); }
  int32_t STDMETHODCALLTYPE CreateArchive(BSTR, int32_t) override { return 0; }
  // OpenArchive only counts the call and returns 1; the member list stays as the constructor set
  // it.
  int32_t STDMETHODCALLTYPE OpenArchive(BSTR) override {
    ++Opens;
    return 1;
  }
  // The image index is always 5, whatever the index, and it never checks bounds.
  int32_t STDMETHODCALLTYPE GetImageIndex(int32_t, int32_t* v) override {
    ++Calls;
    *v = 5;
    return 0;
  }
  // The file type is always "Text Document", whatever the index.
  int32_t STDMETHODCALLTYPE GetFileType(int32_t, BSTR* v) override {
    ++Calls;
    *v = plat::ToBSTR("Text Document");
    return 0;
  }
  int32_t STDMETHODCALLTYPE GetCompressedSize(int32_t i, uint32_t* v) override { return Num(i, v, &FakeMember::Packed); }
  int32_t STDMETHODCALLTYPE GetUncompressedSize(int32_t i, uint32_t* v) override { return Num(i, v, &FakeMember::Size); }
  int32_t STDMETHODCALLTYPE DeleteFiles(BSTR) override { return 0; }
  int32_t STDMETHODCALLTYPE AddFiles(BSTR l, BSTR d, BSTR) override { return Add("AddFiles", l, d); }
  int32_t STDMETHODCALLTYPE ViewFile(BSTR) override { return 0; }
  int32_t STDMETHODCALLTYPE GetDate(int32_t i, double* v) override {
    ++Calls;
    *v = members_.at(static_cast<size_t>(i)).Date;
    return 0;
  }
  int32_t STDMETHODCALLTYPE AddFolder(BSTR l, BSTR d, BSTR) override { return Add("AddFolder", l, d); }
  int32_t STDMETHODCALLTYPE TestArchive(BSTR) override { return 0; }
  int32_t STDMETHODCALLTYPE GetComment(int32_t i, BSTR* c) override { return Text(i, c, &FakeMember::Comment); }
  int32_t STDMETHODCALLTYPE MakeSelfExtractor(BSTR, BSTR) override { return 0; }
  int32_t STDMETHODCALLTYPE SetHostData(int32_t) override { return 0; }
  int32_t STDMETHODCALLTYPE GetAttributes(int32_t i, uint8_t* r, uint8_t* h, uint8_t* a, uint8_t* s) override {
    ++Calls;
    const FakeMember& m = members_.at(static_cast<size_t>(i));
    *r = m.ReadOnly, *h = m.Hidden, *a = m.Archive, *s = m.System;
    return 0;
  }
  // RenameFile only records the pair; members_ keeps the old name.
  void STDMETHODCALLTYPE RenameFile(BSTR o, BSTR n) override { Renames.push_back({plat::FromBSTR(o), plat::FromBSTR(n)}); }
  int32_t STDMETHODCALLTYPE SetComment(int32_t, BSTR) override { return 0; }
  int32_t STDMETHODCALLTYPE AddItems(BSTR l, BSTR d, BSTR) override { return Add("AddItems", l, d); }
  int32_t STDMETHODCALLTYPE GetMethod(int32_t i, BSTR* v) override { return Text(i, v, &FakeMember::Method); }
  int32_t STDMETHODCALLTYPE GetRatio(int32_t i, BSTR* v) override { return Text(i, v, &FakeMember::Ratio); }
  int32_t STDMETHODCALLTYPE GetCrc(int32_t i, BSTR* v) override { return Text(i, v, &FakeMember::Crc); }
  int32_t STDMETHODCALLTYPE CancelOperation() override { return 0; }
  int32_t STDMETHODCALLTYPE GetArchiveName(BSTR* n) override {
    *n = plat::ToBSTR(archive_);
    return 0;
  }
  int32_t STDMETHODCALLTYPE CloseArchive() override {
    ++Closes;
    return 0;
  }

 private:
  // Add records the operation, list and destination in that order, ignores the third argument and
  // always reports 0.
  int32_t Add(const char* op, BSTR list, BSTR dest) {
    Adds.push_back({op, plat::FromBSTR(list), plat::FromBSTR(dest)});
    return 0;
  }
  // Text serves name, comment, method, ratio and CRC. The member pointer picks the field, and each
  // call adds one to Calls.
  int32_t Text(int32_t i, BSTR* out, std::string FakeMember::*field) {
    ++Calls;
    *out = plat::ToBSTR(members_.at(static_cast<size_t>(i)).*field);
    return 0;
  }
  // Num does the same for the two sizes.
  int32_t Num(int32_t i, uint32_t* out, uint32_t FakeMember::*field) {
    ++Calls;
    *out = members_.at(static_cast<size_t>(i)).*field;
    return 0;
  }
  std::string archive_;
  std::vector<FakeMember> members_;
};

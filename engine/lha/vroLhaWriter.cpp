#include "engine/lha/vroLhaWriter.h"

#include <algorithm>

#include "engine/codec/LzhEncoder.h"
#include "common/CodePage.h"
#include "engine/core/vroCRC.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroMemberSource.h"
#include "engine/core/vroPaths.h"
#include "engine/core/vroText.h"

namespace {

// A self-extractor's program is searched for the first header within this many bytes.
constexpr int64_t kMaxStub = 1 << 20;

// "-lh6-" as this writer makes it: a 16 KiB dictionary with the -lh6- position tree, so
// every -lh6- decoder (32 KiB window) reads it.
constexpr vro::LzhEncodeParams kLh6Write{14, 5, 15, 256};

constexpr uint8_t kFolderAttr = 0x10;

using MemberSource = vro::TMemberSource<vro::TCrc16>;

void WriteHeader(const vro::TLhaHeader& h, TStream32& out) {
  const std::vector<uint8_t> b = h.Level == 2 ? vro::MakeLhaHeader2(h) : vro::MakeLhaHeader0(h);
  out.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
}

}  // namespace

TLha::TLha() {
  SetArcType(atLha);
  CompressMethod = cmFrozen6;
  DefaultExt = ".LHA";
}

bool TLha::Level0Name(const std::string& name, std::string& bytes) const {
  bool lossless = true;
  bytes = TranslateOemChar ? plat::Utf8ToOem(name, plat::cpOemUS, &lossless)
                           : plat::Utf8ToAnsi(name, plat::cpAnsiLatin1, &lossless);
  return lossless && !bytes.empty() && bytes.size() + vro::kLhaUnixExt0 <= vro::kLhaMaxName0;
}

int32_t TLha::CheckMemberName(const std::string& name, bool folder) const {
  if (const int32_t code = TCustomCClass::CheckMemberName(name, folder)) return code;
  // What level 0 cannot hold goes into a level-2 header, whose name extensions are
  // limited only by its 16-bit size.
  return name.size() < kLevel2MaxName ? 0 : E_BADFILENAME;
}

std::vector<uint8_t> TLha::RenamedHeader(const std::vector<uint8_t>& raw,
                                         const std::string& name) const {
  // The new name goes in the encoding the header's other names are read in.
  vro::TLhaHeader h;
  vro::MemorySource src(raw.data(), raw.size());
  if (!vro::ReadLhaHeader(src, h)) throw E_RAISE(E_BADHEADER, name);
  // A folder member's name keeps its closing separator; a file's never has one. A symbolic
  // link keeps its target after the new name, stored as before.
  const auto stored = [&h](std::string n) {
    if (h.IsDir) n = vro::IncludeBackslash(n);
    return h.IsLink ? n + "|" + h.LinkTarget : n;
  };
  if (name.empty() || (!h.IsDir && name.back() == '\\')) throw E_RAISE(E_BADFILENAME, name);
  bool lossless = true;
  const std::string bytes = vro::LhaNameFromUtf8(h, name, TranslateOemChar, &lossless);
  if (lossless && !bytes.empty()) {
    try {
      return vro::RenameLhaHeader(raw, stored(bytes));
    } catch (const E_RAISE& e) {
      if (e.ECode != E_BADFILENAME || h.Level >= 2) throw E_RAISE(e.ECode, name);
    }
  } else if (h.Level >= 2) {
    throw E_RAISE(E_BADFILENAME, name);
  }
  // A level-0 or level-1 header cannot hold the name: the member gets a level-2 header with
  // the same method, sizes, CRC, time and mode, its data unchanged.
  vro::TLhaHeader h2 = h;
  h2.Level = 2;
  h2.OsId = 'U';
  h2.Name = stored(name);
  const int64_t unixTime = h.UnixTime ? *h.UnixTime : vro::DosToUnix(h.Time);
  h2.Time = static_cast<uint32_t>(std::clamp<int64_t>(unixTime, 0, UINT32_MAX));
  return vro::MakeLhaHeader2(h2);
}

// ---- reading the old archive ---------------------------------------------------------

int64_t TLha::MembersStart(TStream32& old) {
  if (ArchiveStart >= 0) return ArchiveStart;
  const int64_t n = std::min(old.Size(), kMaxStub + 4096);
  std::vector<uint8_t> head(static_cast<size_t>(n));
  old.SetPosition(0);
  old.ReadBuffer(head.data(), n);
  const int64_t start = vro::FindLhaStart(head.data(), head.size());
  // An archive of nothing but the end mark has no member to find.
  if (start < 0 && !head.empty() && head[0] != 0) FatalError(E_BADHEADER);
  return start < 0 ? 0 : start;
}

bool TLha::ReadMember(TStream32& old, THeaderEntry& e) {
  const int64_t start = old.Position();
  vro::TLhaHeader h;
  try {
    vro::TStreamSource src(old);
    if (!vro::ReadLhaHeader(src, h)) return false;
  } catch (const E_RAISE& err) {
    if (err.ECode == E_CANCELED) throw;
    // A damaged old archive is not rewritten: what follows the damage would be lost.
    FatalError(err.ECode, {}, ArchiveFile());
  }
  const int64_t dataPos = old.Position();
  if (h.PackedSize > static_cast<uint64_t>(old.Size() - dataPos))
    FatalError(E_UNEXPECTEDEOF, {}, ArchiveFile());
  e = THeaderEntry{};
  e.Name = vro::LhaNameToUtf8(h, TranslateOemChar);
  e.Action = THeaderEntry::acCopy;
  e.DataOffset = start;
  e.DataSize = dataPos - start + static_cast<int64_t>(h.PackedSize);
  e.Header.resize(static_cast<size_t>(dataPos - start));
  old.SetPosition(start);
  old.ReadBuffer(e.Header.data(), static_cast<int64_t>(e.Header.size()));
  e.Date = vro::LhaMemberDate(h);
  e.Size = h.IsDir ? 0 : h.OrigSize;
  e.Attr = h.Attr | (h.IsDir ? kFolderAttr : 0);
  old.SetPosition(dataPos + static_cast<int64_t>(h.PackedSize));
  return true;
}

void TLha::ReadMembers(TStream32& old, std::vector<THeaderEntry>& list) {
  old.SetPosition(MembersStart(old));
  THeaderEntry e;
  while (ReadMember(old, e)) {
    if (Switch == swDelete && MarkForDelete(e.Name)) e.Action = THeaderEntry::acDelete;
    list.push_back(std::move(e));
  }
}

bool TLha::ReadFirstHeader(TStream32& old, std::string& name) {
  old.SetPosition(MembersStart(old));
  return ReadNextHeader(old, name);
}

bool TLha::ReadNextHeader(TStream32& old, std::string& name) {
  THeaderEntry e;
  if (!ReadMember(old, e)) return false;
  name = e.Name;
  return true;
}

// ---- writing -----------------------------------------------------------------------

bool TLha::StoresByType(const std::string& name) const {
  const size_t sep = name.find_last_of('\\');
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return false;
  const std::string ext = name.substr(dot);
  return std::any_of(StoreFilesOfType.begin(), StoreFilesOfType.end(),
                     [&](const std::string& t) { return vro::SameText(t, ext); });
}

bool TLha::Encode(vro::TLhaHeader& h, TStream32& src, uint64_t size, TStream32& out) {
  const int64_t dataStart = out.Position();
  int64_t reported = 0;
  MemberSource in(*this, src, size, reported);
  vro::TStreamSink sink(out);
  const vro::LzhEncodeParams& p = CompressMethod == cmFrozen5 ? vro::kLh5Enc : kLh6Write;
  // The encoder gives up as soon as its output reaches the source size.
  const vro::LzhEncodeResult r = vro::LzhEncode(p, in, sink, size - 1);
  if (!r.Fits || r.InSize != size) {
    out.SetSize(dataStart);
    out.SetPosition(dataStart);
    return false;
  }
  h.MethodId = CompressMethod == cmFrozen5 ? "-lh5-" : "-lh6-";
  h.PackedSize = r.OutSize;
  h.OrigSize = r.InSize;
  h.Crc = in.Crc();
  return true;
}

void TLha::Store(vro::TLhaHeader& h, TStream32& src, uint64_t size, TStream32& out) {
  int64_t reported = 0;
  src.SetPosition(0);
  MemberSource in(*this, src, size, reported);
  std::vector<uint8_t> buf(32768);
  uint64_t total = 0;
  for (size_t got; (got = in.Read(buf.data(), buf.size())) != 0; total += got)
    out.WriteBuffer(buf.data(), static_cast<int64_t>(got));
  h.MethodId = "-lh0-";
  h.PackedSize = h.OrigSize = total;
  h.Crc = in.Crc();
}

void TLha::CompressFile(THeaderEntry& e, TStream32& src, TStream32& out) {
  const bool folder = e.IsFolder();
  const std::string name = folder ? vro::IncludeBackslash(e.Name) : e.Name;
  const TDateTime date = DateToApply(e.Date);
  vro::TLhaHeader h;
  // Level 0 where it holds the member, as archives always had it; level 2 (UTF-8 name,
  // Unix time) for a name level 0 cannot store or a date outside the DOS range.
  // Both carry the exact UTC time (level 0 in LHa for UNIX's extension): the DOS date-time
  // is local to where the archive was made.
  const uint32_t unixTime =
      static_cast<uint32_t>(std::clamp<int64_t>(vro::DateTimeToUnix(date), 0, UINT32_MAX));
  const uint32_t perms = e.UnixMode ? e.UnixMode & 07777 : folder ? 0755 : 0644;
  h.UnixMode = static_cast<uint16_t>((folder ? 0040000 : 0100000) | perms);
  if (Level0Name(name, h.Name) && vro::DateTimeToDos(date) != 0) {
    h.Time = vro::DateTimeToDos(date);
    h.UnixTime = unixTime;
  } else {
    h.Level = 2;
    h.Name = name;
    h.OsId = 'U';
    h.Time = unixTime;
  }
  h.Attr = folder ? kFolderAttr : static_cast<uint8_t>(e.Attr & 0xEF);
  h.MethodId = folder ? "-lhd-" : "-lh0-";
  const uint64_t size = folder ? 0 : static_cast<uint64_t>(src.Size());
  h.OrigSize = size;
  // The provisional header already refuses sizes of 4 GiB or more (32-bit fields) and names
  // too long for its size byte, before any data is written.
  const int64_t headerAt = out.Position();
  WriteHeader(h, out);
  if (size == 0) return;  // folders and empty files: "-lh0-"/"-lhd-", sizes 0, CRC 0
  const bool store = CompressMethod == cmStore || StoresByType(e.Name);
  if (store || !Encode(h, src, size, out)) Store(h, src, size, out);
  const int64_t end = out.Position();
  out.SetPosition(headerAt);
  WriteHeader(h, out);
  out.SetPosition(end);
  e.Size = h.OrigSize;
}

void TLha::CopyRenamedMember(THeaderEntry& e, TStream32& old, TStream32& out) {
  std::vector<uint8_t> header;
  try {
    header = RenamedHeader(e.Header, e.NewName);
  } catch (const E_RAISE& err) {
    FatalError(err.ECode, e.NewName, e.Name);  // the old archive stays as it is
  }
  out.WriteBuffer(header.data(), static_cast<int64_t>(header.size()));
  const int64_t dataSize = e.DataSize - static_cast<int64_t>(e.Header.size());
  old.SetPosition(e.DataOffset + static_cast<int64_t>(e.Header.size()));
  if (out.CopyFrom(old, dataSize) != dataSize) throw E_RAISE(E_UNEXPECTEDEOF);
}

// The archive ends with a 0 header-size byte; an archive whose members are all gone is that
// byte alone.
void TLha::WriteDirectory(const std::vector<THeaderEntry>&, TStream32& out) {
  const uint8_t end = 0;
  out.WriteBuffer(&end, 1);
}

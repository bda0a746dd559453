#include "engine/zip/vroZip.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/CodePage.h"
#include "common/FileSystem.h"
#include "engine/core/vroBytes.h"
#include "engine/core/vroCRC.h"
#include "engine/core/vroDates.h"
#include "engine/zip/vroDeflate.h"
#include "engine/zip/vroDiskSpan.h"
#include "engine/core/vroFileOps.h"
#include "engine/core/vroPaths.h"
#include "engine/core/vroRandom.h"
#include "engine/codec/WinZipAes.h"
#include "engine/core/vroText.h"

namespace vro {
namespace {

constexpr uint32_t kMax32 = 0xFFFFFFFFu;
constexpr uint16_t kMax16 = 0xFFFF;
constexpr uint16_t kUtf8Flag = 0x0800;
constexpr uint16_t kZip64Id = 0x0001;
constexpr uint16_t kBig64Id = 0x0064;
constexpr uint16_t kUnicodePathId = 0x7075;
constexpr uint16_t kExtTimeId = 0x5455;
constexpr uint16_t kNtfsTimeId = 0x000A;
// Windows zippers add the NTFS times; elsewhere the extended timestamp alone is usual.
#ifdef _WIN32
constexpr bool kWriteNtfsTime = true;
#else
constexpr bool kWriteNtfsTime = false;
#endif
// Above this a new member reserves its zip64 block before its data: deflate can grow
// incompressible data a little, and the file may grow while it is read.
constexpr uint64_t kReserve64Above = 0xFFFF0000ull;
// Sources shorter than this are deflated in memory first, to store them when that is shorter.
constexpr int64_t kSmallSource = 257;

bool IsAscii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return (c & 0x80) == 0; });
}

void PutBlock(std::vector<uint8_t>& x, uint16_t id, const std::vector<uint64_t>& values) {
  uint8_t b[4];
  Put16(b, id);
  Put16(b + 2, static_cast<uint16_t>(values.size() * 8));
  x.insert(x.end(), b, b + 4);
  for (uint64_t v : values) {
    uint8_t q[8];
    Put64(q, v);
    x.insert(x.end(), q, q + 8);
  }
}

// The local zip64 block always holds both sizes.
std::vector<uint8_t> LocalZip64(uint64_t unpacked, uint64_t packed) {
  std::vector<uint8_t> x;
  PutBlock(x, kZip64Id, {unpacked, packed});
  return x;
}

void PutRaw(std::vector<uint8_t>& x, uint16_t id, const std::vector<uint8_t>& body) {
  uint8_t b[4];
  Put16(b, id);
  Put16(b + 2, static_cast<uint16_t>(body.size()));
  x.insert(x.end(), b, b + 4);
  x.insert(x.end(), body.begin(), body.end());
}

// The Unicode path block: readers that ignore bit 11 for a DOS host (Info-ZIP's unzip)
// still find the UTF-8 name there; it names the stored bytes by their CRC-32.
void PutUnicodePath(std::vector<uint8_t>& x, const std::string& raw, const std::string& utf8Name) {
  std::vector<uint8_t> body(5);
  body[0] = 1;
  Put32(&body[1], Crc32(0, raw.data(), raw.size()));
  body.insert(body.end(), utf8Name.begin(), utf8Name.end());
  PutRaw(x, kUnicodePathId, body);
}

// The exact last-write time in UTC: the DOS date-time has 2-second steps and no zone.
void PutTimes(std::vector<uint8_t>& x, TDateTime date) {
  const int64_t unixTime = DateTimeToUnix(date);
  if (unixTime >= 0 && unixTime <= 0x7FFFFFFF) {
    std::vector<uint8_t> body(5);
    body[0] = 1;  // the modification time only
    Put32(&body[1], static_cast<uint32_t>(unixTime));
    PutRaw(x, kExtTimeId, body);
  }
  if (kWriteNtfsTime && unixTime >= -11644473600LL) {
    const double ms = std::round((date - std::floor(date * 86400.0) / 86400.0) * 86400000.0);
    const uint64_t ft = static_cast<uint64_t>(unixTime + 11644473600LL) * 10000000u +
                        static_cast<uint64_t>(std::clamp(ms, 0.0, 999.0)) * 10000u;
    std::vector<uint8_t> body(32);
    Put16(&body[4], 1);   // tag 1: the three FILETIMEs
    Put16(&body[6], 24);
    for (int i = 0; i < 3; ++i) Put64(&body[8 + 8 * i], ft);  // write, access and creation
    PutRaw(x, kNtfsTimeId, body);
  }
}

std::string ExtensionOf(const std::string& name) {
  const size_t dot = name.find_last_of(".\\/");
  if (dot == std::string::npos || name[dot] != '.') return {};
  return name.substr(dot);
}

}  // namespace

std::string EncodeZipName(const std::string& name, bool translateOem, unsigned oemCodePage,
                          bool preferUtf8, bool& utf8) {
  std::string n = name;
  std::replace(n.begin(), n.end(), '\\', '/');
  utf8 = false;
  if (IsAscii(n)) return n;
  if (!preferUtf8) {
    bool lossless = false;
    std::string bytes = translateOem ? plat::Utf8ToOem(n, oemCodePage, &lossless)
                                     : plat::Utf8ToAnsi(n, plat::cpAnsiLatin1, &lossless);
    if (lossless) return bytes;
  }
  utf8 = true;
  return n;
}

std::vector<uint8_t> ZipNameExtra(const std::string& name, const std::string& raw) {
  std::vector<uint8_t> x;
  if (IsAscii(raw)) return x;
  std::string n = name;
  std::replace(n.begin(), n.end(), '\\', '/');
  if (!n.empty() && raw.back() == '/' && n.back() != '/') n += '/';
  PutUnicodePath(x, raw, n);
  return x;
}

std::vector<uint8_t> ZipNewMemberExtra(const std::string& name, const std::string& raw,
                                       TDateTime date, bool namesHidden) {
  std::vector<uint8_t> x = namesHidden ? std::vector<uint8_t>{} : ZipNameExtra(name, raw);
  PutTimes(x, date);
  return x;
}

std::vector<uint8_t> StripZipExtra(const std::vector<uint8_t>& extra, bool dropUnicodePath) {
  std::vector<uint8_t> out;
  size_t p = 0;
  while (p + 4 <= extra.size()) {
    const uint16_t id = Get16(&extra[p]);
    const size_t len = Get16(&extra[p + 2]);
    if (p + 4 + len > extra.size()) break;  // a broken tail is not carried over
    const bool drop = id == kZip64Id || id == kBig64Id || (dropUnicodePath && id == kUnicodePathId);
    if (!drop) out.insert(out.end(), extra.begin() + p, extra.begin() + p + 4 + len);
    p += 4 + len;
  }
  return out;
}

}  // namespace vro

using namespace vro;

TZip::TZip() {
  DefaultExt = ".ZIP";
  arcType_ = atZip;
}

TJar::TJar() {
  DefaultExt = ".JAR";
  arcType_ = atJar;
}

void TZip::SetMemberComment(const std::string& member, const std::string& comment) {
  for (auto& [name, text] : memberComments_)
    if (SameText(name, member)) {
      text = comment.substr(0, kZipMaxComment);
      return;
    }
  memberComments_.emplace_back(member, comment.substr(0, kZipMaxComment));
}

const std::string* TZip::PendingComment(const std::string& name) const {
  for (const auto& [member, text] : memberComments_)
    if (SameText(member, name)) return &text;
  return nullptr;
}

int32_t TZip::CommitComments() {
  // Runs the delete switch with nothing to delete: every member is carried over and the
  // directory is written with the new comments.
  const TSwitch sw = Switch;
  std::vector<std::string> masks;
  masks.swap(FileSpec);
  commentsOnly_ = true;
  Switch = swDelete;
  const int32_t n = Execute();
  commentsOnly_ = false;
  FileSpec.swap(masks);
  Switch = sw;
  memberComments_.clear();
  return n;
}

int32_t TZip::CheckMemberName(const std::string& name, bool folder) const {
  if (const int32_t code = TCustomCClass::CheckMemberName(name, folder)) return code;
  bool utf8 = false;
  const std::string raw = EncodeZipName(name, TranslateOemChar, OemCodePage, IsJar(), utf8);
  return raw.size() > kMax16 ? E_BADFILENAME : 0;
}

bool TZip::FormatChanged() const {
  return ZipComment.Modified || !memberComments_.empty();
}

namespace {
// The 0x9901 strength of an AES kind; 0 for the others.
uint8_t AesStrengthOf(TEncryptionMethod m) {
  switch (m) {
    case emAES2_128: return 1;
    case emAES2_192: return 2;
    case emAES2_256: return 3;
    default: return 0;
  }
}

// The AES extra block: vendor version 2 (AE-2), vendor "AE", strength, the real method.
std::vector<uint8_t> AesExtraBlock(uint8_t strength, uint16_t method) {
  std::vector<uint8_t> b(11);
  Put16(&b[0], kAesExtraId);
  Put16(&b[2], 7);
  Put16(&b[4], 2);
  b[6] = 'A';
  b[7] = 'E';
  b[8] = strength;
  Put16(&b[9], method);
  return b;
}
}  // namespace

bool TZip::PrepareWrite() {
  CloseOldSet();
  oldVolumes_.clear();
  old_.clear();
  written_.clear();
  oldComment_.clear();
  if (CompressMethod != cmStore && CompressMethod != cmDeflate) {
    ReportError(E_BADARCTYPE);
    return false;
  }
  if ((EncryptionMethod == emZIP_v2 || AesStrengthOf(EncryptionMethod)) && Password.empty()) {
    ReportError(E_NOPASSWORD);  // an empty password would protect nothing
    return false;
  }
  // A split set needs room for its records on every volume, the first one included.
  if (VolumeSize < 0 || LeaveSpaceOnFirstDisk < 0 ||
      (VolumeSize > 0 && LeaveSpaceOnFirstDisk >= VolumeSize)) {
    ReportError(25298);  // "Size to small"
    return false;
  }
  return true;
}

TZipReadOptions TZip::ReadOptions(int* errors) {
  TZipReadOptions opt;
  opt.HeaderKeys = HeaderKeys;
  opt.TranslateOemChar = TranslateOemChar;
  opt.OemCodePage = OemCodePage;
  opt.Jar = IsJar();
  opt.Cancel = CancelFlag();
  opt.OnError = [this, errors](int32_t code, const std::string& name) {
    if (errors) ++*errors;
    ReportError(code, {}, name);
  };
  opt.OnCorruptZipHeader = [](uint8_t) { return true; };
  return opt;
}

// ---- existing members ------------------------------------------------------------------

namespace {

// Bytes of the data descriptor behind a member's data (0 without flag bit 3).
int64_t DescriptorSize(RandomAccess& in, const TZipMember& m) {
  if (!(m.Flags & 0x08)) return 0;
  const bool wide = m.Central.PackedSize == 0xFFFFFFFFu || m.Central.UnpackedSize == 0xFFFFFFFFu;
  uint8_t b[4];
  const uint64_t at = static_cast<uint64_t>(m.DataOffset) + m.PackedSize;
  const bool signed_ = in.ReadExact(at, b, 4) && Get32(b) == kZipDescriptorSig;
  return (signed_ ? 4 : 0) + (wide ? 20 : 12);
}

}  // namespace

bool TZip::OpenOldSet(TStream32& last, TZipReadOptions& opt) {
  TStreamAccess tail(last);
  const uint32_t volumes = SplitZipVolumeCount(tail);
  if (volumes <= 1) return false;
  if (volumes > static_cast<uint32_t>(kMaxVolumes)) FatalError(25251);  // "Maximum volumes 999"
  oldSet_ = std::make_unique<TZipVolumeSet>();
  for (uint32_t n = 1; n < volumes; ++n) {
    const std::string name = SplitZipVolumeName(ArchiveFile(), static_cast<int>(n));
    if (!oldSet_->Add(name)) FatalError(E_OPENFILE, "missing volume", name);
    oldVolumes_.push_back(name);
  }
  if (!oldSet_->Add(ArchiveFile())) FatalError(E_OPENFILE, {}, ArchiveFile());
  oldSetStream_ = std::make_unique<TZipVolumeStream>(*oldSet_);
  oldSetStream_->SetCancelFlag(CancelFlag());
  opt.DiskBases = oldSet_->Bases();
  opt.Spanned = true;
  return true;
}

void TZip::CloseOldSet() {
  oldSetStream_.reset();
  oldSet_.reset();
}

// The old set's volumes that the new archive no longer uses.
void TZip::RemoveOldVolumes(const std::vector<std::string>& keep) {
  for (const std::string& v : oldVolumes_)
    if (std::find(keep.begin(), keep.end(), v) == keep.end()) vro::RemoveFile(v);
  oldVolumes_.clear();
}

void TZip::ReadMembers(TStream32& old, std::vector<THeaderEntry>& list) {
  if (ArcType() == atZipDS) FatalError(E_BADARCTYPE);
  int errors = 0;
  TZipReadOptions opt = ReadOptions(&errors);
  TStreamAccess single(old);
  RandomAccess& in = OpenOldSet(old, opt) ? static_cast<RandomAccess&>(*oldSet_) : single;
  TZipDirectory dir;
  // A damaged or foreign file is never replaced: without an intact directory nothing is
  // written, so no member can be lost silently.
  if (!ReadZipDirectory(in, opt, dir) || dir.LocalScan || errors > 0) FatalError(E_BADHEADER);
  if (Cancel()) FatalError(E_CANCELED);
  oldComment_ = dir.Location.Comment;
  for (TZipMember& m : dir.Members) {
    THeaderEntry e;
    e.Name = m.Name;
    if (m.Folder && (e.Name.empty() || e.Name.back() != '\\')) e.Name += '\\';
    e.Date = ZipMemberDate(m);  // the exact time when stored: refreshing compares it
    e.Size = m.UnpackedSize;
    e.Attr = (m.ExternalAttr & 0x27) | (m.Folder ? 0x10u : 0u);
    e.DataOffset = m.LocalOffset;
    e.DataSize = m.DataOffset + static_cast<int64_t>(m.PackedSize) + DescriptorSize(in, m) -
                 m.LocalOffset;
    if (Switch == swDelete && !commentsOnly_ && MarkForDelete(e.Name))
      e.Action = THeaderEntry::acDelete;
    old_.emplace(m.LocalOffset, std::move(m));
    list.push_back(std::move(e));
  }
}

void TZip::CopyMember(THeaderEntry& e, TStream32& old, TStream32& out) {
  CopyOld(e, old, out, nullptr);
}

void TZip::CopyRenamedMember(THeaderEntry& e, TStream32& old, TStream32& out) {
  CopyOld(e, old, out, &e.NewName);
}

uint32_t TZip::WriteLocal(TStream32& out, const TZipLocalHeader& h, const std::string& raw,
                          const std::vector<uint8_t>& extra, bool enciphered) {
  std::vector<uint8_t> b(kZipLocalSize + raw.size() + extra.size());
  TZipLocalHeader hh = h;
  hh.Signature = enciphered ? kZipLocalSigEnc : kZipLocalSig;
  hh.NameLength = static_cast<uint16_t>(raw.size());
  hh.ExtraLength = static_cast<uint16_t>(extra.size());
  hh.Store(b.data());
  if (!raw.empty()) std::memcpy(&b[kZipLocalSize], raw.data(), raw.size());
  if (!extra.empty()) std::memcpy(&b[kZipLocalSize + raw.size()], extra.data(), extra.size());
  if (enciphered) HeaderCipher(HeaderKeys).Encrypt(&b[4], kZipLocalSize - 4 + raw.size());
  out.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  return static_cast<uint32_t>(b.size());
}

// A carried-over member: its local header again (new name length when renamed), then its
// local extra field, data and data descriptor byte for byte.
void TZip::CopyOld(THeaderEntry& e, TStream32& old, TStream32& out, const std::string* newName) {
  const auto it = old_.find(e.DataOffset);
  if (it == old_.end()) throw E_RAISE(E_BADOFFSET, e.Name);
  const TZipMember& m = it->second;
  TStream32& src = oldSetStream_ ? static_cast<TStream32&>(*oldSetStream_) : old;
  TStreamAccess in(src);
  uint8_t b[kZipLocalSize];
  if (!in.ReadExact(static_cast<uint64_t>(m.LocalOffset), b, sizeof b)) throw E_RAISE(E_UNEXPECTEDEOF);
  const TZipSigClass cls = ClassifyZipSignature(Get32(b), TZipRecord::Local);
  if (cls.Kind != TZipRecord::Local) throw E_RAISE(E_BADOFFSET, e.Name);
  TZipCrypto cipher = HeaderCipher(HeaderKeys);
  if (cls.Enciphered) cipher.Decrypt(b + 4, kZipLocalSize - 4);
  TZipLocalHeader h;
  h.Parse(b);
  std::vector<uint8_t> var(h.NameLength + h.ExtraLength);
  if (!var.empty() && !in.ReadExact(m.LocalOffset + kZipLocalSize, var.data(), var.size()))
    throw E_RAISE(E_UNEXPECTEDEOF);
  if (cls.Enciphered) cipher.Decrypt(var.data(), h.NameLength);
  std::string localRaw(reinterpret_cast<const char*>(var.data()), h.NameLength);
  std::vector<uint8_t> localExtra(var.begin() + h.NameLength, var.end());

  TZipOutMember o;
  o.Central = m.Central;
  o.RawName = m.RawName;
  o.Extra = StripZipExtra(m.CentralExtra, newName != nullptr);
  o.Comment = m.Comment;
  o.Packed = m.PackedSize;
  o.Unpacked = m.UnpackedSize;
  o.Enciphered = cls.Enciphered;
  std::string name = e.Name;
  if (newName) {
    bool utf8 = false;
    // A new name is written in UTF-8 (with bit 11) unless it is plain ASCII: the code page
    // the archive's other names use is not known, and a host's guess would be wrong.
    localRaw = EncodeZipName(*newName, TranslateOemChar, OemCodePage, true, utf8);
    if (e.IsFolder() && (localRaw.empty() || localRaw.back() != '/')) localRaw += '/';
    o.RawName = localRaw;
    h.Flags = static_cast<uint16_t>((h.Flags & ~kUtf8Flag) | (utf8 ? kUtf8Flag : 0));
    o.Central.Flags = static_cast<uint16_t>((o.Central.Flags & ~kUtf8Flag) | (utf8 ? kUtf8Flag : 0));
    localExtra = StripZipExtra(localExtra, true);
    // The local zip64 block is kept (it holds the sizes); only the Unicode path goes.
    std::vector<uint8_t> zip64;
    for (size_t p = 0; p + 4 <= var.size() - h.NameLength;) {
      const uint8_t* x = var.data() + h.NameLength + p;
      const size_t len = Get16(x + 2);
      if (p + 4 + len > var.size() - h.NameLength) break;
      if (Get16(x) == kZip64Id) zip64.assign(x, x + 4 + len);
      p += 4 + len;
    }
    localExtra.insert(localExtra.begin(), zip64.begin(), zip64.end());
    if (!cls.Enciphered) {
      const std::vector<uint8_t> path = ZipNameExtra(*newName, localRaw);
      localExtra.insert(localExtra.end(), path.begin(), path.end());
      o.Extra.insert(o.Extra.end(), path.begin(), path.end());
    }
    name = *newName;
  }
  const int64_t at = out.Position();
  o.Offset = static_cast<uint64_t>(at);
  o.LocalSize = WriteLocal(out, h, localRaw, localExtra, cls.Enciphered);
  const int64_t rest = e.DataSize - (m.DataOffset - m.LocalOffset);
  src.SetPosition(m.DataOffset);
  if (out.CopyFrom(src, rest) != rest) throw E_RAISE(E_UNEXPECTEDEOF);
  AdvanceProgress(rest);
  Record(std::move(o), name);
}

void TZip::Record(TZipOutMember m, const std::string& name) {
  if (const std::string* c = PendingComment(name)) m.Comment = *c;
  m.Central.DiskStart = 0;
  written_.push_back(std::move(m));
}

// ---- new members -------------------------------------------------------------------------

uint32_t TZip::DosDateFor(TDateTime date) const {
  return DateTimeToDosClamped(DateToApply(date));
}

void TZip::WriteFolder(THeaderEntry& e, TStream32& out) {
  bool utf8 = false;
  std::string raw = EncodeZipName(e.Name, TranslateOemChar, OemCodePage, IsJar(), utf8);
  if (raw.empty() || raw.back() != '/') raw += '/';
  TZipLocalHeader h;
  h.VersionNeeded = 20;
  h.Flags = utf8 ? kUtf8Flag : 0;
  h.Method = 0;
  h.DosDateTime = DosDateFor(e.Date);
  TZipOutMember o;
  o.Extra = ZipNewMemberExtra(e.Name, raw, DateToApply(e.Date), EncryptHeaders);
  o.Offset = static_cast<uint64_t>(out.Position());
  o.Enciphered = EncryptHeaders;
  o.LocalSize = WriteLocal(out, h, raw, o.Extra, EncryptHeaders);
  o.RawName = raw;
  o.Central.Flags = h.Flags;
  o.Central.DosDateTime = h.DosDateTime;
  o.Central.ExternalAttr = 0x10 | (e.Attr & 0x07);
  Record(std::move(o), e.Name);
}

void TZip::CompressFile(THeaderEntry& e, TStream32& src, TStream32& out) {
  if (e.IsFolder()) return WriteFolder(e, out);
  bool reserve64 = e.Size >= kReserve64Above;
  // A second attempt with the zip64 block reserved when the sizes outgrew the header, or
  // when the file changed between the CRC pass and the data pass of an encrypted member.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int64_t start = out.Position();
    src.SetPosition(0);
    if (CompressOnce(e, src, out, reserve64)) return;
    out.SetSize(start);
    out.SetPosition(start);
    reserve64 = true;
  }
  throw E_RAISE(E_READFILE, e.SourcePath);
}

bool TZip::CompressOnce(THeaderEntry& e, TStream32& src, TStream32& out, bool reserve64) {
  const int64_t srcSize = src.Size();
  // An empty file has nothing to protect, as with the traditional cipher.
  const uint8_t aesStrength = srcSize > 0 ? AesStrengthOf(EncryptionMethod) : 0;
  const bool encrypt = EncryptionMethod == emZIP_v2 && srcSize > 0;
  bool store = srcSize == 0 || CompressMethod == cmStore || DeflateType == dtDeflateS;
  const std::string ext = ExtensionOf(e.Name);
  if (!ext.empty())
    for (const std::string& t : StoreFilesOfType) store |= SameText(t, ext);
  TDeflateSettings settings = DeflateSettingsFor(store ? dtDeflateS : DeflateType);

  // The encryption header checks against the CRC, so it is known before the data pass.
  uint32_t crcPass = 0;
  int64_t sizePass = 0;
  if (encrypt) {
    TCalcStreamCRC pass(src, 0, srcSize, CancelFlag());
    crcPass = pass.Crc();
    sizePass = pass.Total();
    src.SetPosition(0);
  }

  bool utf8 = false;
  const std::string raw = EncodeZipName(e.Name, TranslateOemChar, OemCodePage, IsJar(), utf8);
  TZipLocalHeader h;
  h.DosDateTime = DosDateFor(e.Date);
  h.Flags = static_cast<uint16_t>((utf8 ? kUtf8Flag : 0) | (encrypt || aesStrength ? 1 : 0));
  const int64_t start = out.Position();
  std::vector<uint8_t> common = ZipNewMemberExtra(e.Name, raw, DateToApply(e.Date), EncryptHeaders);
  // Reserved with "deflate" until the data shows which method it gets.
  if (aesStrength) {
    const std::vector<uint8_t> block = AesExtraBlock(aesStrength, 8);
    common.insert(common.end(), block.begin(), block.end());
  }
  std::vector<uint8_t> extra = reserve64 ? LocalZip64(0, 0) : std::vector<uint8_t>{};
  extra.insert(extra.end(), common.begin(), common.end());
  WriteLocal(out, h, raw, extra, EncryptHeaders);
  const int64_t dataStart = out.Position();

  TZipCrypto keys;
  TStreamCipherOf<TZipCrypto> zipCipher(keys);
  // AES: a fresh salt per member, then the verifier; the code follows the data.
  std::unique_ptr<TWinZipAes> aes;
  std::unique_ptr<TStreamCipherOf<TWinZipAes>> aesCipher;
  if (aesStrength) {
    std::array<uint8_t, 16 + kAesVerifierSize> head{};
    const size_t saltSize = AesSaltSize(aesStrength);
    SecureRandomBytes(head.data(), saltSize);
    aes = std::make_unique<TWinZipAes>(aesStrength, Password, head.data());
    aesCipher = std::make_unique<TStreamCipherOf<TWinZipAes>>(*aes);
    head[saltSize] = aes->Verifier()[0];
    head[saltSize + 1] = aes->Verifier()[1];
    out.WriteBuffer(head.data(), static_cast<int64_t>(saltSize + kAesVerifierSize));
  }
  TStreamCipher* cipher = aes ? static_cast<TStreamCipher*>(aesCipher.get())
                              : encrypt ? static_cast<TStreamCipher*>(&zipCipher) : nullptr;
  if (encrypt) {
    const TZipCryptoHeader head = keys.MakeHeader(Password, crcPass, SecureRandomBytes);
    out.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
  }
  auto progress = [this](int64_t n) { AdvanceProgress(n); };
  TPumpResult r;
  if (settings.Level > 0 && srcSize < kSmallSource) {
    // Small sources: deflated aside, and stored when deflating does not pay.
    TMemoryStream32 plain, packed;
    plain.SetCancelFlag(CancelFlag());
    plain.CopyFrom(src, kSmallSource);
    plain.SetPosition(0);
    r = PumpMemberData(plain, packed, settings, nullptr, progress);
    TMemoryStream32& chosen = r.Out >= r.In ? plain : packed;
    if (r.Out >= r.In) settings = DeflateSettingsFor(dtDeflateS);
    std::vector<uint8_t> bytes(chosen.Memory(), chosen.Memory() + chosen.Size());
    if (cipher) cipher->Encrypt(bytes.data(), bytes.size());
    out.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    r.Out = bytes.size();
    if (src.Read(bytes.data(), 1) > 0) r.In = static_cast<uint64_t>(srcSize) + 1;  // it grew
  } else {
    r = PumpMemberData(src, out, settings, cipher, progress);
  }
  if (aes) {
    const TAesMac mac = aes->Mac();
    out.WriteBuffer(mac.data(), static_cast<int64_t>(mac.size()));
  }
  // The member holds exactly the file as it was opened: a short read (or a file that grew
  // or changed under an encryption header made for other data) is not written.
  if (r.In != static_cast<uint64_t>(srcSize)) throw E_RAISE(E_READFILE, e.SourcePath);
  if (encrypt && (r.Crc != crcPass || static_cast<int64_t>(r.In) != sizePass)) return false;

  const uint64_t packedSize = static_cast<uint64_t>(out.Position() - dataStart);
  const bool need64 = r.In >= kMax32 || packedSize >= kMax32;
  if (need64 && !reserve64) return false;

  const bool deflated = settings.Level > 0;
  h.Method = deflated ? 8 : 0;
  h.Flags = static_cast<uint16_t>(h.Flags | (deflated ? DeflateFlagBits(DeflateType) : 0));
  h.VersionNeeded = reserve64 ? 45 : 20;
  h.Crc32 = r.In ? r.Crc : 0;
  if (aesStrength) {
    // AE-2: the code judges the data, and no CRC tells about the plain text.
    const std::vector<uint8_t> block = AesExtraBlock(aesStrength, h.Method);
    std::copy(block.begin(), block.end(), common.end() - static_cast<std::ptrdiff_t>(block.size()));
    extra = reserve64 ? LocalZip64(0, 0) : std::vector<uint8_t>{};
    extra.insert(extra.end(), common.begin(), common.end());
    h.Method = kAesMethod;
    h.VersionNeeded = 51;
    h.Crc32 = 0;
  }
  h.PackedSize = reserve64 ? kMax32 : static_cast<uint32_t>(packedSize);
  h.UnpackedSize = reserve64 ? kMax32 : static_cast<uint32_t>(r.In);
  if (reserve64) {
    extra = LocalZip64(r.In, packedSize);
    extra.insert(extra.end(), common.begin(), common.end());
  }
  out.SetPosition(start);
  const uint32_t localSize = WriteLocal(out, h, raw, extra, EncryptHeaders);
  out.Seek(0, soEnd);

  TZipOutMember o;
  o.Central.VersionNeeded = h.VersionNeeded;
  o.Central.Flags = h.Flags;
  o.Central.Method = h.Method;
  o.Central.DosDateTime = h.DosDateTime;
  o.Central.Crc32 = h.Crc32;
  o.Central.InternalAttr = 0;  // 1 would mark text, and "unzip -a" would alter binaries
  o.Central.ExternalAttr = e.Attr & 0x27;
  o.RawName = raw;
  o.Extra = common;
  o.Packed = packedSize;
  o.Unpacked = r.In;
  o.Offset = static_cast<uint64_t>(start);
  o.LocalSize = localSize;
  o.Enciphered = EncryptHeaders;
  Record(std::move(o), e.Name);
  return true;
}

// ---- directory ---------------------------------------------------------------------------

std::vector<uint8_t> TZip::CentralRecord(const TZipOutMember& m, uint32_t disk,
                                        uint64_t offset) const {
  TZipCentralHeader c = m.Central;
  std::vector<uint64_t> wide;  // the zip64 block holds only the fields that overflow
  c.UnpackedSize = m.Unpacked >= kMax32 ? kMax32 : static_cast<uint32_t>(m.Unpacked);
  if (m.Unpacked >= kMax32) wide.push_back(m.Unpacked);
  c.PackedSize = m.Packed >= kMax32 ? kMax32 : static_cast<uint32_t>(m.Packed);
  if (m.Packed >= kMax32) wide.push_back(m.Packed);
  c.LocalOffset = offset >= kMax32 ? kMax32 : static_cast<uint32_t>(offset);
  if (offset >= kMax32) wide.push_back(offset);
  std::vector<uint8_t> extra;
  if (!wide.empty()) {
    PutBlock(extra, kZip64Id, wide);
    c.VersionNeeded = std::max<uint16_t>(c.VersionNeeded, 45);
  }
  extra.insert(extra.end(), m.Extra.begin(), m.Extra.end());
  if (extra.size() > kMax16) extra.resize(0);  // cannot happen with the blocks kept
  c.Signature = m.Enciphered ? kZipCentralSigEnc : kZipCentralSig;
  c.VersionMadeBy = std::max<uint16_t>(static_cast<uint16_t>(c.VersionMadeBy & 0xFF00) | 20,
                                       c.VersionMadeBy);
  c.NameLength = static_cast<uint16_t>(m.RawName.size());
  c.ExtraLength = static_cast<uint16_t>(extra.size());
  c.CommentLength = static_cast<uint16_t>(m.Comment.size());
  c.DiskStart = static_cast<uint16_t>(disk);  // a set holds at most 999 volumes
  std::vector<uint8_t> b(kZipCentralSize + m.RawName.size() + extra.size() + m.Comment.size());
  c.Store(b.data());
  uint8_t* p = b.data() + kZipCentralSize;
  std::memcpy(p, m.RawName.data(), m.RawName.size());
  if (!extra.empty()) std::memcpy(p + m.RawName.size(), extra.data(), extra.size());
  if (!m.Comment.empty())
    std::memcpy(p + m.RawName.size() + extra.size(), m.Comment.data(), m.Comment.size());
  if (m.Enciphered) HeaderCipher(HeaderKeys).Encrypt(&b[4], kZipCentralSize - 4 + m.RawName.size());
  return b;
}

std::vector<uint8_t> TZip::EndRecords(const TZipEndFields& f) {
  std::vector<uint8_t> b;
  const bool zip64 = f.Count >= kMax16 || f.CountOnDisk >= kMax16 || f.DirOffset >= kMax32 ||
                     f.DirSize >= kMax32 || f.ThisDisk >= kMax16 || f.DirDisk >= kMax16;
  if (zip64) {
    TZip64EndRecord z;
    z.ThisDisk = f.ThisDisk;
    z.DirDisk = f.DirDisk;
    z.EntriesOnDisk = f.CountOnDisk;
    z.TotalEntries = f.Count;
    z.DirSize = f.DirSize;
    z.DirOffset = f.DirOffset;
    TZip64Locator l;
    l.DirDisk = f.ThisDisk;  // the disk holding the zip64 end record
    l.EndOffset = f.At;
    l.TotalDisks = f.ThisDisk + 1;
    b.resize(kZip64EndSize + kZip64LocatorSize);
    z.Store(b.data());
    l.Store(b.data() + kZip64EndSize);
  }
  auto cap16 = [](uint64_t v) { return v >= kMax16 ? kMax16 : static_cast<uint16_t>(v); };
  TZipEndRecord end;
  end.ThisDisk = cap16(f.ThisDisk);
  end.DirDisk = cap16(f.DirDisk);
  end.EntriesOnDisk = cap16(f.CountOnDisk);
  end.TotalEntries = cap16(f.Count);
  end.DirSize = f.DirSize >= kMax32 ? kMax32 : static_cast<uint32_t>(f.DirSize);
  end.DirOffset = f.DirOffset >= kMax32 ? kMax32 : f.DirOffset;
  end.CommentLength = static_cast<uint16_t>(f.Comment.size());
  const size_t at = b.size();
  b.resize(at + kZipEndSize);
  end.Store(b.data() + at);
  b.insert(b.end(), f.Comment.begin(), f.Comment.end());
  return b;
}

std::string TZip::ArchiveComment() const {
  std::string comment = ZipComment.Modified ? ZipComment.Text() : oldComment_;
  if (comment.size() > kZipMaxComment) comment.resize(kZipMaxComment);
  return comment;
}

void TZip::WriteDirectory(const std::vector<THeaderEntry>&, TStream32& out) {
  dirStart_ = static_cast<uint64_t>(out.Position());
  for (const TZipOutMember& m : written_) {
    const std::vector<uint8_t> b = CentralRecord(m, 0, m.Offset);
    out.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  }
  TZipEndFields f;
  f.At = static_cast<uint64_t>(out.Position());
  f.DirSize = f.At - dirStart_;
  f.DirOffset = dirStart_;
  f.Count = f.CountOnDisk = written_.size();
  f.Comment = ArchiveComment();
  const std::vector<uint8_t> b = EndRecords(f);
  out.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
}

// ---- split sets --------------------------------------------------------------------------

bool TZip::InstallArchive(TStream32& built, const std::function<bool()>& commit) {
  CloseOldSet();  // its volumes are about to be replaced
  if (VolumeSize <= 0) {
    const bool done = commit();
    if (done) RemoveOldVolumes({});
    return done;
  }
  try {
    return WriteSplitSet(built);
  } catch (const E_RAISE& e) {
    // The set's own refusals are reported here; stream failures by the frame.
    if (e.ECode == 25298 || e.ECode == 25251 || e.ECode == 25350) FatalError(e.ECode, e.Detail);
    throw;
  }
}

// The archive is complete in `built`; its members are laid out again over the volumes,
// each local header whole on one volume and the data cut wherever a volume is full, and
// the directory is written anew with every member's disk and its offset on that disk.
bool TZip::WriteSplitSet(TStream32& built) {
  const uint64_t lead = written_.empty() ? dirStart_ : written_.front().Offset;
  if (lead != 0) FatalError(E_BADARCTYPE);  // a self-extractor's program is not split
  TDiskSpanObj span(ArchiveFile(), static_cast<uint64_t>(VolumeSize),
                    static_cast<uint64_t>(LeaveSpaceOnFirstDisk), CancelFlag());
  span.Begin(static_cast<uint64_t>(built.Size()));
  std::vector<TDiskSpanObj::TPlace> places;
  places.reserve(written_.size());
  for (size_t i = 0; i < written_.size(); ++i) {
    const TZipOutMember& m = written_[i];
    const uint64_t end = i + 1 < written_.size() ? written_[i + 1].Offset : dirStart_;
    std::vector<uint8_t> local(m.LocalSize);
    built.SetPosition(static_cast<int64_t>(m.Offset));
    built.ReadBuffer(local.data(), static_cast<int64_t>(local.size()));
    places.push_back(span.WriteWhole(local.data(), local.size()));
    span.WriteSplit(built, end - m.Offset - m.LocalSize);
  }
  TZipEndFields f;
  f.Count = written_.size();
  f.Comment = ArchiveComment();
  std::vector<std::vector<uint8_t>> central;
  uint64_t tail = 0;
  for (size_t i = 0; i < written_.size(); ++i) {
    central.push_back(CentralRecord(written_[i], places[i].Disk, places[i].Offset));
    tail += central.back().size();
  }
  // The directory goes whole onto the last volume with the end records when a volume can
  // hold them: readers that look for it in the last file alone find it there.
  TZipEndFields guess = f;
  guess.DirSize = tail;
  guess.CountOnDisk = f.Count;
  tail += EndRecords(guess).size();
  if (tail <= static_cast<uint64_t>(VolumeSize)) span.Reserve(tail);
  for (size_t i = 0; i < central.size(); ++i) {
    const std::vector<uint8_t>& b = central[i];
    const TDiskSpanObj::TPlace at = span.WriteWhole(b.data(), b.size());
    if (i == 0) {
      f.DirDisk = at.Disk;
      f.DirOffset = at.Offset;
    }
    f.CountOnDisk = at.Disk == f.ThisDisk ? f.CountOnDisk + 1 : 1;
    f.ThisDisk = at.Disk;
    f.DirSize += b.size();
  }
  // The end records lie whole on the last volume; their size does not depend on the disk.
  const uint64_t endSize = EndRecords(f).size();
  const TDiskSpanObj::TPlace at = span.Reserve(endSize);
  if (at.Disk != f.ThisDisk) f.CountOnDisk = 0;
  if (written_.empty()) {
    f.DirDisk = at.Disk;
    f.DirOffset = at.Offset;
  }
  f.ThisDisk = at.Disk;
  f.At = at.Offset;
  const std::vector<uint8_t> b = EndRecords(f);
  if (b.size() != endSize) FatalError(25298);
  span.Write(b.data(), b.size());

  bool cancel = false;
  if (OnTmpFileMoveBegin) OnTmpFileMoveBegin(*this, ArchiveFile(), span.VolumeName(0), cancel);
  if (cancel) return false;
  std::vector<std::string> names;
  for (uint32_t d = 0; d < span.Volumes(); ++d) names.push_back(span.VolumeName(d));
  bool unasked = false;
  const bool installed = span.Install([this, &unasked](const std::string& name) {
    // The old set's own volumes are replaced like the archive itself.
    if (std::find(oldVolumes_.begin(), oldVolumes_.end(), name) != oldVolumes_.end()) return true;
    if (!RequiredEvent(static_cast<bool>(OnDiskSpanFileExists), "OnFileExists")) {
      unasked = true;
      return false;
    }
    TOverwriteMode mode = omOverwrite;
    plat::FileInfo info;
    const TDateTime date = plat::GetFileInfo(name, info) ? UnixToDateTime(info.MTime) : 0;
    OnDiskSpanFileExists(*this, name, date, mode);
    return mode == omOverwrite;
  });
  if (!installed) {
    if (unasked) throw E_RAISE(E_REQUIREDEVENT, "OnFileExists");  // reported above
    SetCancel(true);  // a volume not to be replaced ends the operation
    throw E_RAISE(E_CANCELED);
  }
  RemoveOldVolumes(names);
  if (OnTmpFileMoveEnd) OnTmpFileMoveEnd(*this);
  return true;
}

// ---- swRead ------------------------------------------------------------------------------

bool TZip::ReadFirstHeader(TStream32& old, std::string& name) {
  TStreamAccess in(old);
  TZipDirectory dir;
  readList_.clear();
  readPos_ = 0;
  if (ReadZipDirectory(in, ReadOptions(nullptr), dir)) readList_ = std::move(dir.Members);
  return ReadNextHeader(old, name);
}

bool TZip::ReadNextHeader(TStream32& old, std::string& name) {
  if (readPos_ >= readList_.size()) return false;
  const TZipMember& m = readList_[readPos_++];
  name = m.Name;
  old.SetPosition(m.LocalOffset);
  return true;
}

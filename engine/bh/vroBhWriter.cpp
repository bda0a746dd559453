#include "engine/bh/vroBhWriter.h"

#include <algorithm>

#include "common/CodePage.h"
#include "engine/codec/LzhEncoder.h"
#include "engine/codec/ZipCrypto.h"
#include "engine/core/vroCRC.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroMemberSource.h"
#include "engine/core/vroPaths.h"
#include "engine/core/vroRandom.h"
#include "engine/core/vroText.h"
// BH's Deflate members are zip's: the same coder, levels and option bits.
#include "engine/zip/vroDeflate.h"

namespace {

// The version this writer puts in its headers: its encrypted data continues the key stream
// of the encryption header.
constexpr uint8_t kBhWriteVersion = vro::kBhCurrentKeysVersion;
constexpr uint8_t kMethodStore = 0, kMethodFuse = 3, kMethodDeflate = 8;
// Fuse: a 16 KiB dictionary with the 32 KiB method's position tree, so every method-3 decoder
// reads it.
constexpr vro::LzhEncodeParams kFuse{14, 5, 15, 256};
constexpr uint8_t kFolderAttr = 0x10;
constexpr uint64_t kMax32 = 0xFFFFFFFFu;

using MemberSource = vro::TMemberSource<vro::TCrc32>;

// Enciphers (when keys are given) and counts what goes to the archive.
class DataSink final : public vro::ByteSink {
 public:
  DataSink(TStream32& out, vro::TZipCrypto* keys) : out_(out), keys_(keys) {}
  void Write(const uint8_t* buf, size_t n) override {
    if (!keys_) {
      out_.WriteBuffer(buf, static_cast<int64_t>(n));
    } else {
      uint8_t tmp[8192];
      for (size_t done = 0; done < n;) {
        const size_t k = std::min(n - done, sizeof tmp);
        std::copy_n(buf + done, k, tmp);
        keys_->Encrypt(tmp, k);
        out_.WriteBuffer(tmp, static_cast<int64_t>(k));
        done += k;
      }
    }
    written += n;
  }
  uint64_t written = 0;

 private:
  TStream32& out_;
  vro::TZipCrypto* keys_;
};

void WriteHeaderAndName(const vro::TBhHeader& h, const std::string& name, TStream32& out) {
  const auto b = vro::MakeBhHeader(h);
  out.WriteBuffer(b.data(), static_cast<int64_t>(b.size()));
  out.WriteBuffer(name.data(), static_cast<int64_t>(name.size()));
}

}  // namespace

TBlakHole::TBlakHole() {
  SetArcType(atBh);
  CompressMethod = cmDeflate;
  DefaultExt = ".BH";
}

std::string TBlakHole::HeaderName(const std::string& name) const {
  std::string n = name;
  if (!n.empty() && n.back() == '\\') n.pop_back();
  bool lossless = true;
  std::string bytes = TranslateOemChar ? plat::Utf8ToOem(n, plat::cpOemUS, &lossless)
                                       : plat::Utf8ToAnsi(n, plat::cpAnsiLatin1, &lossless);
  // A character without an equivalent would be stored as something else, and a longer name
  // would never be listed: refused instead.
  if (!lossless || bytes.empty() || bytes.size() > vro::kBhMaxName)
    throw E_RAISE(E_BADFILENAME, name);
  return bytes;
}

int32_t TBlakHole::CheckMemberName(const std::string& name, bool folder) const {
  if (const int32_t code = TCustomCClass::CheckMemberName(name, folder)) return code;
  try {
    HeaderName(name);
    return 0;
  } catch (const E_RAISE& e) {
    return e.ECode;
  }
}

bool TBlakHole::PrepareWrite() {
  readPos_ = 0;
  if (CompressMethod != cmStore && CompressMethod != cmDeflate && CompressMethod != cmFuse) {
    ReportError(E_BADARCTYPE);
    return false;
  }
  if (EncryptionMethod != emNone && EncryptionMethod != emZIP_v2) {
    ReportError(E_BADARCTYPE);
    return false;
  }
  if (EncryptionMethod == emZIP_v2 && Password.empty()) {
    ReportError(E_NOPASSWORD);  // an empty password would protect nothing
    return false;
  }
  return true;
}

// ---- reading the old archive ---------------------------------------------------------

bool TBlakHole::ReadMember(TStream32& old, uint64_t& pos, THeaderEntry& e) {
  vro::TStreamAccess in(old);
  vro::TBhHeader h;
  if (!vro::ReadBhHeader(in, pos, h)) {
    // Only the end of the file ends the members: anything else there would be lost.
    if (pos != in.Size()) FatalError(E_BADHEADER, {}, ArchiveFile());
    return false;
  }
  const uint64_t next = h.DataOffset + h.PackedSize;
  if (next > in.Size()) FatalError(E_UNEXPECTEDEOF, {}, ArchiveFile());
  e = THeaderEntry{};
  // A member whose name is too long to list keeps an empty name: carried over unchanged.
  if (!h.NameTooLong) e.Name = vro::BhNameToUtf8(h.Name, TranslateOemChar);
  if (h.IsFolder()) e.Name = vro::IncludeBackslash(e.Name);
  e.Action = THeaderEntry::acCopy;
  e.DataOffset = static_cast<int64_t>(pos);
  e.DataSize = static_cast<int64_t>(next - pos);
  e.Header.resize(static_cast<size_t>(h.DataOffset - pos));
  if (!in.ReadExact(pos, e.Header.data(), e.Header.size())) FatalError(E_UNEXPECTEDEOF);
  e.Date = vro::DosToDateTime(h.DosDateTime);
  e.Size = h.IsFolder() ? 0 : h.OrigSize;
  e.Attr = (h.Attr & 0x27) | (h.IsFolder() ? kFolderAttr : 0);
  pos = next;
  return true;
}

void TBlakHole::ReadMembers(TStream32& old, std::vector<THeaderEntry>& list) {
  uint64_t pos = ArchiveStart > 0 ? static_cast<uint64_t>(ArchiveStart) : 0;
  THeaderEntry e;
  while (ReadMember(old, pos, e)) {
    if (Cancel()) FatalError(E_CANCELED);
    if (Switch == swDelete && !e.Name.empty() && MarkForDelete(e.Name))
      e.Action = THeaderEntry::acDelete;
    list.push_back(std::move(e));
  }
}

bool TBlakHole::ReadFirstHeader(TStream32& old, std::string& name) {
  readPos_ = ArchiveStart > 0 ? static_cast<uint64_t>(ArchiveStart) : 0;
  return ReadNextHeader(old, name);
}

bool TBlakHole::ReadNextHeader(TStream32& old, std::string& name) {
  THeaderEntry e;
  if (!ReadMember(old, readPos_, e)) return false;
  old.SetPosition(static_cast<int64_t>(readPos_));
  name = e.Name;
  return true;
}

void TBlakHole::CopyRenamedMember(THeaderEntry& e, TStream32& old, TStream32& out) {
  vro::TBhHeader h;
  vro::MemoryAccess raw(e.Header);
  std::string name;
  try {
    if (!vro::ReadBhHeader(raw, 0, h) || h.NameTooLong) throw E_RAISE(E_BADHEADER);
    name = HeaderName(e.NewName);
  } catch (const E_RAISE& err) {
    FatalError(err.ECode, e.NewName, e.Name);  // the old archive stays as it is
  }
  h.NameLength = static_cast<uint16_t>(name.size());
  WriteHeaderAndName(h, name, out);
  // The block after the name (kept) and the data follow unchanged.
  const int64_t rest = e.DataSize - static_cast<int64_t>(vro::kBhHeaderSize + h.Name.size());
  old.SetPosition(e.DataOffset + static_cast<int64_t>(vro::kBhHeaderSize + h.Name.size()));
  if (out.CopyFrom(old, rest) != rest) throw E_RAISE(E_UNEXPECTEDEOF);
}

// ---- writing -----------------------------------------------------------------------

bool TBlakHole::StoresByType(const std::string& name) const {
  const size_t sep = name.find_last_of('\\');
  const size_t dot = name.find_last_of('.');
  if (dot == std::string::npos || (sep != std::string::npos && dot < sep)) return false;
  const std::string ext = name.substr(dot);
  return std::any_of(StoreFilesOfType.begin(), StoreFilesOfType.end(),
                     [&](const std::string& t) { return vro::SameText(t, ext); });
}

void TBlakHole::CompressFile(THeaderEntry& e, TStream32& src, TStream32& out) {
  const bool folder = e.IsFolder();
  const uint64_t size = folder ? 0 : static_cast<uint64_t>(src.Size());
  if (size > kMax32 - vro::kZipCryptoHeaderSize) throw E_RAISE(E_BH_SIZE, e.SourcePath);
  const bool encrypt = EncryptionMethod == emZIP_v2 && size > 0;  // nothing to protect
  const std::string name = HeaderName(e.Name);

  // 1.-2. The provisional header and the name.
  vro::TBhHeader h;
  h.HeaderSize = static_cast<uint8_t>(vro::kBhHeaderSize);
  h.Version = kBhWriteVersion;
  h.Method = kMethodDeflate;
  h.DosDateTime = vro::DateTimeToDosClamped(DateToApply(e.Date));
  h.OrigSize = static_cast<uint32_t>(size);
  h.Attr = folder ? kFolderAttr : (e.Attr & 0x27);
  h.NameLength = static_cast<uint16_t>(name.size());
  const int64_t headerAt = out.Position();
  WriteHeaderAndName(h, name, out);

  // The encryption header checks against the CRC, so it is known before the data pass.
  vro::TZipCrypto keys;
  uint32_t crcPass = 0;
  if (encrypt) {
    TCalcStreamCRC pass(src, 0, static_cast<int64_t>(size), CancelFlag());
    crcPass = pass.Crc();
    const vro::TZipCryptoHeader head = keys.MakeHeader(Password, crcPass, vro::SecureRandomBytes);
    out.WriteBuffer(head.data(), static_cast<int64_t>(head.size()));
  }
  const vro::TZipCrypto afterHeader = keys;
  const int64_t dataStart = out.Position();

  // 3. The data.
  int64_t reported = 0;
  uint64_t in = 0, packed = 0;
  uint32_t crc = 0;
  uint8_t method = kMethodStore;
  auto store = [&] {
    src.SetPosition(0);
    keys = afterHeader;
    MemberSource source(*this, src, size, reported);
    DataSink sink(out, encrypt ? &keys : nullptr);
    std::vector<uint8_t> buf(32768);
    for (size_t got; (got = source.Read(buf.data(), buf.size())) != 0;) sink.Write(buf.data(), got);
    method = kMethodStore;
    in = source.Done();
    packed = sink.written;
    crc = source.Crc();
  };
  const bool storeOnly = folder || size == 0 || CompressMethod == cmStore || StoresByType(e.Name);
  if (storeOnly) {
    if (size) store();
  } else if (CompressMethod == cmFuse) {
    src.SetPosition(0);
    MemberSource source(*this, src, size, reported);
    DataSink sink(out, encrypt ? &keys : nullptr);
    // The encoder gives up as soon as its output reaches the source size.
    const vro::LzhEncodeResult r = vro::LzhEncode(kFuse, source, sink, size - 1);
    if (r.Fits && r.InSize == size) {
      method = kMethodFuse;
      in = r.InSize;
      packed = sink.written;
      crc = source.Crc();
    } else {
      out.SetSize(dataStart);
      out.SetPosition(dataStart);
      store();
    }
  } else {
    src.SetPosition(0);
    const vro::TDeflateSettings settings = vro::DeflateSettingsFor(DeflateType);
    vro::TStreamCipherOf<vro::TZipCrypto> cipher(keys);
    const vro::TPumpResult r = vro::PumpMemberData(
        src, out, settings, encrypt ? &cipher : nullptr, [this](int64_t n) { AdvanceProgress(n); });
    method = settings.Level > 0 ? kMethodDeflate : kMethodStore;
    if (settings.Level > 0) h.Flags = static_cast<uint8_t>(vro::DeflateFlagBits(DeflateType));
    in = r.In;
    packed = r.Out;
    crc = r.Crc;
  }
  // The member holds exactly the file as it was opened: a short read, or a file that
  // changed under an encryption header made for other data, is not written.
  if (in != size || (encrypt && crc != crcPass)) throw E_RAISE(E_READFILE, e.SourcePath);
  packed += encrypt ? vro::kZipCryptoHeaderSize : 0;
  if (packed > kMax32) throw E_RAISE(E_BH_SIZE, e.SourcePath);

  // 4. The final header, in place.
  h.Method = method;
  h.Crc32 = size ? crc : 0;
  h.PackedSize = static_cast<uint32_t>(packed);
  h.Flags = static_cast<uint8_t>((method == kMethodDeflate ? h.Flags : 0) | (encrypt ? 1 : 0));
  const int64_t end = out.Position();
  out.SetPosition(headerAt);
  WriteHeaderAndName(h, name, out);
  out.SetPosition(end);
  e.Size = size;
}

#include "engine/zip/vroUnZip.h"

#include <algorithm>
#include <array>
#include <vector>

#include "engine/codec/Explode.h"
#include "engine/codec/Inflate64.h"
#include "engine/codec/Unreduce.h"
#include "engine/codec/Unshrink.h"
#include "engine/codec/WinZipAes.h"
#include "engine/codec/ZipCrypto.h"
#include "engine/core/vroBytes.h"
#include "engine/core/vroCRC.h"
#include "engine/core/vroDates.h"
#include "engine/core/vroFileOps.h"
#include "engine/core/vroStreams.h"
#include "engine/core/vroVolumes.h"

namespace vro {
namespace {

constexpr size_t kBlock = 32768;

// A codec source seen as a read-only stream, so that the zlib decompression stream can
// take a member's (bounded, deciphered) bytes.
class SourceStream final : public TStream32 {
 public:
  explicit SourceStream(ByteSource& src) : src_(src) {}

 protected:
  int64_t DoRead(void* buf, int64_t count) override {
    const size_t n = src_.Read(static_cast<uint8_t*>(buf), static_cast<size_t>(count));
    pos_ += static_cast<int64_t>(n);
    return static_cast<int64_t>(n);
  }
  int64_t DoWrite(const void*, int64_t) override { throw E_RAISE(E_STREAM); }
  // The decompression stream only asks for its position and, when it ends, moves back
  // over input it did not use; the member's range is done with by then.
  int64_t DoSeek(int64_t, TSeekOrigin) override { return pos_; }

 private:
  ByteSource& src_;
  int64_t pos_ = 0;
};

void CopyStored(ByteSource& in, ByteSink& out, uint64_t unpackedSize) {
  std::array<uint8_t, kBlock> buf;
  for (uint64_t left = unpackedSize; left > 0;) {
    const size_t n = in.Read(buf.data(), static_cast<size_t>(std::min<uint64_t>(left, kBlock)));
    if (n == 0) return;  // short: the size check reports it
    out.Write(buf.data(), n);
    left -= n;
  }
}

void InflateZlib(ByteSource& in, ByteSink& out, uint64_t unpackedSize) {
  SourceStream src(in);
  TDecompressStream z(src);
  std::array<uint8_t, kBlock> buf;
  for (uint64_t left = unpackedSize; left > 0;) {
    const int64_t n = z.Read(buf.data(), static_cast<int64_t>(std::min<uint64_t>(left, kBlock)));
    if (n <= 0) return;  // the stream ended before the declared size
    out.Write(buf.data(), static_cast<size_t>(n));
    left -= static_cast<uint64_t>(n);
  }
}

}  // namespace

bool IsZipMethodSupported(uint16_t method) {
  return method <= 6 || method == 8 || method == 9;
}

void DecodeZipData(ByteSource& packed, ByteSink& out, uint16_t method, uint16_t flags,
                   uint64_t unpackedSize) {
  switch (method) {
    case 0:
      CopyStored(packed, out, unpackedSize);
      break;
    case 1:
      Unshrink(packed, out, unpackedSize);
      break;
    case 2: case 3: case 4: case 5:
      Unreduce(packed, out, unpackedSize, method - 1);
      break;
    case 6:
      Explode(packed, out, unpackedSize, ExplodeParams::FromFlags(flags));
      break;
    case 8:
      InflateZlib(packed, out, unpackedSize);
      break;
    case 9:
      Inflate64(packed, out, unpackedSize, InflateVariant::Deflate64);
      break;
    default:
      throw E_RAISE(E_UNSUPPORTEDMETHOD);
  }
}

size_t ZipRangeSource::Read(uint8_t* buf, size_t n) {
  n = static_cast<size_t>(std::min<uint64_t>(n, left_));
  if (!n) return 0;
  const size_t got = in_.ReadAt(pos_, buf, n);
  if (got == 0) {
    left_ = 0;  // the archive ends inside the member
    return 0;
  }
  pos_ += got;
  left_ -= got;
  return got;
}

}  // namespace vro

bool TUnZip::OpenVolumeSet(vro::RandomAccess& last, vro::TZipVolumeSet& set) {
  const uint32_t count = vro::SplitZipVolumeCount(last);
  if (count == 0) {
    ReportError(25259);  // "Header not found. File may be corrupt"
    return false;
  }
  if (count > static_cast<uint32_t>(vro::kMaxVolumes)) FatalError(25251);  // "Maximum volumes 999"
  for (uint32_t n = 1; n < count; ++n) {
    std::string name = vro::SplitZipVolumeName(ArchiveFile(), static_cast<int>(n));
    if (!RequiredEvent(static_cast<bool>(OnNextVolume), "OnNextVolume")) return false;
    bool cancel = false;
    OnNextVolume(*this, name, static_cast<int32_t>(n), vro::FileExists(name), cancel);
    if (cancel) {
      SetCancel(true);
      FatalError(E_CANCELED);
    }
    VolumeName = name;
    if (!set.Add(name)) FatalError(E_OPENFILE, "missing volume", name);
  }
  if (!set.Add(ArchiveFile())) FatalError(E_OPENFILE, {}, ArchiveFile());
  VolumeName = ArchiveFile();
  return true;
}

void TUnZip::ExtractMembers(TStream32* archive) {
  if (!archive || ArcType() == atZipDS) {
    ReportError(E_BADARCTYPE);  // sets spanned over removable disks are not read
    return;
  }
  vro::TStreamAccess whole(*archive);
  vro::TZipVolumeSet volumes;
  vro::RandomAccess* source = &whole;
  if (ArcType() == atZipMV) {
    if (!OpenVolumeSet(whole, volumes)) return;
    source = &volumes;
  }
  vro::RandomAccess& in = *source;
  vro::TZipReadOptions opt;
  opt.DiskBases = volumes.Bases();
  opt.HeaderKeys = HeaderKeys;
  opt.TranslateOemChar = TranslateOemChar;
  opt.OemCodePage = OemCodePage;
  opt.Jar = IsJar();
  opt.Cancel = CancelFlag();
  opt.OnError = [this](int32_t code, const std::string& name) { ReportError(code, {}, name); };
  opt.OnCorruptZipHeader = [this](uint8_t flags) {
    bool stop = false;
    if (OnCorruptZipHeader) OnCorruptZipHeader(*this, flags, stop);
    return stop;
  };
  vro::TZipDirectory dir;
  if (!vro::ReadZipDirectory(in, opt, dir)) {
    if (!Cancel()) ReportError(25259);  // "Header not found. File may be corrupt"
    return;
  }
  for (vro::TZipMember& m : dir.Members) {
    if (Cancel()) break;
    ExtractMember(in, opt, m);
  }
}

void TUnZip::SkipMember(const vro::TZipMember& m, int32_t code, const std::string& detail,
                        bool endFailed) {
  if (code) ReportError(code, detail, m.Name);
  BeginFileProgress(static_cast<int64_t>(m.PackedSize));
  AdvanceProgress(static_cast<int64_t>(m.PackedSize));
  if (endFailed && OnEnd) OnEnd(*this, m.Name, false);
}

void TUnZip::ExtractMember(vro::RandomAccess& in, const vro::TZipReadOptions& opt,
                           vro::TZipMember& m) {
  TMemberInfo info;
  info.Name = m.Name;
  if (m.Folder && (info.Name.empty() || info.Name.back() != '\\')) info.Name += '\\';
  if (!IsMemberSelected(info.Name)) return;
  CurrentFile = info.Name;
  if (!m.Folder) {
    // Strong encryption cannot be deciphered here: no password is asked for.
    if (m.StrongEncryption) return SkipMember(m, E_SKIPPED, "Strong encryption", true);
    if (m.Aes) {
      if (!vro::AesKeySize(m.AesStrength))
        return SkipMember(m, E_SKIPPED, "AES encryption", true);
      if (!vro::IsZipMethodSupported(m.AesMethod))
        return SkipMember(m, E_UNSUPPORTEDMETHOD, std::to_string(m.AesMethod), false);
    } else if (!vro::IsZipMethodSupported(m.Method)) {
      return SkipMember(m, E_UNSUPPORTEDMETHOD, std::to_string(m.Method), false);
    }
    if (!vro::LocateZipMemberData(in, opt, m)) return SkipMember(m, 0, {}, true);
    if (m.Aes ? m.PackedSize < vro::AesOverhead(m.AesStrength)
              : m.Encrypted && m.PackedSize < vro::kZipCryptoHeaderSize)
      return SkipMember(m, E_BADHEADER, {}, true);
  }
  info.PackedSize = m.PackedSize;
  info.UnpackedSize = m.Folder ? 0 : m.UnpackedSize;
  info.CRC = m.Crc32;
  info.Date = vro::ZipMemberDate(m);
  // Only the DOS bits: the high half of a Unix-made entry holds its mode.
  info.Attr = (m.ExternalAttr & 0x27) | (m.Folder ? 0x10u : 0u);
  // A regular file from a Unix host keeps its permission bits where the platform has them.
  const uint32_t unixMode = m.ExternalAttr >> 16;
  if ((m.Central.VersionMadeBy >> 8) == 3 && ((unixMode & 0170000) == 0100000 || (unixMode & 0170000) == 0))
    info.UnixMode = unixMode & 0777;
  info.Encrypted = !m.Folder && m.Encrypted;
  if (!m.Folder && m.Aes) return ExtractAesMember(in, m, info);

  const bool encrypted = info.Encrypted;
  const uint64_t dataOffset = static_cast<uint64_t>(std::max<int64_t>(m.DataOffset, 0)) +
                              (encrypted ? vro::kZipCryptoHeaderSize : 0);
  const uint64_t dataSize = m.PackedSize - (encrypted ? vro::kZipCryptoHeaderSize : 0);
  vro::TZipCrypto keys;  // the accepted password's state after the encryption header

  auto decode = [&](vro::ByteSource& packed, vro::ByteSink& out) {
    vro::DecodeZipData(packed, out, m.Method, m.Flags, m.UnpackedSize);
  };
  auto decodeMember = [&](vro::ByteSink& out) {
    vro::ZipRangeSource raw(in, dataOffset, dataSize);
    if (!encrypted) return decode(raw, out);
    vro::ZipDecryptSource plain(raw, keys);
    decode(plain, out);
  };

  // A candidate is accepted only when the member deciphers to its CRC and size, so that a
  // password passing the one-byte check by chance is never promoted, and the remaining
  // candidates are still tried.
  vro::TZipCryptoHeader header{};
  bool headerRead = false;
  auto checkPassword = [&](const std::string& password) -> bool {
    if (!headerRead) {
      if (!in.ReadExact(static_cast<uint64_t>(m.DataOffset), header.data(), header.size()))
        return false;
      headerRead = true;
    }
    return vro::TryZipPassword(
        header, m.Flags, m.Crc32, m.DosDateTime, m.UnpackedSize, password,
        [&](const vro::TZipCrypto& trial, vro::ByteSink& out) {
          vro::ZipRangeSource raw(in, dataOffset, dataSize);
          vro::ZipDecryptSource plain(raw, trial);
          decode(plain, out);
        },
        CancelFlag(), keys);
  };

  ProcessMember(info, decodeMember,
                encrypted ? TPasswordCheck(checkPassword) : TPasswordCheck());
}

void TUnZip::ExtractAesMember(vro::RandomAccess& in, const vro::TZipMember& m, const TMemberInfo& given) {
  TMemberInfo info = given;
  info.Encrypted = true;
  // AE-2 stores no CRC (it would tell about the plain data): its code alone judges it.
  const uint16_t vendorVersion = vro::Get16(m.AesBlock.data() + 4);
  if (vendorVersion == 2) info.CrcBits = 0;

  const uint8_t strength = m.AesStrength;
  const size_t saltSize = vro::AesSaltSize(strength);
  const uint64_t start = static_cast<uint64_t>(std::max<int64_t>(m.DataOffset, 0));
  const uint64_t dataOffset = start + saltSize + vro::kAesVerifierSize;
  const uint64_t dataSize = m.PackedSize - vro::AesOverhead(strength);
  const uint64_t macOffset = dataOffset + dataSize;

  // Salt and verifier, and the code behind the data, read once for every candidate.
  std::array<uint8_t, 16 + vro::kAesVerifierSize> head{};
  vro::TAesMac storedMac{};
  bool headRead = false, headGood = false;
  auto readHead = [&] {
    if (!headRead) {
      headRead = true;
      headGood = in.ReadExact(start, head.data(), saltSize + vro::kAesVerifierSize) &&
                 in.ReadExact(macOffset, storedMac.data(), storedMac.size());
    }
    return headGood;
  };

  std::vector<uint8_t> accepted;  // the passing password's keys, kept while the member is decoded
  bool codeFailed = false;  // a password passed the verifier but not the code
  bool passedCheck = false;

  // The verifier lets about one wrong password in 65536 through, so a candidate is accepted
  // only when the authentication code over the enciphered data matches as well.
  auto checkPassword = [&](const std::string& password) -> bool {
    if (password.empty() || !readHead()) return false;
    std::vector<uint8_t> km = vro::TWinZipAes::DeriveAesKeys(strength, password, head.data());
    struct Wipe {
      std::vector<uint8_t>& k;
      ~Wipe() { vro::WipeBytes(k.data(), k.size()); }
    } wipe{km};
    vro::TWinZipAes keys(strength, km);
    if (keys.Verifier()[0] != head[saltSize] || keys.Verifier()[1] != head[saltSize + 1]) return false;
    vro::ZipRangeSource raw(in, dataOffset, dataSize);
    std::array<uint8_t, vro::kBlock> buf;
    uint64_t seen = 0;
    for (size_t n; (n = raw.Read(buf.data(), buf.size())) > 0;) {
      if (Cancel()) return false;
      keys.Authenticate(buf.data(), n);
      seen += n;
    }
    if (seen != dataSize || !vro::SameAesMac(keys.Mac(), storedMac)) {
      codeFailed = true;
      return false;
    }
    vro::WipeBytes(accepted.data(), accepted.size());
    accepted = km;
    passedCheck = true;
    return true;
  };

  // The code is checked again over the bytes actually deciphered: a failure throws, so the
  // member's temporary file never gets a name.
  auto decodeMember = [&](vro::ByteSink& out) {
    if (!readHead()) throw E_RAISE(E_READFILE);
    vro::TWinZipAes keys(strength, accepted);
    vro::ZipRangeSource raw(in, dataOffset, dataSize);
    vro::AesDecryptSource plain(raw, keys);
    vro::DecodeZipData(plain, out, m.AesMethod, m.Flags, m.UnpackedSize);
    std::array<uint8_t, vro::kBlock> rest;  // enciphered bytes the decoder left unread
    while (plain.Read(rest.data(), rest.size()) > 0) {
    }
    if (!vro::SameAesMac(keys.Mac(), storedMac)) throw E_RAISE(E_AUTHFAIL);
  };

  const bool done = ProcessMember(info, decodeMember, checkPassword);
  vro::WipeBytes(accepted.data(), accepted.size());
  // Damaged data fails its code under the right password: say so rather than leave only
  // the password complaints.
  if (!done && codeFailed && !passedCheck && !Cancel()) ReportError(E_AUTHFAIL, {}, m.Name);
}

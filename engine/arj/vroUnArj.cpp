#include "engine/arj/vroUnArj.h"

#include <zlib.h>

#include <algorithm>
#include <memory>
#include <string>

#include "engine/arj/vroArjGarble.h"
#include "engine/codec/ArjFast.h"
#include "engine/core/vroCRC.h"
#include "engine/core/vroStreams.h"

namespace {

using vro::ArjHeaderRead;
using vro::TArjHeader;

// A self-extractor's program is searched this far for the main header when detection has
// not placed the archive.
constexpr uint64_t kMaxStub = (1u << 20) + 4096;
// Each candidate password costs a whole decode of the member.
constexpr int32_t kMaxPasswordAttempts = 10;

// A member part's packed bytes, read where they lie.
class RangeSource final : public vro::ByteSource {
 public:
  RangeSource(vro::RandomAccess& in, uint64_t offset, uint64_t length) : in_(in), pos_(offset), left_(length) {}
  size_t Read(uint8_t* buf, size_t n) override {
    n = static_cast<size_t>(std::min<uint64_t>(n, left_));
    if (!n) return 0;
    const size_t got = in_.ReadAt(pos_, buf, n);
    pos_ += got;
    left_ = got ? left_ - got : 0;
    return got;
  }

 private:
  vro::RandomAccess& in_;
  uint64_t pos_;
  uint64_t left_;
};

// Sums what a candidate password deciphers, storing nothing.
class CheckSink final : public vro::ByteSink {
 public:
  explicit CheckSink(const bool* cancel) : cancel_(cancel) {}
  void Write(const uint8_t* buf, size_t n) override {
    if (*cancel_) throw E_RAISE(E_CANCELED);
    crc.Update(buf, n);
    size += n;
  }
  vro::TCrc32 crc;
  uint64_t size = 0;

 private:
  const bool* cancel_;
};

bool SupportedMethod(const TArjHeader& h) { return h.Method < 4 || (h.Method == 4 && h.Version != 1); }

}  // namespace

void TUnARJ::ExtractMembers(TStream32* archive) {
  if (!archive) return;
  struct Restore {
    int32_t& Value;
    int32_t Saved;
    ~Restore() { Value = Saved; }
  } restore{PasswordAttempts, PasswordAttempts};
  PasswordAttempts = std::min(PasswordAttempts, kMaxPasswordAttempts);
  VolumeNamer().Prepare(ArchiveFile(), ArcType());  // each run asks for the set from its start

  vro::TStreamAccess whole(*archive);
  const int64_t start = ArchiveStart >= 0 ? ArchiveStart : vro::FindArjStart(whole, kMaxStub);
  TArjHeader main;
  if (start < 0 || vro::ReadArjHeader(whole, static_cast<uint64_t>(start), main) != ArjHeaderRead::Ok ||
      main.FileType != vro::kArjMain) {
    ReportError(E_BADHEADER);
    return;
  }
  const bool volumeSet = main.Flags & vro::kArjVolume;
  // Encryption versions 2 and up are arj's GOST cipher, not the garble.
  const bool simpleGarble = main.PasswordModifier < 2;

  std::unique_ptr<vro::FileAccess> volume;  // the current volume once past the first
  vro::RandomAccess* in = &whole;
  uint64_t pos = main.NextOffset;
  while (!Cancel()) {
    TArjHeader h;
    const ArjHeaderRead read = vro::ReadArjHeader(*in, pos, h);
    if (read == ArjHeaderRead::Bad) ReportError(E_BADHEADER, {}, VolumeName);
    if (read != ArjHeaderRead::Ok) break;
    std::vector<Part> parts{{in, h}};
    // The rest of a member split over volumes lies in the next volumes, each part right
    // after that volume's main header.
    std::vector<std::unique_ptr<vro::FileAccess>> opened;
    while (parts.back().H.Flags & vro::kArjVolume) {
      const std::string name = NextVolume();  // refusals end the operation there
      auto file = std::make_unique<vro::FileAccess>();
      if (!file->Open(name)) FatalError(E_OPENFILE, {}, name);
      TArjHeader vmain, part;
      if (vro::ReadArjHeader(*file, 0, vmain) != ArjHeaderRead::Ok || vmain.FileType != vro::kArjMain ||
          vro::ReadArjHeader(*file, vmain.NextOffset, part) != ArjHeaderRead::Ok ||
          !(part.Flags & vro::kArjExtFile) || part.Name != h.Name)
        FatalError(E_BADHEADER, {}, name);
      opened.push_back(std::move(file));
      parts.push_back({opened.back().get(), part});
    }
    // A member's tail at the start of a volume opened on its own cannot be read alone.
    if (!(volumeSet && (h.Flags & vro::kArjExtFile))) ExtractMember(parts, simpleGarble);
    pos = parts.back().H.NextOffset;
    if (!opened.empty()) {
      volume = std::move(opened.back());
      in = volume.get();
    }
  }
}

void TUnARJ::ExtractMember(const std::vector<Part>& parts, bool simpleGarble) {
  const TArjHeader& h = parts.front().H;
  if (h.FileType == vro::kArjLabel) return;
  const bool folder = h.FileType == vro::kArjFolder;
  TMemberInfo m;
  m.Name = vro::ArjNameToUtf8(h.Name, TranslateOemChar);
  if (folder && (m.Name.empty() || m.Name.back() != '\\')) m.Name += '\\';
  if (!IsMemberSelected(m.Name)) return;
  if (h.MinVersion > vro::kArjMaxMinVersion) return ReportError(25402, {}, m.Name);  // "Version error"
  if (!folder && h.FileType != vro::kArjBinary && h.FileType != vro::kArjText)
    return ReportError(E_UNKNOWNTYPE, std::to_string(h.FileType), m.Name);
  uint32_t crc = 0;
  for (const Part& p : parts) {
    if (!folder && !SupportedMethod(p.H))
      return ReportError(E_UNSUPPORTEDMETHOD, std::to_string(p.H.Method), m.Name);
    m.PackedSize += p.H.PackedSize;
    m.UnpackedSize += p.H.OrigSize;
    // Each part stores the CRC of its own bytes; together they give the whole file's.
    crc = &p == &parts.front() ? p.H.Crc32
                               : static_cast<uint32_t>(crc32_combine(crc, p.H.Crc32, static_cast<z_off_t>(p.H.OrigSize)));
  }
  m.CRC = crc;
  m.CrcBits = 32;
  if (folder) m.PackedSize = m.UnpackedSize = 0;
  m.Date = vro::ArjMemberDate(h);
  if (h.HostOS == vro::kArjHostUnix) {
    // A Unix host stores the mode with arj's own type bits (0x1000 a regular file, where
    // Unix has 0x8000); regular files keep their permission bits.
    m.Attr = folder ? 0x10 : 0x20;
    const uint32_t type = h.FileMode & 0xF000;
    if (!folder && (type == 0x1000 || type == 0x8000 || type == 0)) m.UnixMode = h.FileMode & 0777;
  } else {
    m.Attr = (h.FileMode & 0x27u) | (folder ? 0x10u : 0u);
  }
  m.Encrypted = !folder && (h.Flags & vro::kArjGarbled);
  m.EncryptionSupported = simpleGarble;

  auto decode = [&](const std::string* password, vro::ByteSink& out) {
    for (const Part& p : parts) {
      RangeSource raw(*p.In, p.H.DataOffset, p.H.PackedSize);
      if (password) {
        vro::ArjGarbleSource plain(raw, *password, p.H.PasswordModifier);
        vro::ArjDecodeMethod(p.H.Method, plain, out, p.H.OrigSize);
      } else {
        vro::ArjDecodeMethod(p.H.Method, raw, out, p.H.OrigSize);
      }
    }
  };
  // The garble has no check value: a candidate is right when the member deciphers to its
  // size and CRC. Only then is anything written, with the accepted password.
  std::string accepted;
  auto checkPassword = [&](const std::string& password) -> bool {
    CheckSink check(CancelFlag());
    try {
      decode(&password, check);
    } catch (const E_RAISE&) {
      return false;
    }
    if (check.size != m.UnpackedSize || check.crc.Value != m.CRC) return false;
    accepted = password;
    return true;
  };
  ProcessMember(m, [&](vro::ByteSink& out) { decode(m.Encrypted ? &accepted : nullptr, out); },
                m.Encrypted ? TPasswordCheck(checkPassword) : TPasswordCheck());
  vro::WipeString(accepted);
}

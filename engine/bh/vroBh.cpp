/*
 * Decodes and extracts the members of a BH archive. ExtractMembers walks the headers with
 * ReadBhHeader, turning each into a TMemberInfo. For a selected, supported member it hands
 * ProcessMember a decoder. That decoder seeks to the data, limits reading to the packed size and
 * runs DecodeBhData, going through ZipDecryptSource for encrypted members. For those members a
 * password check is built as well, and it shares the `keys` state with the decoder.
 */
#include "engine/bh/vroBh.h"

#include <string>

#include "engine/bh/vroBhHeader.h"
#include "engine/codec/Inflate64.h"
#include "engine/codec/LzhDecoder.h"
#include "engine/codec/ZipCrypto.h"
#include "engine/core/vroDates.h"

namespace vro {
namespace {

// Method 1 is the 8 KiB LZH of LHA's -lh5-; method 3 the 32 KiB one of -lh6-.
constexpr LzhParams kBhLzh1{13, 4};
constexpr LzhParams kBhLzh3{15, 5};

}  // namespace

// Methods 0 to 3 and 8 pass. For any other method, ExtractMembers reports a selected file member
// and moves on to the next header.
bool IsBhMethodSupported(uint8_t method) { return method <= 3 || method == 8; }

void DecodeBhData(uint8_t method, ByteSource& in, ByteSink& out, uint64_t size) {
  // Methods 2 and 8 both use the Deflate variant of Inflate64. Method 0 copies `size` bytes
  // unchanged.
  switch (method) {
    case 0: return StoredCopy(in, out, size);
    case 1: return LzhDecode(kBhLzh1, in, out, size);
    case 3: return LzhDecode(kBhLzh3, in, out, size);
    case 2:
    case 8:
      Inflate64(in, out, size, InflateVariant::Deflate);
      return;
    default: throw E_RAISE(E_UNSUPPORTEDMETHOD);
  }
}

}  // namespace vro

void TUnBh::ExtractMembers(TStream32* archive) {
  if (!archive) return;
  vro::TStreamAccess in(*archive);
  const uint64_t size = in.Size();
  // A zero or negative ArchiveStart scans from offset 0.
  uint64_t pos = ArchiveStart > 0 ? static_cast<uint64_t>(ArchiveStart) : 0;
  vro::TBhHeader h;
  bool any = false;
  // The scan ends at the first position holding no valid header, which is how the member list
  // ends. `any` records whether at least one header was read.
  while (!Cancel() && vro::ReadBhHeader(in, pos, h)) {
    any = true;
    // `next` is where the following header should start. When it lies past the file end, the
    // member is truncated and the scan stops after handling it.
    const uint64_t next = h.DataOffset + h.PackedSize;
    const bool truncated = next > size;
    bool selected = false;
    // A member whose name was not read is skipped entirely, but `pos` still advances past it.
    if (!h.NameTooLong) {
      TMemberInfo m;
      m.Name = vro::BhNameToUtf8(h.Name, TranslateOemChar);
      const bool folder = h.IsFolder();
      // Folder names end in a backslash, so an empty folder name becomes a lone "\".
      if (folder && (m.Name.empty() || m.Name.back() != '\\')) m.Name += '\\';
      const bool encrypted = !folder && h.Encrypted();
      // Encrypted data begins with the encryption header, which is not member data. Its size is
      // taken off the packed size and skipped by dataPos. A folder is never treated as encrypted.
      const uint64_t header = encrypted ? vro::kZipCryptoHeaderSize : 0;
      // A packed size smaller than that header lists as 0 instead of wrapping around.
      m.PackedSize = h.PackedSize >= header ? h.PackedSize - header : 0;
      m.UnpackedSize = folder ? 0 : h.OrigSize;
      m.CRC = h.Crc32;
      m.Date = vro::DosToDateTime(h.DosDateTime);
      m.Attr = (h.Attr & 0x27) | (folder ? 0x10u : 0u);
      m.Encrypted = encrypted;
      selected = IsMemberSelected(m.Name);
      if (selected && !folder && !vro::IsBhMethodSupported(h.Method)) {
        ReportError(E_UNSUPPORTEDMETHOD, std::to_string(h.Method), m.Name);  // this member only
      } else if (selected && encrypted && h.PackedSize < vro::kZipCryptoHeaderSize) {
        ReportError(E_BADHEADER, {}, m.Name);  // no room for its encryption header
      } else if (selected) {
        // decodeFrom seeks back to dataPos on every call, so each password trial and the final
        // decode start at the same byte.
        const uint64_t dataPos = h.DataOffset + header;
        const uint8_t method = h.Method;
        vro::TZipCrypto keys;  // the accepted password's state for the data
        // `method` is captured by value, while m, dataPos and archive are captured by reference.
        // The lambda must therefore not outlive this loop iteration.
        auto decodeFrom = [&, method](const vro::TZipCrypto* cipher, vro::ByteSink& out) {
          archive->SetPosition(static_cast<int64_t>(dataPos));
          vro::TStreamSource src(*archive);
          vro::LimitedSource data(src, m.PackedSize);
          // Without a cipher, the limited source feeds the decoder directly. With one, the bytes
          // are deciphered from the given key state first.
          if (!cipher) return vro::DecodeBhData(method, data, out, m.UnpackedSize);
          vro::ZipDecryptSource plain(data, *cipher);
          vro::DecodeBhData(method, plain, out, m.UnpackedSize);
        };
        TPasswordCheck check;
        vro::TZipCryptoHeader eh{};
        if (encrypted) {
          // The encryption header is read once from the start of the data. If it cannot be read,
          // every password attempt returns false.
          const bool haveHeader = in.ReadExact(h.DataOffset, eh.data(), eh.size());
          const bool rekey = h.Version < vro::kBhCurrentKeysVersion;
          check = [&, haveHeader, rekey](const std::string& password) {
            return haveHeader &&
                   vro::TryZipPassword(
                       eh, h.Flags, h.Crc32, h.DosDateTime, m.UnpackedSize, password,
                       [&](const vro::TZipCrypto& trial, vro::ByteSink& out) { decodeFrom(&trial, out); },
                       CancelFlag(), keys, rekey);
          };
        }
        // For an unencrypted member, `check` stays default-constructed and the decoder gets no
        // cipher.
        ProcessMember(
            m, [&](vro::ByteSink& out) { decodeFrom(encrypted ? &keys : nullptr, out); }, check);
      }
    }
    // A truncated member ends the scan. The EOF is reported here only for members that were not
    // selected.
    if (truncated) {
      if (!selected) ReportError(E_UNEXPECTEDEOF, {}, h.NameTooLong ? std::string() : h.Name);
      break;
    }
    pos = next;  // always forward: a header is at least 37 bytes
  }
  // A file with no readable header at all gets one E_BADHEADER, unless the scan was cancelled.
  if (!any && !Cancel()) ReportError(E_BADHEADER);
}

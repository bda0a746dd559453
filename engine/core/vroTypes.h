// The engine's enumerations, in their interface order, and the fixed archive-type sets.
// Ordinals are part of the interface (they cross into the plug-in and are persisted), so
// never reorder or insert values.
#pragma once
#include <cstdint>
#include <initializer_list>

// A Delphi-style set over a small enumeration (at most 64 values).
template <class E>
class TSet {
 public:
  constexpr TSet() = default;
  // Each value sets the bit at its ordinal, so only ordinals 0..63 fit.
  constexpr TSet(std::initializer_list<E> values) {
    for (E v : values) bits_ |= Bit(v);
  }
  // Wraps a raw mask; the set operators use it to return their computed masks as sets.
  static constexpr TSet FromBits(uint64_t bits) {
    TSet s;
    s.bits_ = bits;
    return s;
  }
  constexpr bool Has(E v) const { return (bits_ & Bit(v)) != 0; }
  constexpr TSet& Include(E v) {
    bits_ |= Bit(v);
    return *this;
  }
  constexpr TSet& Exclude(E v) {
    bits_ &= ~Bit(v);
    return *this;
  }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr uint64_t Bits() const { return bits_; }
  // Union (+), intersection (*) and difference (-) work on the masks; {atZip} + {atJar} holds both
  // values.
  constexpr TSet operator+(TSet o) const { return FromBits(bits_ | o.bits_); }
  constexpr TSet operator*(TSet o) const { return FromBits(bits_ & o.bits_); }
  constexpr TSet operator-(TSet o) const { return FromBits(bits_ & ~o.bits_); }
  // Sets compare by mask, so two sets with the same members are equal however they were built.
  friend constexpr bool operator==(TSet, TSet) = default;

 private:
  // uint64_t{1} keeps the shift in 64 bits, which TArcType needs because its ordinals reach 35.
  static constexpr uint64_t Bit(E v) { return uint64_t{1} << static_cast<unsigned>(v); }
  uint64_t bits_ = 0;
};

// Each Exe variant directly follows its base format, as atZip and atZipExe do.
enum TArcType : uint8_t {
  atNA, atUnsupported, atFileOpenErr, atUnknown, atAce, atAceExe, atArc, atArcExe, atArj,
  atArjExe, atB64, atBh, atBhExe, atCab, atCabExe, atGZip, atHA, atJar, atJarExe, atLha,
  atLhaExe, atLzh, atLzhExe, atMsGZ, atPak, atPakExe, atRar, atRarExe, atTar, atTarGZip,
  atUUE, atZip, atZipExe, atZipDS, atZipMV, atZoo
};
// Pins the last ordinal, so adding or removing an earlier value breaks the build instead of
// shifting the persisted ordinals.
static_assert(atZoo == 35);

enum TSwitch : uint8_t { swAdd, swRefresh, swMove, swDelete, swRead };
enum TStoredDirNames : uint8_t {
  sdNone, sdAbsolute, sdAbsoluteNoDrv, sdAbsoluteNoRoot, sdRelative, sdRelativeStoreStart,
  sdExplorer_Auto, sdExplorer_UserDefineDefaultDir
};
enum TOverwriteMode : uint8_t { omOverwrite, omSkip };
enum TDateAttribute : uint8_t { daFileDate, daSysDate, daMaxFileDate };
enum TCompressionMethod : uint8_t { cmInMemory, cmTempFile };
enum TCompressMethod : uint8_t {
  cmStore, cmDeflate, cmFuse, cmFrozen5, cmFrozen6, cmMsZip, cmLzx, cmQuantum, cmUUEncode,
  cmXXEncode, cmBase64, cmTarred, cmTarGzip
};
enum TDeflateType : uint8_t { dtDeflateS, dtDeflateF, dtDeflateN, dtDeflateX };
enum TEncryptionMethod : uint8_t {
  emNone, emAES2_128, emAES2_192, emAES2_256, emZIP_v2, emUnsupported
};
enum TDeleteOptions : uint8_t { doFinal, doAllowUndo };
enum TvroFileAttribute : uint8_t {
  fsZeroAttr, fsReadOnly, fsHidden, fsSysFile, fsVolumeID, fsDirectory, fsArchive,
  fsCompressed, fsEncrypted
};
using TvroFileAttributes = TSet<TvroFileAttribute>;
enum TCpuType : uint8_t { cptAuto, cpt80286, cpt80386, cpt80486 };
enum TNextVolumeName : uint8_t { nvChangeFilename, nvChangeExt };

using TArcTypes = TSet<TArcType>;
using TDateTime = double;  // days since 1899-12-30, local time

// These values report a failed or unknown detection rather than a format; IsValidArcType is false
// for exactly these four.
inline constexpr TArcTypes kInvalidArcTypes{atNA, atUnsupported, atFileOpenErr, atUnknown};
// Every type here is also in kCanDecompress; atMsGZ, atHA and atTarGZip are in neither set.
inline constexpr TArcTypes kCanCompress{atBh,  atCab, atGZip, atJar,  atLha,
                                        atLzh, atTar, atZip,  atZipMV};
inline constexpr TArcTypes kCanDecompress{
    atAce, atAceExe, atArc, atArcExe, atArj, atArjExe, atB64,    atBh,  atBhExe,
    atCab, atCabExe, atGZip, atJar,   atLha, atLhaExe, atLzh,    atLzhExe, atPak,
    atPakExe, atRar, atRarExe, atTar, atUUE, atZip, atZipExe, atZipDS, atZipMV, atZoo};
// Readers that open the archive through an outside decoder library: the driver opens no
// stream of its own for them.
inline constexpr TArcTypes kExternalDecoder{atAce, atAceExe, atCab, atCabExe, atRar, atRarExe};
// Archive and member comments, zip encryption.
inline constexpr TArcTypes kZipFamily{atJar, atJarExe, atZip, atZipExe, atZipMV};

// Each test is a single bit lookup in one of the sets above, so CanCompress(atRar) is false while
// CanDecompress(atRar) is true.
constexpr bool IsValidArcType(TArcType t) { return !kInvalidArcTypes.Has(t); }
constexpr bool CanCompress(TArcType t) { return kCanCompress.Has(t); }
constexpr bool CanDecompress(TArcType t) { return kCanDecompress.Has(t); }
constexpr bool IsZipFamily(TArcType t) { return kZipFamily.Has(t); }
constexpr bool IsExternalDecoder(TArcType t) { return kExternalDecoder.Has(t); }

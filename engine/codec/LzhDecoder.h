// Decoders of the LZH family: the static-Huffman LZSS of -lh4- .. -lh7- (shared with ARJ
// methods 1-3, ZOO method 2 and BH), the adaptive-Huffman -lh1-, LArc's -lzs- and -lz5-,
// and the stored forms. Every decoder produces exactly the member's original size, starts
// from a clean window, and throws E_RAISE on corrupt or truncated input.
#pragma once
#include <cstdint>
#include <string_view>

#include "engine/codec/CodecIO.h"

namespace vro {

// Settings of the static-Huffman decoder. The window is 2^DictBits bytes; the position tree
// has DictBits + 1 codes, its count read with PosSetBits bits.
struct LzhParams {
  int DictBits = 13;
  int PosSetBits = 4;
};

inline constexpr LzhParams kLh4{12, 4};
inline constexpr LzhParams kLh5{13, 4};
inline constexpr LzhParams kLh6{15, 5};
inline constexpr LzhParams kLh7{16, 5};
inline constexpr LzhParams kArj{16, 5};  // ARJ methods 1-3 (arj uses 26 KiB of the window)

// Decodes one static-Huffman LZH stream of `size` original bytes.
void LzhDecode(const LzhParams& p, ByteSource& in, ByteSink& out, uint64_t size);

// -lh1-: adaptive Huffman with a 4 KiB window (LHarc 1.x).
void Lh1Decode(ByteSource& in, ByteSink& out, uint64_t size);
// -lh2-: adaptive Huffman for lengths and positions, 8 KiB window (early LHA 2.x).
void Lh2Decode(ByteSource& in, ByteSink& out, uint64_t size);
// -lh3-: static Huffman trees per block, 8 KiB window (early LHA 2.x).
void Lh3Decode(ByteSource& in, ByteSink& out, uint64_t size);
// -lzs-: LArc's 2 KiB LZSS with bit flags.
void LzsDecode(ByteSource& in, ByteSink& out, uint64_t size);
// -lz5-: LArc's 4 KiB LZSS with byte flags and a preset window.
void Lz5Decode(ByteSource& in, ByteSink& out, uint64_t size);
// Stored data (-lh0-, -lz4-): copies `size` bytes; short input is an error.
void StoredCopy(ByteSource& in, ByteSink& out, uint64_t size);

// The methods an LHA member can name, decided on the whole five-character id.
enum class LzhMethod : uint8_t {
  Unknown,  // not an LHA method id at all
  Unsupported,  // a real LHA/LArc id we do not decode (-lh8-, -lhx-, -lz7-...)
  Lh0, Lh1, Lh4, Lh5, Lh6, Lh7, Lhd, Lz4, Lz5, Lzs, Lh2, Lh3,
};

LzhMethod LzhMethodFromId(std::string_view id5);
// Decodes one member of the given method (Lhd produces nothing). Unknown and Unsupported
// raise E_UNSUPPORTEDMETHOD.
void LzhDecodeMethod(LzhMethod m, ByteSource& in, ByteSink& out, uint64_t size);

}  // namespace vro

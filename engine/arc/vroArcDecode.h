// Decoders of the ARC and PAK methods. Each call decodes one member from a clean state (its
// tables live in the call), pushes at most `size` bytes (the member's original size: more is
// corrupt input) and throws E_RAISE on damaged data.
#pragma once
#include <cstdint>
#include <string>

#include "engine/codec/CodecIO.h"

namespace vro {

// True for the header types this engine decodes (1-9).
bool ArcMethodSupported(uint8_t type);

// Decodes one member of header type `type` (1-9); other types raise 25326.
void ArcDecodeMethod(uint8_t type, ByteSource& in, ByteSink& out, uint64_t size);

// The steps the methods are made of, callable alone (tests, fuzzing, benchmarks).
// Squeezed (4) without its run-length step: the Huffman tree, then the coded bytes up to the
// end symbol. 25152 for a tree with a bad node count or a child outside it.
void ArcUnsqueeze(ByteSource& in, ByteSink& out);
// Crunched 5-7 without the run-length step: static 12-bit LZW whose codes are hash slots;
// `newHash` for type 7. 25305 when a code's string outgrows the decode stack.
void ArcUncrunch(ByteSource& in, ByteSink& out, bool newHash);

// The run-length step (0x90 marks a repeat) as a sink in front of the member's output; its
// state lasts for one member.
class ArcRleSink final : public ByteSink {
 public:
  explicit ArcRleSink(ByteSink& out) : out_(out) {}
  ~ArcRleSink() override = default;
  void Write(const uint8_t* buf, size_t n) override;
  // Passes on what is still buffered; the member's data is complete.
  void Flush();

 private:
  void Put(uint8_t c) {
    buf_[fill_++] = c;
    if (fill_ == sizeof buf_) Flush();
  }
  ByteSink& out_;
  uint8_t buf_[16384];
  size_t fill_ = 0;
  uint8_t last_ = 0;
  bool repeat_ = false;
};

// ARC's password protection: the packed bytes are XORed with the password, repeated from
// its start for every member. ARC takes the password in capitals (as it takes its whole
// command line), so the key is the password with ASCII letters raised.
class ArcXorSource final : public ByteSource {
 public:
  ArcXorSource(ByteSource& in, const std::string& password) : in_(in), key_(password) {}
  size_t Read(uint8_t* buf, size_t n) override;

 private:
  ByteSource& in_;
  const std::string& key_;  // the caller's, outliving the source
  size_t at_ = 0;
};

}  // namespace vro

// Text attachments: uuencode, xxencode (or a custom table) and Base64, found by their
// "begin" lines or by MIME part headers, decoded line by line.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/codec/CodecIO.h"

// The decoding a TUUDecode falls back on when a file's lines do not tell.
enum TDecodeMethod { uudecode, xxdecode, B64Decode };

namespace vro {

struct UUFileInfo {
  std::string Name;          // as written after the mode, or the MIME file name (untrusted)
  std::string Mode;          // digits as written ("644", "0444"); "999" marks a multi-volume set
  TDecodeMethod Method = uudecode;
  bool Mime = false;         // found through MIME part headers
  bool CustomTable = false;  // a "table" or "charmap" line gave the alphabet
  int64_t Size = -1;         // from a "size" line, -1 when none
};

class UUDecoder {
 public:
  UUDecoder(ByteSource& in, TDecodeMethod fallback = uudecode, int maxHeaderLines = 100);
  // Non-fatal findings: 25241 "Line found before 'BEGIN'" with its extra text.
  std::function<void(int32_t code, const std::string& detail)> OnReport;

  // Finds the start of the next encoded file within MaxHeaderLines lines; false if none.
  bool FindNext(UUFileInfo& f);
  // Decodes the body of the file FindNext found into `out`; returns the bytes written.
  // Throws E_RAISE: 25177 a line shorter than its count (or a full line longer than it),
  // 25140 a character outside the alphabet, 25176 the input ending before the end line
  // (not for multi-volume sets: Finished() then tells the caller to continue),
  // 25248 a decoded size that differs from the "size" line.
  uint64_t Decode(ByteSink& out);
  // The file being decoded; Method tells uu from xx once Decode has seen the first line.
  const UUFileInfo& Current() const { return cur_; }
  // After Decode: true when the end line (or the end of the Base64 data) was reached.
  bool Finished() const { return finished_; }
  // Goes on decoding a multi-volume set from the next part's text.
  uint64_t Continue(ByteSource& next, ByteSink& out);

 private:
  bool ReadLine(std::string& line);
  void DecodeUULine(const std::string& line, std::vector<uint8_t>& out);
  void DecodeB64Line(const std::string& line, std::vector<uint8_t>& out);
  bool PickAlphabet(const std::string& firstLine);

  ByteSource* in_;
  TDecodeMethod fallback_;
  int maxHeaderLines_;
  std::vector<uint8_t> buf_;
  size_t pos_ = 0, end_ = 0;
  bool eof_ = false;

  UUFileInfo cur_;
  bool haveTable_ = false;
  int8_t rev_[256];        // character -> 6-bit value, -1 outside the alphabet
  char fullLineChar_ = 'M';
  bool alphabetSet_ = false;
  std::string pendingTable_;  // a "table"/"charmap" alphabet waiting for its "begin" line
  int64_t pendingSize_ = -1;
  uint32_t b64acc_ = 0;
  int b64bits_ = 0;
  bool finished_ = false;
  bool dataDone_ = false;     // a zero-count line or Base64 padding was seen
  uint64_t decoded_ = 0;
};

}  // namespace vro

/*
 * Finds and decodes text-encoded attachments (uuencode, xxencode or a custom table, and Base64)
 * line by line. FindNext scans up to maxHeaderLines_ lines for a "begin" line or a MIME header
 * block naming a Base64 file. On the way it keeps any "table"/"charmap" alphabet and "size" value,
 * then fills rev_, the character-to-value table. Decode pulls body lines through ReadLine's
 * buffer, picks uu or xx from the first line when no alphabet is set yet, and writes decoded bytes
 * to the sink in batches until an end marker. FindNext must run before Decode; Continue swaps only
 * the source, keeping the Base64 bit state and the running total.
 */
#include "engine/codec/UUDecode.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "engine/core/vroError.h"

namespace vro {
namespace {

constexpr int32_t kLineBeforeBegin = 25241;  // "Line found before 'BEGIN'"
// ReadLine keeps the first kMaxLine bytes of a line and consumes the rest up to the newline.
constexpr size_t kMaxLine = 1 << 20;         // longer lines are cut (no encoder writes them)
// 45 bytes encode to 60 characters after the count character, which is how overlong full lines are
// told apart.
constexpr int kFullCount = 45;               // bytes on a full uu/xx line

const char kXX[] = "+-0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The uu alphabet is the 64 characters from space to underscore, so a character's value is its
// code minus 0x20.
std::string UUAlphabet() {
  std::string a;
  for (int c = 0x20; c < 0x60; ++c) a.push_back(static_cast<char>(c));
  return a;
}

std::string Lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.pop_back();
  return s;
}

std::string Trim(const std::string& s) {
  size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
  return TrimRight(s.substr(b));
}

bool StartsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// With uuGrave the grave accent is also accepted, since uu writers may use it in place of a space.
bool InAlphabet(const std::string& line, const std::string& alpha, bool uuGrave) {
  return std::all_of(line.begin(), line.end(), [&](char c) {
    return alpha.find(c) != std::string::npos || (uuGrave && c == '`');
  });
}

// The value of a MIME parameter (filename="x y.txt" or filename=x) in a header line.
std::string MimeParam(const std::string& line, const char* key) {
  // The key is searched in a lowercased copy, but the value is cut from the original line;
  // lowering keeps every position.
  const std::string low = Lower(line);
  size_t at = 0;
  const size_t klen = std::strlen(key);
  while ((at = low.find(key, at)) != std::string::npos) {
    // Whole parameter names only ("name=" must not match inside "filename=").
    if (at == 0 || low[at - 1] == ' ' || low[at - 1] == ';' || low[at - 1] == '\t') break;
    at += klen;
  }
  if (at == std::string::npos) return {};
  size_t v = at + klen;
  // A quoted value runs to the next quote, or to the end of the line when the quote is never
  // closed.
  if (v < line.size() && line[v] == '"') {
    const size_t close = line.find('"', v + 1);
    return line.substr(v + 1, close == std::string::npos ? std::string::npos : close - v - 1);
  }
  size_t e = v;
  while (e < line.size() && line[e] != ';' && line[e] != ' ' && line[e] != '\t') ++e;
  return line.substr(v, e - v);
}

// "begin 644 name", "begin 0444 name", "begin-base64 644 name".
bool ParseBegin(const std::string& line, UUFileInfo& f) {
  if (!StartsWith(line, "begin")) return false;
  // 5 is the length of "begin"; other suffixes such as "begin-x" are skipped up to the blank.
  size_t i = 5;
  f.Method = uudecode;
  if (StartsWith(line, "begin-base64")) {
    f.Method = B64Decode;
    i = 12;
  } else if (i < line.size() && line[i] == '-') {
    while (i < line.size() && line[i] != ' ') ++i;
  }
  if (i >= line.size() || line[i] != ' ') return false;
  while (i < line.size() && line[i] == ' ') ++i;
  const size_t m = i;
  while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i]))) ++i;
  // The mode must be at least one digit followed by a blank; anything else is not a begin line.
  if (i == m || i >= line.size() || line[i] != ' ') return false;
  f.Mode = line.substr(m, i - m);
  while (i < line.size() && line[i] == ' ') ++i;
  f.Name = TrimRight(line.substr(i));
  return !f.Name.empty();
}

}  // namespace

UUDecoder::UUDecoder(ByteSource& in, TDecodeMethod fallback, int maxHeaderLines)
    : in_(&in), fallback_(fallback), maxHeaderLines_(maxHeaderLines), buf_(65536) {
  // Every entry starts at -1, so no character decodes until an alphabet is chosen.
  std::fill(std::begin(rev_), std::end(rev_), static_cast<int8_t>(-1));
}

bool UUDecoder::ReadLine(std::string& line) {
  line.clear();
  bool any = false;
  for (;;) {
    if (pos_ == end_) {
      // Returning `any` lets a last line without a newline count, while a read that yields nothing
      // returns false.
      if (eof_) return any;
      pos_ = 0;
      end_ = in_->Read(buf_.data(), buf_.size());
      if (!end_) {
        eof_ = true;
        return any;
      }
    }
    any = true;
    const auto* start = buf_.data() + pos_;
    const auto* nl = static_cast<const uint8_t*>(std::memchr(start, '\n', end_ - pos_));
    const size_t n = nl ? static_cast<size_t>(nl - start) : end_ - pos_;
    // Bytes past kMaxLine still advance pos_ but are not appended.
    if (line.size() < kMaxLine) line.append(reinterpret_cast<const char*>(start), std::min(n, kMaxLine - line.size()));
    pos_ += n;
    if (nl) {
      ++pos_;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return true;
    }
  }
}

bool UUDecoder::PickAlphabet(const std::string& first) {
  static const std::string uu = UUAlphabet(), xx = kXX;
  auto fits = [&](const std::string& alpha, bool grave) {
    if (first.empty() || !InAlphabet(first, alpha, grave)) return false;
    // need is the character count for c bytes, rounded up: c=45 gives (180+2)/3=60, c=1 gives 2.
    const size_t c = first[0] == '`' ? 0 : alpha.find(first[0]);
    const size_t have = first.size() - 1, need = (c * 4 + 2) / 3;
    return have >= need && (c != kFullCount || have <= 60);
  };
  const bool u = fits(uu, true), x = fits(xx, false);
  // When the line fits both alphabets, xx is chosen only if the fallback asks for it.
  const bool useXX = (x && !u) || (x && u && fallback_ == xxdecode);
  const std::string& alpha = useXX ? xx : uu;
  std::fill(std::begin(rev_), std::end(rev_), static_cast<int8_t>(-1));
  for (size_t i = 0; i < 64; ++i) rev_[static_cast<uint8_t>(alpha[i])] = static_cast<int8_t>(i);
  // Only uu maps the grave accent to zero.
  if (!useXX) rev_[static_cast<uint8_t>('`')] = 0;
  cur_.Method = useXX ? xxdecode : uudecode;
  alphabetSet_ = true;
  return true;
}

bool UUDecoder::FindNext(UUFileInfo& f) {
  // Each call clears the per-file state, so a table or size line only applies to the begin line
  // that follows it.
  cur_ = UUFileInfo{};
  pendingTable_.clear();
  pendingSize_ = -1;
  bool mimeB64 = false, reported = false;
  std::string mimeName;
  static const std::string uu = UUAlphabet();
  std::string line;
  for (int lines = 0; lines < maxHeaderLines_ && ReadLine(line); ++lines) {
    const std::string t = TrimRight(line), low = Lower(t);
    UUFileInfo begin;
    if (ParseBegin(t, begin)) {
      cur_ = begin;
      cur_.Size = pendingSize_;
      break;
    }
    if (low == "table") {
      std::string a, b;
      ReadLine(a);
      ReadLine(b);
      // The two table lines count toward the header line limit.
      lines += 2;
      pendingTable_ = TrimRight(a) + TrimRight(b);
      continue;
    }
    if (StartsWith(low, "charmap")) {
      pendingTable_ = Trim(t.substr(7));
      continue;
    }
    if (StartsWith(low, "size ")) {
      int64_t v = 0;
      const std::string n = Trim(t.substr(5));
      // Fewer than 19 digits always fits int64_t for stoll; a non-numeric value is ignored.
      if (!n.empty() && n.size() < 19 && std::all_of(n.begin(), n.end(), [](char c) { return c >= '0' && c <= '9'; })) v = std::stoll(n), pendingSize_ = v;
      continue;
    }
    if (t.empty()) {
      // A blank line ends a MIME header block; a Base64 part with a file name starts here.
      if (mimeB64 && !mimeName.empty()) {
        cur_.Name = mimeName;
        cur_.Method = B64Decode;
        cur_.Mime = true;
        break;
      }
      mimeB64 = false;
      mimeName.clear();
      continue;
    }
    if (StartsWith(low, "content-transfer-encoding:") && low.find("base64") != std::string::npos) mimeB64 = true;
    std::string n = MimeParam(t, "filename=");
    if (n.empty() && StartsWith(low, "content-type:")) n = MimeParam(t, "name=");
    if (!n.empty()) mimeName = n;
    // 61 characters is a full line: a count character plus 60. 'M' is 45 in uu (0x4D-0x20) and 'h'
    // is 45 in the xx alphabet.
    if (!reported && t.size() == 61 &&
        ((t[0] == 'M' && InAlphabet(t, uu, true)) || (t[0] == 'h' && InAlphabet(t, kXX, false)))) {
      reported = true;
      if (OnReport)
        OnReport(kLineBeforeBegin, "line starting with " + std::to_string(static_cast<unsigned char>(t[0])) +
                                       " found before \"begin\"");
    }
  }
  // Nothing was found if the limit or the input ran out, or a MIME block had no file name.
  if (cur_.Name.empty()) return false;
  alphabetSet_ = false;
  haveTable_ = false;
  // Base64 fixes its own alphabet; a 64-character table applies only to uu/xx files and turns them
  // into xxdecode.
  if (cur_.Method == B64Decode) {
    std::fill(std::begin(rev_), std::end(rev_), static_cast<int8_t>(-1));
    for (size_t i = 0; i < 64; ++i) rev_[static_cast<uint8_t>(kB64[i])] = static_cast<int8_t>(i);
    alphabetSet_ = true;
  } else if (pendingTable_.size() == 64) {
    std::fill(std::begin(rev_), std::end(rev_), static_cast<int8_t>(-1));
    for (size_t i = 0; i < 64; ++i) rev_[static_cast<uint8_t>(pendingTable_[i])] = static_cast<int8_t>(i);
    cur_.Method = xxdecode;
    cur_.CustomTable = haveTable_ = alphabetSet_ = true;
  }
  // Resets the bit accumulator and end flags so a new file does not inherit the previous one's
  // state.
  b64acc_ = 0;
  b64bits_ = 0;
  finished_ = dataDone_ = false;
  decoded_ = 0;
  f = cur_;
  return true;
}

void UUDecoder::DecodeUULine(const std::string& line, std::vector<uint8_t>& out) {
  if (line.empty()) {  // a mailer stripped the blank that carried a zero count
    dataDone_ = true;
    return;
  }
  // The count character goes through the same table, so a uu grave accent reads as a zero count.
  const int count = rev_[static_cast<uint8_t>(line[0])];
  if (count < 0) throw E_RAISE(E_CORRUPTINPUT, "line count character");
  if (count == 0) {
    dataDone_ = true;
    return;
  }
  const size_t have = line.size() - 1, need = (static_cast<size_t>(count) * 4 + 2) / 3;
  if (have < need || (count == kFullCount && have > 60)) throw E_RAISE(E_UNEXPECTEDEOL, line.substr(0, 8));
  int left = count;
  // Each group of four characters gives 24 bits and up to three bytes; characters past the line's
  // end read as zero.
  for (size_t i = 1; left > 0; i += 4) {
    uint32_t v = 0;
    for (size_t k = 0; k < 4; ++k) {
      int d = 0;
      if (i + k < line.size()) {
        d = rev_[static_cast<uint8_t>(line[i + k])];
        if (d < 0) throw E_RAISE(E_CORRUPTINPUT, "character outside the alphabet");
      }
      v = (v << 6) | static_cast<uint32_t>(d);
    }
    // Shifts 16, 8 and 0 take the bytes high first, stopping once `left` bytes of the count are
    // out.
    for (int s = 16; s >= 0 && left > 0; s -= 8, --left) out.push_back(static_cast<uint8_t>(v >> s));
  }
}

void UUDecoder::DecodeB64Line(const std::string& line, std::vector<uint8_t>& out) {
  for (char c : line) {
    // Padding ends the data; bits still in the accumulator are dropped.
    if (c == '=') {
      dataDone_ = true;
      return;
    }
    const int d = rev_[static_cast<uint8_t>(c)];
    if (d < 0) continue;  // line breaks, blanks and stray characters carry no data (RFC 2045)
    // After four characters 24 bits have passed through, and three bytes were emitted as each
    // crossed eight bits.
    b64acc_ = (b64acc_ << 6) | static_cast<uint32_t>(d);
    b64bits_ += 6;
    if (b64bits_ >= 8) {
      b64bits_ -= 8;
      out.push_back(static_cast<uint8_t>(b64acc_ >> b64bits_));
    }
  }
}

uint64_t UUDecoder::Decode(ByteSink& sink) {
  std::vector<uint8_t> out;
  out.reserve(65536);
  uint64_t written = 0;
  auto flush = [&] {
    sink.Write(out.data(), out.size());
    written += out.size();
    out.clear();
  };
  const bool b64 = cur_.Method == B64Decode;
  std::string line;
  while (!finished_ && ReadLine(line)) {
    if (b64) {
      const std::string t = Trim(line);
      // A MIME part ends at a boundary line starting with "--"; a begin-base64 file ends at "===="
      // or "end".
      if ((cur_.Mime && StartsWith(t, "--")) || (!cur_.Mime && (t == "====" || t == "end"))) {
        finished_ = true;
        break;
      }
      // After padding, lines are read but ignored until the end marker.
      if (!dataDone_) DecodeB64Line(t, out);
    } else {
      const std::string t = TrimRight(line);
      if (t == "end" || StartsWith(t, "end ")) {
        finished_ = true;
        break;
      }
      // The alphabet is picked from the untrimmed line, the same text DecodeUULine then checks.
      if (!alphabetSet_) PickAlphabet(line);
      if (!dataDone_) DecodeUULine(line, out);
    }
    // Flushing near 60000 bytes bounds memory to about one buffer.
    if (out.size() >= 60000) flush();
  }
  flush();
  decoded_ += written;
  if (!finished_) {
    // The input ended before the end line.
    if (cur_.Mode == "999") return written;  // the set goes on in the next part
    // Running out of input is accepted only if the data end was seen or this is a MIME Base64
    // part.
    if (!(b64 && (cur_.Mime || dataDone_)) && !dataDone_) throw E_RAISE(E_UNEXPECTEDEOF, cur_.Name);
    finished_ = true;
  }
  // decoded_ sums every part of a set, so the size line is checked against the whole file.
  if (cur_.Size >= 0 && static_cast<uint64_t>(cur_.Size) != decoded_) throw E_RAISE(E_BADLENGTHS, cur_.Name);
  return written;
}

uint64_t UUDecoder::Continue(ByteSource& next, ByteSink& out) {
  // Only the input buffer is reset; the alphabet, Base64 bits and decoded_ carry over from the
  // last part.
  in_ = &next;
  pos_ = end_ = 0;
  eof_ = false;
  return Decode(out);
}

}  // namespace vro

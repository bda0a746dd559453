/*
 * Implements the engine's stream classes. TStream32 wraps each Read and Write with a cancel check
 * and a progress callback around the subclasses' DoRead, DoWrite and DoSeek. Beneath it sit a
 * stdio file stream and memory streams. Coder streams pass data through zlib deflate or inflate,
 * an optional stream cipher and a running CRC on its way to or from an underlying stream.
 * Temporary-file streams get the archive's name only on Commit. A thread-local simulated write
 * fault and a switch for unnamed temporary files exist for tests.
 */
#include "engine/core/vroStreams.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <new>
#include <stdexcept>

#include "engine/core/vroFileIO.h"
#include "engine/core/vroFileOps.h"

namespace {

// Simulated write fault of the calling thread (tests only).
struct WriteFault {
  bool armed = false;
  uint64_t left = 0;
  int32_t code = E_DISKFULL;
};
// thread_local, so a fault armed by one test thread leaves writes on every other thread untouched.
thread_local WriteFault tFault;

// Returns the folder part of a path: "a/b.zip" gives "a", "/b.zip" gives "/" because the root is
// kept, and "b.zip" gives ".".
std::string FolderOf(const std::string& path) {
  const size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? std::string(".") : path.substr(0, cut == 0 ? 1 : cut);
}

// Builds the path through u8string, so the bytes are read as UTF-8 rather than in the local narrow
// encoding.
std::filesystem::path PathOf(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// Clamps a 64-bit count to what one C call may move.
size_t Chunk(int64_t n) { return static_cast<size_t>(std::min<int64_t>(n, 1 << 30)); }

}  // namespace

// ---- TStream32 ---------------------------------------------------------------------------

void TStream32::CheckCancel() const {
  // Cancellation is polled here, so it takes effect at the next Read, Write or copied block rather
  // than inside a call.
  if (*cancel_) throw E_RAISE(E_CANCELED);
}

int64_t TStream32::Read(void* buf, int64_t count) {
  CheckCancel();
  if (count <= 0) return 0;
  // DoRead may return fewer bytes than asked; only a positive count is reported to OnProgress.
  const int64_t n = DoRead(buf, count);
  if (n > 0 && OnProgress) OnProgress(*this, n);
  return n;
}

int64_t TStream32::Write(const void* buf, int64_t count) {
  CheckCancel();
  if (count <= 0) return 0;
  const int64_t n = DoWrite(buf, count);
  // Unlike Read, a short write is an error, so DoWrite must move the whole count or throw.
  if (n != count) throw E_RAISE(25136);  // "Error writing to file"
  if (OnProgress) OnProgress(*this, n);
  return n;
}

// The current position is saved, the end position is taken as the size, and the old position is
// restored.
int64_t TStream32::Size() {
  const int64_t cur = Seek(0, soCurrent);
  const int64_t end = Seek(0, soEnd);
  Seek(cur, soBeginning);
  return end;
}

// Fixed-size streams refuse resizing; TMemoryStream32 and THandleStream32 override this.
void TStream32::SetSize(int64_t) { throw E_RAISE(E_STREAM); }

void TStream32::ReadBuffer(void* buf, int64_t count) {
  auto* p = static_cast<uint8_t*>(buf);
  while (count > 0) {
    const int64_t n = Read(p, count);
    // A zero read before count is met means the source ended early, so the caller gets either the
    // whole buffer or an exception.
    if (n <= 0) throw E_RAISE(E_UNEXPECTEDEOF);
    p += n;
    count -= n;
  }
}

int64_t TStream32::CopyFrom(TStream32& src, int64_t count) {
  if (count <= 0) return 0;
  // A CopyBlockSize below 1 is raised to 1. The buffer is never larger than count, so copying 10
  // bytes with a 100000-byte block allocates only 10 bytes.
  const int64_t block = std::max<int64_t>(1, CopyBlockSize);
  std::vector<uint8_t> buf(static_cast<size_t>(std::min(block, count)));
  int64_t copied = 0;
  while (copied < count) {
    CheckCancel();
    const int64_t want = std::min<int64_t>(static_cast<int64_t>(buf.size()), count - copied);
    const int64_t got = src.Read(buf.data(), want);
    // A short source ends the copy without error, and callers compare the returned count, as
    // TCalcStreamCRC does.
    if (got <= 0) break;  // end of the source
    Write(buf.data(), got);
    copied += got;
  }
  return copied;
}

int64_t TStream32::CopyWhole(TStream32& src) {
  // Copying always starts at the source's beginning whatever its position, and INT64_MAX means
  // "until the source ends".
  src.Seek(0, soBeginning);
  return CopyFrom(src, INT64_MAX);
}

// ---- THandleStream32 ---------------------------------------------------------------------

void THandleStream32::Closer::operator()(std::FILE* f) const { std::fclose(f); }

THandleStream32::THandleStream32(std::FILE* handle) : file_(handle) {}
THandleStream32::~THandleStream32() = default;

// Closes any previous file through the unique_ptr's Closer and forgets the last operation, since a
// fresh handle needs no read/write switch.
void THandleStream32::Attach(std::FILE* handle) {
  file_.reset(handle);
  last_ = LastOp::None;
}

std::FILE* THandleStream32::Checked() {
  if (!file_) throw E_RAISE(25258);  // "Uninitialized TFileStream object"
  return file_.get();
}

// The C library needs a positioning call between a write and a read on one stream.
void THandleStream32::SwitchTo(LastOp op) {
  // A zero seek from the current position satisfies that rule without moving. None, as set after
  // Attach or a seek, needs no switch.
  if (last_ != LastOp::None && last_ != op) vro::fileio::Seek(file_.get(), 0, SEEK_CUR);
  last_ = op;
}

void THandleStream32::Close() {
  if (!file_) return;
  // errno is saved right after fflush, before fclose can change it, so a full disk can be told
  // apart from other flush failures.
  const bool ok = std::fflush(file_.get()) == 0;
  const int err = errno;
  // The handle is released before fclose, so the unique_ptr never closes it a second time, even
  // when this throws.
  std::FILE* f = file_.release();
  const bool closed = std::fclose(f) == 0;
  if (!ok || !closed) {
    // The code is kept in writeFailure_ as well as thrown, so the failure is still remembered
    // after the exception is handled.
    writeFailure_ = vro::fileio::IsDiskFull(err) ? E_DISKFULL : 25138;  // "Error closing file"
    throw E_RAISE(writeFailure_);
  }
}

bool THandleStream32::SetTimeAndAttributes(int64_t unixSeconds, uint32_t attributes, uint32_t unixMode) {
  std::FILE* f = Checked();
  // Buffered bytes are written out first, so no pending data reaches the file after its time and
  // attributes are set.
  if (std::fflush(f) != 0) {
    writeFailure_ = vro::fileio::IsDiskFull(errno) ? E_DISKFULL : 25136;
    throw E_RAISE(writeFailure_);
  }
  return plat::SetOpenFileTimeAndAttributes(f, unixSeconds, attributes, unixMode);
}

void THandleStream32::Flush() {
  std::FILE* f = Checked();
  // A sync failure is classified from errno the same way DoWrite classifies a failed write.
  if (!vro::fileio::Sync(f)) {
    writeFailure_ = vro::fileio::IsDiskFull(errno) ? E_DISKFULL : 25136;
    throw E_RAISE(writeFailure_);
  }
}

int64_t THandleStream32::DoRead(void* buf, int64_t count) {
  std::FILE* f = Checked();
  SwitchTo(LastOp::Read);
  // Chunk caps one fread at 1 GiB, so a larger count comes back as a short read that the caller
  // continues.
  const size_t got = std::fread(buf, 1, Chunk(count), f);
  // A zero read is end of file unless ferror is set. The error flag is cleared so that it does not
  // carry over into later reads.
  if (got == 0 && std::ferror(f)) {
    std::clearerr(f);
    throw E_RAISE(E_READFILE);
  }
  return static_cast<int64_t>(got);
}

int64_t THandleStream32::DoWrite(const void* buf, int64_t count) {
  std::FILE* f = Checked();
  SwitchTo(LastOp::Write);
  auto* p = static_cast<const uint8_t*>(buf);
  int64_t done = 0;
  while (done < count) {
    size_t want = Chunk(count - done);
    bool injected = false;
    // Simulated fault: with 5 bytes left and 8 wanted, 5 are written and then tFault.code is
    // thrown, so the file holds exactly the allowed prefix.
    if (tFault.armed && want > tFault.left) {
      want = static_cast<size_t>(tFault.left);
      injected = true;
    }
    // want is 0 only when the simulated fault has no bytes left; fwrite is then skipped and the
    // fault is raised below.
    const size_t put = want ? std::fwrite(p + done, 1, want, f) : 0;
    if (tFault.armed) tFault.left -= put;
    done += static_cast<int64_t>(put);
    if (injected) {
      writeFailure_ = tFault.code;
      throw E_RAISE(tFault.code);
    }
    // The error flag is cleared so that the stream can still be flushed and closed after the
    // failure is reported.
    if (put < want) {
      writeFailure_ = vro::fileio::IsDiskFull(errno) ? E_DISKFULL : 25136;
      std::clearerr(f);
      throw E_RAISE(writeFailure_);
    }
  }
  return done;
}

int64_t THandleStream32::DoSeek(int64_t offset, TSeekOrigin origin) {
  std::FILE* f = Checked();
  // A position query leaves last_ alone, so a read followed by a tell and then a write still gets
  // its switching seek.
  if (origin == soCurrent && offset == 0) return vro::fileio::Tell(f);
  const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  if (!vro::fileio::Seek(f, offset, whence)) throw E_RAISE(25293);  // "Seek error"
  // A real seek already satisfies the C rule between reads and writes, so no switch is needed
  // before the next operation.
  last_ = LastOp::None;
  return vro::fileio::Tell(f);
}

int64_t THandleStream32::Size() {
  // Checked throws for an unopened stream before the base class starts seeking.
  Checked();
  return TStream32::Size();
}

void THandleStream32::SetSize(int64_t size) {
  std::FILE* f = Checked();
  const int64_t pos = vro::fileio::Tell(f);
  if (!vro::fileio::Truncate(f, size)) throw E_RAISE(25136);
  // The position is restored but clamped to the new size: a position of 100 becomes 40 after
  // truncating to 40.
  DoSeek(std::min(pos, size), soBeginning);
}

// ---- TFileStream32 -----------------------------------------------------------------------

TFileStream32::TFileStream32(const std::string& fileName, uint32_t mode) : fileName_(fileName) {
  // fmCreate creates the file or truncates it, opening it for reading and writing; every other
  // mode opens an existing file.
  if (mode == fmCreate) {
    Attach(vro::fileio::Open(fileName, "w+b"));
    if (!IsOpen()) throw E_RAISE(E_CREATEFILE, fileName);
    return;
  }
  // The low two bits are the access mode. Anything but fmOpenRead opens for update with "r+b",
  // which never creates a file.
  const bool write = (mode & 3) != fmOpenRead;
  Attach(vro::fileio::Open(fileName, write ? "r+b" : "rb"));
  if (!IsOpen()) throw E_RAISE(E_OPENFILE, fileName);
}

// ---- memory streams ----------------------------------------------------------------------

void TCustomMemoryStream32::SetPointer(const void* data, int64_t size) {
  // Only the pointer is kept, so the data must outlive every read through this stream.
  data_ = static_cast<const uint8_t*>(data);
  size_ = size;
  pos_ = 0;
}

int64_t TCustomMemoryStream32::DoRead(void* buf, int64_t count) {
  // Reading at or past the end, where a seek may have left the position, gives 0.
  if (pos_ >= size_) return 0;
  const int64_t n = std::min(count, size_ - pos_);
  std::memcpy(buf, data_ + pos_, static_cast<size_t>(n));
  pos_ += n;
  return n;
}

int64_t TCustomMemoryStream32::DoWrite(const void*, int64_t) { throw E_RAISE(E_STREAM); }

int64_t TCustomMemoryStream32::DoSeek(int64_t offset, TSeekOrigin origin) {
  const int64_t base = origin == soBeginning ? 0 : origin == soCurrent ? pos_ : size_;
  // Rejects a target that would overflow int64 or fall before 0; for example, Seek(-5, soCurrent)
  // at position 3 throws.
  if ((offset > 0 && base > INT64_MAX - offset) || base + offset < 0) throw E_RAISE(25293);
  pos_ = base + offset;  // past the end is allowed: reads there give 0, writes extend
  return pos_;
}

// Writes the whole content, whatever the current position is.
void TCustomMemoryStream32::SaveToStream(TStream32& dest) { dest.WriteBuffer(data_, size_); }

void TMemoryStream32::Reserve(int64_t capacity) {
  if (capacity <= Capacity()) return;
  constexpr int64_t kGrain = 8192;
  // The limit leaves room for rounding up to kGrain, so the rounded size stays within both
  // max_size and int64.
  const int64_t limit = static_cast<int64_t>(std::min<uint64_t>(buf_.max_size(), INT64_MAX)) - kGrain;
  if (capacity > limit) throw E_RAISE(25254);  // "Out of memory while expanding memory stream"
  // Growth is at least a quarter of the current capacity, in 8192-byte steps. At capacity 16384,
  // asking for 16400 gives max(16400, 20480) = 20480, which rounds up to 24576.
  int64_t want = std::min(std::max(capacity, Capacity() + Capacity() / 4), limit);
  want = (want + kGrain - 1) / kGrain * kGrain;
  // Allocation failures surface as the engine's out-of-memory error rather than as standard
  // exceptions.
  try {
    buf_.resize(static_cast<size_t>(want));
  } catch (const std::bad_alloc&) {
    throw E_RAISE(25254);
  } catch (const std::length_error&) {
    throw E_RAISE(25254);
  }
  data_ = buf_.data();
}

void TMemoryStream32::SetSize(int64_t size) {
  if (size < 0) throw E_RAISE(E_STREAM);
  Reserve(size);
  // Bytes past size_ may still hold data from before an earlier shrink, so growth is zero-filled
  // explicitly.
  if (size > size_) std::memset(buf_.data() + size_, 0, static_cast<size_t>(size - size_));
  size_ = size;
  pos_ = std::min(pos_, size_);
}

void TMemoryStream32::Clear() {
  // Swapping with an empty vector releases the memory, which clear() alone would keep.
  std::vector<uint8_t>().swap(buf_);
  data_ = nullptr;
  size_ = pos_ = 0;
}

void TMemoryStream32::LoadFromStream(TStream32& src) {
  Clear();
  // CopyWhole fills the emptied stream from position 0; the position is then reset so reading
  // starts at the beginning.
  CopyWhole(src);
  pos_ = 0;
}

int64_t TMemoryStream32::DoWrite(const void* buf, int64_t count) {
  // The overflow of pos_ + count is checked before the sum is formed.
  if (pos_ > INT64_MAX - count) throw E_RAISE(25254);
  const int64_t end = pos_ + count;
  if (end > Capacity()) Reserve(end);
  // A gap left by seeking past the end is zero-filled, so it never shows old buffer bytes.
  if (pos_ > size_) std::memset(buf_.data() + size_, 0, static_cast<size_t>(pos_ - size_));
  std::memcpy(buf_.data() + pos_, buf, static_cast<size_t>(count));
  pos_ = end;
  size_ = std::max(size_, end);
  return count;
}

// ---- TMainCommentStream ------------------------------------------------------------------

void TMainCommentStream::LoadFromArchive(TStream32& archive, int64_t offset, int64_t count) {
  // Modified is cleared after loading, so the text read from the archive counts as unchanged.
  Clear();
  archive.Seek(offset, soBeginning);
  // SetSize allocates count bytes and buf_ is filled directly, bypassing DoWrite so that Modified
  // stays false.
  SetSize(count);
  archive.ReadBuffer(buf_.data(), count);
  pos_ = 0;
  ArchiveOffset = offset;
  Modified = false;
}

bool TMainCommentStream::SetText(const std::string& text) {
  // Setting the same text on an unchanged comment keeps Modified false.
  if (!Modified && Text() == text) return true;
  Clear();
  const int64_t n = static_cast<int64_t>(text.size());
  // Write goes through DoWrite, which sets Modified as well; the position is then reset for
  // reading.
  const int64_t put = n ? Write(text.data(), n) : 0;
  Modified = true;
  pos_ = 0;
  return put == n;
}

std::string TMainCommentStream::Text() const {
  return size_ ? std::string(reinterpret_cast<const char*>(data_), static_cast<size_t>(size_)) : std::string();
}

// Any write through the stream, not only SetText, marks the comment as changed.
int64_t TMainCommentStream::DoWrite(const void* buf, int64_t count) {
  Modified = true;
  return TMemoryStream32::DoWrite(buf, count);
}

// ---- coder streams -----------------------------------------------------------------------

TCustomStream::TCustomStream(TStream32& strm, vro::TStreamCipher* cipher)
    : strm_(strm), cipher_(cipher), buffer_(new uint8_t[kBufferSize]), z_(new z_stream_s{}) {
  // Uses the wrapped stream's cancel flag, so cancelling that stream also stops this one.
  SetCancelFlag(strm.CancelFlag());
}

TCustomStream::~TCustomStream() = default;

// Only the CRC named by kind is advanced; any other kind updates neither.
void TCustomStream::AddCrc(const void* p, int64_t n, TCrcKind kind) {
  if (kind == ckCrc32) crc32_.Update(p, static_cast<size_t>(n));
  if (kind == ckCrc16) crc16_.Update(p, static_cast<size_t>(n));
}

TCompressStream::TCompressStream(TStream32& dest, int level, int strategy, int windowBits,
                                 vro::TStreamCipher* cipher, int memLevel)
    : TCustomStream(dest, cipher) {
  // The level must be 0 to 9. Other parameters are left to deflateInit2, whose failure also raises
  // E_STREAM.
  if (level < 0 || level > 9) throw E_RAISE(E_STREAM);
  if (deflateInit2(z_.get(), level, Z_DEFLATED, windowBits, memLevel, strategy) != Z_OK) throw E_RAISE(E_STREAM);
  // The output buffer starts empty, and FlushOut passes on each full buffer.
  z_->next_out = buffer_.get();
  z_->avail_out = static_cast<uInt>(kBufferSize);
}

TCompressStream::~TCompressStream() { deflateEnd(z_.get()); }

void TCompressStream::FlushOut() {
  const int64_t n = kBufferSize - z_->avail_out;
  if (n > 0) {
    // Encryption runs in place on the compressed bytes, after deflate and before the destination,
    // so the cipher sees data in output order.
    if (cipher_) cipher_->Encrypt(buffer_.get(), static_cast<size_t>(n));
    strm_.WriteBuffer(buffer_.get(), n);
    totalOut_ += n;
  }
  z_->next_out = buffer_.get();
  z_->avail_out = static_cast<uInt>(kBufferSize);
}

// Calls deflate until the input is used up, or with Z_FINISH until zlib reports the stream end. A
// full output buffer is emptied and deflate called again, because zlib stops when it runs out of
// room.
void TCompressStream::Deflate(int flush) {
  for (;;) {
    const int rc = deflate(z_.get(), flush);
    if (rc == Z_STREAM_ERROR) throw E_RAISE(E_STREAM);
    if (z_->avail_out == 0) {
      FlushOut();
      continue;
    }
    if (flush == Z_FINISH ? rc == Z_STREAM_END : z_->avail_in == 0) break;
  }
}

int64_t TCompressStream::DoWrite(const void* buf, int64_t count) {
  if (finished_) throw E_RAISE(E_STREAM);
  // The CRC covers the uncompressed input.
  crc32_.Update(buf, static_cast<size_t>(count));
  auto* p = static_cast<const uint8_t*>(buf);
  for (int64_t left = count; left > 0;) {
    // avail_in is a uInt, so input is fed in pieces of at most 1 GiB.
    const uInt n = static_cast<uInt>(std::min<int64_t>(left, 1 << 30));
    z_->next_in = const_cast<Bytef*>(p);
    z_->avail_in = n;
    Deflate(Z_NO_FLUSH);
    p += n;
    left -= n;
  }
  totalIn_ += count;
  return count;
}

// The destructor only frees the zlib state, so without Finish the last compressed bytes never
// reach the destination. Writes after Finish throw, and a second call does nothing.
void TCompressStream::Finish() {
  if (finished_) return;
  CheckCancel();
  z_->next_in = nullptr;
  z_->avail_in = 0;
  Deflate(Z_FINISH);
  // Deflate leaves the final partial buffer in place; this writes it out.
  FlushOut();
  finished_ = true;
}

int64_t TCompressStream::DoRead(void*, int64_t) { throw E_RAISE(E_STREAM); }

int64_t TCompressStream::DoSeek(int64_t offset, TSeekOrigin origin) {
  // Only the position query works, and it answers the uncompressed bytes written so far.
  if (offset == 0 && origin == soCurrent) return totalIn_;
  throw E_RAISE(25293);
}

TDecompressStream::TDecompressStream(TStream32& src, int windowBits, vro::TStreamCipher* cipher)
    : TCustomStream(src, cipher), start_(src.Position()), windowBits_(windowBits) {
  // start_ records where the compressed data begins, so that Restart can read it again.
  if (inflateInit2(z_.get(), windowBits) != Z_OK) throw E_RAISE(E_STREAM);
}

TDecompressStream::~TDecompressStream() {
  try {
    // Hands read-ahead bytes back to the source. Exceptions are swallowed because none may leave a
    // destructor.
    ReturnUnused();
  } catch (...) {
    // The source is being abandoned with this stream; its position no longer matters.
  }
  inflateEnd(z_.get());
}

int64_t TDecompressStream::TotalIn() const { return static_cast<int64_t>(z_->total_in); }

void TDecompressStream::ReturnUnused() {
  if (returned_) return;
  returned_ = true;
  // Input is read in whole blocks, so inflate may hold bytes past the end of the compressed data.
  // If 600 bytes were read and the data ended after 450, avail_in is 150 and the source moves back
  // 150.
  if (z_->avail_in) strm_.Seek(-static_cast<int64_t>(z_->avail_in), soCurrent);
  z_->avail_in = 0;
}

int64_t TDecompressStream::DoRead(void* buf, int64_t count) {
  if (finished_) return 0;
  // After ReturnUnused the pending input is gone, so decoding cannot continue.
  if (returned_) throw E_RAISE(E_STREAM);
  z_->next_out = static_cast<Bytef*>(buf);
  // avail_out is a uInt, so one read produces at most 1 GiB.
  z_->avail_out = static_cast<uInt>(std::min<int64_t>(count, 1 << 30));
  const uInt want = z_->avail_out;
  bool inputEnded = false;
  while (z_->avail_out > 0) {
    // New input is fetched only when inflate has used all it had; a read of 0 marks the end of the
    // source.
    if (z_->avail_in == 0 && !inputEnded) {
      const int64_t got = strm_.Read(buffer_.get(), kBufferSize);
      // Deciphering in place on each block as it is read keeps the cipher in step with the source
      // bytes.
      if (got > 0 && cipher_) cipher_->Decrypt(buffer_.get(), static_cast<size_t>(got));
      z_->next_in = buffer_.get();
      z_->avail_in = static_cast<uInt>(got);
      inputEnded = got == 0;
    }
    const uInt outBefore = z_->avail_out, inBefore = z_->avail_in;
    const int rc = inflate(z_.get(), Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
      finished_ = true;
      break;
    }
    if (rc == Z_NEED_DICT || rc == Z_DATA_ERROR || rc == Z_STREAM_ERROR) throw E_RAISE(E_DECOMPRESS);
    if (rc == Z_MEM_ERROR) throw E_RAISE(25253);  // "Out of memory"
    // A pass that neither consumed input nor produced output would otherwise loop forever. A stall
    // with input still pending is treated as damaged data.
    const bool progress = z_->avail_out != outBefore || z_->avail_in != inBefore;
    if (!progress && inputEnded) throw E_RAISE(E_UNEXPECTEDEOF);  // compressed data cut short
    if (!progress && z_->avail_in) throw E_RAISE(E_DECOMPRESS);
  }
  // n is the number of bytes inflate wrote; the CRC and produced_, the uncompressed position,
  // cover exactly those.
  const int64_t n = want - z_->avail_out;
  crc32_.Update(buf, static_cast<size_t>(n));
  produced_ += n;
  return n;
}

int64_t TDecompressStream::DoWrite(const void*, int64_t) { throw E_RAISE(E_STREAM); }

void TDecompressStream::Restart() {
  if (cipher_) throw E_RAISE(25293);  // an enciphered source cannot be replayed
  // Decoding starts over from start_, with the zlib state, position and CRC all reset.
  inflateReset(z_.get());
  z_->avail_in = 0;
  strm_.Seek(start_, soBeginning);
  produced_ = 0;
  finished_ = returned_ = false;
  crc32_ = {};
}

// Seeking is done by decoding. Moving forward reads into scrap; moving backward restarts, so going
// from 10000 back to 100 decodes those 100 bytes again.
int64_t TDecompressStream::DoSeek(int64_t offset, TSeekOrigin origin) {
  if (origin == soEnd) throw E_RAISE(25293);
  int64_t target = origin == soBeginning ? offset : produced_ + offset;
  if (target < 0) throw E_RAISE(25293);
  if (target < produced_) Restart();
  uint8_t scrap[4096];
  while (produced_ < target) {
    // A target past the end stops there, and the position actually reached is returned.
    if (Read(scrap, std::min<int64_t>(sizeof scrap, target - produced_)) == 0) break;
  }
  return produced_;
}

TStoreStream::TStoreStream(TStream32& dest, TCrcKind kind, vro::TStreamCipher* cipher, int64_t* remaining)
    : TCustomStream(dest, cipher), kind_(kind), remaining_(remaining) {
  CopyBlockSize = 102400;
}

int64_t TStoreStream::DoWrite(const void* buf, int64_t count) {
  // The CRC is taken on the plain data, before encryption.
  AddCrc(buf, count, kind_);
  if (!cipher_) {
    strm_.WriteBuffer(buf, count);
  } else {
    // The caller's buffer is copied before the in-place encryption, so it is left unchanged.
    auto* p = static_cast<const uint8_t*>(buf);
    for (int64_t left = count; left > 0;) {
      const int64_t n = std::min(left, kBufferSize);
      std::memcpy(buffer_.get(), p, static_cast<size_t>(n));
      cipher_->Encrypt(buffer_.get(), static_cast<size_t>(n));
      strm_.WriteBuffer(buffer_.get(), n);
      p += n;
      left -= n;
    }
  }
  total_ += count;
  // remaining, when given, is a caller's counter that is decreased by every stored byte.
  if (remaining_) *remaining_ -= count;
  return count;
}

int64_t TStoreStream::DoRead(void*, int64_t) { throw E_RAISE(E_STREAM); }

int64_t TStoreStream::DoSeek(int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == soCurrent) return total_;
  throw E_RAISE(25293);
}

// The constructor does the whole job: it copies count bytes at offset of src into itself to update
// the CRC, and throws if src ends early.
TCalcStreamCRC::TCalcStreamCRC(TStream32& src, int64_t offset, int64_t count, bool* cancel) {
  SetCancelFlag(cancel);
  src.Seek(offset, soBeginning);
  if (CopyFrom(src, count) != count) throw E_RAISE(E_UNEXPECTEDEOF);
}

int64_t TCalcStreamCRC::DoWrite(const void* buf, int64_t count) {
  crc_.Update(buf, static_cast<size_t>(count));
  total_ += count;
  return count;
}

int64_t TCalcStreamCRC::DoRead(void*, int64_t) { throw E_RAISE(E_STREAM); }

int64_t TCalcStreamCRC::DoSeek(int64_t offset, TSeekOrigin origin) {
  if (offset == 0 && origin == soCurrent) return total_;
  throw E_RAISE(25293);
}

// ---- temporary storage -------------------------------------------------------------------

namespace {

// On by default; UseUnnamedTempFiles(false) makes temporary streams use named files only.
std::atomic<bool> gUnnamedTemps{true};

// A new file under a fresh temporary name in `folder`, created exclusively.
std::FILE* CreateNamedTemp(const std::string& folder, const std::string& like, std::string& name) {
  // Up to 100 names are tried. Only a clash with an existing name (EEXIST) leads to a retry; any
  // other error gives up at once.
  for (int attempt = 0; attempt < 100; ++attempt) {
    name = vro::TempFileName(folder);
    if (std::FILE* f = vro::fileio::CreateNew(name, like)) return f;
    if (errno != EEXIST) break;
  }
  return nullptr;
}

}  // namespace

// An unnamed file is tried first when that is allowed; if the attempt fails or is switched off, a
// named one is created.
TUniqueFileStream::TUniqueFileStream(const std::string& folder) : TFileStream32(std::string()) {
  if (gUnnamedTemps) Attach(vro::fileio::CreateUnnamed(folder, std::string()));
  unnamed_ = IsOpen();
  if (!unnamed_) Attach(CreateNamedTemp(folder, std::string(), fileName_));
  if (!IsOpen()) throw E_RAISE(E_CREATEFILE, folder);
  // The unnamed file is given a candidate name now; Materialize links it under this name, or under
  // another one on a clash.
  if (unnamed_) fileName_ = vro::TempFileName(folder);  // the name it will get
}

void TUniqueFileStream::Materialize() {
  if (!unnamed_) return;
  const std::string folder = FolderOf(fileName_);
  // Link gives the open, nameless file a name; on EEXIST a new name is drawn, for up to 100
  // retries.
  for (int attempt = 0; !vro::fileio::Link(Handle(), fileName_); ++attempt) {
    if (errno != EEXIST || attempt == 100) throw E_RAISE(E_CREATEFILE, fileName_);
    fileName_ = vro::TempFileName(folder);
  }
  unnamed_ = false;
}

TTempFileStream::TTempFileStream(const std::string& archiveName)
    : TTempFileStream(FolderOf(vro::ReplacedFile(archiveName)), archiveName) {}

// Where the file system allows it the new archive has no name until it is complete, so a
// process killed while building it leaves nothing behind. Elsewhere it is named after its
// process, and whoever next makes a temporary file in the folder removes it.
TTempFileStream::TTempFileStream(const std::string& folder, const std::string& archiveName)
    : TFileStream32(std::string()), archive_(archiveName), target_(vro::ReplacedFile(archiveName)) {
  CopyBlockSize = 100000;
  std::error_code ec;
  // Creates the folder if it is missing; its error is ignored, and a failure shows up as
  // E_CREATEFILE below.
  std::filesystem::create_directories(PathOf(folder), ec);
  vro::RemoveAbandonedTemps(folder);
  if (gUnnamedTemps) Attach(vro::fileio::CreateUnnamed(folder, target_));
  unnamed_ = IsOpen();
  if (unnamed_)
    fileName_ = vro::TempFileName(folder);  // the name it will get
  else
    Attach(CreateNamedTemp(folder, target_, fileName_));
  if (!IsOpen()) throw E_RAISE(E_CREATEFILE, folder);
}

TTempFileStream::~TTempFileStream() {
  // A stream destroyed before Commit throws its content away, so an aborted update leaves the
  // target as it was.
  if (!committed_) Discard();
}

void TTempFileStream::Discard() {
  // An empty fileName_ means the stream was already discarded or committed, so a repeated call
  // does nothing.
  if (committed_ || fileName_.empty()) return;
  try {
    Close();  // an unnamed file is gone with its handle
  } catch (const E_RAISE&) {
    // The content is being thrown away; a failed flush changes nothing.
  }
  if (!unnamed_) vro::fileio::RemoveFile(fileName_);
  fileName_.clear();
}

// The complete content gets its name beside the target, under which it is renamed.
void TTempFileStream::Name() {
  const std::string folder = FolderOf(fileName_);
  for (int attempt = 0; !vro::fileio::Link(Handle(), fileName_); ++attempt) {
    if (errno != EEXIST || attempt == 100) throw E_RAISE(E_CREATEFILE, fileName_);
    fileName_ = vro::TempFileName(folder);
  }
  unnamed_ = false;
}

bool TTempFileStream::CommitAs(const std::string& target) {
  // The new target replaces the one chosen in the constructor.
  target_ = target;
  return Commit();
}

bool TTempFileStream::Commit() {
  if (committed_) return true;
  if (fileName_.empty()) throw E_RAISE(E_STREAM);
  try {
    CheckCancel();
    // A write that failed earlier, even one whose exception was caught, blocks the commit, so a
    // partial file never replaces the archive.
    if (WriteFailure()) throw E_RAISE(WriteFailure());
    // Data is synced before the file is named and closed, so it is complete on disk before it can
    // replace the target.
    Flush();
    if (unnamed_) Name();
    Close();
    bool cancel = false;
    // OnMoveBegin may set cancel; the temporary is then discarded and Commit returns false with
    // the target untouched.
    if (Hooks.OnMoveBegin) Hooks.OnMoveBegin(archive_, fileName_, cancel);
    if (cancel) {
      Discard();
      return false;
    }
    if (!vro::fileio::RenameOver(fileName_, target_)) {
      // A rename within one folder cannot be a cross-volume case, so its failure is final.
      if (FolderOf(fileName_) == FolderOf(target_)) throw E_RAISE(25350, archive_);  // "Error updating archive"
      // Another volume: copy into a new temporary beside the archive and rename that.
      {
        // The scope ends before RemoveFile, so both files are closed and the copy is committed
        // first.
        TFileStream32 from(fileName_, fmOpenRead);
        TTempFileStream beside(target_);
        beside.SetCancelFlag(CancelFlag());
        beside.OnProgress = OnProgress;
        beside.CopyWhole(from);
        beside.Commit();
      }
      vro::fileio::RemoveFile(fileName_);
    }
  } catch (...) {
    // Any failure removes the temporary and passes the error on.
    Discard();
    throw;
  }
  // Cleared so that neither the destructor nor Discard touches the renamed file.
  fileName_.clear();
  committed_ = true;
  if (Hooks.OnMoveEnd) Hooks.OnMoveEnd();
  return true;
}

bool TTempMemStream::Commit() {
  if (committed_) return true;
  CheckCancel();
  // The memory content is written to a temporary file and committed through it, with the same
  // hooks and cancel flag, so both kinds publish the archive the same way.
  TTempFileStream out(archive_);
  out.SetCancelFlag(CancelFlag());
  out.Hooks = Hooks;
  out.WriteBuffer(data_, size_);
  committed_ = out.Commit();
  return committed_;
}

// ---- test hook ---------------------------------------------------------------------------

void vro::FailFileWritesAfter(uint64_t bytes, int32_t code) { tFault = {true, bytes, code}; }
void vro::ClearFileWriteFault() { tFault = {}; }
void vro::UseUnnamedTempFiles(bool use) { gUnnamedTemps = use; }

// Presents a TStream32 as RandomAccess: each read seeks, then loops because Read may return less
// than asked.
size_t vro::TStreamAccess::ReadAt(uint64_t off, void* buf, size_t n) {
  if (off >= size_) return 0;
  s_.Seek(static_cast<int64_t>(off), soBeginning);
  size_t got = 0;
  auto* p = static_cast<uint8_t*>(buf);
  while (got < n) {
    const int64_t r = s_.Read(p + got, static_cast<int64_t>(n - got));
    if (r <= 0) break;
    got += static_cast<size_t>(r);
  }
  return got;
}

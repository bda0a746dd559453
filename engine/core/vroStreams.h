// The engine's streams: 64-bit file and memory streams that obey the operation's cancel flag
// and report progress per block, the deflate/inflate/store coder streams, the archive comment
// holder and the temporary storage in which a new archive is built before it replaces the old.
//
// Every coder state and CRC accumulator lives in its stream object, so operations running in
// one process never share state.
#pragma once
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/codec/CodecIO.h"
#include "engine/core/vroCRC.h"
#include "engine/core/vroError.h"
#include "engine/core/vroRandomAccess.h"

struct z_stream_s;

enum TSeekOrigin { soBeginning, soCurrent, soEnd };

// File open modes. fmCreate creates or truncates; the others open an existing file. Share
// bits are accepted for the callers' sake; the portable layer opens with full sharing.
enum : uint32_t {
  fmOpenRead = 0x0000,
  fmOpenWrite = 0x0001,
  fmOpenReadWrite = 0x0002,
  fmShareExclusive = 0x0010,
  fmShareDenyWrite = 0x0020,
  fmShareDenyNone = 0x0040,
  fmCreate = 0xFFFF,
};

class TStream32 {
 public:
  using TProgressHook = std::function<void(TStream32& Sender, int64_t BlockBytes)>;

  TStream32() = default;
  TStream32(const TStream32&) = delete;
  TStream32& operator=(const TStream32&) = delete;
  virtual ~TStream32() = default;

  // Reads up to count bytes and returns the number read, 0 only at the end of the data.
  // Throws E_RAISE(25443) when the cancel flag is set; calls OnProgress after the block.
  int64_t Read(void* buf, int64_t count);
  // Writes count bytes and returns the number written (all of them, or it throws).
  int64_t Write(const void* buf, int64_t count);
  int64_t Seek(int64_t offset, TSeekOrigin origin) { return DoSeek(offset, origin); }
  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t pos) { Seek(pos, soBeginning); }
  virtual int64_t Size();
  virtual void SetSize(int64_t size);

  // Exactly count bytes or E_RAISE(25176).
  void ReadBuffer(void* buf, int64_t count);
  void WriteBuffer(const void* buf, int64_t count) { Write(buf, count); }

  // Copies up to count bytes from src's current position in blocks of CopyBlockSize and
  // returns the bytes actually copied (fewer when src ends first; 0 when count is 0).
  int64_t CopyFrom(TStream32& src, int64_t count);
  // Copies the whole of src from its start; returns the bytes copied.
  int64_t CopyWhole(TStream32& src);

  // The operation's shared cancel flag; nullptr binds the stream's own flag, never set.
  void SetCancelFlag(bool* flag) { cancel_ = flag ? flag : &ownCancel_; }
  bool* CancelFlag() const { return cancel_; }
  bool Canceled() const { return *cancel_; }

  TProgressHook OnProgress;       // after each block read or written
  int64_t CopyBlockSize = 131072;

 protected:
  virtual int64_t DoRead(void* buf, int64_t count) = 0;
  virtual int64_t DoWrite(const void* buf, int64_t count) = 0;
  virtual int64_t DoSeek(int64_t offset, TSeekOrigin origin) = 0;
  void CheckCancel() const;

 private:
  bool ownCancel_ = false;
  bool* cancel_ = &ownCancel_;
};

// An open C stream, owned and closed by this object.
class THandleStream32 : public TStream32 {
 public:
  explicit THandleStream32(std::FILE* handle = nullptr);
  ~THandleStream32() override;
  std::FILE* Handle() const { return file_.get(); }
  bool IsOpen() const { return file_ != nullptr; }
  // Flushes and closes; throws 25160/25136 when buffered data cannot be written.
  void Close();
  // Flushes buffers and asks the system to put the data on disk.
  void Flush();
  // Writes out the buffers, then gives the open file its modification time and DOS
  // attributes (read-only) through the handle. False where the platform can only do that by
  // name; throws 25136 / disk full when the buffers cannot be written.
  bool SetTimeAndAttributes(int64_t unixSeconds, uint32_t attributes, uint32_t unixMode = 0);
  int64_t Size() override;
  void SetSize(int64_t size) override;

 protected:
  int64_t DoRead(void* buf, int64_t count) override;
  int64_t DoWrite(const void* buf, int64_t count) override;
  int64_t DoSeek(int64_t offset, TSeekOrigin origin) override;
  void Attach(std::FILE* handle);
  // Set once a write has failed: such content is never installed as an archive.
  int32_t WriteFailure() const { return writeFailure_; }

 private:
  struct Closer { void operator()(std::FILE* f) const; };
  enum class LastOp { None, Read, Write };
  std::FILE* Checked();
  void SwitchTo(LastOp op);
  std::unique_ptr<std::FILE, Closer> file_;
  LastOp last_ = LastOp::None;
  int32_t writeFailure_ = 0;
};

// A file opened by name (UTF-8). mode fmCreate creates or truncates, any other mode opens
// an existing file for reading (fmOpenRead) or reading and writing. Throws 25237 / 25235.
class TFileStream32 : public THandleStream32 {
 public:
  TFileStream32(const std::string& fileName, uint32_t mode);
  const std::string& FileName() const { return fileName_; }

 protected:
  explicit TFileStream32(std::string fileName) : fileName_(std::move(fileName)) {}
  std::string fileName_;
};

// A new temporary file in `folder` that never opens an existing file or a link planted
// under its name. Where the file system allows it, it has no name until Materialize, so a
// process killed while writing it leaves nothing behind; elsewhere it is created under a
// fresh temporary name (vro::TempFileName) at once. Throws 25237.
class TUniqueFileStream : public TFileStream32 {
 public:
  explicit TUniqueFileStream(const std::string& folder);
  // Gives the complete file its temporary name (FileName() afterwards).
  void Materialize();
  bool Unnamed() const { return unnamed_; }

 private:
  bool unnamed_ = false;
};

// A read-only view of a caller's memory block.
class TCustomMemoryStream32 : public TStream32 {
 public:
  TCustomMemoryStream32() = default;
  TCustomMemoryStream32(const void* data, int64_t size) { SetPointer(data, size); }
  void SetPointer(const void* data, int64_t size);
  const uint8_t* Memory() const { return data_; }
  int64_t Size() override { return size_; }
  void SaveToStream(TStream32& dest);

 protected:
  int64_t DoRead(void* buf, int64_t count) override;
  int64_t DoWrite(const void* buf, int64_t count) override;
  int64_t DoSeek(int64_t offset, TSeekOrigin origin) override;
  const uint8_t* data_ = nullptr;
  int64_t size_ = 0;
  int64_t pos_ = 0;
};

// A growable memory block; capacity grows in multiples of 8192 bytes; failure to grow raises
// 25254 "Out of memory while expanding memory stream".
class TMemoryStream32 : public TCustomMemoryStream32 {
 public:
  TMemoryStream32() = default;
  void SetSize(int64_t size) override;
  void Clear();
  void LoadFromStream(TStream32& src);  // the whole of src
  using TCustomMemoryStream32::Memory;
  uint8_t* Memory() { return buf_.data(); }
  int64_t Capacity() const { return static_cast<int64_t>(buf_.size()); }

 protected:
  int64_t DoWrite(const void* buf, int64_t count) override;
  void Reserve(int64_t capacity);
  std::vector<uint8_t> buf_;
};

// The comment of a zip-family archive, with the archive offset where it was read.
class TMainCommentStream : public TMemoryStream32 {
 public:
  // Reads count bytes at offset of the archive; clears Modified. Short data: 25176.
  void LoadFromArchive(TStream32& archive, int64_t offset, int64_t count);
  // Replaces the content when text differs from it (or the comment is already modified);
  // answers whether every byte was stored.
  bool SetText(const std::string& text);
  std::string Text() const;
  int64_t ArchiveOffset = -1;  // where the comment was read; -1 when not read from an archive
  bool Modified = false;

 protected:
  int64_t DoWrite(const void* buf, int64_t count) override;
};

namespace vro {
// A cipher applied by the coder streams to the bytes that cross the archive boundary
// (zip traditional encryption). CRCs are always computed on the plain bytes.
class TStreamCipher {
 public:
  virtual ~TStreamCipher() = default;
  virtual void Encrypt(uint8_t* p, size_t n) = 0;
  virtual void Decrypt(uint8_t* p, size_t n) = 0;
};

// Any key state with Encrypt/Decrypt(uint8_t*, size_t) (TZipCrypto) as a stream cipher.
template <typename Keys>
class TStreamCipherOf final : public TStreamCipher {
 public:
  explicit TStreamCipherOf(Keys& keys) : keys_(keys) {}
  void Encrypt(uint8_t* p, size_t n) override { keys_.Encrypt(p, n); }
  void Decrypt(uint8_t* p, size_t n) override { keys_.Decrypt(p, n); }

 private:
  Keys& keys_;
};

// The zlib levels of dtDeflateS, dtDeflateF, dtDeflateN, dtDeflateX.
constexpr int kDeflateLevels[4] = {0, 1, 6, 9};
constexpr int kRawDeflateWindowBits = -15;  // zip members: no zlib header or trailer
}  // namespace vro

enum TCrcKind { ckNone = 0, ckCrc16 = 16, ckCrc32 = 32 };

// Base of the coder streams: the underlying stream, a 131070-byte buffer and the state.
class TCustomStream : public TStream32 {
 public:
  static constexpr int64_t kBufferSize = 131070;
  ~TCustomStream() override;
  TStream32& Stream() { return strm_; }
  uint32_t Crc32() const { return crc32_.Value; }  // of the plain bytes that passed
  uint16_t Crc16() const { return crc16_.Value; }

 protected:
  TCustomStream(TStream32& strm, vro::TStreamCipher* cipher);
  void AddCrc(const void* p, int64_t n, TCrcKind kind);
  TStream32& strm_;
  vro::TStreamCipher* cipher_;
  std::unique_ptr<uint8_t[]> buffer_;
  std::unique_ptr<z_stream_s> z_;
  vro::TCrc32 crc32_;
  vro::TCrc16 crc16_;
};

// Write-only: bytes written are deflated into the destination. Finish() must be called to
// flush the coder; an unfinished stream is abandoned by its destructor (nothing more is
// written), so an operation that fails half-way never appends a forged end.
class TCompressStream : public TCustomStream {
 public:
  TCompressStream(TStream32& dest, int level, int strategy = 0,
                  int windowBits = vro::kRawDeflateWindowBits, vro::TStreamCipher* cipher = nullptr,
                  int memLevel = 8);
  ~TCompressStream() override;
  void Finish();
  int64_t TotalIn() const { return totalIn_; }
  int64_t TotalOut() const { return totalOut_; }

 protected:
  int64_t DoRead(void* buf, int64_t count) override;
  int64_t DoWrite(const void* buf, int64_t count) override;
  // Only the query of the current position (offset 0 from soCurrent): the bytes written.
  int64_t DoSeek(int64_t offset, TSeekOrigin origin) override;

 private:
  void Deflate(int flush);
  void FlushOut();
  int64_t totalIn_ = 0, totalOut_ = 0;
  bool finished_ = false;
};

// Read-only: bytes read are inflated from the source, starting at its position at creation.
// On destruction the source is moved back over the input read ahead but not consumed, so it
// stands just behind the compressed data.
class TDecompressStream : public TCustomStream {
 public:
  explicit TDecompressStream(TStream32& src, int windowBits = vro::kRawDeflateWindowBits,
                             vro::TStreamCipher* cipher = nullptr);
  ~TDecompressStream() override;
  bool Finished() const { return finished_; }
  int64_t TotalIn() const;  // compressed bytes consumed
  int64_t TotalOut() const { return produced_; }
  // Moves the source back over the unconsumed input (done by the destructor too).
  void ReturnUnused();

 protected:
  int64_t DoRead(void* buf, int64_t count) override;
  int64_t DoWrite(const void* buf, int64_t count) override;
  // 0 from the start restarts; forward seeks decode and discard; answers bytes produced.
  int64_t DoSeek(int64_t offset, TSeekOrigin origin) override;

 private:
  void Restart();
  int64_t start_;
  int windowBits_;
  int64_t produced_ = 0;
  bool finished_ = false;
  bool returned_ = false;
};

// Write-only: bytes pass unchanged (or enciphered) into the destination and are added to a
// CRC of the chosen kind; remaining, when given, is counted down by the bytes written.
class TStoreStream : public TCustomStream {
 public:
  TStoreStream(TStream32& dest, TCrcKind kind, vro::TStreamCipher* cipher = nullptr,
               int64_t* remaining = nullptr);
  int64_t TotalIn() const { return total_; }

 protected:
  int64_t DoRead(void* buf, int64_t count) override;
  int64_t DoWrite(const void* buf, int64_t count) override;
  int64_t DoSeek(int64_t offset, TSeekOrigin origin) override;

 private:
  TCrcKind kind_;
  int64_t* remaining_;
  int64_t total_ = 0;
};

// Write-only sink that only computes a CRC-32. The constructor with a range reads that range
// of src through itself (25176 when src ends first).
class TCalcStreamCRC : public TStream32 {
 public:
  TCalcStreamCRC() = default;
  TCalcStreamCRC(TStream32& src, int64_t offset, int64_t count, bool* cancel = nullptr);
  uint32_t Crc() const { return crc_.Value; }
  int64_t Total() const { return total_; }

 protected:
  int64_t DoRead(void* buf, int64_t count) override;
  int64_t DoWrite(const void* buf, int64_t count) override;
  int64_t DoSeek(int64_t offset, TSeekOrigin origin) override;

 private:
  vro::TCrc32 crc_;
  int64_t total_ = 0;
};

// Hooks of the final move, bound by the owning component.
struct TTempCommitHooks {
  std::function<void(const std::string& Archive, const std::string& TempFileName, bool& Cancel)> OnMoveBegin;
  std::function<void()> OnMoveEnd;
};

// A new archive under construction in the archive's own folder (or a given folder). Where
// the file system allows it the file has no name until Commit (Linux: O_TMPFILE), so a
// process killed while building leaves nothing behind; elsewhere it has a temporary name
// that tells its process, and a later operation in the folder removes it once that process
// is gone (vro::TempNameIn). Only Commit() installs it over the archive, in one rename;
// destruction without a commit, a set cancel flag or an earlier write error removes the
// temporary file and leaves the archive as it was.
class TTempFileStream : public TFileStream32 {
 public:
  explicit TTempFileStream(const std::string& archiveName);
  TTempFileStream(const std::string& folder, const std::string& archiveName);
  ~TTempFileStream() override;
  // Installs the content as the archive. False when OnMoveBegin cancelled (temp removed);
  // throws (temp removed, archive untouched) when the content cannot be installed.
  bool Commit();
  // Commit under another name than the archive's (a volume of a split set).
  bool CommitAs(const std::string& target);
  void Discard();
  bool Committed() const { return committed_; }
  // The temporary name; an unnamed file gets it when it is committed.
  const std::string& TempName() const { return fileName_; }
  bool Unnamed() const { return unnamed_; }
  const std::string& ArchiveName() const { return archive_; }
  TTempCommitHooks Hooks;

 private:
  void Name();

  std::string archive_;
  std::string target_;  // the archive, or the file its symbolic link names
  bool committed_ = false;
  bool unnamed_ = false;  // no name in the folder yet
};

// A new archive built in memory; Commit() writes it beside the archive and renames it over.
class TTempMemStream : public TMemoryStream32 {
 public:
  explicit TTempMemStream(std::string archiveName) : archive_(std::move(archiveName)) {}
  bool Commit();
  bool Committed() const { return committed_; }
  const std::string& ArchiveName() const { return archive_; }
  TTempCommitHooks Hooks;

 private:
  std::string archive_;
  bool committed_ = false;
};

namespace vro {

// A TStream32 seen as positioned reads (the view of the directory readers).
class TStreamAccess final : public RandomAccess {
 public:
  explicit TStreamAccess(TStream32& s) : s_(s), size_(static_cast<uint64_t>(s.Size())) {}
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t off, void* buf, size_t n) override;

 private:
  TStream32& s_;
  uint64_t size_;
};

// A TStream32 seen as a codec source or sink.
class TStreamSource final : public ByteSource {
 public:
  explicit TStreamSource(TStream32& s) : s_(s) {}
  size_t Read(uint8_t* buf, size_t n) override { return static_cast<size_t>(s_.Read(buf, static_cast<int64_t>(n))); }

 private:
  TStream32& s_;
};
class TStreamSink final : public ByteSink {
 public:
  explicit TStreamSink(TStream32& s) : s_(s) {}
  void Write(const uint8_t* buf, size_t n) override { s_.WriteBuffer(buf, static_cast<int64_t>(n)); }

 private:
  TStream32& s_;
};

// Test hook: after `bytes` more bytes written to file streams on the calling thread, writes
// fail as a full disk would (E_RAISE(code)). Lets tests prove that failed updates lose nothing.
void FailFileWritesAfter(uint64_t bytes, int32_t code = E_DISKFULL);
void ClearFileWriteFault();
// Test hook: false makes new temporary archives named files, as on file systems without
// unnamed files.
void UseUnnamedTempFiles(bool use);

}  // namespace vro

/* Reading the zip archive behind the stub: end record, central directory, and each member
 * (stored or deflated, optionally with traditional PKWARE encryption) checked by CRC-32. */
#include <zlib.h>

#include "Plugins/Vireo/sfx/sfx.h"

#define BLOCK 65536
#define TAIL (22 + 65535 + 20 + 56)

static unsigned Get16(const unsigned char* p) { return p[0] | (p[1] << 8); }
static unsigned long Get32(const unsigned char* p) {
  return (unsigned long)Get16(p) | ((unsigned long)Get16(p + 2) << 16);
}
static unsigned long long Get64(const unsigned char* p) {
  return Get32(p) | ((unsigned long long)Get32(p + 4) << 32);
}

static BOOL IsSig(const unsigned char* p, unsigned char a, unsigned char b) {
  return p[0] == 'P' && p[1] == 'K' && p[2] == a && p[3] == b;
}

/* ---- CRC-32 ----------------------------------------------------------------------------- */

static unsigned long crcTable[256];

unsigned long SfxCrc32(unsigned long crc, const unsigned char* p, unsigned n) {
  if (!crcTable[1]) {
    for (unsigned i = 0; i < 256; i++) {
      unsigned long c = i;
      for (int k = 0; k < 8; k++) c = (c & 1) ? 0xEDB88320UL ^ (c >> 1) : c >> 1;
      crcTable[i] = c;
    }
  }
  crc = ~crc & 0xFFFFFFFFUL;
  while (n--) crc = crcTable[(crc ^ *p++) & 0xFF] ^ (crc >> 8);
  return ~crc & 0xFFFFFFFFUL;
}

/* zlib's inflate refers to crc32 for gzip streams; ours keeps its tables out. */
uLong ZEXPORT crc32(uLong crc, const Bytef* p, uInt n) { return SfxCrc32(crc, p, n); }

/* ---- traditional PKWARE encryption (APPNOTE 6.1) ---------------------------------------- */

typedef struct Keys { unsigned long k0, k1, k2; } Keys;

static void KeysUpdate(Keys* k, unsigned char c) {
  k->k0 = crcTable[(k->k0 ^ c) & 0xFF] ^ (k->k0 >> 8);
  k->k1 = ((k->k1 + (k->k0 & 0xFF)) * 134775813UL + 1) & 0xFFFFFFFFUL;
  k->k2 = crcTable[(k->k2 ^ (k->k1 >> 24)) & 0xFF] ^ (k->k2 >> 8);
}

static void KeysInit(Keys* k, const char* password) {
  SfxCrc32(0, 0, 0);  /* fills the table */
  k->k0 = 0x12345678UL;
  k->k1 = 0x23456789UL;
  k->k2 = 0x34567890UL;
  while (*password) KeysUpdate(k, (unsigned char)*password++);
}

static void Decrypt(Keys* k, unsigned char* p, unsigned n) {
  while (n--) {
    const unsigned t = (unsigned)((k->k2 & 0xFFFF) | 2);
    *p ^= (unsigned char)((t * (t ^ 1)) >> 8);
    KeysUpdate(k, *p++);
  }
}

/* ---- file access ------------------------------------------------------------------------ */

static BOOL ReadAt(HANDLE f, unsigned long long at, void* buf, DWORD n) {
  LARGE_INTEGER pos;
  DWORD got = 0;
  pos.QuadPart = (LONGLONG)at;
  return SetFilePointerEx(f, pos, NULL, FILE_BEGIN) && ReadFile(f, buf, n, &got, NULL) && got == n;
}

static unsigned long long FileSize(HANDLE f) {
  LARGE_INTEGER s;
  return GetFileSizeEx(f, &s) ? (unsigned long long)s.QuadPart : 0;
}

/* ---- the directory ---------------------------------------------------------------------- */

typedef struct Archive {
  HANDLE file;
  unsigned long long size;
  unsigned char* dir;     /* the central directory, read whole */
  unsigned long long dirSize;
  unsigned long long entries;
  long long adjust;       /* added to stored offsets: bytes in front the offsets ignore */
} Archive;

/* Finds the end record in the file's tail (backwards, so a comment cannot hide it) and the
 * zip64 records before it. The directory is taken where the records say, or, when the
 * stub's length was not added to the offsets, right before the records. */
static BOOL LocateDirectory(Archive* a) {
  unsigned char* tail;
  DWORD n = a->size < TAIL ? (DWORD)a->size : TAIL;
  const unsigned long long base = a->size - n;
  BOOL found = FALSE;
  if (n < 22 || !(tail = HeapAlloc(GetProcessHeap(), 0, n))) return FALSE;
  if (ReadAt(a->file, base, tail, n)) {
    for (DWORD i = n - 22 + 1; i-- > 0 && !found;) {
      const unsigned char* e = tail + i;
      unsigned long long dirOffset, dirEnd = base + i, stored;
      unsigned char sig[4];
      if (!IsSig(e, 5, 6) || i + 22 + Get16(e + 20) > n) continue;
      a->entries = Get16(e + 10);
      a->dirSize = Get32(e + 12);
      stored = Get32(e + 16);
      if (i >= 20 + 56 && IsSig(e - 20, 6, 7) && IsSig(e - 76, 6, 6)) {  /* zip64 */
        const unsigned char* z = e - 76;
        a->entries = Get64(z + 32);
        a->dirSize = Get64(z + 40);
        stored = Get64(z + 48);
        dirEnd = base + i - 76;
      }
      if (a->dirSize > dirEnd || a->dirSize > 0x7FFFFFFF) continue;
      dirOffset = stored;
      if (dirOffset + a->dirSize > dirEnd || !ReadAt(a->file, dirOffset, sig, 4) || !IsSig(sig, 1, 2))
        dirOffset = dirEnd - a->dirSize;
      if (a->entries && (!ReadAt(a->file, dirOffset, sig, 4) || !IsSig(sig, 1, 2))) continue;
      a->adjust = (long long)dirOffset - (long long)stored;
      a->dir = HeapAlloc(GetProcessHeap(), 0, (SIZE_T)a->dirSize + 1);
      found = a->dir && ReadAt(a->file, dirOffset, a->dir, (DWORD)a->dirSize);
      if (!found && a->dir) HeapFree(GetProcessHeap(), 0, a->dir), a->dir = NULL;
    }
  }
  HeapFree(GetProcessHeap(), 0, tail);
  return found;
}

typedef struct Member {
  unsigned madeBy, flags, method;
  unsigned long dosTime, crc, attr;
  unsigned long long packed, unpacked, offset;
  WCHAR name[SFX_NAME_MAX];
} Member;

static BOOL ValidUtf8(const unsigned char* p, unsigned n) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, (const char*)p, (int)n, NULL, 0) > 0;
}

/* Name: the Info-ZIP Unicode path when it belongs to this name, UTF-8 when flagged or
 * written on Unix as valid UTF-8, otherwise the OEM code page 437. */
static void DecodeName(const unsigned char* raw, unsigned n, const unsigned char* extra, unsigned extraLen,
                       Member* m) {
  UINT cp = 437;
  int len;
  for (unsigned at = 0; at + 4 <= extraLen;) {
    const unsigned id = Get16(extra + at), size = Get16(extra + at + 2);
    if (size > extraLen - at - 4) break;
    if (id == 0x7075 && size >= 5 && extra[at + 4] == 1 && Get32(extra + at + 5) == SfxCrc32(0, raw, n) &&
        ValidUtf8(extra + at + 9, size - 5)) {
      raw = extra + at + 9;
      n = size - 5;
      cp = CP_UTF8;
      break;
    }
    at += 4 + size;
  }
  if (cp != CP_UTF8 && ((m->flags & 0x800) || (m->madeBy >> 8) == 3) && ValidUtf8(raw, n)) cp = CP_UTF8;
  len = n ? MultiByteToWideChar(cp, 0, (const char*)raw, (int)n, m->name, SFX_NAME_MAX - 1) : 0;
  m->name[len > 0 ? len : 0] = 0;
}

/* Parses the central header at *pos; FALSE at the directory's end or on damage. */
static BOOL NextMember(const Archive* a, unsigned long long* pos, Member* m) {
  const unsigned char* h = a->dir + *pos;
  unsigned nameLen, extraLen, commentLen;
  if (*pos + 46 > a->dirSize || !IsSig(h, 1, 2)) return FALSE;
  nameLen = Get16(h + 28);
  extraLen = Get16(h + 30);
  commentLen = Get16(h + 32);
  if (*pos + 46 + nameLen + extraLen + commentLen > a->dirSize) return FALSE;
  m->madeBy = Get16(h + 4);
  m->flags = Get16(h + 8);
  m->method = Get16(h + 10);
  m->dosTime = Get32(h + 12);
  m->crc = Get32(h + 16);
  m->packed = Get32(h + 20);
  m->unpacked = Get32(h + 24);
  m->attr = Get32(h + 38);
  m->offset = Get32(h + 42);
  {
    const unsigned char* x = h + 46 + nameLen;
    for (unsigned at = 0; at + 4 <= extraLen;) {
      const unsigned id = Get16(x + at), size = Get16(x + at + 2);
      unsigned k = 0;
      if (size > extraLen - at - 4) break;
      if (id == 1) {  /* zip64: each value whose field is 0xFFFFFFFF, in order */
        if (m->unpacked == 0xFFFFFFFFUL && k + 8 <= size) m->unpacked = Get64(x + at + 4 + k), k += 8;
        if (m->packed == 0xFFFFFFFFUL && k + 8 <= size) m->packed = Get64(x + at + 4 + k), k += 8;
        if (m->offset == 0xFFFFFFFFUL && k + 8 <= size) m->offset = Get64(x + at + 4 + k), k += 8;
      }
      at += 4 + size;
    }
    DecodeName(h + 46, nameLen, x, extraLen, m);
  }
  *pos += 46 + nameLen + extraLen + commentLen;
  return TRUE;
}

/* ---- writing a member ------------------------------------------------------------------- */

/* Creates the folders of `path` below `root` (whose length is rootLen), refusing to pass
 * through a link or junction that could lead outside the folder. */
static BOOL MakeFolders(WCHAR* path, int rootLen, BOOL last) {
  for (WCHAR* p = path + rootLen;; ++p) {
    const WCHAR c = *p;
    if (c != '\\' && c != 0) continue;
    if (c == 0 && !last) return TRUE;
    *p = 0;
    {
      const DWORD attr = GetFileAttributesW(path);
      BOOL ok = TRUE;
      if (attr == INVALID_FILE_ATTRIBUTES)
        ok = CreateDirectoryW(path, NULL) || GetLastError() == ERROR_ALREADY_EXISTS;
      else if ((attr & FILE_ATTRIBUTE_REPARSE_POINT) || !(attr & FILE_ATTRIBUTE_DIRECTORY))
        ok = FALSE;
      *p = c;
      if (!ok) return FALSE;
    }
    if (c == 0) return TRUE;
  }
}

typedef struct Sink {
  HANDLE out;
  unsigned long crc;
  unsigned long long written;
} Sink;

static BOOL Emit(Sink* s, const unsigned char* p, DWORD n) {
  DWORD done = 0;
  s->crc = SfxCrc32(s->crc, p, n);
  s->written += n;
  return n == 0 || (WriteFile(s->out, p, n, &done, NULL) && done == n);
}

/* Copies or inflates `left` bytes of member data into the sink. */
static const WCHAR* Decode(const Archive* a, const Member* m, unsigned long long at, unsigned long long left,
                           Keys* keys, Sink* s) {
  unsigned char* in = HeapAlloc(GetProcessHeap(), 0, 2 * BLOCK);
  unsigned char* out = in + BLOCK;
  const WCHAR* problem = NULL;
  z_stream z;
  int zrc = Z_OK;
  if (!in) return L"Out of memory";
  ZeroMemory(&z, sizeof z);
  if (m->method == 8 && inflateInit2(&z, -15) != Z_OK) problem = L"Out of memory";
  while (!problem && left > 0 && zrc != Z_STREAM_END) {
    const DWORD n = left < BLOCK ? (DWORD)left : BLOCK;
    if (!ReadAt(a->file, at, in, n)) { problem = L"Unexpected end of file"; break; }
    at += n;
    left -= n;
    if (keys) Decrypt(keys, in, n);
    if (m->method == 0) {
      if (!Emit(s, in, n)) problem = L"Error writing to file";
      continue;
    }
    z.next_in = in;
    z.avail_in = n;
    do {
      z.next_out = out;
      z.avail_out = BLOCK;
      zrc = inflate(&z, Z_NO_FLUSH);
      if (zrc != Z_OK && zrc != Z_STREAM_END && zrc != Z_BUF_ERROR) { problem = L"Decompression error"; break; }
      if (!Emit(s, out, BLOCK - z.avail_out)) { problem = L"Error writing to file"; break; }
    } while (zrc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
  }
  if (!problem && m->method == 8 && zrc != Z_STREAM_END) problem = L"Unexpected end of file";
  if (m->method == 8) inflateEnd(&z);
  HeapFree(GetProcessHeap(), 0, in);
  return problem;
}

/* Proves a password by the byte the encryption header ends with. */
static BOOL PasswordFits(const Archive* a, const Member* m, unsigned long long at, const char* pw, Keys* k) {
  unsigned char head[12];
  const unsigned check = (m->flags & 8) ? (unsigned)(m->dosTime >> 8) & 0xFF : (unsigned)(m->crc >> 24);
  if (!ReadAt(a->file, at, head, 12)) return FALSE;
  KeysInit(k, pw);
  Decrypt(k, head, 12);
  return head[11] == check;
}

static void SetDate(HANDLE out, const Member* m) {
  FILETIME local, utc;
  if (DosDateTimeToFileTime((WORD)(m->dosTime >> 16), (WORD)m->dosTime, &local) &&
      LocalFileTimeToFileTime(&local, &utc))
    SetFileTime(out, NULL, NULL, &utc);
}

/* Read-only as the archive says: the DOS bit, or for Unix hosts a mode without owner write. */
static BOOL ReadOnly(const Member* m) {
  return (m->madeBy >> 8) == 3 ? !((m->attr >> 16) & 0200) : (m->attr & FILE_ATTRIBUTE_READONLY) != 0;
}

typedef struct Job {
  Archive* a;
  const WCHAR* folder;
  int folderLen;
  char password[128];
  const SfxUi* ui;
  SfxResult* result;
} Job;

static const WCHAR* ExtractFile(Job* j, const Member* m, WCHAR* path) {
  unsigned char lh[30];
  unsigned long long at = m->offset + j->a->adjust;
  Keys keys, *useKeys = NULL;
  Sink s;
  const WCHAR* problem;
  if (m->method != 0 && m->method != 8) return L"Unsupported compression method";
  if ((m->flags & 1) && ((m->flags & 0x40) || m->method == 99)) return L"Unsupported encryption";
  if (!ReadAt(j->a->file, at, lh, 30) || !IsSig(lh, 3, 4)) return L"Bad offset to local header";
  at += 30 + Get16(lh + 26) + Get16(lh + 28);
  if (at + m->packed > j->a->size) return L"Unexpected end of file";
  if (m->flags & 1) {
    int tries = 0;
    if (m->packed < 12) return L"Bad file header";
    while (!PasswordFits(j->a, m, at, j->password, &keys)) {
      if (j->ui->silent || ++tries > 3 || !j->ui->askPassword(m->name, j->password, sizeof j->password))
        return L"Invalid password";
    }
    useKeys = &keys;
    at += 12;
  }
  if (!MakeFolders(path, j->folderLen, FALSE)) return L"Error creating dir";
  {
    const DWORD old = GetFileAttributesW(path);
    if (old != INVALID_FILE_ATTRIBUTES && (old & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
      return L"Error creating file";
    if (old != INVALID_FILE_ATTRIBUTES && (old & FILE_ATTRIBUTE_READONLY))
      SetFileAttributesW(path, old & ~FILE_ATTRIBUTE_READONLY);
  }
  s.out = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (s.out == INVALID_HANDLE_VALUE) return L"Error creating file";
  s.crc = 0;
  s.written = 0;
  problem = Decode(j->a, m, at, m->packed - (useKeys ? 12 : 0), useKeys, &s);
  if (!problem && (s.crc != m->crc || s.written != m->unpacked)) problem = L"File fails CRC check";
  if (!problem) SetDate(s.out, m);
  CloseHandle(s.out);
  if (problem) {
    DeleteFileW(path);
    return problem;
  }
  if (ReadOnly(m)) SetFileAttributesW(path, FILE_ATTRIBUTE_READONLY);
  return NULL;
}

static void ExtractMember(Job* j, const Member* m) {
  WCHAR rel[SFX_NAME_MAX], path[MAX_PATH * 4];
  BOOL isFolder = FALSE;
  const WCHAR* problem = NULL;
  if (!SfxSafeRelativePath(m->name, rel, SFX_NAME_MAX, &isFolder)) {
    problem = L"Unsafe path refused";
  } else if (j->folderLen + 1 + lstrlenW(rel) >= (int)(sizeof path / sizeof path[0])) {
    problem = L"Invalid file name";
  } else {
    lstrcpyW(path, j->folder);
    if (rel[0]) {
      lstrcatW(path, L"\\");
      lstrcatW(path, rel);
    }
    if (isFolder || (m->unpacked == 0 && (m->attr & FILE_ATTRIBUTE_DIRECTORY) && (m->madeBy >> 8) != 3)) {
      if (!MakeFolders(path, j->folderLen, TRUE)) problem = L"Error creating dir";
      else j->result->folders++;
    } else if (!(problem = ExtractFile(j, m, path))) {
      j->result->files++;
    }
  }
  if (problem) {
    j->result->failed++;
    j->ui->report(m->name, problem);
  }
}

BOOL SfxExtract(const WCHAR* program, const WCHAR* folder, const char* password, const SfxUi* ui,
                SfxResult* result) {
  Archive a;
  Job j;
  Member* m;
  unsigned long long pos = 0, seen = 0;
  BOOL found;
  ZeroMemory(&a, sizeof a);
  ZeroMemory(&j, sizeof j);
  ZeroMemory(result, sizeof *result);
  a.file = CreateFileW(program, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL, OPEN_EXISTING, 0, NULL);
  if (a.file == INVALID_HANDLE_VALUE) return FALSE;
  a.size = FileSize(a.file);
  found = LocateDirectory(&a);
  m = HeapAlloc(GetProcessHeap(), 0, sizeof *m);
  if (found && m) {
    j.a = &a;
    j.folder = folder;
    j.folderLen = lstrlenW(folder);
    lstrcpynA(j.password, password, sizeof j.password);
    j.ui = ui;
    j.result = result;
    SfxCrc32(0, 0, 0);
    while (NextMember(&a, &pos, m)) {
      ExtractMember(&j, m);
      ++seen;
    }
    if (seen != a.entries && seen % 65536 != a.entries % 65536) {
      result->failed++;
      ui->report(NULL, L"Bad file header");
    }
  }
  SecureZeroMemory(j.password, sizeof j.password);
  if (m) HeapFree(GetProcessHeap(), 0, m);
  if (a.dir) HeapFree(GetProcessHeap(), 0, a.dir);
  CloseHandle(a.file);
  return found && m;
}

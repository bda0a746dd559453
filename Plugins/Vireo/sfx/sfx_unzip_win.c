/* Reading the zip archive behind the stub: end record, central directory, and each member
 * (stored or deflated, optionally with traditional PKWARE encryption) checked by CRC-32. */
#include "Plugins/Vireo/sfx/sfx.h"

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
  if (SfxReadAt(a->file, base, tail, n)) {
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
      if (dirOffset + a->dirSize > dirEnd || !SfxReadAt(a->file, dirOffset, sig, 4) || !IsSig(sig, 1, 2))
        dirOffset = dirEnd - a->dirSize;
      if (a->entries && (!SfxReadAt(a->file, dirOffset, sig, 4) || !IsSig(sig, 1, 2))) continue;
      a->adjust = (long long)dirOffset - (long long)stored;
      a->dir = HeapAlloc(GetProcessHeap(), 0, (SIZE_T)a->dirSize + 1);
      found = a->dir && SfxReadAt(a->file, dirOffset, a->dir, (DWORD)a->dirSize);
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
        SfxValidUtf8(extra + at + 9, size - 5)) {
      raw = extra + at + 9;
      n = size - 5;
      cp = CP_UTF8;
      break;
    }
    at += 4 + size;
  }
  if (cp != CP_UTF8 && ((m->flags & 0x800) || (m->madeBy >> 8) == 3) && SfxValidUtf8(raw, n)) cp = CP_UTF8;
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

/* Read-only as the archive says: the DOS bit, or for Unix hosts a mode without owner write. */
static BOOL ReadOnly(const Member* m) {
  return (m->madeBy >> 8) == 3 ? !((m->attr >> 16) & 0200) : (m->attr & FILE_ATTRIBUTE_READONLY) != 0;
}

/* A member on its way: where its data starts, and the cipher when it is encrypted. */
typedef struct Pending {
  const Archive* a;
  const Member* m;
  unsigned long long at;
  SfxZipKeys keys;
  BOOL encrypted;
} Pending;

/* Before the file is made: the method, the local header and the password. */
static const WCHAR* Prepare(SfxJob* j, void* member) {
  Pending* p = member;
  const Member* m = p->m;
  unsigned char lh[30];
  if (m->method != 0 && m->method != 8) return L"Unsupported compression method";
  if ((m->flags & 1) && ((m->flags & 0x40) || m->method == 99)) return L"Unsupported encryption";
  if (!SfxReadAt(p->a->file, p->at, lh, 30) || !IsSig(lh, 3, 4)) return L"Bad offset to local header";
  p->at += 30 + Get16(lh + 26) + Get16(lh + 28);
  if (p->at + m->packed > p->a->size) return L"Unexpected end of file";
  if (m->flags & 1) {
    unsigned char head[12];
    const WCHAR* problem;
    if (m->packed < 12) return L"Bad file header";
    if (!SfxReadAt(p->a->file, p->at, head, 12)) return L"Unexpected end of file";
    /* The header's last byte: the CRC's high byte, or with a data descriptor the time's. */
    problem = SfxZipPassword(j, m->name, head, (m->flags & 8) ? (unsigned)(m->dosTime >> 8) & 0xFF
                                                              : (unsigned)(m->crc >> 24), &p->keys);
    if (problem) return problem;
    p->encrypted = TRUE;
    p->at += 12;
  }
  return NULL;
}

static const WCHAR* Write(SfxJob* j, void* member, SfxSink* s) {
  Pending* p = member;
  (void)j;
  return SfxZipData(p->a->file, p->at, p->m->packed - (p->encrypted ? 12 : 0), p->m->method == 8,
                    p->encrypted ? &p->keys : NULL, s);
}

static void ExtractMember(SfxJob* j, const Archive* a, const Member* m) {
  Pending p;
  SfxFileInfo info;
  ZeroMemory(&p, sizeof p);
  ZeroMemory(&info, sizeof info);
  p.a = a;
  p.m = m;
  p.at = m->offset + a->adjust;
  info.prepare = Prepare;
  info.crcFn = SfxCrc32;
  info.crc = m->crc;
  info.size = m->unpacked;
  SfxDosTime(m->dosTime, &info.time);
  info.readOnly = ReadOnly(m);
  SfxExtractMember(j, m->name, m->unpacked == 0 && (m->attr & FILE_ATTRIBUTE_DIRECTORY) && (m->madeBy >> 8) != 3,
                   &info, Write, &p);
  SecureZeroMemory(&p.keys, sizeof p.keys);
}

BOOL SfxReadArchive(SfxJob* j) {
  Archive a;
  Member* m;
  unsigned long long pos = 0, seen = 0;
  BOOL found;
  ZeroMemory(&a, sizeof a);
  a.file = j->file;
  a.size = j->size;
  found = LocateDirectory(&a);
  m = HeapAlloc(GetProcessHeap(), 0, sizeof *m);
  if (found && m) {
    while (NextMember(&a, &pos, m)) {
      ExtractMember(j, &a, m);
      ++seen;
    }
    if (seen != a.entries && seen % 65536 != a.entries % 65536) SfxFailed(j, NULL, L"Bad file header");
  }
  if (m) HeapFree(GetProcessHeap(), 0, m);
  if (a.dir) HeapFree(GetProcessHeap(), 0, a.dir);
  return found && m;
}

/* Reading the BH (BlakHole) archive behind the stub: 37-byte member headers (signature
 * "BH" 05 07), methods 0 (stored), 1 and 3 (LZH with an 8 and a 32 KiB window), 2 and 8
 * (raw Deflate), traditional zip encryption, each file checked by its CRC-32. */
#include "Plugins/Vireo/sfx/sfx_decode_win.h"

#define HEADER_SIZE 37
#define NAME_MAX 255       /* longer names are passed over, as the archiver lists them */
#define KEYS_VERSION 3     /* below it, the data is enciphered from fresh keys after the header */
#define ATTR_FOLDER 0x10

static unsigned Get16(const unsigned char* p) { return p[0] | (p[1] << 8); }
static unsigned long Get32(const unsigned char* p) {
  return (unsigned long)Get16(p) | ((unsigned long)Get16(p + 2) << 16);
}

typedef struct Member {
  unsigned version, flags, method;
  unsigned long time, packed, size, crc, attr;
  unsigned long long at;   /* of the data (the encryption header first) */
  BOOL longName;
  SfxZipKeys keys;
  BOOL encrypted;
  WCHAR name[SFX_NAME_MAX];
} Member;

/* Parses the header at `pos`; FALSE for another signature or a header past the file's end. */
static BOOL ReadHeader(SfxJob* j, unsigned long long pos, Member* m) {
  unsigned char b[HEADER_SIZE + NAME_MAX];
  unsigned nameLen;
  ZeroMemory(m, sizeof *m);
  if (pos + HEADER_SIZE > j->size || !SfxReadAt(j->file, pos, b, HEADER_SIZE) || b[0] != 'B' || b[1] != 'H' ||
      b[2] != 5 || b[3] != 7 || b[6] == 0)
    return FALSE;
  m->version = b[7];
  m->flags = b[9];
  m->method = b[10];
  m->time = Get32(b + 11);
  m->packed = Get32(b + 15);
  m->size = Get32(b + 19);
  m->crc = Get32(b + 23);
  m->attr = Get32(b + 27);
  nameLen = Get16(b + 33);
  m->at = pos + HEADER_SIZE + nameLen + Get16(b + 35);
  m->longName = nameLen > NAME_MAX;
  if (m->at > j->size) return FALSE;
  if (!m->longName) {
    if (!SfxReadAt(j->file, pos + HEADER_SIZE, b, nameLen)) return FALSE;
    /* BH writes names in the DOS code page, "\" or "/" between folders. */
    SfxDecodeName(b, nameLen, CP_OEMCP, CP_OEMCP, m->name);
  }
  return TRUE;
}

/* The LZH methods' packed data, deciphered on the way when the member is encrypted. */
typedef struct Stream {
  HANDLE file;
  unsigned long long at, left;
  SfxZipKeys* keys;
  SfxSink* sink;
} Stream;

static unsigned ReadPacked(void* ctx, unsigned char* buf, unsigned n) {
  Stream* s = ctx;
  if (n > s->left) n = (unsigned)s->left;
  if (!n || !SfxReadAt(s->file, s->at, buf, n)) return 0;
  if (s->keys) SfxZipDecrypt(s->keys, buf, n);
  s->at += n;
  s->left -= n;
  return n;
}

static int WritePlain(void* ctx, const unsigned char* p, unsigned n) { return SfxEmit(((Stream*)ctx)->sink, p, n); }

/* Before the file is made: the method and the password. */
static const WCHAR* Prepare(SfxJob* j, void* member) {
  Member* m = member;
  unsigned char head[12];
  const WCHAR* problem;
  if (m->method > 3 && m->method != 8) return L"Unsupported compression method";
  if (!m->encrypted) return NULL;
  if (m->packed < 12) return L"Bad file header";
  if (!SfxReadAt(j->file, m->at, head, 12)) return L"Unexpected end of file";
  problem = SfxZipPassword(j, m->name, head, (m->flags & 8) ? (unsigned)(m->time >> 8) & 0xFF
                                                            : (unsigned)(m->crc >> 24), &m->keys);
  if (problem) return problem;
  if (m->version < KEYS_VERSION) SfxZipKeysInit(&m->keys, j->password);
  m->at += 12;
  m->packed -= 12;
  return NULL;
}

static const WCHAR* Write(SfxJob* j, void* member, SfxSink* s) {
  Member* m = member;
  SfxZipKeys* keys = m->encrypted ? &m->keys : NULL;
  Stream st = {j->file, m->at, m->packed, keys, s};
  SfxLzh* z;
  int rc;
  if (m->method == 0 || m->method == 2 || m->method == 8)
    return SfxZipData(j->file, m->at, m->packed, m->method != 0, keys, s);
  z = HeapAlloc(GetProcessHeap(), 0, sizeof *z);
  if (!z) return L"Out of memory";
  z->io.read = ReadPacked;
  z->io.write = WritePlain;
  z->io.ctx = &st;
  rc = SfxLzhDecode(z, SFX_LZH_STATIC, m->method == 1 ? 13 : 15, m->method == 1 ? 4 : 5, m->size);
  HeapFree(GetProcessHeap(), 0, z);
  return rc == SFX_LZH_OK      ? NULL
         : rc == SFX_LZH_SHORT ? L"Unexpected end of file"
         : rc == SFX_LZH_WRITE ? L"Error writing to file"
                               : L"Decompression error";
}

BOOL SfxReadArchive(SfxJob* j) {
  Member* m = HeapAlloc(GetProcessHeap(), 0, sizeof *m);
  unsigned long long pos = j->start;
  BOOL found = FALSE;
  while (m && ReadHeader(j, pos, m)) {
    const BOOL folder = (m->attr & ATTR_FOLDER) != 0;
    const unsigned long long next = m->at + m->packed;
    found = TRUE;
    if (next > j->size) {
      SfxFailed(j, m->longName ? NULL : m->name, L"Unexpected end of file");
      break;
    }
    if (!m->longName) {
      SfxFileInfo info;
      ZeroMemory(&info, sizeof info);
      info.prepare = Prepare;
      info.crcFn = SfxCrc32;
      info.crc = m->crc;
      info.size = m->size;
      SfxDosTime(m->time, &info.time);
      info.readOnly = (m->attr & FILE_ATTRIBUTE_READONLY) != 0;
      m->encrypted = !folder && (m->flags & 1);
      SfxExtractMember(j, m->name, folder, folder ? NULL : &info, Write, m);
      SecureZeroMemory(&m->keys, sizeof m->keys);
    }
    pos = next;  /* always forward: a header is 37 bytes at least */
  }
  if (m) HeapFree(GetProcessHeap(), 0, m);
  return found;
}

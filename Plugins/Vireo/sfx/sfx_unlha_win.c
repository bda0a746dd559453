/* Reading the LHA archive behind the stub: headers of levels 0 to 3, methods -lh0-, -lz4-,
 * -lhd-, -lh1-, -lh4- .. -lh7-, each file checked by its CRC-16. */
#include "Plugins/Vireo/sfx/sfx_decode_win.h"

#define HEADER_MAX 65536  /* a level-2 header's size is 16 bits; longer extensions are refused */

static unsigned Get16(const unsigned char* p) { return p[0] | (p[1] << 8); }
static unsigned long Get32(const unsigned char* p) {
  return (unsigned long)Get16(p) | ((unsigned long)Get16(p + 2) << 16);
}

typedef struct Member {
  unsigned long long at;        /* of the data */
  unsigned long long packed, size;
  unsigned crc;
  int kind, dictBits, posBits;  /* the decoder */
  BOOL folder, unsupported;
  FILETIME time;
  BOOL readOnly;
  WCHAR name[SFX_NAME_MAX];
} Member;

/* The decoder a method id names; FALSE for ids this stub does not decode. */
static BOOL Method(const unsigned char* id, Member* m) {
  static const struct { char c; signed char kind, dict, pos; } methods[] = {
      {'0', SFX_STORED, 0, 0}, {'1', SFX_LZH_LH1, 0, 0},     {'4', SFX_LZH_STATIC, 12, 4},
      {'5', SFX_LZH_STATIC, 13, 4}, {'6', SFX_LZH_STATIC, 15, 5}, {'7', SFX_LZH_STATIC, 16, 5}};
  if (id[0] != '-' || id[1] != 'l' || id[4] != '-') return FALSE;
  if (id[2] == 'h' && id[3] == 'd') return m->folder = TRUE;
  if (id[2] == 'z' && id[3] == '4') return m->kind = SFX_STORED, TRUE;
  if (id[2] != 'h') return FALSE;
  for (unsigned i = 0; i < sizeof methods / sizeof methods[0]; ++i) {
    if (id[3] != methods[i].c) continue;
    m->kind = methods[i].kind;
    m->dictBits = methods[i].dict;
    m->posBits = methods[i].pos;
    return TRUE;
  }
  return FALSE;
}

/* Is this a member header, by its method id's shape ("-l??-")? */
static BOOL LooksLikeHeader(const unsigned char* b) { return b[2] == '-' && b[3] == 'l' && b[6] == '-'; }

/* Parses the header at *pos; FALSE at the end mark (or end of file) or, with *bad set, on
 * damage. On success *pos is past the member's data. */
static BOOL NextMember(SfxJob* j, unsigned char* b, unsigned long long* pos, Member* m, BOOL* bad) {
  unsigned long long p = *pos, extAt;
  unsigned hsize, level, width, next, nameLen = 0, dirLen = 0, extTotal = 0;
  unsigned char file[256 * 4], dir[1024];
  UINT cp = 0;
  BOOL unixTime = FALSE, haveUnixTime = FALSE;
  unsigned long time, unixTimeValue = 0, attr;
  unsigned char osId;
  *bad = FALSE;
  ZeroMemory(m, sizeof *m);
  if (p >= j->size || !SfxReadAt(j->file, p, b, 1) || b[0] == 0) return FALSE;
  *bad = TRUE;
  if (p + 24 > j->size || !SfxReadAt(j->file, p, b, 24) || !LooksLikeHeader(b)) return FALSE;
  level = b[20];
  if (level == 0 || level == 1) {
    unsigned sum = 0, base;
    hsize = b[0] + 2u;
    if (hsize < 24 || p + hsize > j->size || !SfxReadAt(j->file, p, b, hsize)) return FALSE;
    for (unsigned i = 2; i < hsize; ++i) sum += b[i];
    nameLen = b[21];
    base = 22 + nameLen + 2 + (level == 1 ? 3 : 0);
    if ((sum & 0xFF) != b[1] || base > hsize) return FALSE;
    CopyMemory(file, b + 22, nameLen);
    m->crc = Get16(b + 22 + nameLen);
    osId = level == 1 ? b[22 + nameLen + 2] : 0;
    /* LHa for UNIX's level-0 extension: 'U', a version, the Unix time and mode. */
    if (level == 0 && hsize >= 22 + nameLen + 2 + 6 && b[22 + nameLen + 2] == 'U')
      unixTimeValue = Get32(b + 22 + nameLen + 4), haveUnixTime = TRUE;
    width = 2;
    next = level == 1 ? Get16(b + hsize - 2) : 0;
    extAt = p + hsize;
  } else if (level == 2 || level == 3) {
    const unsigned base = level == 2 ? 26 : 32;
    width = level == 2 ? 2 : 4;
    if (p + base > j->size || !SfxReadAt(j->file, p, b, base)) return FALSE;
    hsize = level == 2 ? Get16(b) : (unsigned)Get32(b + 24);
    if (hsize < base || (level == 3 && Get16(b) != 4)) return FALSE;
    m->crc = Get16(b + 21);
    osId = b[23];
    next = width == 2 ? Get16(b + 24) : (unsigned)Get32(b + 28);
    extAt = p + base;
    unixTime = TRUE;
  } else {
    return FALSE;
  }
  m->packed = Get32(b + 7);
  m->size = Get32(b + 11);
  time = Get32(b + 15);
  attr = b[19];
  if (!Method(b + 2, m)) m->unsupported = TRUE;
  /* The extended headers: a type, its data, and the next one's size (0 ends the chain). */
  while (next) {
    unsigned char* e = b;
    unsigned n;
    if (next < 1 + width || next > HEADER_MAX || extAt + next > j->size || !SfxReadAt(j->file, extAt, e, next))
      return FALSE;
    n = next - 1 - width;
    switch (e[0]) {
      case 0x01: if (n > sizeof file) return FALSE; nameLen = n; CopyMemory(file, e + 1, n); break;
      case 0x02: if (n > sizeof dir) return FALSE; dirLen = n; CopyMemory(dir, e + 1, n); break;
      case 0x40: if (n >= 2) attr = Get16(e + 1); break;
      case 0x42: if (n >= 16) m->packed = Get32(e + 1) | ((unsigned long long)Get32(e + 5) << 32),
                              m->size = Get32(e + 9) | ((unsigned long long)Get32(e + 13) << 32); break;
      case 0x46: if (n >= 4) cp = (UINT)Get32(e + 1); break;
      case 0x54: if (n >= 4) unixTimeValue = Get32(e + 1), haveUnixTime = TRUE; break;
    }
    extAt += next;
    extTotal += next;
    if (level == 3 && extTotal > 0x7FFFFFFF) return FALSE;
    next = width == 2 ? Get16(e + next - 2) : (unsigned)Get32(e + next - 4);
  }
  if (level == 1) {
    /* Level 1 counts its extended headers in the packed size. */
    if (extTotal > m->packed) return FALSE;
    m->packed -= extTotal;
    m->at = extAt;
  } else {
    m->at = p + hsize;  /* level 2 and 3 count the extended headers in the header's size */
    if (extAt > p + hsize) return FALSE;
  }
  if (m->at + m->packed > j->size) return FALSE;
  /* The name: the folder part (0xFF or "\" between folders) and the file name. */
  for (unsigned i = 0; i < dirLen; ++i)
    if (dir[i] == 0xFF) dir[i] = '\\';
  if (dirLen && dir[dirLen - 1] != '\\' && dir[dirLen - 1] != '/' && dirLen < sizeof dir) dir[dirLen++] = '\\';
  if (dirLen + nameLen > sizeof dir) return FALSE;
  CopyMemory(dir + dirLen, file, nameLen);
  {
    BOOL high = FALSE;
    for (unsigned i = 0; i < dirLen + nameLen; ++i) high |= dir[i] >= 0x80;
    /* The code page the header names, else UTF-8 when valid, else jlha's Latin-1 (level 1
     * and up written on Java or with no OS id), else the ANSI code page. */
    if (!high) cp = 1252;
    else if (!cp && !SfxValidUtf8(dir, dirLen + nameLen) && level > 0 && (osId == 0 || osId == 'J')) cp = 1252;
    SfxDecodeName(dir, dirLen + nameLen, cp, CP_ACP, m->name);
  }
  if (unixTime) SfxUnixTime(time, &m->time);
  else if (haveUnixTime) SfxUnixTime(unixTimeValue, &m->time);
  else SfxDosTime(time, &m->time);
  m->readOnly = (attr & FILE_ATTRIBUTE_READONLY) != 0;
  *pos = m->at + m->packed;
  *bad = FALSE;
  return TRUE;
}

static const WCHAR* Write(SfxJob* j, void* member, SfxSink* s) {
  const Member* m = member;
  return SfxDecodeMember(j->file, m->at, m->packed, m->size, m->kind, m->dictBits, m->posBits, s);
}

BOOL SfxReadArchive(SfxJob* j) {
  unsigned char* b = HeapAlloc(GetProcessHeap(), 0, HEADER_MAX + 64);
  Member* m = HeapAlloc(GetProcessHeap(), 0, sizeof *m);
  unsigned long long pos = j->start;
  BOOL bad = FALSE, found = FALSE;
  if (b && m) {
    /* An archive follows the image: a member header, or the end mark alone. */
    found = (j->size == pos + 1 && SfxReadAt(j->file, pos, b, 1) && b[0] == 0) ||
            (pos + 24 <= j->size && SfxReadAt(j->file, pos, b, 24) && LooksLikeHeader(b));
    while (found && NextMember(j, b, &pos, m, &bad)) {
      SfxFileInfo info;
      ZeroMemory(&info, sizeof info);
      info.crcFn = SfxCrc16;
      info.crc = m->crc;
      info.size = m->size;
      info.time = m->time;
      info.readOnly = m->readOnly;
      WCHAR* bar = m->name;
      while (*bar && *bar != '|') ++bar;
      /* LHa for UNIX keeps a symbolic link as a folder entry "name|target": never made, so
       * nothing is ever written through one. */
      if (m->folder && *bar) SfxFailed(j, m->name, L"Symbolic link not extracted");
      else if (m->unsupported && !m->folder) SfxFailed(j, m->name, L"Unsupported compression method");
      else SfxExtractMember(j, m->name, m->folder, m->folder ? NULL : &info, Write, m);
    }
    if (found && bad) SfxFailed(j, NULL, L"Bad file header");
  }
  if (b) HeapFree(GetProcessHeap(), 0, b);
  if (m) HeapFree(GetProcessHeap(), 0, m);
  return found;
}

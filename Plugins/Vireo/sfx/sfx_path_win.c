/* Member names are untrusted: the path built from one always stays inside the chosen folder
 * (the same rule the engine applies when it extracts). */
#include "Plugins/Vireo/sfx/sfx.h"

static BOOL IsSep(WCHAR c) { return c == '/' || c == '\\'; }

static WCHAR Upper(WCHAR c) { return (c >= 'a' && c <= 'z') ? (WCHAR)(c - 32) : c; }

/* CON, PRN, AUX, NUL, COM1-9, LPT1-9 (and superscript 1-3), CONIN$, CONOUT$, CLOCK$, with or
 * without an extension and trailing spaces. */
static BOOL IsDeviceName(const WCHAR* c, int n) {
  static const WCHAR* const names[] = {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$", L"CLOCK$"};
  WCHAR base[8];
  int len = 0;
  while (len < n && c[len] != '.') ++len;
  while (len > 0 && c[len - 1] == ' ') --len;
  if (len > 7) return FALSE;
  for (int i = 0; i < len; ++i) base[i] = Upper(c[i]);
  base[len] = 0;
  for (unsigned i = 0; i < sizeof names / sizeof names[0]; ++i)
    if (lstrcmpW(base, names[i]) == 0) return TRUE;
  if (len == 4 && ((base[0] == 'C' && base[1] == 'O' && base[2] == 'M') ||
                   (base[0] == 'L' && base[1] == 'P' && base[2] == 'T')))
    return (base[3] >= '0' && base[3] <= '9') || base[3] == 0xB9 || base[3] == 0xB2 || base[3] == 0xB3;
  return FALSE;
}

static BOOL Unsafe(const WCHAR* c, int n) {
  BOOL onlyDots = TRUE;
  for (int i = 0; i < n; ++i) {
    if (c[i] == ':' || c[i] < 0x20) return TRUE;
    if (c[i] != '.' && c[i] != ' ') onlyDots = FALSE;
  }
  return onlyDots || IsDeviceName(c, n);
}

BOOL SfxSafeRelativePath(const WCHAR* name, WCHAR* out, int size, BOOL* isFolder) {
  int len = lstrlenW(name), used = 0;
  const WCHAR* p = name;
  out[0] = 0;
  if (len >= 2 && IsSep(name[0]) && IsSep(name[1])) return FALSE;  /* network or device path */
  if (len >= 2 && name[1] == ':' && ((name[0] | 32) >= 'a' && (name[0] | 32) <= 'z') &&
      (len == 2 || IsSep(name[2])))
    p += 2;  /* a drive-absolute name is placed under the folder like any other */
  *isFolder = len > 0 && IsSep(name[len - 1]);
  while (*p) {
    const WCHAR* c = p;
    int n = 0;
    while (c[n] && !IsSep(c[n])) ++n;
    p = c + n + (c[n] ? 1 : 0);
    if (n == 0 || (n == 1 && c[0] == '.')) continue;
    if (n == 2 && c[0] == '.' && c[1] == '.') {
      if (used == 0) return FALSE;  /* climbs out of the folder */
      while (used > 0 && out[used - 1] != '\\') --used;
      if (used > 0) --used;
      out[used] = 0;
      continue;
    }
    if (Unsafe(c, n) || used + n + 2 >= size) return FALSE;
    if (used) out[used++] = '\\';
    for (int i = 0; i < n; ++i) out[used++] = c[i];
    out[used] = 0;
  }
  return used > 0 || *isFolder;
}

/* The stubs' LZH-family decoders (see sfx_lzh.h). Bits are read most significant first;
 * past the end of the input zero bits are shifted in, and consuming them is an error. */
#include "Plugins/Vireo/sfx/sfx_lzh.h"

#include <string.h>

/* A code c of 256 or more is a match of length c - 253: 256 gives 3 and 509 gives 256. */
#define NC 510  /* 256 literals + match lengths 3..256 */
#define NT 19   /* code-length alphabet */

/* ---- bits ------------------------------------------------------------------------------- */

static unsigned NextByte(SfxLzh* z) {
  if (z->inPos == z->inEnd) {
    z->inPos = 0;
    z->inEnd = z->io.read(z->io.ctx, z->in, SFX_LZH_IN);
    /* A read that claims more bytes than the buffer holds is treated as the end of the input. */
    if (z->inEnd > SFX_LZH_IN) z->inEnd = 0;
    if (!z->inEnd) {
      /* Past the end, each call counts one zero byte; RanShort later checks whether any of them
         was consumed. */
      ++z->pad;
      return 0;
    }
  }
  return z->in[z->inPos++];
}

/* At least 25 valid bits afterwards. */
static void Fill(SfxLzh* z) {
  while (z->bitCount <= 24) {
    /* Each byte goes just below the valid bits. With 5 bits valid (bits 31..27), the byte is
       shifted by 19 into bits 26..19. */
    z->bits |= (unsigned long)NextByte(z) << (24 - z->bitCount);
    z->bitCount += 8;
  }
}

/* n in 0..16. */
static unsigned GetBits(SfxLzh* z, int n) {
  unsigned v;
  if (n == 0) return 0;
  if (z->bitCount < n) Fill(z);
  /* The mask keeps the stream's top at bit 31 even where unsigned long is wider than 32 bits. */
  v = (unsigned)((z->bits & 0xFFFFFFFFUL) >> (32 - n));
  z->bits = (z->bits << n) & 0xFFFFFFFFUL;
  z->bitCount -= n;
  return v;
}

/* Whether the data ran short: some of the zero bits shifted in were used. */
static int RanShort(const SfxLzh* z) { return z->pad * 8 > (unsigned)z->bitCount; }

/* ---- window ----------------------------------------------------------------------------- */

static int Flush(SfxLzh* z) {
  const unsigned n = z->pos;
  z->pos = 0;
  return n == 0 || z->io.write(z->io.ctx, z->win, n);
}

static int Put(SfxLzh* z, unsigned char b) {
  z->win[z->pos++] = b;
  /* The window is written out each time it fills and pos wraps to 0. Its old bytes stay in place,
     so back references into them still work. */
  return z->pos <= z->mask || Flush(z);
}

/* n bytes from `dist` + 1 back (which may overlap what is being written). */
static int Copy(SfxLzh* z, unsigned dist, unsigned n) {
  /* The source wraps through the window by the mask: pos 2, dist 4 and mask 4095 give 4093.
     Copying one byte at a time lets dist 0 repeat the last byte n times. */
  unsigned src = (z->pos - dist - 1) & z->mask;
  while (n--) {
    if (!Put(z, z->win[src])) return 0;
    src = (src + 1) & z->mask;
  }
  return 1;
}

/* ---- canonical Huffman codes ------------------------------------------------------------ */

/* Only complete codes are taken (as every LZH writer makes them). */
static int Build(SfxLzhHuff* h, const unsigned char* len, int n) {
  unsigned short offs[18];
  long left = 1;
  memset(h->count, 0, sizeof h->count);
  for (int s = 0; s < n; ++s) h->count[len[s]]++;
  for (int l = 1; l <= 16; ++l) {
    /* left counts the codes still free at length l. For lengths {1,2,2}, left is 1 after length 1
       and 0 after length 2, which is complete. A negative value is over-subscribed. An all-zero
       table ends with 65536 and is rejected. */
    left = (left << 1) - h->count[l];
    if (left < 0) return 0;
  }
  if (left != 0) return 0;
  offs[1] = 0;
  /* offs[l] is the first slot in sym for codes of length l. Each length's symbols then fill in
     ascending order, which is the canonical code order. */
  for (int l = 1; l <= 16; ++l) offs[l + 1] = (unsigned short)(offs[l] + h->count[l]);
  for (int s = 0; s < n; ++s)
    if (len[s]) h->sym[offs[len[s]]++] = (unsigned short)s;
  /* Build leaves single at -1, so Decode reads this tree bit by bit. */
  h->single = -1;
  return 1;
}

static int Decode(SfxLzh* z, const SfxLzhHuff* h) {
  int code = 0, first = 0, index = 0;
  /* A one-symbol tree uses no bits. */
  if (h->single >= 0) return h->single;
  if (z->bitCount < 16) Fill(z);
  for (int l = 1; l <= 16; ++l) {
    const int count = h->count[l];
    code |= (int)((z->bits >> 31) & 1);
    z->bits = (z->bits << 1) & 0xFFFFFFFFUL;
    z->bitCount--;
    /* first is the first code of length l, and the codes of that length are first .. first + count
       - 1. The code ends as soon as its value falls below first + count. */
    if (code - count < first) return h->sym[index + (code - first)];
    index += count;
    first = (first + count) << 1;
    code <<= 1;
  }
  return -1;  /* not reached for a complete code */
}

/* ---- static Huffman (-lh4- .. -lh7-, ARJ 1-3) ------------------------------------------- */

/* The code-length tree (special 3: two bits of zeros follow the third length) or the
 * position tree. */
static int ReadPtLen(SfxLzh* z, int nn, int nbit, int special) {
  unsigned char len[32];
  /* A count of 0 means a one-symbol tree: the symbol follows in nbit bits. */
  const int n = (int)GetBits(z, nbit);
  int i = 0;
  if (n == 0) {
    const int c = (int)GetBits(z, nbit);
    if (c >= nn) return 0;
    z->p.single = c;
    return 1;
  }
  if (n > nn) return 0;
  memset(len, 0, sizeof len);
  while (i < n) {
    int c;
    Fill(z);
    c = (int)(z->bits >> 29);
    if (c == 7) {
      /* A 3-bit length of 7 is extended by one for each 1 bit that follows. The terminating 0 is
         also consumed, so c - 3 bits are used in all: 111 10 gives 8 in 5 bits. Fill leaves 25
         valid bits, and a run that would give more than 16 is rejected. */
      for (unsigned long mask = 1UL << 28; z->bits & mask; mask >>= 1) ++c;
      if (c > 16) return 0;
      GetBits(z, c - 3);
    } else {
      GetBits(z, 3);
    }
    len[i++] = (unsigned char)c;
    if (i == special) {
      /* After the third length of the code-length tree, a 2-bit count of zero lengths follows. len
         is already zeroed, so skipping them is enough. For the position tree, special is -1 and
         never matches. */
      i += (int)GetBits(z, 2);
      if (i > nn) return 0;
    }
  }
  return Build(&z->p, len, nn);
}

static int ReadCLen(SfxLzh* z) {
  unsigned char len[NC];
  const int n = (int)GetBits(z, 9);
  int i = 0;
  if (n == 0) {
    const int c = (int)GetBits(z, 9);
    if (c >= NC) return 0;
    z->c.single = c;
    return 1;
  }
  if (n > NC) return 0;
  memset(len, 0, sizeof len);
  while (i < n) {
    const int c = Decode(z, &z->p);
    int zeros;
    if (c < 0) return 0;
    if (c > 2) {
      len[i++] = (unsigned char)(c - 2);
      continue;
    }
    /* 0 is one zero length; 1 is 3..18 zeros from 4 bits; 2 is 20..531 zeros from 9 bits (5 gives
       25). Any other value is a length of c - 2. */
    zeros = c == 0 ? 1 : c == 1 ? (int)GetBits(z, 4) + 3 : (int)GetBits(z, 9) + 20;
    if (i + zeros > NC) return 0;
    i += zeros;
  }
  return Build(&z->c, len, NC);
}

static int DecodeStatic(SfxLzh* z, int dictBits, int posBits, unsigned long long left) {
  unsigned long long produced = 0;
  unsigned blockLeft = 0;
  if (dictBits < 8 || dictBits > 16 || posBits < 1 || posBits > 8) return SFX_LZH_CORRUPT;
  while (left) {
    int c;
    if (!blockLeft) {
      /* Each block starts with a 16-bit count of codes, then the code-length, literal/length and
         position trees in that order. A count of 0 is rejected. */
      blockLeft = GetBits(z, 16);
      if (!blockLeft || !ReadPtLen(z, NT, 5, 3) || !ReadCLen(z) || !ReadPtLen(z, dictBits + 1, posBits, -1))
        return RanShort(z) ? SFX_LZH_SHORT : SFX_LZH_CORRUPT;
    }
    --blockLeft;
    /* More than four padding bytes means the data is well past its end, so decoding stops rather
       than run on zero bits. */
    if (z->pad > 4) return SFX_LZH_SHORT;
    c = Decode(z, &z->c);
    if (c < 0) return SFX_LZH_CORRUPT;
    if (c < 256) {
      if (!Put(z, (unsigned char)c)) return SFX_LZH_WRITE;
      --left;
      ++produced;
    } else {
      const int pc = Decode(z, &z->p);
      unsigned dist = (unsigned)pc, n = (unsigned)c - 253;
      if (pc < 0) return SFX_LZH_CORRUPT;
      /* Codes 0 and 1 are the distance itself. Higher codes put pc - 1 extra bits under a leading
         1: pc 5 gives 16..31. Copy goes dist + 1 back. */
      if (pc > 1) dist = (1u << (pc - 1)) | GetBits(z, pc - 1);
      if (dist >= produced) return SFX_LZH_CORRUPT;  /* before the member's start */
      /* The last match is cut so that exactly `size` bytes come out. */
      if (n > left) n = (unsigned)left;
      if (!Copy(z, dist, n)) return SFX_LZH_WRITE;
      left -= n;
      produced += n;
    }
  }
  return SFX_LZH_OK;
}

/* ---- -lh1-: adaptive Huffman over 314 symbols, 4 KiB window of spaces --------------------- */

#define N_CHAR 314
#define T_SIZE (2 * N_CHAR - 1)
#define ROOT (T_SIZE - 1)

static void StartHuff(SfxLzh* z) {
  static const unsigned char counts[9] = {0, 0, 0, 1, 3, 8, 12, 24, 16};
  int i, j, sym = 0;
  unsigned code = 0;
  for (i = 0; i < N_CHAR; ++i) {
    z->freq[i] = 1;
    /* A son value of T_SIZE or more marks a leaf whose symbol is the value minus T_SIZE. Internal
       nodes keep the left child's index, and the right child is the next index. */
    z->son[i] = (short)(i + T_SIZE);
    z->prnt[i + T_SIZE] = (short)i;
  }
  for (i = 0, j = N_CHAR; j <= ROOT; i += 2, ++j) {
    z->freq[j] = (unsigned short)(z->freq[i] + z->freq[i + 1]);
    z->son[j] = (short)i;
    z->prnt[i] = z->prnt[i + 1] = (short)j;
  }
  /* This sentinel above the root stops UpdateHuff's search for a place to move a node. */
  z->freq[T_SIZE] = 0xFFFF;
  z->prnt[ROOT] = 0;
  /* The upper 6 bits of a position: a fixed code of 3 to 8 bits. */
  for (int l = 3; l <= 8; ++l) {
    /* There are 64 codes (1+3+8+12+24+16) for the upper 6 bits. A code of length l fills 2^(8-l)
       entries of the table indexed by the next 8 bits, and the 64 codes fill all 256 entries. */
    for (int k = 0; k < counts[l]; ++k, ++sym, ++code) {
      const unsigned first = code << (8 - l);
      for (unsigned x = 0; x < (1u << (8 - l)); ++x) {
        z->lh1Upper[first + x] = (unsigned char)sym;
        z->lh1Len[first + x] = (unsigned char)l;
      }
    }
    code <<= 1;
  }
}

/* Halves the counts and rebuilds the tree when the root's count is at its limit. */
static void Rebuild(SfxLzh* z) {
  int i, j, k;
  /* Leaves move to the front with their counts halved and rounded up. Each pair sum is then
     inserted where freq stays non-decreasing, and the last loop rebuilds the parents. */
  for (i = 0, j = 0; i < T_SIZE; ++i) {
    if (z->son[i] >= T_SIZE) {
      z->freq[j] = (unsigned short)((z->freq[i] + 1) / 2);
      z->son[j] = z->son[i];
      ++j;
    }
  }
  for (i = 0, j = N_CHAR; j < T_SIZE; i += 2, ++j) {
    const unsigned short f = (unsigned short)(z->freq[i] + z->freq[i + 1]);
    for (k = j - 1; f < z->freq[k]; --k) {
    }
    ++k;
    memmove(&z->freq[k + 1], &z->freq[k], (size_t)(j - k) * sizeof z->freq[0]);
    z->freq[k] = f;
    memmove(&z->son[k + 1], &z->son[k], (size_t)(j - k) * sizeof z->son[0]);
    z->son[k] = (short)i;
  }
  for (i = 0; i < T_SIZE; ++i) {
    k = z->son[i];
    z->prnt[k] = (short)i;
    if (k < T_SIZE) z->prnt[k + 1] = (short)i;
  }
}

static void UpdateHuff(SfxLzh* z, int c) {
  if (z->freq[ROOT] == 0x8000) Rebuild(z);
  c = z->prnt[c + T_SIZE];
  do {
    const unsigned short k = ++z->freq[c];
    int l = c + 1;
    /* After an increment breaks the order, the node swaps places with the last node whose count is
       still below k. This keeps freq sorted, and the climb then continues from the new place. */
    if (k > z->freq[l]) {
      int i, j;
      while (k > z->freq[++l]) {
      }
      --l;
      z->freq[c] = z->freq[l];
      z->freq[l] = k;
      i = z->son[c];
      z->prnt[i] = (short)l;
      if (i < T_SIZE) z->prnt[i + 1] = (short)l;
      j = z->son[l];
      z->son[l] = (short)i;
      z->prnt[j] = (short)c;
      if (j < T_SIZE) z->prnt[j + 1] = (short)c;
      z->son[c] = (short)j;
      c = l;
    }
  } while ((c = z->prnt[c]) != 0);
}

static int DecodeLh1(SfxLzh* z, unsigned long long left) {
  StartHuff(z);
  /* The window starts as 4 KiB of spaces and the mask limits it to that size. Distances may
     therefore reach before the member's start, so no produced check is made here. */
  memset(z->win, ' ', 4096);
  z->mask = 4095;
  while (left) {
    int c = z->son[ROOT];
    if (z->pad > 4) return SFX_LZH_SHORT;
    while (c < T_SIZE) c = z->son[c + (int)GetBits(z, 1)];
    c -= T_SIZE;
    UpdateHuff(z, c);
    if (c < 256) {
      if (!Put(z, (unsigned char)c)) return SFX_LZH_WRITE;
      --left;
    } else {
      unsigned first, dist, n = (unsigned)c - 253;
      Fill(z);
      /* The top 8 bits index the fixed table, which gives the upper 6 bits of the position and
         that code's length. The low 6 bits follow as plain bits. */
      first = (unsigned)(z->bits >> 24);
      GetBits(z, z->lh1Len[first]);
      dist = ((unsigned)z->lh1Upper[first] << 6) | GetBits(z, 6);
      if (n > left) n = (unsigned)left;
      if (!Copy(z, dist, n)) return SFX_LZH_WRITE;
      left -= n;
    }
  }
  return SFX_LZH_OK;
}

/* ---- ARJ method 4: unary-prefixed lengths and distances, no Huffman ---------------------- */

static int Unary(SfxLzh* z, int max) {
  int ones = 0;
  while (ones < max && GetBits(z, 1)) ++ones;
  return ones;
}

static int DecodeArjFast(SfxLzh* z, unsigned long long left) {
  unsigned long long produced = 0;
  while (left) {
    const int n = Unary(z, 7);
    /* n ones and then n bits give the length code 2^n - 1 + bits. For example, n 2 with bits 3
       gives 6, which is a match of 8. A code of 0 is a literal byte. */
    const unsigned code = n ? ((1u << n) - 1) + GetBits(z, n) : 0;
    if (z->pad > 4) return SFX_LZH_SHORT;
    if (code == 0) {
      if (!Put(z, (unsigned char)GetBits(z, 8))) return SFX_LZH_WRITE;
      --left;
      ++produced;
    } else {
      const int p = Unary(z, 4);
      /* p ones (at most 4) select the range: p 0 gives 0..511, and p 1 gives 512 plus 10 bits. */
      const unsigned dist = (((1u << p) - 1) << 9) + GetBits(z, 9 + p);
      unsigned len = code + 2;
      if (dist >= produced) return SFX_LZH_CORRUPT;
      if (len > left) len = (unsigned)left;
      if (!Copy(z, dist, len)) return SFX_LZH_WRITE;
      left -= len;
      produced += len;
    }
  }
  return SFX_LZH_OK;
}

int SfxLzhDecode(SfxLzh* z, int kind, int dictBits, int posBits, unsigned long long size) {
  int rc;
  z->bits = 0;
  z->bitCount = 0;
  z->pad = 0;
  z->inPos = z->inEnd = 0;
  z->pos = 0;
  /* Every field is reset here, so one SfxLzh can serve any number of decodes. -lh1- narrows the
     window afterwards. */
  z->mask = SFX_LZH_WIN - 1;
  z->c.single = z->p.single = -1;
  if (!size) return SFX_LZH_OK;
  rc = kind == SFX_LZH_STATIC ? DecodeStatic(z, dictBits, posBits, size)
       : kind == SFX_LZH_LH1  ? DecodeLh1(z, size)
                              : DecodeArjFast(z, size);
  if (rc == SFX_LZH_OK && RanShort(z)) rc = SFX_LZH_SHORT;
  /* Success still needs the data not to have run short and the window's remaining bytes to be
     written. */
  if (rc == SFX_LZH_OK && !Flush(z)) rc = SFX_LZH_WRITE;
  return rc;
}

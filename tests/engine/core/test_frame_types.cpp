/*
 * Pins the numeric values of the engine's enumerations and the classification helpers declared in
 * vroTypes.h. EnumerationOrdinals fixes selected ordinals across several enumerations. TypeSets
 * checks, for each archive type, whether it is valid, compressible, decompressible, part of the
 * zip family and handled by an external decoder. AttributeSet checks the set operations of
 * TvroFileAttributes.
 */
#include <gtest/gtest.h>

#include "engine/core/vroTypes.h"

// A member inserted before any of these would shift its ordinal and fail here.
TEST(FrameTypes, EnumerationOrdinals) {
  EXPECT_EQ(atNA, 0);
  EXPECT_EQ(atUnknown, 3);
  EXPECT_EQ(atAce, 4);
  EXPECT_EQ(atGZip, 15);
  EXPECT_EQ(atJar, 17);
  EXPECT_EQ(atRar, 26);
  EXPECT_EQ(atTarGZip, 29);
  EXPECT_EQ(atZip, 31);
  EXPECT_EQ(atZipMV, 34);
  EXPECT_EQ(atZoo, 35);
  EXPECT_EQ(swRead, 4);
  EXPECT_EQ(sdExplorer_UserDefineDefaultDir, 7);
  EXPECT_EQ(cmTarGzip, 12);
  EXPECT_EQ(dtDeflateX, 3);
  EXPECT_EQ(emUnsupported, 5);
  EXPECT_EQ(fsEncrypted, 8);
  EXPECT_EQ(cpt80486, 3);
  EXPECT_EQ(nvChangeExt, 1);
  EXPECT_EQ(daMaxFileDate, 2);
}

TEST(FrameTypes, TypeSets) {
  struct Case {
    TArcType t;
    bool valid, compress, decompress, zip, external;
  };
  // atZipExe and atZipDS can be read but not written; atRar, atCab and atAceExe use an external
  // decoder; atHA, atTarGZip and atMsGZ are valid yet neither compressible nor decompressible.
  const Case cases[] = {
      {atNA, false, false, false, false, false},
      {atUnsupported, false, false, false, false, false},
      {atFileOpenErr, false, false, false, false, false},
      {atUnknown, false, false, false, false, false},
      {atZip, true, true, true, true, false},
      {atZipExe, true, false, true, true, false},
      {atZipMV, true, true, true, true, false},
      {atZipDS, true, false, true, false, false},
      {atJar, true, true, true, true, false},
      {atRar, true, false, true, false, true},
      {atCab, true, true, true, false, true},
      {atAceExe, true, false, true, false, true},
      {atHA, true, false, false, false, false},
      {atPak, true, false, true, false, false},  // read by the ARC reader
      {atTarGZip, true, false, false, false, false},
      {atMsGZ, true, false, false, false, false},
      {atLzh, true, true, true, false, false},
      {atZoo, true, false, true, false, false},
  };
  for (const Case& c : cases) {
    // SCOPED_TRACE prints the numeric type with each failure, since a row carries no name.
    SCOPED_TRACE(static_cast<int>(c.t));
    EXPECT_EQ(IsValidArcType(c.t), c.valid);
    EXPECT_EQ(CanCompress(c.t), c.compress);
    EXPECT_EQ(CanDecompress(c.t), c.decompress);
    EXPECT_EQ(IsZipFamily(c.t), c.zip);
    EXPECT_EQ(IsExternalDecoder(c.t), c.external);
  }
}

TEST(FrameTypes, AttributeSet) {
  TvroFileAttributes a{fsReadOnly, fsArchive};
  EXPECT_TRUE(a.Has(fsReadOnly));
  EXPECT_FALSE(a.Has(fsHidden));
  // Include and Exclude return the set, so calls chain.
  a.Include(fsHidden).Exclude(fsReadOnly);
  EXPECT_EQ(a, (TvroFileAttributes{fsHidden, fsArchive}));
  EXPECT_EQ(a.Bits(), (1u << fsHidden) | (1u << fsArchive));
  // operator* is intersection: a set without fsDirectory shares nothing with {fsDirectory}.
  EXPECT_TRUE((a * TvroFileAttributes{fsDirectory}).Empty());
}

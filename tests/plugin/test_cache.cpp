// The listing cache file: read once per thread, dropped for another thread, re-read when
// another program changed the archive, and never written in a form that cannot read back.
#include <thread>

#include "tests/plugin/PluginTestUtil.h"
#include "Plugins/Vireo/VireoListing.h"
#include "common/Platform.h"

namespace {

using namespace plugintest;

// The first open reads the archive and writes the cache. The second open on the same thread must
// be served from the cache: ArchiveReads stays at 1 and CacheReads becomes 1.
TEST(ListingCache, SecondOpenOnTheSameThreadReadsTheCache) {
  Scratch s;
  const fs::path zip = s.Copy("zip/zip_store.zip");
  Object o(s / "Vireo.ini");
  Open(o, zip);
  // The listing is copied because the second open replaces the object's listing.
  const TListing first = o->Listing();
  ASSERT_TRUE(fs::exists(s / "Vireo.ini"));
  Open(o, zip);
  EXPECT_EQ(o->ArchiveReads(), 1);
  EXPECT_EQ(o->CacheReads(), 1);
  ASSERT_EQ(o->Listing().size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) {
    const TFile &a = first[i], &b = o->Listing()[i];
    EXPECT_EQ(a.FileName, b.FileName);
    EXPECT_EQ(a.ImageIndex, b.ImageIndex);
    EXPECT_EQ(a.FileType, b.FileType);
    EXPECT_EQ(a.CompressedSize, b.CompressedSize);
    EXPECT_EQ(a.UncompressedSize, b.UncompressedSize);
    EXPECT_EQ(a.Date, b.Date);  // the text form reads back to the same double
    EXPECT_EQ(a.Attributes, b.Attributes);
    EXPECT_EQ(a.Method, b.Method);
    EXPECT_EQ(a.Ratio, b.Ratio);
    EXPECT_EQ(a.Crc, b.Crc);
  }
}

TEST(ListingCache, AnotherThreadDeletesTheCacheAndReadsTheArchive) {
  Scratch s;
  const fs::path zip = s.Copy("zip/zip_store.zip");
  Object o(s / "Vireo.ini");
  Open(o, zip);
  ASSERT_TRUE(fs::exists(s / "Vireo.ini"));
  // The lambda writes these values, and they are read only after join, so no further
  // synchronisation is needed.
  int32_t reads = 0, cacheReads = 0;
  bool deletedBeforeRead = false;
  std::thread other([&] {
    TListingCache cache((s / "Vireo.ini").string());
    TListing l;
    // The cache holds the id of the thread that wrote it, so a load from this thread answers
    // OtherThread. The check also requires that the file is already gone right after that load.
    deletedBeforeRead = cache.Load(zip.string(), FileLastWriteLocal(zip.string()), 1, l) ==
                            TListingCache::Lookup::OtherThread &&
                        !fs::exists(s / "Vireo.ini");
    // A fresh object in this thread finds no cache, so it reads the archive once and writes a
    // cache stamped with its own thread.
    Object o2(s / "Vireo.ini");
    Open(o2, zip);
    reads = o2->ArchiveReads();
    cacheReads = o2->CacheReads();
  });
  other.join();
  EXPECT_TRUE(deletedBeforeRead);
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(cacheReads, 0);
  // The other thread rewrote the cache for itself: this thread drops it again.
  Open(o, zip);
  // The counts add up over the object's life: 2 means the first open plus this one, because the
  // cache now belongs to the other thread.
  EXPECT_EQ(o->ArchiveReads(), 2);
  EXPECT_EQ(o->CacheReads(), 0);
}

TEST(ListingCache, AnArchiveChangedBehindTheCacheIsReadAgain) {
  Scratch s;
  const fs::path zip = s / "a.zip";
  fs::copy_file(Fixtures() / "zip" / "zip_store.zip", zip);
  Object o(s / "Vireo.ini");
  Open(o, zip);
  const size_t before = o->Listing().size();
  // Another program replaces the archive under the same name.
  fs::copy_file(Fixtures() / "zip" / "zip_comments.zip", zip, fs::copy_options::overwrite_existing);
  // Moving the write time 5 seconds ahead makes sure the time stored in the cache no longer
  // matches, even if both copies land within one timestamp tick.
  fs::last_write_time(zip, fs::last_write_time(zip) + std::chrono::seconds(5));
  Open(o, zip);
  EXPECT_EQ(o->ArchiveReads(), 2);
  EXPECT_EQ(o->CacheReads(), 0);
  EXPECT_NE(o->Listing().size(), before);
}

TEST(ListingCache, NameComparesExactlyAndDamageIsIgnored) {
  Scratch s;
  const fs::path zip = s.Copy("zip/zip_store.zip");
  const std::string ini = (s / "Vireo.ini").string();
  TListingCache cache(ini);
  // The listing has one default entry. Ratio and Crc are filled in so that no saved line is empty.
  TListing one(1);
  one[0].FileName = "a.txt";
  one[0].Ratio = "5%";
  one[0].Crc = "1";
  const double when = FileLastWriteLocal(zip.string());
  ASSERT_TRUE(cache.Save(zip.string(), when, 7, one));
  TListing out;
  std::string upper = zip.string();
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Load compares the stored archive name byte for byte, so the upper-case spelling of the same
  // path is a miss.
  EXPECT_EQ(cache.Load(upper, when, 7, out), TListingCache::Lookup::Miss);
  EXPECT_EQ(cache.Load(zip.string(), when, 7, out), TListingCache::Lookup::Loaded);
  EXPECT_EQ(out.size(), 1u);
  // A truncated file is a miss and goes away.
  std::string text = ReadAll(ini);
  // Cutting the last 12 bytes leaves fewer lines than the stored count promises.
  WriteAll(ini, text.substr(0, text.size() - 12));
  EXPECT_EQ(cache.Load(zip.string(), when, 7, out), TListingCache::Lookup::Miss);
  // A damaged cache is deleted as soon as it is read.
  EXPECT_FALSE(fs::exists(ini));
  // A name with a line break would shift every later line: no cache at all.
  one[0].FileName = "evil\r\n0";
  EXPECT_FALSE(cache.Save(zip.string(), when, 7, one));
  // The truncated file was already removed above, so this checks that the refused Save created no
  // new file.
  EXPECT_FALSE(fs::exists(ini));
}

// The cache layout is the archive path, its write time, the thread id and the member count,
// followed by 10 lines per member that begin with the name and end with the CRC: 3 members give 4
// + 30 = 34 lines.
TEST(ListingCache, FileLayoutIsTheDocumentedOne) {
  Scratch s;
  const fs::path zip = s.Copy("zip/zip_store.zip");
  Object o(s / "Vireo.ini");
  Open(o, zip);
  const std::string text = ReadAll(s / "Vireo.ini");
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    const size_t end = text.find("\r\n", at);
    // A last line without CR LF fails here instead of being dropped without notice.
    ASSERT_NE(end, std::string::npos) << "every line ends with CR LF";
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  ASSERT_GE(lines.size(), 4u);
  EXPECT_EQ(lines[0], zip.string());
  // The time is written as text and parsed with stod, and it must come back as exactly the same
  // double.
  EXPECT_EQ(std::stod(lines[1]), FileLastWriteLocal(zip.string()));
  EXPECT_EQ(lines[2], std::to_string(plat::CurrentThreadId()));
  EXPECT_EQ(lines[3], std::to_string(o->GetCount()));
  EXPECT_EQ(lines.size(), 4u + 10u * static_cast<size_t>(o->GetCount()));
  EXPECT_EQ(lines[4], Name(o, 0));
  EXPECT_EQ(lines[4 + 9], o->Listing()[0].Crc);
}

}  // namespace

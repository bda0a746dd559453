// MakeSelfExtractor through the contract: a program any zip reader opens, the question
// before an existing program is replaced, and the error window of a missing stub.
#include "tests/plugin/PluginTestUtil.h"

namespace {

using namespace plugintest;

void MakeStub(const fs::path& dir) {
  fs::create_directories(dir);
  WriteAll(dir / "vro_Zip.SFX", "MZ" + std::string(1998, '\x90'));
}

// MakeSelfExtractor returns 0 even when it fails, so callers check LastReport for the real
// outcome.
void Make(const Object& o, const fs::path& archive, const fs::path& exe) {
  plat::BStr a(archive.string()), e(exe.string());
  EXPECT_EQ(o->MakeSelfExtractor(a.get(), e.get()), 0);
}

TEST(VireoSfx, TheProgramListsLikeTheArchive) {
  Scratch s;
  MakeStub(s / "stubs");
  ScriptedWindows w;
  Object o(s / "Vireo.ini", &w);
  o->SetSfxStubDir((s / "stubs").string());
  const fs::path zip = s.Copy("zip/zip_deflate_fast.zip");
  Make(o, zip, s / "out.exe");
  ASSERT_FALSE(o->LastReport().Fatal) << o->LastReport().Failures[0].Text;
  // The program starts with the stub copied byte for byte.
  EXPECT_EQ(ReadAll(s / "out.exe").substr(0, 2000), ReadAll(s / "stubs" / "vro_Zip.SFX"));
  Object a(s / "a.ini"), b(s / "b.ini");
  Open(a, zip);
  // Opened as an archive, the program must list the same names in the same order as the zip.
  Open(b, s / "out.exe");
  ASSERT_GT(a->GetCount(), 0);
  ASSERT_EQ(a->GetCount(), b->GetCount());
  for (int32_t i = 0; i < a->GetCount(); ++i) EXPECT_EQ(Name(a, i), Name(b, i));
  // Every offset moved: 7-Zip and unzip read the program without complaint when present.
  if (std::system("command -v unzip >/dev/null 2>&1") == 0) {
    // unzip's test mode runs only when unzip is installed; an exit code of 0 means it read every
    // entry at its new offset.
    const std::string cmd = "unzip -tqq '" + (s / "out.exe").string() + "' >/dev/null 2>&1";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
  }
}

TEST(VireoSfx, AnExistingProgramIsReplacedOnlyWhenConfirmed) {
  // With No the old program must stay; with Yes it must be replaced. Each answer gets its own
  // scratch folder.
  for (const bool yes : {false, true}) {
    Scratch s;
    MakeStub(s / "stubs");
    ScriptedWindows w;
    w.ConfirmAnswer = yes ? TConfirmAnswer::Yes : TConfirmAnswer::No;
    Object o(s / "Vireo.ini", &w);
    o->SetSfxStubDir((s / "stubs").string());
    WriteAll(s / "out.exe", "old program");
    Make(o, s.Copy("zip/zip_store.zip"), s / "out.exe");
    ASSERT_EQ(w.Confirmed.size(), 1u);
    // The question text must match exactly, including the two carriage returns.
    EXPECT_EQ(w.Confirmed[0], (s / "out.exe").string() + " already exists, overwrite?\r\rOnFileExists Event...");
    // The file still holds "old program" exactly when the answer was No.
    EXPECT_EQ(ReadAll(s / "out.exe") == "old program", !yes);
  }
}

TEST(VireoSfx, AMissingStubShowsTheErrorWindow) {
  Scratch s;
  ScriptedWindows w;
  Object o(s / "Vireo.ini", &w);
  o->SetSfxStubDir((s / "no stubs here").string());
  Make(o, s.Copy("zip/zip_store.zip"), s / "out.exe");
  EXPECT_TRUE(o->LastReport().Fatal);
  // The single error window starts with "Filename: " and contains "\rError: ", and no program is
  // written.
  ASSERT_EQ(w.Informed.size(), 1u);
  EXPECT_EQ(w.Informed[0].rfind("Filename: ", 0), 0u);
  EXPECT_NE(w.Informed[0].find("\rError: "), std::string::npos);
  EXPECT_FALSE(fs::exists(s / "out.exe"));
}

}  // namespace

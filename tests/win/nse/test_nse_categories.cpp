// Grouping by column and thumbnails of the test folder application's items.
#include "shell/nse/win/Categories.h"
#include "tests/win/nse/NseFixture.h"

namespace {

using namespace nsetest;

class NseCategories : public NseFolder {
 protected:
  // Every test starts from the folder's category provider, and ASSERT ends the test if the folder
  // offers none.
  void SetUp() override {
    NseFolder::SetUp();
    ASSERT_EQ(folder_->QueryInterface(IID_ICategoryProvider, provider_.out()), S_OK);
  }
  Ref<ICategoryProvider> provider_;
};

TEST_F(NseCategories, ColumnsMapToCategorizers) {
  struct Case {
    GUID fmt;
    DWORD pid;
    HRESULT can, forScid;
  } cases[] = {
      {kNseColumnFormat, 1, S_OK, S_OK},
      {kNseColumnFormat, 0, S_FALSE, S_OK},
      {GUID{}, 1, E_INVALIDARG, S_OK},  // the all-zero format names our columns too
      {kNseColumnFormat, 20, E_INVALIDARG, E_INVALIDARG},
      {IID_IUnknown, 1, E_INVALIDARG, E_INVALIDARG},
  };
  // can is CanCategorizeOnSCID's answer and forScid is GetCategoryForSCID's. Property 0 still maps
  // to a categorizer, though the provider declines to categorize on it.
  for (const Case& c : cases) {
    SHCOLUMNID key = {c.fmt, c.pid};
    EXPECT_EQ(provider_->CanCategorizeOnSCID(&key), c.can) << c.pid;
    GUID id = {};
    EXPECT_EQ(provider_->GetCategoryForSCID(&key, &id), c.forScid) << c.pid;
    if (c.forScid == S_OK) {
      // Column n maps to categorizer n of kCategorizerIds.
      EXPECT_TRUE(IsEqualGUID(id, nse::kCategorizerIds[c.pid]));
    }
  }
  wchar_t name[8] = {};
  ASSERT_EQ(provider_->GetCategoryName(&nse::kCategorizerIds[1], name, 8), S_OK);
  EXPECT_STREQ(name, L"Size");
  // With room for 3 characters, the name is cut to two plus a terminator.
  ASSERT_EQ(provider_->GetCategoryName(&nse::kCategorizerIds[1], name, 3), S_OK);
  EXPECT_STREQ(name, L"Si");
  EXPECT_EQ(provider_->GetCategoryName(&nse::kCategorizerIds[5], name, 8), E_FAIL);  // no title
  EXPECT_EQ(provider_->GetCategoryName(&IID_IUnknown, name, 8), E_INVALIDARG);
  GUID id;
  SHCOLUMNID key;
  EXPECT_EQ(provider_->GetDefaultCategory(&id, &key), E_NOTIMPL);

  // Only categorizers that are not columns are enumerated: 5, and it ends at 6.
  Ref<IEnumGUID> e;
  ASSERT_EQ(provider_->EnumCategories(e.pp()), S_OK);
  GUID ids[3];
  // 9 is a marker that Next must overwrite with the count actually fetched.
  ULONG got = 9;
  // S_FALSE, because fewer than the 3 asked for were left.
  EXPECT_EQ(e->Next(3, ids, &got), S_FALSE);
  ASSERT_EQ(got, 1u);
  EXPECT_TRUE(IsEqualGUID(ids[0], nse::kCategorizerIds[5]));
}

TEST_F(NseCategories, CategorizerGroupsItemsAndNamesGroups) {
  Ref<ICategorizer> cat;
  ASSERT_EQ(provider_->CreateCategory(&nse::kCategorizerIds[1], IID_ICategorizer, cat.out()), S_OK);
  auto a = Parse(L"a.txt"), b = Parse(L"B.txt"), r = Parse(L"readme.md");
  LPCITEMIDLIST ids[] = {a.get(), b.get(), r.get()};
  DWORD groups[3] = {};
  // Each item's group number goes into its matching slot.
  ASSERT_EQ(cat->GetCategory(3, ids, groups), S_OK);
  EXPECT_EQ(groups[0], 1u);
  EXPECT_EQ(groups[1], 2u);
  EXPECT_EQ(groups[2], 0u);
  auto foreign = Foreign();
  LPCITEMIDLIST mixed[] = {a.get(), AsPidl(foreign)};
  groups[0] = groups[1] = 77;
  // Items are handled in order, and the call stops at the first one that is not the folder's.
  EXPECT_EQ(cat->GetCategory(2, mixed, groups), E_INVALIDARG);
  EXPECT_EQ(groups[0], 1u);
  EXPECT_EQ(groups[1], 77u);  // left unset
  CATEGORY_INFO info;
  ASSERT_EQ(cat->GetCategoryInfo(2, &info), S_OK);
  // Group number 2 is named "Group 3", one above its number.
  EXPECT_STREQ(info.wszName, L"Group 3");
  // A positive comparison is 1 in the code half; a negative one is 0xFFFF, the low 16 bits of -1.
  EXPECT_EQ(cat->CompareCategory(CATSORT_DEFAULT, 3, 1), MAKE_HRESULT(0, 0, 1));
  EXPECT_EQ(cat->CompareCategory(CATSORT_DEFAULT, 1, 3), MAKE_HRESULT(0, 0, 0xFFFF));
  EXPECT_EQ(cat->GetDescription(info.wszName, 260), E_NOTIMPL);
  Ref<ICategorizer> none;
  EXPECT_EQ(provider_->CreateCategory(&IID_IUnknown, IID_ICategorizer, none.out()), E_INVALIDARG);
  EXPECT_EQ(none.p, nullptr);
}

TEST_F(NseCategories, ThumbnailIsOneItemsPictureInTheWantedFrame) {
  auto a = Parse(L"a.txt"), r = Parse(L"readme.md");
  LPCITEMIDLIST two[] = {a.get(), r.get()};
  Ref<IExtractImage> none;
  // A thumbnail extractor is made for a single item only.
  EXPECT_EQ(folder_->GetUIObjectOf(nullptr, 2, two, IID_IExtractImage, nullptr, none.out()), E_INVALIDARG);
  Ref<IExtractImage> ex;
  LPCITEMIDLIST one[] = {a.get()};
  ASSERT_EQ(folder_->GetUIObjectOf(nullptr, 1, one, IID_IExtractImage, nullptr, ex.out()), S_OK);
  HBITMAP bmp = nullptr;
  EXPECT_EQ(ex->Extract(&bmp), E_FAIL);  // no size asked for yet
  wchar_t where[MAX_PATH] = {};
  DWORD priority = 0, flags = 0;
  SIZE size = {96, 64};
  // The wanted frame is 96 by 64 at 32 bits per pixel, and the item's name comes back as the
  // location.
  ASSERT_EQ(ex->GetLocation(where, MAX_PATH, &priority, &size, 32, &flags), S_OK);
  EXPECT_STREQ(where, L"a.txt");
  EXPECT_EQ(flags, DWORD(IEIFLAG_ORIGSIZE));
  ASSERT_EQ(ex->Extract(&bmp), S_OK);
  BITMAP info = {};
  ASSERT_NE(GetObjectW(bmp, sizeof(info), &info), 0);
  // The bitmap comes back at exactly the size given to GetLocation.
  EXPECT_EQ(info.bmWidth, 96);
  EXPECT_EQ(info.bmHeight, 64);
  DeleteObject(bmp);
  Ref<IExtractImage2> ex2;
  ASSERT_EQ(ex->QueryInterface(IID_IExtractImage2, ex2.out()), S_OK);
  FILETIME stamp = {};
  ASSERT_EQ(ex2->GetDateStamp(&stamp), S_OK);
  // The stamp is checked as one 64-bit count, with the high half shifted above the low half.
  EXPECT_EQ((uint64_t(stamp.dwHighDateTime) << 32) | stamp.dwLowDateTime, 0x01D0000000000000ull + 10);
  auto sub = Parse(L"sub");
  LPCITEMIDLIST folderOne[] = {sub.get()};
  Ref<IExtractImage> fx;
  ASSERT_EQ(folder_->GetUIObjectOf(nullptr, 1, folderOne, IID_IExtractImage, nullptr, fx.out()), S_OK);
  Ref<IExtractImage2> fx2;
  ASSERT_EQ(fx->QueryInterface(IID_IExtractImage2, fx2.out()), S_OK);
  EXPECT_EQ(fx2->GetDateStamp(&stamp), E_NOTIMPL);  // a folder without find data
}

}  // namespace

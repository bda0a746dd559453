// Defaults of the item base: icons of folders and files, validity and the optional texts.
#include <gtest/gtest.h>

#include "shell/nse/NSEItem.h"

namespace {

class TPlainItem : public TNameSpaceItem {
 public:
  explicit TPlainItem(uint32_t attrs) : attrs_(attrs) {}
  const char* ClassName() const override { return "TPlainItem"; }
  uint32_t GetAttributes() const override { return attrs_; }

 private:
  uint32_t attrs_;
};

TEST(ItemDefaults, FolderIconsComeFromTheSystemListFilesFromTheLibrary) {
  struct Case {
    uint32_t attrs, flags;
    int index;
    const char* module;
  } cases[] = {
      {nse::kAttrFolder, 0, 3, "*"},
      {nse::kAttrFolder, nse::kIconOpen, 4, "*"},
      {nse::kAttrFolder | 0x40, nse::kIconOpen | 0x2, 4, "*"},
      {0, nse::kIconOpen, 0, ""},
      {0x40, 0, 0, ""},
  };
  for (const Case& c : cases) {
    TPlainItem item(c.attrs);
    uint32_t iconFlags = 99;
    EXPECT_EQ(item.GetIconIndex(c.flags, iconFlags), c.index) << c.attrs << " " << c.flags;
    EXPECT_EQ(iconFlags, 0u);
    EXPECT_EQ(item.GetIconModule(), c.module);
  }
}

TEST(ItemDefaults, AnItemIsValidOnlyWhileAFolderOwnsIt) {
  TPlainItem item(0);
  EXPECT_FALSE(item.IsValidObject());
  item.Parent = reinterpret_cast<TNameSpaceExtension*>(&item);  // any folder will do: never used
  EXPECT_TRUE(item.IsValidObject());
  EXPECT_EQ(item.GetOverlayIndex(), -1);
  EXPECT_EQ(item.GetShellIconIndex(0), -1);
  EXPECT_EQ(item.CreateFolderExtension(), nullptr);
  std::string bytes = "unchanged";
  EXPECT_FALSE(item.GetContents(bytes));
  EXPECT_EQ(bytes, "unchanged");
  EXPECT_EQ(item.CompareItems(0, item), 0x4005);
}

// Without an item of its own, the folder decides the UI object; tiles show no extra lines.
TEST(ItemDefaults, NoOwnUIObjectAndNoTileColumns) {
  TPlainItem item(nse::kAttrFolder);
  EXPECT_EQ(item.CreateUIObject(nullptr), nullptr);
  EXPECT_TRUE(item.GetTileColumns().empty());
}

}  // namespace

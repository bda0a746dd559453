/*
 * Answers the folder view's column and category questions from fixed tables, and wraps one plug-in
 * compressed file in TOrvaneArchive. The category numbers come from the items' GetCategory:
 * letters 1 to 26, size classes 1 to 7, and date codes whose trailing digits carry the unit, which
 * DateCategoryName reads back. OpenOrvaneArchive finds the plug-in by extension and creates the
 * compressed file; LoadOrvaneArchive then opens it only when it lists no members. Tree and
 * Invalidate guard the cached folder tree with the same recursive mutex Use holds, so a rebuild
 * never overlaps a plug-in call.
 */
#include "shell/OrvaneFolder.h"

#include <array>

#include "common/ComTypes.h"
#include "common/FileSystem.h"
#include "common/LogError.h"
#include "shell/PluginManager.h"

namespace orv {

namespace {

// Indexed by column number; GetItemDetail and CompareItems in the item code use the same
// numbering, 0 for the name through 9 for the CRC.
constexpr std::array<const char*, kOrvaneColumnCount> kColumnTitles = {
    "Name",   "Type",     "Compressed Size", "Uncompressed Size", "Date Modified",
    "Attributes", "Comments", "Method",      "Ratio",             "Crc"};

// Indexed by size category minus one: SizeCategory gives 1 to 6 and a folder gets 7, the last
// name.
constexpr std::array<const char*, 7> kSizeNames = {"Tiny",  "Small", "Medium", "Large",
                                                    "Huge", "Gignatic", "Folders"};
constexpr std::array<const char*, 6> kWeeks = {"Last Week",      "Two Weeks Ago",
                                               "Three Weeks Ago", "Four Weeks Ago",
                                               "Five Weeks Ago", "Six Weeks Ago"};
constexpr std::array<const char*, 11> kMonths = {
    "Last Month",       "Two Months Ago",   "Three Months Ago", "Four Months Ago",
    "Five Months Ago",  "Six Months Ago",   "Seven Months Ago", "Eight Months Ago",
    "Nine Months Ago",  "Teen Months Ago",  "Eleven Months Ago"};
constexpr std::array<const char*, 11> kYears = {
    "Last Year",      "Two Years Ago",   "Three Years Ago", "Four Years Ago",
    "Five Years Ago", "Six Years Ago",   "Seven Years Ago", "Eight Years Ago",
    "Nine Years Ago", "Teen Years Ago",  "Eleven Years Ago"};

// The count before a date category's unit suffix ("37" -> 3 weeks); 0 when unreadable.
int CountBefore(const std::string& text, size_t suffix) {
  // A head longer than nine digits is refused so std::stoi cannot overflow; a minus sign or an
  // empty head gives 0.
  const std::string head = text.substr(0, text.size() - suffix);
  if (head.empty() || head.size() > 9 || head.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  return std::stoi(head);
}

template <size_t N>
std::string Pick(const std::array<const char*, N>& names, int count, const char* other) {
  // Counts 1..N pick names[count-1]; 0, negatives and counts past the table give the fallback, so
  // "12255" reads "Some Years Ago".
  return count >= 1 && count <= static_cast<int>(N) ? names[static_cast<size_t>(count - 1)] : other;
}

std::string DateCategoryName(int number) {
  if (number == 1) return "Today";
  if (number == 2) return "Yesterday";
  if (number == 7) return "Earlier This Week";
  const std::string text = std::to_string(number);
  // The fixed codes are tested first, so 7 itself never reaches the suffix tests. A future date
  // gives a negative code: -17 ends in 7 but its head "-1" is not all digits, so it reads "Some
  // Weeks Ago", while -3 reads "-3 Days Ago".
  if (text.ends_with("7")) return Pick(kWeeks, CountBefore(text, 1), "Some Weeks Ago");
  if (text.ends_with("31")) return Pick(kMonths, CountBefore(text, 2), "Some Months Ago");
  if (text.ends_with("255")) return Pick(kYears, CountBefore(text, 3), "Some Years Ago");
  return text + " Days Ago";
}

}  // namespace

std::string OrvaneColumnTitle(int column) {
  return column >= 0 && column < kOrvaneColumnCount ? kColumnTitles[static_cast<size_t>(column)] : "";
}

uint32_t OrvaneColumnState(int column) { return column < 6 ? 16 : 128; }

int OrvaneColumnWidth(int column) {
  // Wide enough for the title, a typical name, a formatted size or a date and time.
  constexpr std::array<int, kOrvaneColumnCount> kWidths = {30, 12, 16, 18, 20, 10, 20, 10, 7, 12};
  return column >= 0 && column < kOrvaneColumnCount ? kWidths[static_cast<size_t>(column)] : 0;
}

bool OrvaneCanCategorizeOn(int categorizer) {
  // Categorizer 1 (the type column) is refused; the accepted ones are exactly the cases
  // OrvaneCategoryName and the items' GetCategory number.
  return categorizer == 0 || categorizer == 2 || categorizer == 3 || categorizer == 4;
}

std::string OrvaneCategoryName(int categorizer, int number) {
  switch (categorizer) {
    case 0:
      // 1 -> "A" ... 26 -> "Z"; names that start with no letter are "Other".
      return number >= 1 && number <= 26 ? std::string(1, static_cast<char>(number + 64)) : "Other";
    case 2:
    case 3:
      return Pick(kSizeNames, number, "?");
    case 4:
      return DateCategoryName(number);
    default:
      return {};
  }
}

std::string NormaliseArchiveFileName(std::string name) {
  // Stops when ParentFolder returns an empty name or the name itself, so a path with no extension
  // anywhere ends at its root instead of looping.
  while (FileExtension(name).empty()) {
    std::string parent = plat::ParentFolder(name);
    if (parent.empty() || parent == name) break;
    name = std::move(parent);
  }
  return name;
}

std::string ExpandFolderMembers(IBaseCompressedFile& file, const std::string& path) {
  std::string list;
  const int32_t count = file.GetCount();
  for (int32_t i = 0; i < count; ++i) {
    plat::BStr raw;
    file.GetFileName(i, raw.out());
    const std::string name = raw.str();
    // Comparing path.size() characters checks only the prefix, so an empty path lists every
    // member; the last name also ends with CR LF.
    if (name.compare(0, path.size(), path) == 0) list += name + "\r\n";
  }
  return list;
}

bool AddDroppedFiles(IBaseCompressedFile& file, const std::string& archiveFile,
                     const std::string& archiveFolder, const std::vector<std::string>& names) {
  if (names.empty()) return false;
  plat::BStr archive(archiveFile), folder(archiveFolder), noPassword("");
  // The archive is opened unconditionally before the add, and every add passes an empty password.
  file.OpenArchive(archive.get());
  if (names.size() == 1) {
    plat::BStr name(names[0]);
    if (plat::DirectoryExists(names[0]))
      file.AddFolder(name.get(), folder.get(), noPassword.get());
    else
      file.AddFiles(name.get(), folder.get(), noPassword.get());
    return true;
  }
  std::string joined;
  for (const std::string& n : names) joined += (joined.empty() ? "" : ";") + n;
  plat::BStr list(joined);
  file.AddItems(list.get(), folder.get(), noPassword.get());
  return true;
}

TOrvaneArchive::TOrvaneArchive(plat::ComRef<IBasePlugin> plugin,
                               plat::ComRef<IBaseCompressedFile> file)
    : plugin_(std::move(plugin)), file_(std::move(file)) {}

TOrvaneArchive::~TOrvaneArchive() {
  // Taking the lock makes closing wait for a Use call running on another thread; a null file is
  // never closed.
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  if (file_) file_->CloseArchive();
}

std::shared_ptr<const TOrvaneFolderTree> TOrvaneArchive::Tree() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  const int32_t count = file_ ? file_->GetCount() : 0;
  // The member count is read on each call, so a listing whose count moved is rebuilt even without
  // Invalidate; a count of 0 or below builds an empty tree.
  if (tree_ && count == treeCount_) return tree_;
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(count > 0 ? count : 0));
  for (int32_t i = 0; i < count; ++i) {
    plat::BStr name;
    file_->GetFileName(i, name.out());
    names.push_back(name.str());
  }
  // A new tree object replaces the pointer, so callers still holding the old one keep a consistent
  // listing.
  tree_ = std::make_shared<const TOrvaneFolderTree>(names);
  treeCount_ = count;
  return tree_;
}

void TOrvaneArchive::Invalidate() {
  std::lock_guard<std::recursive_mutex> lock(mutex_);
  tree_.reset();
}

std::shared_ptr<TOrvaneArchive> OpenOrvaneArchive(const std::string& archiveFile, bool load) {
  if (FileExtension(archiveFile).empty()) return nullptr;
  try {
    plat::ComRef<IBasePlugin> plugin = GetPluginForFile(archiveFile);
    if (!plugin) return nullptr;
    plat::ComRef<IBaseCompressedFile> file;
    plat::BStr name(archiveFile);
    plugin->CreateCompressedFile(name.get(), file.Put());
    if (!file) return nullptr;
    auto archive = std::make_shared<TOrvaneArchive>(std::move(plugin), std::move(file));
    if (load) LoadOrvaneArchive(*archive, archiveFile);
    return archive;
  } catch (const std::exception& e) {
    plat::LogErrorLine(std::string("forcePlugComp : ") + e.what());
    throw;
  }
}

void LoadOrvaneArchive(TOrvaneArchive& archive, const std::string& archiveFile) {
  archive.Use([&](IBaseCompressedFile& file) {
    // Runs under Use's lock; a compressed file that already lists members is taken as loaded and
    // not opened again.
    if (file.GetCount() > 0) return;
    plat::BStr name(archiveFile);
    file.OpenArchive(name.get());
  });
}

}  // namespace orv

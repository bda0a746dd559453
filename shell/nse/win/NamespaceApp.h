// The process-wide application object of a namespace library: the table of clipboard
// formats the framework and the application use, and the hook that runs once when the
// shell first asks the library for a class object.
//
// It is created on first use, never at load: registering formats is a window-system call
// that must not run under the loader lock. It leaves COM alone: the thread belongs to the
// host, and a library that initialised or uninitialised COM on it could tear down the
// host's apartment under its feet.
#pragma once
#include <windows.h>
#include <ole2.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

// One clipboard format: its number and its registered name. Setting either finds the
// other in the system's clipboard format registry.
class TClipboardItem {
 public:
  CLIPFORMAT Format() const { return format_; }
  const std::wstring& Name() const { return name_; }
  void SetFormat(CLIPFORMAT format);
  void SetName(const std::wstring& name);

 private:
  CLIPFORMAT format_ = 0;
  std::wstring name_;
};

class TNameSpaceApp {
 public:
  // Registers the framework's formats, in this order: "Shell IDList Array", "Preferred
  // DropEffect", "Performed DropEffect", "Paste Succeeded", "FileContents",
  // "FileGroupDescriptorW", "FileGroupDescriptor", "Shell Object Offsets", "DUVOZI_ClassId".
  TNameSpaceApp();
  virtual ~TNameSpaceApp() = default;
  TNameSpaceApp(const TNameSpaceApp&) = delete;
  TNameSpaceApp& operator=(const TNameSpaceApp&) = delete;

  // Adds the format unless a format of that name is in the table; answers its number.
  CLIPFORMAT AddFormat(const std::wstring& name);
  // The number of the named format, or 0 when the table does not hold it.
  CLIPFORMAT GetFormat(const std::wstring& name) const;
  // A copy of the table, in the order the formats were added.
  std::vector<TClipboardItem> Formats() const;

  static const wchar_t* const kFrameworkFormats[9];

  // Runs once per process, on the first class-object request (outside the loader lock).
  virtual void OnFirstClassObject() {}

  // ---- the process-wide instance ----
  using Creator = std::unique_ptr<TNameSpaceApp> (*)();
  // The application's own class; takes effect only before the instance is first used.
  static void Install(Creator creator);
  // The instance, created on first use (the installed class, else this one).
  static TNameSpaceApp& Instance();
  // Runs OnFirstClassObject the first time it is called in the process.
  static void FirstClassObject();

 private:
  mutable std::mutex lock_;
  std::vector<TClipboardItem> items_;
};

// Window helpers of the Wine tests that show real windows and menus: whether windows can be
// made at all (Wine needs a display: xvfb-run), a window's picture saved as a BMP, serving a
// property sheet's queue and reading a menu's captions.
#pragma once
#include <windows.h>

#include <commctrl.h>
#include <prsht.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace wintest {

inline bool HaveDisplay() {
  wchar_t display[64];
  if (!GetEnvironmentVariableW(L"DISPLAY", display, 64)) return false;
  HWND probe = CreateWindowExW(0, L"STATIC", L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  if (!probe) return false;
  DestroyWindow(probe);
  return true;
}

// The window as it is on the screen, saved as a 24-bit BMP; the distinct colours it holds
// (one or two: nothing was drawn).
inline size_t SaveShot(HWND w, const std::filesystem::path& file) {
  RECT r;
  GetWindowRect(w, &r);
  const int width = r.right - r.left, height = r.bottom - r.top;
  if (width <= 0 || height <= 0) return 0;
  HDC screen = GetDC(nullptr);
  HDC mem = CreateCompatibleDC(screen);
  BITMAPINFO bi{};
  bi.bmiHeader = {sizeof(BITMAPINFOHEADER), width, -height, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bmp = CreateDIBSection(screen, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(mem, bmp);
  BitBlt(mem, 0, 0, width, height, screen, r.left, r.top, SRCCOPY);
  GdiFlush();
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t{3};
  const size_t size = stride * static_cast<size_t>(height);
  std::set<uint32_t> colours;
  const auto* p = static_cast<const uint8_t*>(bits);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      const uint8_t* px = p + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * 3;
      colours.insert(px[0] | (px[1] << 8) | (px[2] << 16));
    }
  BITMAPFILEHEADER fh{0x4D42, static_cast<DWORD>(sizeof fh + sizeof bi.bmiHeader + size), 0, 0,
                      sizeof fh + sizeof bi.bmiHeader};
  std::ofstream f(file, std::ios::binary);
  f.write(reinterpret_cast<const char*>(&fh), sizeof fh);
  f.write(reinterpret_cast<const char*>(&bi.bmiHeader), sizeof bi.bmiHeader);
  f.write(static_cast<const char*>(bits), static_cast<std::streamsize>(size));
  SelectObject(mem, old);
  DeleteObject(bmp);
  DeleteDC(mem);
  ReleaseDC(nullptr, screen);
  return colours.size();
}

// Lets `w` paint: the queue is served and the window redrawn for about a second.
inline void Settle(HWND w) {
  for (int i = 0; i < 20; ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    RedrawWindow(w, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN | RDW_FRAME);
    Sleep(50);
  }
}

// Serves the queue a few times, handing a modeless sheet its dialog messages.
inline void PumpSheet(HWND sheet) {
  for (int i = 0; i < 3; ++i) {
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
      if (!sheet || !PropSheet_IsDialogMessage(sheet, &m)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
      }
    Sleep(5);
  }
}

// The captions of a menu's items in UTF-8 ("-" for separators).
inline std::vector<std::string> MenuCaptions(HMENU menu) {
  std::vector<std::string> out;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    MENUITEMINFOW mi = {};
    wchar_t text[128] = {};
    mi.cbSize = sizeof(mi);
    mi.fMask = MIIM_FTYPE | MIIM_STRING;
    mi.dwTypeData = text;
    mi.cch = 128;
    GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &mi);
    if (mi.fType & MFT_SEPARATOR) {
      out.push_back("-");
      continue;
    }
    char utf8[512] = {};
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr, nullptr);
    out.push_back(utf8);
  }
  return out;
}

}  // namespace wintest

#define REQUIRE_DISPLAY() \
  if (!wintest::HaveDisplay()) GTEST_SKIP() << "no display (run under xvfb-run)"

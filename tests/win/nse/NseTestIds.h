// Identities of the framework's test server (a small folder application).
#pragma once
#include <windows.h>

// {6D1B0F6A-2C4E-4B8E-9A51-3E7F0C2D9B11}
inline constexpr CLSID CLSID_OrvNseTestFolder = {0x6D1B0F6A, 0x2C4E, 0x4B8E, {0x9A, 0x51, 0x3E, 0x7F, 0x0C, 0x2D, 0x9B, 0x11}};
// {6D1B0F6A-2C4E-4B8E-9A51-3E7F0C2D9B12}
inline constexpr CLSID CLSID_OrvNseTestHandler = {0x6D1B0F6A, 0x2C4E, 0x4B8E, {0x9A, 0x51, 0x3E, 0x7F, 0x0C, 0x2D, 0x9B, 0x12}};
inline constexpr const char* kNseTestType = "OrvNseTest";
inline constexpr const char* kNseTestProgId = "OrvNseTest.OrvNseTestUIObject";
inline constexpr const char* kNseTestExtension = ".orvnsetest";

// COM identities of the shell library.
#pragma once
#include <windows.h>

// {3AEEA5E5-1604-4C19-A91C-C049919C82EF}: the archive folder.
inline constexpr CLSID kOrvaneFolderClass = {0x3AEEA5E5, 0x1604, 0x4C19, {0xA9, 0x1C, 0xC0, 0x49, 0x91, 0x9C, 0x82, 0xEF}};
// {C4995F03-3866-499C-9315-CE361502FE58}: the UI object, the folder's menu and sheet handler.
inline constexpr CLSID kOrvaneUIObjectClass = {0xC4995F03, 0x3866, 0x499C, {0x93, 0x15, 0xCE, 0x36, 0x15, 0x02, 0xFE, 0x58}};

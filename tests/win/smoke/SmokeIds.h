// Identity of the COM smoke-test server (a tiny in-proc server built on the server kit).
#pragma once
#include "common/ComTypes.h"

// {7CA6970D-E6C4-4EB4-99E2-B563260511A8}
inline const CLSID CLSID_OrvaneSmokePlugin = {
    0x7CA6970D, 0xE6C4, 0x4EB4, {0x99, 0xE2, 0xB5, 0x63, 0x26, 0x05, 0x11, 0xA8}};
inline constexpr char kSmokeProgID[] = "OrvaneSmoke.Plugin";
inline constexpr char kSmokeClassName[] = "OrvaneSmokePlugin";

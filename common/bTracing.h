// The trace log: "<module>.blog" beside the module, written only while some process holds
// the named mutex "b_logging". Each line: "DD/MM/YYYY HH:NN:SS:ZZZ  | <thread id> | <number>
// | <text> | <detail>" and CR LF (the time stamp keeps its trailing blank).
#pragma once
#include <cstdint>
#include <string>

namespace plat {

inline constexpr const char* kTraceMutexName = "b_logging";

// Appends one trace line when the mutex exists; returns whether a line was written.
// The mutex is only tested for: it is never waited on, released or closed. Never throws.
bool TraceLine(int32_t number, const std::string& text, const std::string& detail) noexcept;
// The framework's trace calls. The delivered build discards them; a build with
// ORV_TRACE_CALLS defined sends them to the trace log (number 0).
void Trace(const std::string& message) noexcept;
void TraceObject(const std::string& message, const void* object) noexcept;
// A run number for the lines of one module's life: 0..2147483646.
int32_t NewTraceRunNumber();

std::string TraceLogFile();
void SetTraceLogFile(const std::string& path);  // "" = beside the module

}  // namespace plat

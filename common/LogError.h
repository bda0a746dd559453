// The error log: "<module>.log" beside the module (the DLL, not the host process).
// Each line: "DD/MM/YYYY HH:NN:SS:ZZZ <thread id> <message>" and CR LF.
#pragma once
#include <string>

namespace plat {

// Appends one line. Lines of concurrent threads never mix (one lock per module). Never
// throws and never reports a failure to write: a caller logging from its own error
// handler keeps its own error. Returns whether the line was written.
bool LogErrorLine(const std::string& message) noexcept;
// The file written to; SetErrorLogFile("") returns to the default beside the module.
std::string ErrorLogFile();
void SetErrorLogFile(const std::string& path);

}  // namespace plat

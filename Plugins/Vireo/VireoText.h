// The plug-in's fixed texts and the small text rules its operations share.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "engine/core/vroTypes.h"

struct TOverwriteQuestion;

inline constexpr char kDecompressionNotSupported[] = "Decompression not supported for this archive";
inline constexpr char kCompressionNotSupported[] = "Compression not supported for this archive";
inline constexpr char kNotSupportedForType[] = "Not Supported for this archive type.";
inline constexpr char kCannotTest[] = "Cannot test this archive file.";
inline constexpr char kExtractingForViewing[] = "Extracting for viewing";
inline constexpr char kEditDetected[] = "File edit detected. Update archive with modified file?";
// The overwrite state after "No to All" (the dialog result of that button).
inline constexpr int32_t kOverwriteNever = 9;

// A CR LF list (CR, LF or CR LF end a line) as FileSpec entries; a folder entry ("docs\")
// also selects everything beneath it.
std::vector<std::string> ExpandFileSpec(const std::string& list);
// Lines of a CR LF list, empty ones dropped.
std::vector<std::string> SplitLines(const std::string& list);
// A semicolon list of paths.
std::vector<std::string> SplitPaths(const std::string& list);

// The bytes of a new empty archive of the name's type: the data resource "BLANK_ZIP",
// "BLANK_JAR" or "BLANK_CAB" (Vireo.dll's own, else the built-in templates: the 22-byte end
// record for zip and jar, the 66-byte empty cabinet), nothing for every other extension.
std::string BlankArchive(const std::string& name);

// "Replace <target>\r  <size> bytes, <date>\r\r With <target>\r  <size> bytes, <date> ?"
std::string OverwriteQuestionText(const TOverwriteQuestion& q);
// The platform's default date-time text of a TDateTime.
std::string DateTimeText(double dt);

// Every line, the last one included, ended by CR LF.
std::string MultiLineText(const std::string& text);
// A stored comment as UTF-8: kept when it is valid UTF-8, else read as code page 437.
std::string DecodeCommentText(const std::string& bytes);

// The last part of a path or member name ("\" or "/" separators).
std::string FileNamePart(const std::string& path);

std::string TrimText(const std::string& s);
bool SameTextCaseless(const std::string& a, const std::string& b);
bool StartsCaseless(const std::string& text, const std::string& prefix);

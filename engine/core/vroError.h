// Engine error model: numbered messages and the E_RAISE exception.
#pragma once
#include <cstdint>
#include <stdexcept>
#include <string>

// Numbers used by name in the engine. The full table lives in vroMessages.cpp.
enum : int32_t {
  E_BADHEADER = 25114,      // "Bad file header"
  E_BADOFFSET = 25115,      // "Bad offset to local header"
  E_BADBLOCK = 25116,       // "Bad block"
  E_BADHUFFMAN = 25120,     // "Bad Huffman code"
  E_INVALIDCODE = 25121,    // "Invalid code encountered"
  E_INCOMPLETESET = 25139,  // "Incomplete code set"
  E_CORRUPTINPUT = 25140,   // "Corrupt input"
  E_CRCFAIL = 25151,        // "File fails CRC check"
  E_BADTREE = 25152,        // "File contains invalid decode tree"
  E_DECOMPRESS = 25153,     // "Decompression error"
  E_DISKFULL = 25160,       // "Disk full"
  E_UNEXPECTEDEOF = 25176,  // "Unexpected end of file"
  E_UNEXPECTEDEOL = 25177,  // "Unexpected end of line"
  E_SAMENAME = 25191,       // "Same input and output file-names"
  E_FILENOTFOUND = 25192,   // "File not found"
  E_OPENFILE = 25235,       // "Error opening file"
  E_READFILE = 25236,       // "Error reading file or unexpected end of file"
  E_CREATEFILE = 25237,     // "Error creating file"
  E_HEADERCRC = 25238,      // "Header CRC error"
  E_BADARCTYPE = 25244,     // "Invalid or unsupported archive type for this operation"
  E_BADFILENAME = 25245,    // "Invalid file name"
  E_BADLENGTHS = 25248,     // "Bad lengths"
  E_INCONSISTENTLOCAL = 25249,
  E_NOPASSWORD = 25267,     // "Password not assigned"
  E_NOTHINGTODO = 25268,
  E_REQUIREDEVENT = 25270,
  E_REQUIREDPROPERTY = 25271,
  E_SHANNONFANO = 25294,    // "Ambiguous Shannon-Fano decode tree encountered"
  E_STREAM = 25310,         // "Stream read/write error"
  E_UNSUPPORTEDMETHOD = 25326,
  E_UNKNOWNTYPE = 25327,
  E_CANCELED = 25443,       // "User canceled"
  E_BADPASSWORD = 26517,
  E_PASSWORDFAILED = 26522,
  E_SKIPPED = 26800,        // "Skipped File"
  // Numbers of our own, outside the inherited table.
  E_UNSAFEPATH = 26900,     // "Unsafe path refused"
  E_LINKREFUSED = 26901,    // "Link outside the target refused"
  E_NAMETOOLONG = 26902,    // "Name too long for the file system"
  E_ARCHIVEBUSY = 26910,    // "Archive is being changed by another operation"
  E_SFXSHIFT = 26930,       // "SlideZipOffset error..."
  E_SFXNOEND = 26931,       // "Zip end record not found"
  E_SFXSTUBSIZE = 26932,    // "Stub program too large"
  E_AUTHFAIL = 26940,       // "Authentication code mismatch"
  E_CRYPTO = 26941,         // "Cipher unavailable"
  E_TOODEEP = 25265,        // "Too many nested dirs"
};

// The text of a message number ("Unknown error" for numbers outside the table).
const char* MessageText(int32_t code);

// The engine's exception: carries a message number; its what() is the message text.
class E_RAISE : public std::runtime_error {
 public:
  explicit E_RAISE(int32_t code, std::string detail = {})
      : std::runtime_error(MessageText(code)), ECode(code), Detail(std::move(detail)) {}
  int32_t ECode;
  std::string Detail;  // extended message: member name, missing event, ...
};

/*
 * Volume names are built from the archive name split at its extension's dot. Split zip sets swap
 * the extension for ".z" and a number. TVolumeNamer's Prepare records a base, a counter, and
 * either a letter or a RAR part pattern, and each call to Next then yields one name from that
 * state.
 */
#include "engine/core/vroVolumes.h"

#include <cctype>
#include <cstdio>

#include "engine/core/vroText.h"

namespace vro {
namespace {

// Position of the extension's "." in the file-name part, or npos.
size_t ExtensionDot(std::string_view name) {
  const size_t dot = name.rfind('.');
  // A dot in a folder part, as in "a.b/c", marks no extension.
  const size_t sep = name.find_last_of("\\/");
  return dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)
             ? std::string_view::npos
             : dot;
}

std::string Digits(long value, size_t width) {
  std::string s = std::to_string(value);
  // Padding only widens: Digits(7, 2) gives "07", while Digits(100, 2) stays "100".
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

size_t TrailingDigits(std::string_view s) {
  size_t n = 0;
  while (n < s.size() && std::isdigit(static_cast<unsigned char>(s[s.size() - 1 - n]))) ++n;
  return n;
}

}  // namespace

std::string SplitZipVolumeName(std::string_view archive, int n) {
  const size_t dot = ExtensionDot(archive);
  std::string base(dot == std::string_view::npos ? archive : archive.substr(0, dot));
  // For "set.zip" and n 3 this gives "set.z03"; a name without an extension just gets ".z03"
  // appended.
  return base + ".z" + Digits(n, 2);
}

void TVolumeNamer::Prepare(std::string_view archive, TArcType type) {
  *this = TVolumeNamer();
  const size_t dot = ExtensionDot(archive);
  base_ = std::string(dot == std::string_view::npos ? archive : archive.substr(0, dot));
  const std::string ext(dot == std::string_view::npos ? "" : archive.substr(dot + 1));

  // "name.part07.rar": the part number counts up, padded to its own width.
  if (type == atRar || type == atRarExe) {
    // For "x.part07.rar" the base becomes "x.part" with width 2 and counter 8, so the first Next
    // yields "x.part08.rar".
    const size_t n = TrailingDigits(base_);
    if (n && SameText(ext, "rar") && base_.size() > n + 5 &&
        SameText(std::string_view(base_).substr(base_.size() - n - 5, 5), ".part")) {
      parts_ = true;
      width_ = n;
      counter_ = std::stol(base_.substr(base_.size() - n)) + 1;
      suffix_ = "." + ext;
      base_.resize(base_.size() - n);
      return;
    }
  }
  // For "x.r05" the counter continues at 6 with letter 'r', while "x.001" continues as plain
  // numbers; runs of ten or more digits are ignored.
  const size_t n = TrailingDigits(ext);
  if (n && n < 10) {
    counter_ = std::stol(ext.substr(ext.size() - n)) + 1;
    letter_ = n == ext.size() ? 0 : ext[0];
    return;
  }
  switch (type) {
    case atAce: case atAceExe: letter_ = 'C'; break;
    case atArj: case atArjExe: letter_ = 'a'; counter_ = 1; break;
    case atJar: case atJarExe: letter_ = 'j'; break;
    default: letter_ = 'q'; break;
  }
}

std::string TVolumeNamer::Next() {
  if (base_.empty() || volumes_ >= kMaxVolumes) return {};
  const long value = counter_++;
  ++volumes_;
  if (parts_) return base_ + Digits(value, width_) + suffix_;
  // The letter advances at each multiple of 100 before the name is built: "x.rar" starts at 'q'
  // with counter 0, so Next gives ".r00" through ".r99" and then ".s00".
  if (letter_ && value % 100 == 0) {
    // After 'z' or 'Z' the letter is dropped, and later names carry the whole counter as a plain
    // number.
    const bool wraps = letter_ == 'z' || letter_ == 'Z';
    letter_ = wraps ? 0 : static_cast<char>(letter_ + 1);
  }
  if (!letter_) return base_ + "." + Digits(value, 2);
  return base_ + "." + letter_ + Digits(value % 100, 2);
}

}  // namespace vro

// Names of the volumes of multi-volume archives.
#pragma once
#include <string>
#include <string_view>

#include "engine/core/vroTypes.h"

namespace vro {

inline constexpr int kMaxVolumes = 999;

// Volume n (from 1) of a split zip: the extension becomes ".z" and n with at least two
// digits (.z01 ... .z99, .z100). The last volume keeps the archive's own name.
std::string SplitZipVolumeName(std::string_view archive, int n);

// The volume sequence of ACE, ARJ, JAR and RAR sets: "." + letter + two digits, the letter
// advancing when the number wraps (.r99 -> .s00), and "name.partN.rar" sets counting N up
// with the same zero padding. The counter continues from the digits of the extension; with
// none it starts at 1 for ARJ and 0 otherwise, the letter being C (ACE), a (ARJ), j (JAR)
// or q (RAR) before its first advance. An extension of digits alone (x.100) continues as a
// plain number, as does a letter sequence that runs past "z".
class TVolumeNamer {
 public:
  TVolumeNamer() = default;
  TVolumeNamer(std::string_view archive, TArcType type) { Prepare(archive, type); }
  void Prepare(std::string_view archive, TArcType type);
  bool Prepared() const { return !base_.empty(); }
  // The next volume's name; empty once the set would exceed kMaxVolumes.
  std::string Next();
  int Volumes() const { return volumes_; }  // volumes named so far, the first one included

 private:
  std::string base_;     // name up to the extension's "." (or up to "partN" for RAR parts)
  std::string suffix_;   // ".rar" after the part number
  char letter_ = 0;      // 0: plain numbers
  long counter_ = 0;
  size_t width_ = 2;     // digits of a part number
  bool parts_ = false;
  int volumes_ = 1;
};

}  // namespace vro

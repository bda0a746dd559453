// Files from resources, empty archives and file dates.
#pragma once
#include <string>
#include <string_view>

namespace plat {

// The raw bytes of a named data resource: the module's own RCDATA resource on Windows when
// it has one, else the built-in templates "BLANK_ZIP", "BLANK_JAR" and "BLANK_CAB".
// Names compare without case. False when there is no such resource.
bool FindDataResource(const std::string& name, std::string& bytes);
// Writes the named resource to a file and returns the file name; "" on failure.
std::string SaveResourceToFile(const std::string& resourceName, const std::string& file);
// An empty archive: the "blank_" + extension template for ".cab", ".jar" and ".zip" (any
// case), else an empty file of 0 bytes. An existing file is replaced. False on failure.
bool CreateBlankArchive(const std::string& file);
// The local last-write time as a TDateTime; 0 when the path does not exist.
double FileDate(const std::string& path);

}  // namespace plat

// The one way a named output file is written: a database that pack makes, a
// chart, whatever comes next.
#pragma once

#include <string>
#include <string_view>

namespace Tessarune {

// The file name that stands for standard output.
inline constexpr std::string_view StandardOutputName = "-";

// Writes ABytes as the whole of AFile (a UTF-8 path):
// - StandardOutputName: to standard output;
// - a device, FIFO or socket: written through as a stream, never replaced;
// - a symbolic link: the file it leads to, replaced; the link stays;
// - else the file replaced at once: a reader sees the old file or the new
//   one, never a part. An existing file keeps its permission bits and, where
//   the user may set it, its owner; as a new file it breaks hard links to
//   the old one. The file, then its folder, are flushed to disk. No
//   temporary file is left behind: on Linux the bytes go to an unnamed file
//   that is named only to be renamed over AFile; elsewhere a temporary file
//   is removed on failure, SIGINT and SIGTERM.
// Raises EFCreateError, which names AFile and says why.
void WriteOutputFile(const std::string& AFile, std::string_view ABytes);

}  // namespace Tessarune

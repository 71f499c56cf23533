// The web page's files, built into the program from server/web/.
#pragma once

#include <span>
#include <string_view>

namespace Tessarune {

struct TPageFile {
    std::string_view Path;  // as requested: "/index.html"
    std::string_view ContentType;
    std::string_view Bytes;
};

std::span<const TPageFile> PageFiles();

}  // namespace Tessarune

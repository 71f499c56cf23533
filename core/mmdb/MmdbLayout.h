// The numbers of the MaxMind DB format that its reader and its writer share.
#pragma once

#include <cstddef>
#include <string_view>

namespace Tessarune::MmdbLayout {

// What starts the metadata, which readers look for in the file's last
// MetadataReach bytes.
inline constexpr std::string_view MetadataMarker = "\xAB\xCD\xEFMaxMind.com";
inline constexpr std::size_t MetadataReach = 128 * 1024;

// IPv4 addresses lie at ::a.b.c.d in an IPv6 tree: after 96 zero bits.
inline constexpr unsigned IPv4Depth = 96;

}  // namespace Tessarune::MmdbLayout

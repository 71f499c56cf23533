// Arbitrary bytes as a database whose header puts the index at the file's
// end, a few bytes more or less: either the index lies wholly in the file
// and every record reads within it, or the open is refused, saying where
// the index ends.
//
// Input: 1 byte, the number of index entries less two (at most 15); 1 byte,
// how far past the end the index reaches (-8 to 8 bytes); the rest is the
// file, whose first 8 bytes become the header.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "FuzzCheck.h"
#include "base/Stream.h"
#include "qqwry/QQWry.h"
#include "qqwry/QQWryCheck.h"
#include "qqwry/QQWryLayout.h"

using namespace Tessarune;

namespace {

void Put32(std::string& ABytes, std::size_t AOffset, std::uint32_t AValue)
{
    for (int I = 0; I < 4; ++I)
        ABytes[AOffset + I] = static_cast<char>(AValue >> (8 * I) & 0xFF);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    if (ASize < 2 + Layout::HeaderSize)
        return 0;
    const std::uint32_t Entries = 2 + AData[0] % 16;
    const int Past = AData[1] % 17 - 8;
    std::string File(reinterpret_cast<const char*>(AData) + 2, ASize - 2);
    const std::int64_t IndexEnd = static_cast<std::int64_t>(File.size()) + Past;
    const std::int64_t First = IndexEnd - Layout::IndexEntrySize * Entries;
    if (First < 0)
        return 0;
    Put32(File, 0, static_cast<std::uint32_t>(First));
    Put32(File, 4, static_cast<std::uint32_t>(IndexEnd - Layout::IndexEntrySize));

    const TQQWryCheckReport Report = CheckQQWry(File, 4);
    TMemoryStream Stream(File);
    std::unique_ptr<TQQWry> Reader;
    try {
        Reader = std::make_unique<TQQWry>(Stream);
    } catch (const EQQWry& Error) {
        FUZZ_CHECK(Past > 0 || Entries - 1 <= 1);  // too few ranges are refused as ever
        FUZZ_CHECK(Report.Problems > 0);
        if (Past > 0 && Entries - 1 > 1)
            FUZZ_CHECK(Error.Reason() == "not a database in the QQWry layout, or cut short: its index ends at byte " +
                                             std::to_string(IndexEnd) + " of a file of " + std::to_string(File.size()) +
                                             " bytes");
        return 0;
    }
    FUZZ_CHECK(Past <= 0);
    FUZZ_CHECK(std::uint64_t{Reader->RecCount()} * Layout::IndexEntrySize <= File.size());
    for (std::uint32_t I = 0; I <= Reader->RecCount(); ++I)
        Reader->Seek(I);
    std::string Location;
    for (const char* Address : {"0.0.0.0", "1.2.3.4", "128.0.0.1", "255.255.255.255"})
        Reader->Find(Address, Location);
    (void)Reader->Author();
    return 0;
}

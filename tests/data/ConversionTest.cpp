// A QQWry file converted to MMDB as the README shows it, "tessarune-cli dump
// | tessarune-cli pack - new.mmdb", answers every address as the QQWry
// file does: the start, the end and the middle of every range of the sample.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "mmdb/MmdbDatabase.h"
#include "qqwry/QQWry.h"
#include "qqwry/QQWryDatabase.h"

namespace Tessarune {
namespace {

namespace fs = std::filesystem;

TEST(ConversionTest, MmdbFromADumpAnswersAsTheQQWryFile)
{
    const fs::path Converted = fs::temp_directory_path() / ("tessarune-converted-" + std::to_string(::getpid()) + ".mmdb");
    const std::string Command = std::string("'") + TESSARUNE_CLI + "' dump --db '" + TESSARUNE_SAMPLE_DB + "' | '" +
                                TESSARUNE_CLI + "' pack - '" + Converted.string() + "'";
    ASSERT_EQ(std::system(Command.c_str()), 0) << Command;
    const auto Mmdb = TMmdbDatabase::Open(Converted.string());
    fs::remove(Converted);
    const auto QQWry = TQQWryDatabase::Open(TESSARUNE_SAMPLE_DB);
    TQQWryFile Ranges(TESSARUNE_SAMPLE_DB);

    TQQWryLocation Expected;
    TMmdbLocation Found;
    std::size_t Mismatches = 0;
    for (std::uint32_t I = 0; I < Ranges.RecCount() && Mismatches < 10; ++I) {
        ASSERT_TRUE(Ranges.Seek(I));
        std::uint32_t Start = 0, End = 0;
        ASSERT_TRUE(PlainStrToIP(RemoveBlanks(Ranges.StartIP()), Start));
        ASSERT_TRUE(PlainStrToIP(RemoveBlanks(Ranges.EndIP()), End));
        for (const std::uint32_t Address : {Start, End, Start + (End - Start) / 2}) {
            ASSERT_TRUE(QQWry->Lookup(Address, Expected));
            const bool Same = Mmdb->Lookup(Address, Found) && Found.Location() == Expected.Location() &&
                              Found.Country() == Expected.Country() && Found.Local() == Expected.Local();
            if (!Same) {
                ++Mismatches;
                ADD_FAILURE() << PlainIPToStr(Address) << ": " << Expected.Location() << " as MMDB: " << Found.Location();
            }
        }
    }
}

}  // namespace
}  // namespace Tessarune

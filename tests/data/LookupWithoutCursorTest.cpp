// The lookup without a cursor over the sample database answers as Find does,
// at the edges of every range, around them, and in between.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "qqwry/QQWry.h"

namespace Tessarune {
namespace {

TEST(SampleLookupWithoutCursorTest, AnswersAsFindAtEveryRange)
{
    TQQWryFile Reader(TESSARUNE_SAMPLE_DB);
    const auto Database = Reader.Database();
    std::vector<std::uint32_t> Addresses;
    for (std::uint32_t I = 0; I < Reader.RecCount(); ++I) {
        ASSERT_TRUE(Reader.Seek(I));
        std::uint32_t Start = 0;
        std::uint32_t End = 0;
        ASSERT_TRUE(StrToIP(Reader.StartIP(), Start));
        ASSERT_TRUE(StrToIP(Reader.EndIP(), End));
        for (const std::uint32_t IP : {Start - 1, Start, Start + (End - Start) / 2, End, End + 1})
            Addresses.push_back(IP);
    }
    std::mt19937 Random(20261215);
    for (int I = 0; I < 200000; ++I)
        Addresses.push_back(static_cast<std::uint32_t>(Random()));

    TQQWryLocation Location;
    std::string Expected;
    std::size_t Mismatches = 0;
    for (const std::uint32_t IP : Addresses) {
        const std::string Text = PlainIPToStr(IP);
        const bool Found = Reader.Find(Text, Expected);
        const bool Same = Database->Lookup(IP, Location) == Found && Location.Location() == Expected &&
                          (!Found || (Location.Country() == Reader.Country() && Location.Local() == Reader.Local() &&
                                      PlainIPToStr(Location.StartIP()) == RemoveBlanks(Reader.StartIP()) &&
                                      PlainIPToStr(Location.EndIP()) == RemoveBlanks(Reader.EndIP())));
        if (!Same && ++Mismatches <= 10)
            ADD_FAILURE() << Text << ": Find gives \"" << Expected << "\", the lookup \"" << Location.Location()
                          << "\"";
    }
    EXPECT_EQ(Mismatches, 0u);
}

}  // namespace
}  // namespace Tessarune

// Arbitrary bytes opened as a database, and arbitrary texts looked up in it;
// the same bytes checked whole, as verify checks a file.
//
// Input: 2 bytes, the length N of the text (little-endian); N bytes of
// text, one address per line; the rest is the database file. A length past
// the end takes the whole rest as text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "base/Stream.h"
#include "FuzzCheck.h"
#include "qqwry/QQWry.h"
#include "qqwry/QQWryCheck.h"

using namespace Tessarune;

namespace {

void CheckCursor(TQQWry& AReader)
{
    FUZZ_CHECK(AReader.StartIP().size() == 15);
    FUZZ_CHECK(AReader.EndIP().size() == 15);
    (void)AReader.Country();
    (void)AReader.Local();
}

void SeekAndCheck(TQQWry& AReader, std::uint32_t AIndex)
{
    const bool Found = AReader.Seek(AIndex);
    FUZZ_CHECK(Found == (AIndex < AReader.RecCount()));
    CheckCursor(AReader);
}

// The lookup without a cursor answers as a reader that has done nothing
// else, on a database of its own: nothing learned from earlier lookups may
// change an answer.
void CheckLookup(const TQQWryDatabase& ADatabase, std::string_view ABytes, const std::string& ALine,
                 TQQWryLocation& ALocation)
{
    TMemoryStream Stream{std::string(ABytes)};
    TQQWry Fresh(Stream);
    std::string Address;
    const bool Found = Fresh.Find(ALine, Address);
    FUZZ_CHECK(ADatabase.Lookup(ALine, ALocation) == Found);
    FUZZ_CHECK(ALocation.Location() == Address);
    if (Found) {
        FUZZ_CHECK(ALocation.Country() == Fresh.Country());
        FUZZ_CHECK(ALocation.Local() == Fresh.Local());
        FUZZ_CHECK(IPToStr(ALocation.StartIP()) == Fresh.StartIP());
        FUZZ_CHECK(IPToStr(ALocation.EndIP()) == Fresh.EndIP());
    }
}

void FindAll(TQQWry& AReader, std::string_view ABytes, std::string_view AText)
{
    std::string Line;
    std::string Address;
    TQQWryLocation Location;
    std::size_t Start = 0;
    while (Start <= AText.size()) {
        std::size_t End = AText.find('\n', Start);
        if (End == std::string_view::npos)
            End = AText.size();
        Line.assign(AText.substr(Start, End - Start));
        Address = "stale";
        if (!AReader.Find(Line, Address))
            FUZZ_CHECK(Address.empty());
        CheckLookup(*AReader.Database(), ABytes, Line, Location);
        Start = End + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    if (ASize < 2)
        return 0;
    const char* Bytes = reinterpret_cast<const char*>(AData) + 2;
    const std::size_t Rest = ASize - 2;
    std::size_t TextSize = AData[0] | std::size_t(AData[1]) << 8;
    if (TextSize > Rest)
        TextSize = Rest;
    const std::string_view Text(Bytes, TextSize);

    const std::string_view Database(Bytes + TextSize, Rest - TextSize);
    constexpr std::size_t Listed = 4;
    const TQQWryCheckReport Report = CheckQQWry(Database, Listed);
    FUZZ_CHECK(Report.Findings.size() <= 2 * Listed);
    FUZZ_CHECK(Report.Findings.size() <= Report.Problems + Report.Warnings);

    TMemoryStream Stream{std::string(Database)};
    std::unique_ptr<TQQWry> Reader;
    try {
        Reader = std::make_unique<TQQWry>(Stream);
    } catch (const EQQWry&) {
        FUZZ_CHECK(Report.Problems > 0);
        return 0;
    }
    FUZZ_CHECK(Report.Records == Reader->RecCount());

    const std::uint32_t Count = Reader->RecCount();
    FindAll(*Reader, Database, Text);
    SeekAndCheck(*Reader, 0);
    SeekAndCheck(*Reader, Count - 1);
    SeekAndCheck(*Reader, Count);
    SeekAndCheck(*Reader, Count / 2);
    std::uint32_t FromInput = 0;
    std::memcpy(&FromInput, Text.data(), std::min<std::size_t>(Text.size(), sizeof FromInput));
    SeekAndCheck(*Reader, FromInput);
    if (Count > 0)
        SeekAndCheck(*Reader, FromInput % Count);
    SeekAndCheck(*Reader, 0xFFFFFFFFu);

    // The version record moves the cursor; lookups and moves must go on after it.
    (void)Reader->Author();
    CheckCursor(*Reader);
    FindAll(*Reader, Database, Text.substr(0, Text.find('\n')));
    (void)Reader->DateTime();
    SeekAndCheck(*Reader, Count - 1);
    (void)Reader->Author();
    (void)Reader->DateTime();
    CheckCursor(*Reader);
    return 0;
}

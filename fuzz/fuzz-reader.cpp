// Arbitrary bytes opened as a database, read whole and on demand, and
// arbitrary texts looked up in it; the same bytes checked whole, as verify
// checks a file.
//
// Input: 2 bytes, the length N of the text (little-endian); N bytes of
// text, one address per line; the rest is the database file. A length past
// the end takes the whole rest as text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/Stream.h"
#include "FuzzCheck.h"
#include "qqwry/QQWry.h"
#include "qqwry/QQWryCheck.h"
#include "qqwry/QQWryDatabase.h"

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

// What a lookup answers, as a reader with a cursor gives it.
struct TAnswer {
    bool Found = false;
    std::string Location;
    std::string Country;
    std::string Local;
    std::string Start;
    std::string End;
    bool operator==(const TAnswer&) const = default;
};

// What a reader that has done nothing else finds for ALine in ADatabase.
TAnswer FreshReaderAnswer(const std::shared_ptr<const TQQWryDatabase>& ADatabase, const std::string& ALine)
{
    TQQWry Reader(ADatabase);
    TAnswer Answer;
    Answer.Location = "stale";
    Answer.Found = Reader.Find(ALine, Answer.Location);
    if (!Answer.Found) {
        FUZZ_CHECK(Answer.Location.empty());
        return Answer;
    }
    Answer.Country = Reader.Country();
    Answer.Local = Reader.Local();
    Answer.Start = Reader.StartIP();
    Answer.End = Reader.EndIP();
    return Answer;
}

TAnswer LookupAnswer(const TQQWryDatabase& ADatabase, const std::string& ALine, TQQWryLocation& ALocation)
{
    TAnswer Answer;
    Answer.Found = ADatabase.Lookup(ALine, ALocation);
    Answer.Location = ALocation.Location();
    if (Answer.Found) {
        Answer.Country = ALocation.Country();
        Answer.Local = ALocation.Local();
        Answer.Start = IPToStr(ALocation.StartIP());
        Answer.End = IPToStr(ALocation.EndIP());
    }
    return Answer;
}

std::vector<std::string> LinesOf(std::string_view AText)
{
    std::vector<std::string> Lines;
    for (std::size_t Start = 0; Start <= AText.size();) {
        const std::size_t End = std::min(AText.find('\n', Start), AText.size());
        Lines.emplace_back(AText.substr(Start, End - Start));
        Start = End + 1;
    }
    return Lines;
}

// Whether the bytes fail to open when read on demand, as tessarune-cli
// reads them for a few addresses.
bool OnDemandFails(std::string_view ABytes)
{
    try {
        TQQWryDatabase(std::make_unique<TMemoryStream>(std::string(ABytes)), PublisherMark);
        return false;
    } catch (const EQQWry&) {
        return true;
    }
}

// Each line looked up, in order, with the reader's own cursor (its answer
// may rest on what the cursor held), with a fresh cursor and without one,
// the last two alike, and on the bytes read on demand alike. Then the fresh cursors' answers again on a second
// database, in the reverse order: nothing learned from the lookups before
// may change an answer.
void FindAll(TQQWry& AReader, std::string_view ABytes, std::string_view AText)
{
    const std::vector<std::string> Lines = LinesOf(AText);
    std::vector<TAnswer> Answers;
    TQQWryLocation Location;
    std::string Address;
    for (const std::string& Line : Lines) {
        Address = "stale";
        if (!AReader.Find(Line, Address))
            FUZZ_CHECK(Address.empty());
        Answers.push_back(FreshReaderAnswer(AReader.Database(), Line));
        FUZZ_CHECK(LookupAnswer(*AReader.Database(), Line, Location) == Answers.back());
    }
    const TQQWryDatabase OnDemand(std::make_unique<TMemoryStream>(std::string(ABytes)), AReader.Mark());
    for (std::size_t I = 0; I < Lines.size(); ++I)
        FUZZ_CHECK(LookupAnswer(OnDemand, Lines[I], Location) == Answers[I]);
    // One line alone has no order to depend on.
    if (Lines.size() < 2)
        return;
    TMemoryStream Stream{std::string(ABytes)};
    const auto Other = std::make_shared<const TQQWryDatabase>(Stream);
    for (std::size_t I = Lines.size(); I-- > 0;)
        FUZZ_CHECK(FreshReaderAnswer(Other, Lines[I]) == Answers[I]);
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
        FUZZ_CHECK(OnDemandFails(Database));
        return 0;
    }
    FUZZ_CHECK(!OnDemandFails(Database));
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

// The open database: opening it, and the lookup without a cursor of one's own.
#include "qqwry/QQWryDatabase.h"

#include "address/AddressText.h"
#include "qqwry/QQWryLayout.h"

namespace Tessarune {

namespace {

// AText with the mark removed: itself when it cannot hold it, else in AScratch.
std::string_view WithoutMark(std::string_view AText, std::string_view AMark, std::string& AScratch)
{
    // Checking first lets a text without the mark be handed out as the view it came in, with
    // nothing copied into AScratch.
    if (!HoldsMark(AText, AMark))
        return AText;
    AScratch = RemovePublisherMark(AText, AMark);
    return AScratch;
}

}  // namespace

// The comma expression checks the mark before FTables is built, so the stream is not read for a
// mark that cannot be one.
TQQWryDatabase::TQQWryDatabase(TStream& AStream, std::string_view AMark)
    : FTables((CheckPublisherMark(AMark), AStream), AMark)
{
}

TQQWryDatabase::TQQWryDatabase(std::unique_ptr<TStream> AStream, std::string_view AMark)
    : FTables((CheckPublisherMark(AMark), std::move(AStream)), AMark)
{
}

TQQWryDatabase::~TQQWryDatabase() = default;

std::shared_ptr<const TQQWryDatabase> TQQWryDatabase::Open(const std::string& AFile, std::string_view AMark)
{
    // Checked before the file is opened, so a bad mark raises before any file error can.
    CheckPublisherMark(AMark);
    const std::string File = AFile.empty() ? std::string(DefaultDatabaseName) : AFile;
    TFileStream Stream(ExpandFileName(File));
    // Only EQQWry is given the file name, as passed or defaulted rather than expanded; stream and
    // open errors pass through unchanged.
    try {
        return std::make_shared<const TQQWryDatabase>(Stream, AMark);
    } catch (EQQWry& Error) {
        Error.SetFile(File);
        throw;
    }
}

void TQQWryDatabase::ReadVersionRecord(TRecordCursor& ACursor) const
{
    ACursor.Reset(FTables);
    // The version record is the index entry numbered RecCount, one past the last range, because
    // the header's count leaves it out.
    ACursor.ReadRecord(FTables.RecCount());
}

std::string TQQWryDatabase::Author() const
{
    TRecordCursor Cursor;
    ReadVersionRecord(Cursor);
    return std::string(Cursor.Country);
}

std::string TQQWryDatabase::DateTime() const
{
    TRecordCursor Cursor;
    ReadVersionRecord(Cursor);
    // With no EditionSuffix, find gives npos and substr keeps the whole local text.
    return std::string(Cursor.Local.substr(0, Cursor.Local.find(Layout::EditionSuffix)));
}

bool TQQWryDatabase::Lookup(std::string_view AIP, TQQWryLocation& ALocation) const
{
    std::uint32_t IP = 0;
    if (StrToIP(AIP, IP))
        return Lookup(IP, ALocation);
    ALocation.SetNotFound();
    return false;
}

bool TQQWryDatabase::Lookup(std::uint32_t AIP, TQQWryLocation& ALocation) const
{
    TRecordCursor& Cursor = ALocation.FCursor;
    // Reset empties the cursor, so the answer never depends on an earlier lookup into this
    // ALocation.
    Cursor.Reset(FTables);
    if (!Cursor.FindIP(AIP)) {
        ALocation.SetNotFound();
        return false;
    }
    ALocation.FFound = true;
    ALocation.FStartIP = Cursor.StartIP;
    ALocation.FEndIP = Cursor.EndIP;
    // A shared decoded location already holds the joined and mark-free texts.
    if (const TDecodedLocation* Decoded = Cursor.Decoded) {
        ALocation.FLocation = Decoded->Location();
        ALocation.FCountry = Decoded->Country();
        ALocation.FLocal = Decoded->Local();
    } else {
        ALocation.FLocation = Cursor.Location(ALocation.FLocationText);
        // Only texts that hold the mark are copied, each into its own string of ALocation.
        ALocation.FCountry = WithoutMark(Cursor.Country, Mark(), ALocation.FCountryText);
        ALocation.FLocal = WithoutMark(Cursor.Local, Mark(), ALocation.FLocalText);
    }
    return true;
}

}  // namespace Tessarune

// Reader of IP-location database files in the QQWry layout (QQWryLayout.h
// describes the layout), with one current record: the cursor.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "address/AddressText.h"
#include "base/Stream.h"
#include "qqwry/QQWryCursor.h"
#include "qqwry/QQWryDatabase.h"
#include "text/LocationText.h"

namespace Tessarune {

// Reads a database through one current record (the cursor) that Find, Seek,
// Author and DateTime overwrite: use one reader from one thread at a time.
// Readers on many threads may share one database, each with a cursor of its
// own; TQQWryDatabase::Lookup needs none.
class TQQWry {
public:
    // Reads the whole stream, which the caller owns, at once: a file changed
    // or cut short by someone else later cannot disturb the reader. AMark is
    // the publisher mark removed from the texts handed out. Raises EQQWryMark
    // for a mark that cannot be one, EQQWry when the header is unusable; lets
    // stream errors through.
    explicit TQQWry(TStream& AStream, std::string_view AMark = PublisherMark);
    // A reader over a database that others may share.
    explicit TQQWry(std::shared_ptr<const TQQWryDatabase> ADatabase);
    virtual ~TQQWry();
    TQQWry(const TQQWry&) = delete;
    TQQWry& operator=(const TQQWry&) = delete;

    // True when AIP is a well-formed address inside a range. AAddress gets the
    // country and local texts joined, publisher mark removed, trimmed; empty
    // when false.
    bool Find(const std::string& AIP, std::string& AAddress);
    // Loads record ARecIndex into the cursor; false, cursor unchanged, when
    // ARecIndex is not below RecCount().
    bool Seek(std::uint32_t ARecIndex);

    // Number of address ranges; the version record is not counted.
    std::uint32_t RecCount() const { return FDatabase->RecCount(); }
    // The cursor's addresses, each octet right-aligned in 3 characters.
    std::string StartIP() const { return IPToStr(FCursor.StartIP); }
    std::string EndIP() const { return IPToStr(FCursor.EndIP); }
    // The cursor's texts with the publisher mark removed, not trimmed.
    std::string Country() const;
    std::string Local() const;
    // Publisher and edition texts of the version record. The first request
    // moves the cursor to the version record.
    std::string Author();
    std::string DateTime();

    // Address text to IPv4 value; see the free function of the same name.
    static bool StrToIP(std::string_view AText, std::uint32_t& AValue)
    {
        return Tessarune::StrToIP(AText, AValue);
    }
    // "%3d.%3d.%3d.%3d": always 15 characters.
    static std::string IPToStr(std::uint32_t AIP) { return Tessarune::IPToStr(AIP); }

    // The publisher mark this reader removes.
    const std::string& Mark() const { return FDatabase->Mark(); }
    // The database this reader reads, which others may share.
    const std::shared_ptr<const TQQWryDatabase>& Database() const { return FDatabase; }

private:
    void LoadVersionInfo();

    std::shared_ptr<const TQQWryDatabase> FDatabase;
    TRecordCursor FCursor;
    std::string FAuthor;
    std::string FDateTime;
};

namespace Detail {
// Owns the file stream of a TQQWryFile. A base class, so that the stream is
// opened before the reader is built over it and closed after the reader is gone.
class TQQWryFileStream {
protected:
    explicit TQQWryFileStream(const std::string& AFile);
    std::string FFile;  // full path of the open file
    std::unique_ptr<TFileStream> FStream;
};
}  // namespace Detail

// A reader that opens the database file itself: AFile, or "QQWry.dat" when
// empty, relative to the current working directory. The file stays open,
// closed to writers where the system allows, as long as the reader lives.
class TQQWryFile : private Detail::TQQWryFileStream, public TQQWry {
public:
    // Raises EFOpenError when the file cannot be opened, EQQWry when its
    // header is unusable, EQQWryMark for a mark that cannot be one.
    explicit TQQWryFile(const std::string& AFile = {}, std::string_view AMark = PublisherMark);
    ~TQQWryFile() override;

    // The full path of the open file.
    const std::string& FileName() const { return FFile; }
};

}  // namespace Tessarune

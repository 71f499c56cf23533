// Reader of IP-location database files in the QQWry layout.
//
// File layout (all integers little-endian, offsets absolute):
//   header    first index offset (4), last index offset (4)
//   index     entries of 7 bytes: start address (4), record offset (3), sorted
//             by start address; the entry at the last index offset is the
//             version record, not an address range
//   record    end address (4), then the location: a mode byte 1 or 2 that
//             redirects, or the country text in place followed by the
//             reference of the local text
// A text reference is a text in code page 936 ending in a 0 byte, or a
// redirect byte 1 or 2 followed by the 24-bit offset of another reference.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "CP936.h"
#include "QQWryLayout.h"
#include "Stream.h"

namespace Tessarune {

// The publisher's web domain, which the files we publish write into location
// texts; removed, in any letter case, from every text handed out. A reader
// takes another mark for files of other publishers.
inline constexpr std::string_view PublisherMark = "TSR.TEST";

// The file's header is unusable: too short, or fewer than two ranges.
class EQQWry : public std::runtime_error {
public:
    EQQWry() : std::runtime_error("LoadHeader Error") {}
};

// A publisher mark that cannot be one: empty, or with a character that is not
// printable ASCII (blanks and control characters included).
class EQQWryMark : public std::invalid_argument {
public:
    explicit EQQWryMark(std::string_view AMark);
};

// Raises EQQWryMark unless AMark can be a publisher mark.
void CheckPublisherMark(std::string_view AMark);

// Reads a database over a stream the caller owns and keeps alive. The whole
// stream is read once, at construction; lookups then work on that copy, so
// a file changed or cut short by someone else later cannot disturb them.
//
// The reader holds one current record (the cursor) that Find, Seek, Author
// and DateTime overwrite: use one reader from one thread at a time.
class TQQWry {
public:
    // AMark is the publisher mark removed from the texts handed out. Raises
    // EQQWryMark for a mark that cannot be one, EQQWry when the header is
    // unusable; lets stream errors through.
    explicit TQQWry(TStream& AStream, std::string_view AMark = PublisherMark);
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
    std::uint32_t RecCount() const { return FRecCount; }
    // The cursor's addresses, each octet right-aligned in 3 characters.
    std::string StartIP() const { return IPToStr(FStartIP); }
    std::string EndIP() const { return IPToStr(FEndIP); }
    // The cursor's texts with the publisher mark removed, not trimmed.
    std::string Country() const;
    std::string Local() const;
    // Publisher and edition texts of the version record. The first request
    // moves the cursor to the version record.
    std::string Author();
    std::string DateTime();

    // Address text to IPv4 value (first octet most significant). Accepts
    // blanks, control characters or dots between the four numbers, quoted
    // numbers, and numbers in hexadecimal after "$", "x" or "0x".
    static bool StrToIP(std::string_view AText, std::uint32_t& AValue);
    // "%3d.%3d.%3d.%3d": always 15 characters.
    static std::string IPToStr(std::uint32_t AIP);
    // The publisher mark this reader removes.
    const std::string& Mark() const { return FMark; }

private:
    // A location that mode bytes 1 lead to, decoded once: the cursor as
    // decoding leaves it, and the location as Find hands it out.
    struct TSharedLocation {
        std::string Country;
        std::string Local;
        std::string Address;
        std::uint8_t CountryFlag;
        std::uint32_t EndIpOff;  // where a redirect byte 2 moved it, if one did
        std::uint32_t Number;    // 1 for the first one decoded, and so on
    };

    // An index entry as FindIP uses it. Once a lookup has found an address in
    // its range, and learned that the record leads to a shared location and
    // that the range ends right below the next entry's, the lookups that
    // follow need nothing else: the record's offset gives way to that
    // location. Kept small, so that the table stays in the processor's caches.
    struct TIndexEntry {
        std::uint32_t StartIP;
        std::uint32_t Record;  // the record's offset, or KnownLocation | the location's Number
    };
    static constexpr std::uint32_t KnownLocation = 0x80000000u;

    bool LoadHeader();
    void ReadIndex(std::uint32_t AIndex);
    void ReadOffset(std::uint32_t& AValue);
    void ReadEndIP();
    void ReadAddress();
    void DecodeAddress();
    void ReadSharedLocation(std::uint32_t ATarget);
    void UseSharedLocation(const TSharedLocation& ALocation);
    // The cursor's texts, as decoded.
    const std::string& CursorCountry() const
    {
        return FSharedLocation ? FSharedLocation->Country : FCountry;
    }
    const std::string& CursorLocal() const { return FSharedLocation ? FSharedLocation->Local : FLocal; }
    void ReadRecord(std::uint32_t AIndex);
    // The text at AOffset, valid until the next ReadString.
    std::string_view ReadString(std::uint32_t AOffset);
    std::string_view ReadZString(std::uint32_t AOffset);
    bool FindIP(std::uint32_t AIP);
    // Ends the search on entry AIndex, whose location is known.
    bool FindInKnownEntry(std::uint32_t AIndex, std::uint32_t AIP);
    // Ends the search on the entry read into the cursor by reading its record.
    bool FindInRecord(std::uint32_t AIP);
    // The entry where the search of the index for AIP ends: step by step as
    // the layout defines it, or through FIndexBuckets when the index allows.
    std::uint32_t SearchIndex(std::uint32_t AIP);
    std::uint32_t SearchIndexBuckets(std::uint32_t AIP) const;
    void LoadIndexEntries();
    // Values read straight from the file, for offsets known to lie within it.
    std::uint32_t ValueAt(std::uint64_t AOffset, int AWidth) const;
    std::uint32_t EntryStartIP(std::uint32_t AIndex) const;
    std::uint32_t EntryOffset(std::uint32_t AIndex) const;
    void LoadVersionInfo();

    // The stream's plain operations, on the in-memory copy.
    void StreamSeek(std::uint64_t APosition) { FPosition = APosition; }
    bool StreamReadByte(std::uint8_t& AByte);
    // Reads up to ACount bytes into the low bytes of AValue; bytes not read
    // keep their previous values, as with a short read into the variable itself.
    template <std::size_t ACount>
    void StreamReadInto(std::uint32_t& AValue);

    TStream& FStream;
    std::string FMark;
    std::unique_ptr<TCP936Encoding> FEncoding;
    TStreamBytes FBytes;          // the whole stream
    std::uint64_t FPosition = 0;  // read position within FBytes
    // Just past the text the last ReadString reached; 0 when it reached none.
    std::uint64_t FTextEnd = 0;
    std::uint32_t FRecCount = 0;
    std::uint32_t FFirstStartIp = 0;
    std::uint32_t FLastStartIp = 0;
    std::string FAuthor;
    std::string FDateTime;
    // The record cursor.
    std::uint32_t FStartIP = 0;
    std::uint32_t FEndIP = 0;
    std::string FCountry;
    std::string FLocal;
    std::uint8_t FCountryFlag = 0;
    std::uint32_t FEndIpOff = 0;
    // When set, the cursor's texts are this shared location's rather than
    // FCountry and FLocal.
    const TSharedLocation* FSharedLocation = nullptr;
    // Decoded texts by offset, but for ASCII ones, which read as they are
    // stored. Bounded, so that a damaged file whose texts run for megabytes
    // cannot make it grow without limit; a text past the bound is decoded
    // into FUncachedText each time.
    std::unordered_map<std::uint32_t, std::string> FTextCache;
    std::size_t FTextCacheBytes = 0;
    std::string FUncachedText;

    // By the offset the mode byte 1 leads to; bounded like the text cache.
    std::unordered_map<std::uint32_t, TSharedLocation> FSharedLocations;
    std::vector<const TSharedLocation*> FSharedLocationsByNumber;  // from Number 1
    std::size_t FSharedLocationBytes = 0;

    // For an index that lies wholly within the file with strictly ascending
    // start addresses, FIndexEntries holds its entries, and FIndexBuckets for
    // each value of an address's top 16 bits the first entry whose start
    // address has at least that value, and one more for the end. There the
    // search of the index for an address always ends on the last entry that
    // starts at or below it (or on entry 0), which the buckets find in a few
    // steps. Both are empty for any other index.
    TLargeArray<TIndexEntry> FIndexEntries;
    std::vector<std::uint32_t> FIndexBuckets;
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
// empty, relative to the current working directory.
class TQQWryFile : private Detail::TQQWryFileStream, public TQQWry {
public:
    // Raises EFOpenError when the file cannot be opened, EQQWry when its
    // header is unusable, EQQWryMark for a mark that cannot be one.
    explicit TQQWryFile(const std::string& AFile = {}, std::string_view AMark = PublisherMark);
    ~TQQWryFile() override;

    // The full path of the open file.
    const std::string& FileName() const { return FFile; }
};

// The default database file name.
inline constexpr std::string_view DefaultDatabaseName = "QQWry.dat";

// Every occurrence of AMark removed from AText, ignoring ASCII letter case.
std::string RemovePublisherMark(std::string_view AText, std::string_view AMark = PublisherMark);
void RemovePublisherMarkInPlace(std::string& AText, std::string_view AMark = PublisherMark);

// The plain form of an address only: four decimal numbers of 1 to 3 digits
// joined by ".", as RemoveBlanks(StartIP()) gives it.
bool PlainStrToIP(std::string_view AText, std::uint32_t& AValue);

// AText without its blanks: turns a padded address such as StartIP() into
// its plain dotted form.
std::string RemoveBlanks(std::string AText);

}  // namespace Tessarune

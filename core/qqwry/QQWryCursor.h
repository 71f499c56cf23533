// The record cursor: one record of a database, read step by step as the
// layout defines it (see QQWryLayout.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace Tessarune {

class TDecodedLocation;
class TQQWryTables;
class TStreamPages;

// The reader's current record, loaded from a database: by number, or as the
// record of the range that holds an address. Each load overwrites it. Its
// texts stay valid until the next load, and no longer than the database.
//
// Where the database has learned a quicker way to the same result than the
// layout's own steps (a table of the index, decoded locations and texts),
// the cursor takes it.
class TRecordCursor {
public:
    TRecordCursor() = default;
    // An empty cursor on the tables of a database.
    explicit TRecordCursor(const TQQWryTables& ATables) { Reset(ATables); }
    // Empties the cursor and moves it to ATables.
    void Reset(const TQQWryTables& ATables);

    // Loads record AIndex: its index entry, end address and mode byte, texts.
    void ReadRecord(std::uint32_t AIndex);
    // Searches the index for AIP and loads the entry where the search ends;
    // true, with the texts loaded, when AIP lies in its range. When false the
    // texts stay those loaded before.
    bool FindIP(std::uint32_t AIP);
    // The location a lookup hands out for the loaded texts: joined, mark
    // removed, trimmed; in AScratch unless a shared location holds it.
    std::string_view Location(std::string& AScratch) const;

    std::uint32_t StartIP = 0;
    std::uint32_t EndIP = 0;
    // The texts as decoded, publisher mark not removed.
    std::string_view Country;
    std::string_view Local;
    // The mode byte; set to 2 while decoding whenever a redirect byte 2 is met.
    std::uint8_t CountryFlag = 0;
    // The record's offset; while decoding, moved to (position of a redirect
    // byte 2) - 4 whenever one is met.
    std::uint32_t EndIpOff = 0;
    // When set, the texts are this decoded location's.
    const TDecodedLocation* Decoded = nullptr;

private:
    // ---- The layout step by step ----
    void ReadIndex(std::uint32_t AIndex);
    void ReadOffset(std::uint32_t& AValue);
    void ReadEndIP();
    void ReadAddress();
    void DecodeAddress();
    // The text reference at AOffset; a text that must be decoded and that no
    // cache holds goes to AScratch.
    std::string_view ReadString(std::uint32_t AOffset, std::string& AScratch);
    std::string_view ReadZString(std::uint32_t AOffset, std::string& AScratch);
    // Where the file is read on demand: loads the text at AOffset.
    void LoadText(std::uint32_t AOffset);
    std::uint32_t SearchIndex(std::uint32_t AIP);
    bool FindInRecord(std::uint32_t AIP);
    // Where the location of the record whose end address was read lies,
    // when it lies wholly within the file.
    bool LocationKey(std::uint32_t& AKey);
    bool StreamReadByte(std::uint8_t& AByte);
    // Reads up to ACount bytes into the low bytes of AValue; bytes not read
    // keep their previous values, as with a short read into the variable itself.
    template <std::size_t ACount>
    void StreamReadInto(std::uint32_t& AValue);
    std::uint64_t Size() const { return FSize; }

    // ---- The fast paths, over what the database has learned ----
    bool FindInIndexTable(std::uint32_t AIP);
    bool FindInKnownEntry(std::uint32_t AIndex, std::uint32_t AMemo, std::uint32_t AIP);
    void ReadKnownLocation(std::uint32_t AKey);
    void UseLocation(const TDecodedLocation& ALocation, std::uint32_t ASlot);

    const TQQWryTables* FTables = nullptr;
    const unsigned char* FData = nullptr;  // the file's bytes
    std::uint64_t FSize = 0;
    const TStreamPages* FPages = nullptr;  // set where the file is read on demand
    std::uint64_t FPosition = 0;  // read position within the file
    // Just past the text the last ReadString reached; 0 when it reached none.
    std::uint64_t FTextEnd = 0;
    std::uint8_t FModeByte = 0;  // as the last end address read gave it
    // Texts decoded for a location to keep go into it rather than into the
    // cache of texts, unless the cache of locations is full.
    bool FDecodingLocation = false;
    bool FMetRedirectCountry = false;  // since ReadKnownLocation began decoding
    std::uint32_t FDecodedSlot = 0;  // where the database keeps Decoded
    std::string FCountryText;       // decoded texts no cache holds
    std::string FLocalText;
};

}  // namespace Tessarune

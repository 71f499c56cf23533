// The layout read step by step, exactly as it is defined, damaged files
// included: short reads keep what the cursor held, redirects are followed to
// a bounded depth; and the quicker ways to the same result that the
// database's tables offer.
#include "qqwry/QQWryCursor.h"

#include <algorithm>
#include <memory>

#include "qqwry/QQWryTables.h"
#include "qqwry/QQWryLayout.h"
#include "text/LocationText.h"

namespace Tessarune {

using Layout::IsRedirect;
using Layout::RedirectCountry;
using Layout::RedirectWhole;

namespace {

// Marks the keys of locations that records share through a mode byte 1.
constexpr std::uint32_t SharedLocationKey = 0x80000000u;

}  // namespace

// ---- TRecordCursor ---------------------------------------------------------

void TRecordCursor::Reset(const TQQWryTables& ATables)
{
    FTables = &ATables;
    FData = ATables.Data();
    FSize = ATables.Size();
    FPages = ATables.Pages();
    FPosition = FTextEnd = 0;
    StartIP = EndIP = EndIpOff = 0;
    CountryFlag = FModeByte = 0;
    Country = Local = {};
    Decoded = nullptr;
}

bool TRecordCursor::StreamReadByte(std::uint8_t& AByte)
{
    if (FPosition >= Size())
        return false;
    if (FPages) [[unlikely]]
        FPages->Load(FPosition, 1);
    AByte = FData[FPosition++];
    return true;
}

template <std::size_t ACount>
void TRecordCursor::StreamReadInto(std::uint32_t& AValue)
{
    const std::size_t Count = FPosition < Size() ? std::min<std::uint64_t>(ACount, Size() - FPosition) : 0;
    if (Count == 0)
        return;
    if (FPages) [[unlikely]]
        FPages->Load(FPosition, Count);
    const unsigned char* const Bytes = FData + FPosition;
    FPosition += Count;
    if (Count == ACount) {
        std::uint32_t Value = 0;
        for (std::size_t I = 0; I < ACount; ++I)
            Value |= std::uint32_t{Bytes[I]} << (8 * I);
        AValue = ACount == 4 ? Value : (AValue & ~((1u << (8 * ACount)) - 1)) | Value;
        return;
    }
    for (std::size_t I = 0; I < Count; ++I) {
        const unsigned Shift = 8 * static_cast<unsigned>(I);
        AValue = (AValue & ~(0xFFu << Shift)) | (std::uint32_t{Bytes[I]} << Shift);
    }
}

void TRecordCursor::ReadIndex(std::uint32_t AIndex)
{
    FPosition = FTables->FirstStartIp() + Layout::IndexEntrySize * AIndex;  // 32-bit, as the layout counts
    StreamReadInto<4>(StartIP);
    ReadOffset(EndIpOff);
}

void TRecordCursor::ReadOffset(std::uint32_t& AValue)
{
    AValue = 0;
    StreamReadInto<3>(AValue);
}

void TRecordCursor::ReadEndIP()
{
    FPosition = EndIpOff;
    StreamReadInto<4>(EndIP);
    std::uint8_t Flag;
    if (StreamReadByte(Flag))
        CountryFlag = FModeByte = Flag;
}

void TRecordCursor::ReadAddress()
{
    Decoded = nullptr;
    std::uint32_t Key;
    if (LocationKey(Key))
        ReadKnownLocation(Key);
    else
        DecodeAddress();
}

bool TRecordCursor::LocationKey(std::uint32_t& AKey)
{
    // With its mode byte and the offset after it in the file, what the
    // record's location decodes to depends on where it lies alone: where a
    // mode byte 1 leads (a location that records share), else right after
    // the end address.
    if (std::uint64_t{EndIpOff} + 8 > Size())
        return false;
    if (CountryFlag != RedirectWhole) {
        AKey = EndIpOff + 4;
        return true;
    }
    FPosition = EndIpOff + 5;
    ReadOffset(AKey);
    // A key of its own kind: a location that starts in place at the same
    // offset decodes with one redirect more left to follow. Offsets take
    // 24 bits, so the top bit is free.
    AKey |= SharedLocationKey;
    return true;
}

void TRecordCursor::DecodeAddress()
{
    Country = ReadString(EndIpOff + 4, FCountryText);
    if (!IsRedirect(CountryFlag))
        Local = ReadString(static_cast<std::uint32_t>(FPosition), FLocalText);
    else if (CountryFlag == RedirectCountry)
        Local = ReadString(EndIpOff + 8, FLocalText);
    else if (FTextEnd != 0)
        // Redirect bytes 1 only, ending at a text: the whole location lies
        // there, so the local text's reference follows that text.
        Local = ReadString(static_cast<std::uint32_t>(FTextEnd), FLocalText);
    else
        Local = {};
}

void TRecordCursor::ReadRecord(std::uint32_t AIndex)
{
    ReadIndex(AIndex);
    ReadEndIP();
    ReadAddress();
}

std::string_view TRecordCursor::ReadString(std::uint32_t AOffset, std::string& AScratch)
{
    FTextEnd = 0;
    std::uint32_t Pos = AOffset;
    for (int Hops = 0; Hops <= Layout::MaxRedirects; ++Hops) {
        FPosition = Pos;
        std::uint8_t Byte;
        if (!StreamReadByte(Byte))
            return {};
        if (!IsRedirect(Byte))
            return Pos >= Layout::FirstTextOffset ? ReadZString(Pos, AScratch) : std::string_view();
        if (Byte == RedirectCountry) {
            CountryFlag = RedirectCountry;
            EndIpOff = Pos - 4;
            FMetRedirectCountry = true;
        }
        ReadOffset(Pos);
    }
    return {};
}

std::string_view TRecordCursor::ReadZString(std::uint32_t AOffset, std::string& AScratch)
{
    const unsigned char* const Text = FData + AOffset;
    const unsigned char* const Limit = FData + Size();
    if (FPages) [[unlikely]]
        LoadText(AOffset);
    const unsigned char* End = Text;
    unsigned char Bits = 0;  // every byte's bits, to tell ASCII
    while (End != Limit && *End != 0)
        Bits |= *End++;
    FPosition = FTextEnd = static_cast<std::uint64_t>(End - FData) + (End != Limit ? 1 : 0);
    const std::string_view Bytes(reinterpret_cast<const char*>(Text), static_cast<std::size_t>(End - Text));
    if (Bits < 0x80)
        return Bytes;  // code page 936 keeps ASCII as it is
    return FTables->DecodedText(AOffset, Bytes, !FDecodingLocation, AScratch);
}

void TRecordCursor::LoadText(std::uint32_t AOffset)
{
    // Page by page up to the page that holds its end.
    for (std::uint64_t Start = AOffset; Start < Size();) {
        const std::uint64_t End = (Start / TStreamPages::PageSize + 1) * TStreamPages::PageSize;
        FPages->Load(Start, End - Start);
        const auto* const Bytes = FData + Start;
        if (std::find(Bytes, FData + std::min(End, Size()), 0) != FData + std::min(End, Size()))
            return;
        Start = End;
    }
}

std::uint32_t TRecordCursor::SearchIndex(std::uint32_t AIP)
{
    std::uint32_t Lo = 0;
    std::uint32_t Hi = FTables->RecCount();
    while (Hi - 1 > Lo) {
        const std::uint32_t Mid = (Lo + Hi) >> 1;
        ReadIndex(Mid);
        if (StartIP == AIP)
            return Mid;
        if (StartIP < AIP)
            Lo = Mid;
        else
            Hi = Mid;
    }
    return Lo;
}

bool TRecordCursor::FindIP(std::uint32_t AIP)
{
    if (FTables->HasIndexTable())
        return FindInIndexTable(AIP);
    ReadIndex(SearchIndex(AIP));
    return FindInRecord(AIP);
}

bool TRecordCursor::FindInRecord(std::uint32_t AIP)
{
    ReadEndIP();
    const bool Found = StartIP <= AIP && AIP <= EndIP;
    if (Found)
        ReadAddress();
    return Found;
}

std::string_view TRecordCursor::Location(std::string& AScratch) const
{
    if (Decoded)
        return Decoded->Location();
    JoinLocation(Country, Local, FTables->Mark(), AScratch);
    return AScratch;
}

// ---- The fast paths -------------------------------------------------------
// What reading the layout step by step gives, sooner, from what the database
// has learned.

bool TRecordCursor::FindInIndexTable(std::uint32_t AIP)
{
    using TKnownRecord = TQQWryTables::TKnownRecord;
    const std::uint32_t Index = FTables->SearchIndexTable(AIP);
    const std::uint32_t Record = FTables->EntryRecord(Index);
    if (TKnownRecord::Is(Record))
        return FindInKnownEntry(Index, Record, AIP);
    // The entry, as ReadIndex would read it from the file.
    StartIP = FTables->EntryStartIP(Index);
    EndIpOff = Record;
    const bool Found = FindInRecord(AIP);
    if (Found && Decoded && Index + 1 < FTables->RecCount() && EndIP + 1 == FTables->EntryStartIP(Index + 1))
        FTables->RememberLocation(Index, FModeByte, FDecodedSlot);
    return Found;
}

bool TRecordCursor::FindInKnownEntry(std::uint32_t AIndex, std::uint32_t AMemo, std::uint32_t AIP)
{
    using TKnownRecord = TQQWryTables::TKnownRecord;
    // The cursor as reading the record would leave it, but for EndIpOff,
    // which no one reads before the next record is read.
    StartIP = FTables->EntryStartIP(AIndex);
    EndIP = FTables->EntryStartIP(AIndex + 1) - 1;
    CountryFlag = FModeByte = TKnownRecord::ModeByte(AMemo);
    const bool Found = StartIP <= AIP && AIP <= EndIP;
    if (Found)
        UseLocation(FTables->LocationAt(TKnownRecord::Slot(AMemo)), TKnownRecord::Slot(AMemo));
    return Found;
}

void TRecordCursor::ReadKnownLocation(std::uint32_t AKey)
{
    auto Known = FTables->KnownLocation(AKey);
    if (!Known.Value) {
        // Decoded texts go into the location; into the cache of texts too
        // only when there is no room for the location.
        FDecodingLocation = !FTables->LocationsFull();
        FMetRedirectCountry = false;
        DecodeAddress();
        FDecodingLocation = false;
        Known = FTables->KeepLocation(
            AKey, TDecodedLocation(Country, Local, FTables->Mark(), FMetRedirectCountry, EndIpOff));
        if (!Known.Value)
            return;  // no room: the cursor keeps the texts it decoded
    }
    UseLocation(*Known.Value, Known.Slot);
}

void TRecordCursor::UseLocation(const TDecodedLocation& ALocation, std::uint32_t ASlot)
{
    Decoded = &ALocation;
    FDecodedSlot = ASlot;
    Country = ALocation.DecodedCountry();
    Local = ALocation.DecodedLocal();
    if (ALocation.MetRedirectCountry()) {
        CountryFlag = Layout::RedirectCountry;
        EndIpOff = ALocation.EndIpOff();
    }
}

}  // namespace Tessarune

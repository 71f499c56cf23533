/*
 * Converts between code page 936 bytes and UTF-8. Decoding uses only the CP936Table arrays:
 * HighBytes for single bytes at or above 0x80, where 0 marks a lead byte whose pair is looked up
 * in Pairs. Encoding goes from UTF-8 to UTF-16 with u_strFromUTF8, then to code page 936 through a
 * lazily opened ICU converter that stops on unmappable characters, with a separate check for
 * ignorable characters it drops silently. EncodeOrMark and FirstMissing fall back to encoding one
 * character at a time. FirstInvalid decodes with a second, strict converter, and every call
 * overwrites the object's converter state and scratch units.
 */
#include "text/CP936.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <utility>

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>
#include <unicode/ustring.h>

#include "text/CP936Table.h"

namespace Tessarune {

namespace {

// The most a converter takes or gives in one call.
constexpr std::size_t MaxConverterRun = 0x3FFFFFFF;
// A code page 936 byte gives at most 3 bytes of UTF-8.
constexpr std::size_t MaxUtf8PerByte = 3;

// The caller owns the converter, and the destructor closes it.
UConverter* OpenConverter(const char* AName)
{
    UErrorCode Status = U_ZERO_ERROR;
    UConverter* Converter = ucnv_open(AName, &Status);
    if (U_FAILURE(Status))
        throw std::runtime_error(std::string("Code page 936 is not available: ") + u_errorName(Status));
    return Converter;
}

}  // namespace

bool IsAscii(std::string_view ABytes)
{
    // Empty input counts as ASCII; the cast keeps a signed char from reading as below 0x80.
    return std::all_of(ABytes.begin(), ABytes.end(),
                       [](char C) { return static_cast<unsigned char>(C) < 0x80; });
}

namespace {

// One UTF-16 unit as 1 to 3 bytes of UTF-8: U+00E9 gives C3 A9, and U+4E2D gives E4 B8 AD.
void AppendUtf8(char16_t AUnit, char*& ATarget)
{
    if (AUnit < 0x80) {
        *ATarget++ = static_cast<char>(AUnit);
    } else if (AUnit < 0x800) {
        *ATarget++ = static_cast<char>(0xC0 | AUnit >> 6);
        *ATarget++ = static_cast<char>(0x80 | (AUnit & 0x3F));
    } else {
        *ATarget++ = static_cast<char>(0xE0 | AUnit >> 12);
        *ATarget++ = static_cast<char>(0x80 | (AUnit >> 6 & 0x3F));
        *ATarget++ = static_cast<char>(0x80 | (AUnit & 0x3F));
    }
}

}  // namespace

std::string DecodeCP936(std::string_view ABytes)
{
    using namespace CP936Table;
    if (IsAscii(ABytes))
        return std::string(ABytes);
    std::string Text(ABytes.size() * MaxUtf8PerByte, '\0');
    char* Target = Text.data();
    const auto* Bytes = reinterpret_cast<const unsigned char*>(ABytes.data());
    const std::size_t Size = ABytes.size();
    for (std::size_t Pos = 0; Pos < Size;) {
        const unsigned Byte = Bytes[Pos++];
        if (Byte < 0x80) {
            *Target++ = static_cast<char>(Byte);
            continue;
        }
        // A nonzero entry is a one-byte character. Zero means the byte leads a pair, found in a
        // grid of 0x100 entries per lead byte counted from FirstLead.
        char16_t Unit = HighBytes[Byte - 0x80];
        if (Unit == 0) {
            // A lead byte at the end of the input, or a pair with no mapping, gives U+FFFD. The
            // trail byte is not consumed then, so it is decoded again on its own.
            Unit = Pos < Size ? Pairs[(Byte - FirstLead) * 0x100 + Bytes[Pos]] : 0;
            if (Unit != 0)
                ++Pos;
            else
                Unit = u'\uFFFD';
        }
        AppendUtf8(Unit, Target);
    }
    Text.resize(static_cast<std::size_t>(Target - Text.data()));
    return Text;
}

TCP936Encoding::TCP936Encoding() = default;

TCP936Encoding::~TCP936Encoding()
{
    // ucnv_close does nothing on null, which covers a converter that was never opened.
    ucnv_close(std::exchange(FConverter, nullptr));
    ucnv_close(std::exchange(FStrictConverter, nullptr));
}

UConverter* TCP936Encoding::Converter()
{
    if (!FConverter) {
        FConverter = OpenConverter(CP936Name);
        // Encoding must fail on a character the code page lacks, not substitute it.
        UErrorCode Status = U_ZERO_ERROR;
        ucnv_setFromUCallBack(FConverter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &Status);
    }
    return FConverter;
}

std::string TCP936Encoding::Decode(std::string_view ABytes)
{
    return DecodeCP936(ABytes);
}

std::optional<std::string> TCP936Encoding::Encode(std::string_view AText)
{
    if (IsAscii(AText))
        return std::string(AText);
    // The text is kept at or below 0x1FFFFFFF bytes, so Units is too, and Units * 2 + 2 stays
    // below 2^31 for the int32_t casts.
    if (AText.size() > MaxConverterRun / 2)
        return std::nullopt;
    UErrorCode Status = U_ZERO_ERROR;
    int32_t Units = 0;
    // UTF-16 never takes more units than the UTF-8 has bytes; the extra unit leaves room for a
    // terminator.
    FUnits.resize(AText.size() + 1);
    u_strFromUTF8(FUnits.data(), static_cast<int32_t>(FUnits.size()), &Units, AText.data(),
                  static_cast<int32_t>(AText.size()), &Status);
    if (U_FAILURE(Status))
        return std::nullopt;  // not valid UTF-8
    // Each UTF-16 unit becomes at most two bytes here.
    std::string Bytes(static_cast<std::size_t>(Units) * 2 + 2, '\0');
    // Clears any state an earlier call left, a failed one included.
    ucnv_resetFromUnicode(Converter());
    const int32_t Length =
        ucnv_fromUChars(Converter(), Bytes.data(), static_cast<int32_t>(Bytes.size()),
                        FUnits.data(), Units, &Status);
    // Status carries u_strFromUTF8's result into ucnv_fromUChars, so a failure of either step ends
    // here.
    if (U_FAILURE(Status) || DropsIgnorables(Units))
        return std::nullopt;  // a character code page 936 lacks
    Bytes.resize(static_cast<std::size_t>(Length));
    return Bytes;
}

// The converter skips a default-ignorable character that the code page
// lacks (U+200B, U+FEFF, U+2060, U+00AD among them) rather than stopping on
// it: one that converts to no bytes of its own is lacking all the same.
bool TCP936Encoding::DropsIgnorables(int32_t AUnits)
{
    // U16_NEXT joins surrogate pairs, so each code point is checked once. Each default-ignorable
    // one is converted alone: for "a", U+200B, "b", the whole converts to "ab", but U+200B alone
    // gives 0 bytes, so Encode returns nothing.
    for (int32_t Pos = 0; Pos < AUnits;) {
        const int32_t Start = Pos;
        UChar32 Char;
        U16_NEXT(FUnits.data(), Pos, AUnits, Char);
        if (!u_hasBinaryProperty(Char, UCHAR_DEFAULT_IGNORABLE_CODE_POINT))
            continue;
        char Bytes[8];
        UErrorCode Status = U_ZERO_ERROR;
        ucnv_resetFromUnicode(Converter());
        const int32_t Length =
            ucnv_fromUChars(Converter(), Bytes, sizeof Bytes, FUnits.data() + Start, Pos - Start, &Status);
        if (U_FAILURE(Status) || Length == 0)
            return true;
    }
    return false;
}

namespace {

// Calls AHandle(the character's bytes, the character; negative for a byte
// that is not UTF-8) for each character of AText until it returns false.
template <typename THandler>
void ForEachCharacter(std::string_view AText, THandler&& AHandle)
{
    const auto* Bytes = reinterpret_cast<const std::uint8_t*>(AText.data());
    const auto Length = static_cast<int32_t>(AText.size());
    for (int32_t Pos = 0; Pos < Length;) {
        const int32_t Start = Pos;
        UChar32 Char;
        // On an ill-formed sequence, U8_NEXT sets Char negative and still advances, so the handler
        // gets those bytes as one character.
        U8_NEXT(Bytes, Pos, Length, Char);
        if (!AHandle(AText.substr(Start, Pos - Start), Char))
            return;
    }
}

}  // namespace

std::string TCP936Encoding::EncodeOrMark(std::string_view AText)
{
    // When the whole text does not encode, each character is tried alone; "a\xFFb" becomes "a?b".
    if (std::optional<std::string> Bytes = Encode(AText))
        return std::move(*Bytes);
    std::string Marked;
    ForEachCharacter(AText, [&](std::string_view ACharacter, UChar32 AChar) {
        const std::optional<std::string> One = AChar < 0 ? std::nullopt : Encode(ACharacter);
        Marked += One ? *One : "?";
        return true;
    });
    return Marked;
}

std::optional<char32_t> TCP936Encoding::FirstMissing(std::string_view AText)
{
    std::optional<char32_t> Missing;
    // Scanning stops at the first missing character or the first non-UTF-8 byte, whichever comes
    // first. A missing character found before a bad byte is still returned.
    ForEachCharacter(AText, [&](std::string_view ACharacter, UChar32 AChar) {
        if (AChar < 0)
            return false;  // not UTF-8: nothing is missing
        if (!Encode(ACharacter))
            Missing = static_cast<char32_t>(AChar);
        return !Missing;
    });
    return Missing;
}

std::optional<std::size_t> TCP936Encoding::FirstInvalid(std::string_view ABytes)
{
    if (IsAscii(ABytes))
        return std::nullopt;
    UErrorCode Status = U_ZERO_ERROR;
    if (!FStrictConverter) {
        FStrictConverter = OpenConverter(CP936Name);
        // With the stop callback, conversion ends with an error at the first invalid sequence
        // instead of substituting.
        ucnv_setToUCallBack(FStrictConverter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &Status);
    }
    ucnv_resetToUnicode(FStrictConverter);
    const char* Source = ABytes.data();
    const char* const SourceEnd = ABytes.data() + ABytes.size();
    UChar Units[1024];
    // The output is not needed, so Units is refilled while ICU reports overflow, with Source
    // advancing each pass; flush is true because all input is given at once.
    do {
        Status = U_ZERO_ERROR;
        UChar* Target = Units;
        ucnv_toUnicode(FStrictConverter, &Target, Units + std::size(Units), &Source, SourceEnd, nullptr, true,
                       &Status);
    } while (Status == U_BUFFER_OVERFLOW_ERROR);
    if (!U_FAILURE(Status))
        return std::nullopt;
    // The converter stops just past the invalid bytes.
    char Invalid[32];
    int8_t InvalidLength = sizeof Invalid;
    UErrorCode InvalidStatus = U_ZERO_ERROR;
    // The offset is what was consumed less the offending bytes' length. For example, a stop with
    // Source at 5 and 2 invalid bytes gives 3; the length counts as 0 when ICU cannot report it,
    // and the result never drops below 0.
    ucnv_getInvalidChars(FStrictConverter, Invalid, &InvalidLength, &InvalidStatus);
    const std::size_t Consumed = static_cast<std::size_t>(Source - ABytes.data());
    return Consumed - std::min<std::size_t>(Consumed, U_SUCCESS(InvalidStatus) ? InvalidLength : 0);
}

}  // namespace Tessarune

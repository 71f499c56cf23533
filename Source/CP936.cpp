/*
 * Converts between code page 936 bytes and UTF-8 text through one ICU converter that each
 * TCP936Encoding opens and owns. Decode and Encode pass pure ASCII input through unchanged.
 * Otherwise each resets its direction of the converter first, because ICU keeps conversion state
 * between calls. Decode returns an empty string on failure. Encode returns nullopt on invalid
 * UTF-8 or a character the code page lacks. The converter and the FUnits buffer are shared by
 * every call on the same object.
 */
#include "CP936.h"

#include <algorithm>
#include <stdexcept>

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

namespace Tessarune {

bool IsAscii(std::string_view ABytes)
{
    return std::all_of(ABytes.begin(), ABytes.end(),
                       [](char C) { return static_cast<unsigned char>(C) < 0x80; });
}

TCP936Encoding::TCP936Encoding()
{
    UErrorCode Status = U_ZERO_ERROR;
    FConverter = ucnv_open(CP936Name, &Status);
    if (U_FAILURE(Status))
        throw std::runtime_error(std::string("Code page 936 is not available: ") +
                                 u_errorName(Status));
    // Encoding must fail on a character the code page lacks, not substitute it.
    ucnv_setFromUCallBack(FConverter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr,
                          &Status);
}

TCP936Encoding::~TCP936Encoding()
{
    UConverter* Converter = FConverter;
    FConverter = nullptr;
    // FConverter is cleared before the close, so the member never holds a closed converter.
    ucnv_close(Converter);
}

std::string TCP936Encoding::Decode(std::string_view ABytes)
{
    // Code page 936 keeps the bytes below 0x80 as ASCII.
    if (IsAscii(ABytes))
        return std::string(ABytes);
    // Starts at three UTF-8 bytes per input byte. On U_BUFFER_OVERFLOW_ERROR, ICU returns the
    // length it needs, and the loop tries again with that much room plus one byte for the
    // terminating zero.
    std::string Text(ABytes.size() * 3 + 4, '\0');
    for (;;) {
        UErrorCode Status = U_ZERO_ERROR;
        // Each attempt converts from the first byte again, so the state a failed attempt left
        // behind is cleared first.
        ucnv_resetToUnicode(FConverter);
        const int32_t Length = ucnv_toAlgorithmic(UCNV_UTF8, FConverter, Text.data(),
                                                  static_cast<int32_t>(Text.size()),
                                                  ABytes.data(),
                                                  static_cast<int32_t>(ABytes.size()), &Status);
        if (Status == U_BUFFER_OVERFLOW_ERROR) {
            Text.resize(static_cast<std::size_t>(Length) + 1);
            continue;
        }
        if (U_FAILURE(Status))
            return {};
        Text.resize(static_cast<std::size_t>(Length));
        return Text;
    }
}

std::optional<std::string> TCP936Encoding::Encode(std::string_view AText)
{
    if (IsAscii(AText))
        return std::string(AText);
    UErrorCode Status = U_ZERO_ERROR;
    int32_t Units = 0;
    // UTF-8 never takes fewer bytes than UTF-16 takes units, so this always fits; the extra unit
    // holds the terminating zero.
    FUnits.resize(AText.size() + 1);
    u_strFromUTF8(FUnits.data(), static_cast<int32_t>(FUnits.size()), &Units, AText.data(),
                  static_cast<int32_t>(AText.size()), &Status);
    if (U_FAILURE(Status))
        return std::nullopt;  // not valid UTF-8
    // Allows two code page bytes per UTF-16 unit, plus room for a terminator.
    std::string Bytes(static_cast<std::size_t>(Units) * 2 + 2, '\0');
    ucnv_resetFromUnicode(FConverter);
    const int32_t Length =
        ucnv_fromUChars(FConverter, Bytes.data(), static_cast<int32_t>(Bytes.size()),
                        FUnits.data(), Units, &Status);
    if (U_FAILURE(Status))
        return std::nullopt;  // a character code page 936 lacks
    Bytes.resize(static_cast<std::size_t>(Length));
    return Bytes;
}

}  // namespace Tessarune

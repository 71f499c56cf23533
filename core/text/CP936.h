// Code page 936 (GBK, as Windows defines it) to and from UTF-8: decoding
// through a table written from ICU's converter, the rest through ICU.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct UConverter;

namespace Tessarune {

// ICU's name for Windows code page 936.
inline constexpr char CP936Name[] = "windows-936";

// True when ABytes are all below 0x80: code page 936 keeps them as ASCII.
bool IsAscii(std::string_view ABytes);

// Code page 936 bytes to UTF-8, as ICU's converter decodes them: byte
// sequences that are not valid code page 936 become U+FFFD. Needs no ICU
// and keeps no state: safe on any thread.
std::string DecodeCP936(std::string_view ABytes);

class TCP936Encoding {
public:
    TCP936Encoding();
    ~TCP936Encoding();
    TCP936Encoding(const TCP936Encoding&) = delete;
    TCP936Encoding& operator=(const TCP936Encoding&) = delete;

    // DecodeCP936. The converters are opened on first need alone, so that
    // a program that only decodes never loads them.
    std::string Decode(std::string_view ABytes);
    // UTF-8 to code page 936 bytes; nothing when the text is not valid UTF-8,
    // holds a character that code page 936 lacks, or runs past a gigabyte.
    std::optional<std::string> Encode(std::string_view AText);
    // AText (UTF-8) in code page 936, each character it lacks, and each byte
    // that is not UTF-8, as "?".
    std::string EncodeOrMark(std::string_view AText);
    // The first character of AText (UTF-8) that code page 936 lacks; nothing
    // when it has them all or AText is not valid UTF-8.
    std::optional<char32_t> FirstMissing(std::string_view AText);
    // Where the first byte sequence in ABytes lies that is not valid code
    // page 936 (one that Decode would replace); nothing when all are valid.
    std::optional<std::size_t> FirstInvalid(std::string_view ABytes);

private:
    bool DropsIgnorables(int32_t AUnits);
    UConverter* Converter();

    UConverter* FConverter = nullptr;  // encodes; opened on first need
    UConverter* FStrictConverter = nullptr;  // stops at the first invalid sequence; opened on first need
    std::u16string FUnits;  // scratch space for Encode
};

}  // namespace Tessarune

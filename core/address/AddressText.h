// Addresses as text: the forms a lookup accepts, and the forms it prints.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace Tessarune {

// Address text to IPv4 value (first octet most significant) by the lookup's
// rules: blanks, control characters or dots between the four numbers, quoted
// numbers, numbers in hexadecimal after "$", "x" or "0x"; a 0 byte ends the
// text. AValue is set to 0 first and may hold a partial value on false.
bool StrToIP(std::string_view AText, std::uint32_t& AValue);

// Reads a text by StrToIP's rules from pieces given one after the other,
// holding no more than the number being read: a text of any length, such as
// a line that never ends, is read in the same small memory.
class TAddressTextReader {
public:
    void Feed(std::string_view APiece);
    // Whether the text fed so far is an address, and its value.
    bool Address(std::uint32_t& AValue) const;

private:
    // One piece's number, read a character at a time.
    struct TNumber {
        enum class TState : std::uint8_t { Blanks, Sign, Zero, Hex, Decimal, Refused };
        TState State = TState::Blanks;
        bool Negative = false;
        bool Digits = false;
        std::uint64_t Value = 0;

        void Take(char AChar);
        bool Octet(std::uint32_t& AOctet) const;
    };
    enum class TState : std::uint8_t { Between, Plain, Quoted, QuoteSeen, AfterPiece, AfterDot, Refused, Ended };

    void Take(char AChar);
    void BeginPiece(char AChar);
    void EndPiece(char AChar);
    void AddOctet();
    void EndText();

    TState FState = TState::Between;
    bool FDotLast = false;  // the last character taken is a "." after a piece
    int FPieces = 0;
    TNumber FNumber;
    std::uint32_t FValue = 0;
};

// The plain form of an address only: four decimal numbers of 1 to 3 digits
// joined by ".", as PlainIPToStr writes them (leading zeros allowed).
bool PlainStrToIP(std::string_view AText, std::uint32_t& AValue);

// The one form that programs written to the standards take (inet_pton,
// Python's ipaddress, the MMDB readers): the plain form without leading
// zeros, "010.0.0.1" being refused as they refuse it.
bool StrictStrToIP(std::string_view AText, std::uint32_t& AValue);

namespace Detail {
// PlainStrToIP as read where the processor has no vector instructions for
// it; the same answers.
bool PlainStrToIPByWords(std::string_view AText, std::uint32_t& AValue);
}  // namespace Detail

// "%3d.%3d.%3d.%3d": always 15 characters.
std::string IPToStr(std::uint32_t AIP);

// The plain dotted form, "1.2.3.4".
std::string PlainIPToStr(std::uint32_t AIP);
// The plain dotted form written to AText, which has room for 15 characters;
// returns the length written.
std::size_t WritePlainIP(std::uint32_t AIP, char* AText);
inline constexpr std::size_t LongestPlainIP = 15;  // 255.255.255.255

// AText without its blanks: turns a padded address such as IPToStr gives
// into its plain dotted form.
std::string RemoveBlanks(std::string AText);

}  // namespace Tessarune

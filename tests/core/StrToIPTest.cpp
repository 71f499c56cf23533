// Address texts to IPv4 values: how TQQWry::StrToIP cuts a text into four
// numbers and which numbers it accepts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>

#include "FileImage.h"
#include "qqwry/QQWry.h"

namespace {

using namespace Tessarune;

// AText with control characters, NUL and non-ASCII bytes shown as \xNN.
std::string Visible(std::string_view AText)
{
    std::string Result;
    for (const unsigned char Char : AText) {
        if (Char < 32 || Char >= 127) {
            char Escape[8];
            std::snprintf(Escape, sizeof Escape, "\\x%02X", Char);
            Result += Escape;
        } else {
            Result += static_cast<char>(Char);
        }
    }
    return Result;
}

struct TStrToIPCase {
    std::string Text;
    std::optional<std::uint32_t> Value;  // nothing when the text is rejected
};

const std::optional<std::uint32_t> Rejected;

const TStrToIPCase StrToIPCases[] = {
    // Dots, blanks and control characters (codes 1 to 32) between the numbers.
    {"1.2.3.4", MakeIP(1, 2, 3, 4)},
    {" 1.2.3.4 ", MakeIP(1, 2, 3, 4)},
    {"\t\r\n1.2.3.4\x01", MakeIP(1, 2, 3, 4)},
    {"1 2 3 4", MakeIP(1, 2, 3, 4)},
    {"1\t2\n3\x1F" "4", MakeIP(1, 2, 3, 4)},
    {"1  2 .  3 . 4", MakeIP(1, 2, 3, 4)},
    {"1.2.3.4\x7F", Rejected},  // DEL is not a separator
    {"0.0.0.0", 0},
    {"255.255.255.255", 0xFFFFFFFF},

    // Exactly four pieces; two dots in a row or a trailing dot make an empty one.
    {"", Rejected},
    {"   ", Rejected},
    {"1.2.3", Rejected},
    {"1.2.3.4.5", Rejected},
    {"1 2 3 4 5", Rejected},
    {"1..2.3", Rejected},
    {"1..2.3.4", Rejected},
    {".1.2.3", Rejected},
    {"1.2.3.4.", Rejected},
    {"1.2.3.4 .", Rejected},
    {"1.2.3.4. ", MakeIP(1, 2, 3, 4)},  // the dot is not the last character
    {"1.2.3.4.\t", MakeIP(1, 2, 3, 4)},

    // A NUL character ends the text.
    {std::string("1.2.3.4\0.5", 10), MakeIP(1, 2, 3, 4)},
    {std::string("1.2\0.3.4", 8), Rejected},

    // Quoted pieces.
    {"\"1\".\"2\".\"3\".\"4\"", MakeIP(1, 2, 3, 4)},
    {"\"1\"2.3.4", MakeIP(1, 2, 3, 4)},  // text after the closing quote begins the next piece
    {"\"1\" .2.3.4", MakeIP(1, 2, 3, 4)},
    {"\" 1\".2.3.4", MakeIP(1, 2, 3, 4)},  // blanks may lead a number
    {"\"  -0\".1.2.3", MakeIP(0, 1, 2, 3)},
    {"\"1 \".2.3.4", Rejected},           // but nothing may follow it
    {"\"\t1\".2.3.4", Rejected},          // only code 32 may lead
    {"\"+ 1\".2.3.4", Rejected},
    {"\"1\"\"2\".3.4", Rejected},         // a doubled quote is a quote inside the piece
    {"\"1.2\".3.4.5", Rejected},
    {"\"1.2.3.4\"", Rejected},
    {"\"\".1.2.3", Rejected},
    {"1.2.3.\"4", MakeIP(1, 2, 3, 4)},  // no closing quote: runs to the end
    {"1.2.\"3.4", Rejected},
    {"1.2.3.4\"", Rejected},

    // Signs and decimal numbers.
    {"+1.2.3.4", MakeIP(1, 2, 3, 4)},
    {"-0.1.2.3", MakeIP(0, 1, 2, 3)},
    {"+0.-0.+0.-0", 0},
    {"-1.2.3.4", Rejected},
    {"256.1.1.1", Rejected},
    {"1.2.3.256", Rejected},
    {"010.0.0.1", MakeIP(10, 0, 0, 1)},  // leading zeros are decimal
    {"00000000255.0.0.0", MakeIP(255, 0, 0, 0)},
    {"4294967297.0.0.1", Rejected},   // beyond 32 bits, not wrapped to 1
    {"-4294967295.0.0.1", Rejected},  // beyond the signed range, not wrapped to 1
    {"a.b.c.d", Rejected},
    {"1a.2.3.4", Rejected},
    {"1.2.3.4a", Rejected},
    {"+.0.0.0", Rejected},
    {"-.0.0.0", Rejected},
    {"+-1.0.0.0", Rejected},
    {"1+.0.0.0", Rejected},

    // Hexadecimal numbers.
    {"$7F.0.0.1", MakeIP(127, 0, 0, 1)},
    {"x7F.0.0.1", MakeIP(127, 0, 0, 1)},
    {"X7f.0.0.1", MakeIP(127, 0, 0, 1)},
    {"0x7f.0.0.1", MakeIP(127, 0, 0, 1)},
    {"0X7F.0.0.1", MakeIP(127, 0, 0, 1)},
    {"0x10.0.0.1", MakeIP(16, 0, 0, 1)},
    {"$ff.$Fe.0xA.x0", MakeIP(255, 254, 10, 0)},
    {"+$10.0.0.1", MakeIP(16, 0, 0, 1)},
    {"$100.0.0.1", Rejected},
    {"$.0.0.0", Rejected},
    {"x.0.0.0", Rejected},
    {"0x.0.0.0", Rejected},
    {"$G.0.0.0", Rejected},
    {"$-1.0.0.0", Rejected},
    {"00x10.0.0.1", Rejected},
    {"$FFFFFFFF.0.0.1", Rejected},                  // -1
    {"-$FFFFFFFF.0.0.1", MakeIP(1, 0, 0, 1)},       // 2^32 - $FFFFFFFF
    {"-$FFFFFF01.0.0.1", MakeIP(255, 0, 0, 1)},
    {"-$FFFFFF00.0.0.1", Rejected},                 // 256
    {"-x1.0.0.0", Rejected},                        // -1 read back as signed
    // A further digit is refused only once the value needs more than 28 bits.
    {"-$0FFFFFFFF.0.0.1", MakeIP(1, 0, 0, 1)},
    {"$00000000000000FF.0.0.1", MakeIP(255, 0, 0, 1)},
    {"$100000001.0.0.1", Rejected},   // not truncated to 1
    {"-$100000000.0.0.1", Rejected},  // not truncated to 0
    {"-$1FFFFFFFF.0.0.1", Rejected},  // not truncated to -1 and negated to 1
};

TEST(StrToIPTest, TextsToValues)
{
    for (const TStrToIPCase& Case : StrToIPCases) {
        SCOPED_TRACE("text: " + Visible(Case.Text));
        std::uint32_t Value = 0xDEADBEEF;
        const bool Accepted = TQQWry::StrToIP(Case.Text, Value);
        if (!Case.Value) {
            EXPECT_FALSE(Accepted);
            continue;
        }
        EXPECT_TRUE(Accepted);
        if (Accepted) {
            EXPECT_EQ(Value, *Case.Value);
        }
    }
}

// A text read in pieces, cut at any one or two places, reads as it does
// whole: the reader of a line too long to hold keeps no more than a number.
TEST(StrToIPTest, TextsReadInPiecesAsWhole)
{
    for (const TStrToIPCase& Case : StrToIPCases) {
        SCOPED_TRACE("text: " + Visible(Case.Text));
        const std::string_view Text = Case.Text;
        for (std::size_t First = 0; First <= Text.size(); ++First)
            for (std::size_t Second = First; Second <= Text.size(); ++Second) {
                TAddressTextReader Reader;
                Reader.Feed(Text.substr(0, First));
                Reader.Feed(Text.substr(First, Second - First));
                Reader.Feed(Text.substr(Second));
                std::uint32_t Value = 0xDEADBEEF;
                const bool Accepted = Reader.Address(Value);
                ASSERT_EQ(Accepted, Case.Value.has_value()) << "cut at " << First << " and " << Second;
                if (Accepted) {
                    ASSERT_EQ(Value, *Case.Value) << "cut at " << First << " and " << Second;
                }
            }
    }
}

// An endless text that stays an address: blanks or zeros without end.
TEST(StrToIPTest, LongTextsReadInPieces)
{
    struct TLongCase {
        std::string Head, Repeated, Tail;
        std::optional<std::uint32_t> Value;
    };
    const TLongCase Cases[] = {
        {"1", " ", ".2.3.4", MakeIP(1, 2, 3, 4)},
        {"1.2.3.", "0", "9", MakeIP(1, 2, 3, 9)},
        {"\"1", "\"\"", "\".2.3.4", Rejected},
        {"1.2.3.4", std::string(1, '\0'), "junk", MakeIP(1, 2, 3, 4)},
        {"1.2.3.4", "x", "", Rejected},
        {"$", "0", "7F.0.0.1", MakeIP(127, 0, 0, 1)},
    };
    for (const TLongCase& Case : Cases) {
        SCOPED_TRACE(Visible(Case.Head + Case.Repeated + Case.Tail));
        TAddressTextReader Reader;
        Reader.Feed(Case.Head);
        const std::string Piece(1 << 16, Case.Repeated[0]);
        for (int I = 0; I < 64; ++I)
            Reader.Feed(Case.Repeated.size() == 1 ? std::string_view(Piece) : std::string_view(Case.Repeated));
        Reader.Feed(Case.Tail);
        std::uint32_t Value = 0;
        EXPECT_EQ(Reader.Address(Value), Case.Value.has_value());
        if (Case.Value) {
            EXPECT_EQ(Value, *Case.Value);
        }
    }
}

TEST(StrToIPTest, StrictFormRefusesLeadingZerosAsInetPtonDoes)
{
    const std::pair<const char*, std::optional<std::uint32_t>> Cases[] = {
        {"1.2.3.4", MakeIP(1, 2, 3, 4)}, {"0.0.0.0", 0},         {"10.100.200.250", MakeIP(10, 100, 200, 250)},
        {"010.0.0.1", Rejected},         {"1.02.3.4", Rejected}, {"1.2.3.00", Rejected},
        {"1.2.3.4 ", Rejected},          {"1.2.3", Rejected},    {"256.0.0.0", Rejected},
        {"0x1.0.0.1", Rejected},
    };
    for (const auto& [Text, Expected] : Cases) {
        SCOPED_TRACE(Text);
        std::uint32_t Value = 0;
        EXPECT_EQ(StrictStrToIP(Text, Value), Expected.has_value());
        if (Expected) {
            EXPECT_EQ(Value, *Expected);
        }
    }
}

// The plain form as the command-line tool's pack command and the fast path
// of StrToIP read it: four numbers of one to three decimal digits, each at
// most 255, joined by dots, nothing else.
std::optional<std::uint32_t> PlainValue(std::string_view AText)
{
    std::uint32_t Value = 0;
    for (int I = 0; I < 4; ++I) {
        const std::size_t End = I < 3 ? AText.find('.') : AText.size();
        if (End == std::string_view::npos || End == 0 || End > 3)
            return std::nullopt;
        unsigned Number = 0;
        for (const char Char : AText.substr(0, End)) {
            if (Char < '0' || Char > '9')
                return std::nullopt;
            Number = Number * 10 + static_cast<unsigned>(Char - '0');
        }
        if (Number > 255)
            return std::nullopt;
        Value = Value << 8 | Number;
        AText.remove_prefix(I < 3 ? End + 1 : End);
    }
    return Value;
}

// Random texts of up to 17 bytes, mostly digits and dots, with bytes next to
// them in value (such as "/", ":" and "." or "0" with the top bit set)
// that a word-at-a-time reading could mistake for them.
TEST(StrToIPTest, PlainFormAcceptsExactlyFourDecimalNumbers)
{
    static constexpr char AlphabetBytes[] = "0123456789.......9/:-+x \0\xAE\xB0\xB9\xFF";
    constexpr std::string_view Alphabet(AlphabetBytes, sizeof AlphabetBytes - 1);
    std::mt19937 Random(20261215);
    const auto Pick = [&](std::size_t ACount) { return static_cast<std::size_t>(Random() % ACount); };
    for (int Round = 0; Round < 200000; ++Round) {
        std::string Text;
        // Most texts are near-addresses: four groups of digits with a
        // byte or two changed, the rest any bytes of the alphabet.
        if (Round % 2 == 0) {
            for (int Group = 0; Group < 4; ++Group) {
                if (Group > 0)
                    Text += '.';
                for (std::size_t Digits = 1 + Pick(4); Digits > 0; --Digits)
                    Text += static_cast<char>('0' + Pick(10));
            }
            for (std::size_t Change = Pick(3); Change > 0; --Change)
                Text[Pick(Text.size())] = Alphabet[Pick(Alphabet.size())];
        } else {
            for (std::size_t Length = Pick(18); Length > 0; --Length)
                Text += Alphabet[Pick(Alphabet.size())];
        }
        SCOPED_TRACE("text: " + Visible(Text));
        std::uint32_t Value = 0xDEADBEEF;
        const bool Accepted = PlainStrToIP(Text, Value);
        const std::optional<std::uint32_t> Expected = PlainValue(Text);
        ASSERT_EQ(Accepted, Expected.has_value());
        // Without vector instructions, the same.
        std::uint32_t ByWords = 0xDEADBEEF;
        ASSERT_EQ(Detail::PlainStrToIPByWords(Text, ByWords), Accepted);
        if (Accepted) {
            ASSERT_EQ(ByWords, *Expected);
            ASSERT_EQ(Value, *Expected);
            std::uint32_t General = 0;
            ASSERT_TRUE(TQQWry::StrToIP(Text, General));
            ASSERT_EQ(General, Value);
        }
    }
}

// The plain form written: each octet in as few digits as it takes, and
// read back to the same value.
TEST(StrToIPTest, PlainFormWrittenAndReadBack)
{
    std::vector<std::uint32_t> Values = {0, 0xFFFFFFFF, MakeIP(1, 2, 3, 4), MakeIP(10, 0, 100, 255),
                                         MakeIP(255, 9, 99, 0)};
    std::mt19937 Random(20261215);
    for (int I = 0; I < 100000; ++I)
        Values.push_back(static_cast<std::uint32_t>(Random()));
    for (const std::uint32_t Value : Values) {
        const std::string Text = PlainIPToStr(Value);
        ASSERT_EQ(Text, RemoveBlanks(IPToStr(Value)));
        std::uint32_t Read = 0;
        ASSERT_TRUE(PlainStrToIP(Text, Read)) << Text;
        ASSERT_EQ(Read, Value) << Text;
    }
    EXPECT_EQ(PlainIPToStr(MakeIP(10, 0, 100, 255)), "10.0.100.255");
}

}  // namespace

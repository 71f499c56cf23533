// Address texts to IPv4 values: how TQQWry::StrToIP cuts a text into four
// numbers and which numbers it accepts.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "FileImage.h"
#include "QQWry.h"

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

}  // namespace

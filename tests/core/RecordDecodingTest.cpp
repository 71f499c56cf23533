// Decoding one record into the reader's cursor: mode bytes, redirects, text
// positions, short reads at the end of the file, and what a lookup that
// finds nothing leaves in the cursor.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "FileImage.h"
#include "qqwry/QQWry.h"

namespace {

using namespace Tessarune;

// Layout of the decoding fixture. Range 0 (1.0.0.0 to 1.255.255.255) has its
// record at RecordAt; each case writes that record's location data from
// LocationAt on, using the free bytes 8 to 0x3F, 0x100 to 0x3FF and, to reach
// the end of the file, 0x500 on. Range 1 and the version record are plain.
constexpr std::uint32_t RecordAt = 0x100;
constexpr std::uint32_t LocationAt = RecordAt + 4;
constexpr std::uint32_t AfterModeAt = RecordAt + 8;  // the local text reference of mode byte 2
constexpr std::uint32_t IndexAt = 0x400;
constexpr std::uint32_t PastIndexAt = 0x500;

TFileImage DecodingImage()
{
    TFileImage Image;
    Image.PutIndex(IndexAt, {{MakeIP(1, 0, 0, 0), RecordAt},
                             {MakeIP(2, 0, 0, 0), 0x40},
                             {MakeIP(255, 255, 255, 0), 0x60}});
    Image.Put32(RecordAt, MakeIP(1, 255, 255, 255));
    Image.PutPlainRecord(0x40, MakeIP(2, 255, 255, 255), "乙", "");
    Image.PutPlainRecord(0x60, MakeIP(255, 255, 255, 255), "作者", "2026年06月17日IP数据");
    return Image;
}

// Bytes 8 to 13: "XYZAB" and its 0 byte, so that position 11 holds "AB" and 12 holds "B".
void PutLowText(TFileImage& AImage)
{
    AImage.PutBytes(8, std::string("XYZAB\0", 6));
}

// A text of 6,000 bytes in code page 936, far longer than any published one.
std::string LongText()
{
    std::string Text;
    for (int I = 0; I < 3000; ++I)
        Text += "长";
    return Text;
}

struct TDecodeCase {
    const char* Name;
    void (*Write)(TFileImage&);
    std::string Country;
    std::string Local;
};

const TDecodeCase DecodeCases[] = {
    // Any mode byte but 1 and 2: the country text in place, then the local reference.
    {"plain record",
     [](TFileImage& AImage) { AImage.PutText(AImage.PutText(LocationAt, "中国"), "北京"); }, "中国", "北京"},
    {"mode byte 0 is an empty country text",
     [](TFileImage& AImage) { AImage.PutText(AImage.PutByte(LocationAt, 0), "北京"); }, "", "北京"},
    {"mode byte 3 is the first byte of the country text",
     [](TFileImage& AImage) { AImage.PutText(AImage.PutText(LocationAt, "\x03中国"), "北京"); }, "\x03中国",
     "北京"},
    {"plain record with an empty local text",
     [](TFileImage& AImage) { AImage.PutText(AImage.PutText(LocationAt, "中国"), ""); }, "中国", ""},
    {"plain record, local text through redirect byte 1",
     [](TFileImage& AImage) {
         AImage.PutRedirect(AImage.PutText(LocationAt, "中国"), 1, 0x200);
         AImage.PutText(0x200, "上海");
     },
     "中国", "上海"},
    {"plain record, local text through redirect bytes 2 then 1",
     [](TFileImage& AImage) {
         AImage.PutRedirect(AImage.PutText(LocationAt, "中国"), 2, 0x200);
         AImage.PutRedirect(0x200, 1, 0x240);
         AImage.PutText(0x240, "上海");
     },
     "中国", "上海"},

    // Mode byte 2: country text at the target, local reference 4 bytes after the mode byte.
    {"mode byte 2",
     [](TFileImage& AImage) {
         AImage.PutRedirect(LocationAt, 2, 0x200);
         AImage.PutText(AfterModeAt, "北京");
         AImage.PutText(AImage.PutText(0x200, "中国"), "错");
     },
     "中国", "北京"},
    {"mode byte 2, local text through redirect byte 1",
     [](TFileImage& AImage) {
         AImage.PutRedirect(LocationAt, 2, 0x200);
         AImage.PutRedirect(AfterModeAt, 1, 0x240);
         AImage.PutText(0x200, "中国");
         AImage.PutText(0x240, "海淀");
     },
     "中国", "海淀"},
    {"mode byte 2, local text through redirect byte 2",
     [](TFileImage& AImage) {
         AImage.PutRedirect(LocationAt, 2, 0x200);
         AImage.PutRedirect(AfterModeAt, 2, 0x240);
         AImage.PutText(0x200, "中国");
         AImage.PutText(0x240, "海淀");
     },
     "中国", "海淀"},
    {"mode byte 2, empty local text",
     [](TFileImage& AImage) {
         AImage.PutRedirect(LocationAt, 2, 0x200);
         AImage.PutText(0x200, "中国");
     },
     "中国", ""},
    {"mode byte 2 leading to 2: local text 4 bytes after the last 2",
     [](TFileImage& AImage) {
         AImage.PutRedirect(LocationAt, 2, 0x200);
         AImage.PutText(AfterModeAt, "错");
         AImage.PutRedirect(0x200, 2, 0x240);
         AImage.PutText(0x204, "朝阳");
         AImage.PutText(0x240, "中国");
     },
     "中国", "朝阳"},
    {"mode byte 2 leading to 1: local text stays after the mode byte",
     [](TFileImage& AImage) {
         AImage.PutRedirect(LocationAt, 2, 0x200);
         AImage.PutText(AfterModeAt, "北京");
         AImage.PutRedirect(0x200, 1, 0x240);
         AImage.PutText(0x204, "错");
         AImage.PutText(0x240, "中国");
     },
     "中国", "北京"},

    // Mode byte 1: the whole location lies at the target.
    {"mode byte 1 leading to 2: local text 4 bytes after that 2",
     [](TFileImage& AImage) {
         AImage.PutRedirect(LocationAt, 1, 0x200);
         AImage.PutText(AfterModeAt, "错");
         AImage.PutRedirect(0x200, 2, 0x240);
         AImage.PutText(0x204, "朝阳");
         AImage.PutText(0x240, "中国");
     },
     "中国", "朝阳"},
    {"mode byte 1 leading to 2, local text redirected",
     [](TFileImage& AImage) {
         AImage.PutRedirect(LocationAt, 1, 0x200);
         AImage.PutRedirect(0x200, 2, 0x240);
         AImage.PutRedirect(0x204, 2, 0x280);
         AImage.PutText(0x240, "中国");
         AImage.PutText(0x280, "西城");
     },
     "中国", "西城"},
    {"mode byte 1 leading to 1 then 2",
     [](TFileImage& AImage) {
         AImage.PutRedirect(LocationAt, 1, 0x200);
         AImage.PutRedirect(0x200, 1, 0x240);
         AImage.PutText(0x204, "错");
         AImage.PutRedirect(0x240, 2, 0x280);
         AImage.PutText(0x244, "南");
         AImage.PutText(0x280, "中国");
     },
     "中国", "南"},
    {"mode byte 1 leading to 2 then 2: local text after the last 2",
     [](TFileImage& AImage) {
         AImage.PutRedirect(LocationAt, 1, 0x200);
         AImage.PutRedirect(0x200, 2, 0x240);
         AImage.PutText(0x204, "错");
         AImage.PutRedirect(0x240, 2, 0x280);
         AImage.PutText(0x244, "西城");
         AImage.PutText(0x280, "中国");
     },
     "中国", "西城"},
    {"mode byte 1 leading to a text: local reference after its 0 byte",
     [](TFileImage& AImage) {
         AImage.PutRedirect(LocationAt, 1, 0x200);
         AImage.PutText(AfterModeAt, "错");
         AImage.PutText(AImage.PutText(0x200, "中国"), "北京");
     },
     "中国", "北京"},
    {"mode byte 1 leading to 1 then a text: local reference after its 0 byte",
     [](TFileImage& AImage) {
         AImage.PutRedirect(LocationAt, 1, 0x200);
         AImage.PutText(AfterModeAt, "错");
         AImage.PutRedirect(0x200, 1, 0x240);
         AImage.PutText(0x204, "错");
         AImage.PutText(AImage.PutText(0x240, "中国"), "北京");
     },
     "中国", "北京"},
    {"mode byte 1 leading to a text, local text redirected",
     [](TFileImage& AImage) {
         AImage.PutRedirect(LocationAt, 1, 0x200);
         AImage.PutRedirect(AImage.PutText(0x200, "中国"), 2, 0x240);
         AImage.PutText(0x240, "天津");
     },
     "中国", "天津"},
    {"mode byte 1 leading to a long text",
     [](TFileImage& AImage) {
         AImage.PutRedirect(LocationAt, 1, PastIndexAt);
         AImage.PutText(AImage.PutText(PastIndexAt, LongText()), "北京");
     },
     LongText(), "北京"},
    {"mode byte 1 leading to a text with an empty local text",
     [](TFileImage& AImage) {
         AImage.PutRedirect(LocationAt, 1, 0x200);
         AImage.PutText(AImage.PutText(0x200, "中国"), "");
     },
     "中国", ""},

    // Redirects that never reach a text give an empty text.
    {"loop of redirect bytes 1 in the country reference",
     [](TFileImage& AImage) {
         AImage.PutRedirect(LocationAt, 2, 0x200);
         AImage.PutText(AfterModeAt, "北京");
         AImage.PutRedirect(0x200, 1, 0x240);
         AImage.PutRedirect(0x240, 1, 0x200);
     },
     "", "北京"},
    {"loop of redirect bytes 2 in the country reference",
     [](TFileImage& AImage) {
         AImage.PutRedirect(LocationAt, 1, 0x200);
         AImage.PutRedirect(0x200, 2, 0x240);
         AImage.PutText(0x204, "北京");
         AImage.PutRedirect(0x240, 2, 0x200);
         AImage.PutText(0x244, "北京");
     },
     "", "北京"},
    {"local reference redirecting to itself",
     [](TFileImage& AImage) {
         AImage.PutRedirect(LocationAt, 2, 0x200);
         AImage.PutRedirect(AfterModeAt, 1, AfterModeAt);
         AImage.PutText(0x200, "中国");
     },
     "中国", ""},
    {"plain local reference redirecting to itself with byte 2",
     [](TFileImage& AImage) {
         const std::size_t LocalAt = AImage.PutText(LocationAt, "中国");
         AImage.PutRedirect(LocalAt, 2, static_cast<std::uint32_t>(LocalAt));
     },
     "中国", ""},

    // Texts at positions below 12 are empty; position 12 is read.
    {"country text at position 11",
     [](TFileImage& AImage) {
         PutLowText(AImage);
         AImage.PutRedirect(LocationAt, 2, 11);
         AImage.PutText(AfterModeAt, "北京");
     },
     "", "北京"},
    {"country text at position 12",
     [](TFileImage& AImage) {
         PutLowText(AImage);
         AImage.PutRedirect(LocationAt, 2, 12);
         AImage.PutText(AfterModeAt, "北京");
     },
     "B", "北京"},
    {"local text at position 11",
     [](TFileImage& AImage) {
         PutLowText(AImage);
         AImage.PutRedirect(AImage.PutText(LocationAt, "中国"), 1, 11);
     },
     "中国", ""},
    {"local text at position 12",
     [](TFileImage& AImage) {
         PutLowText(AImage);
         AImage.PutRedirect(AImage.PutText(LocationAt, "中国"), 1, 12);
     },
     "中国", "B"},

    // The end of the file.
    {"country text without a 0 byte before the end of the file",
     [](TFileImage& AImage) {
         AImage.PutRedirect(LocationAt, 2, PastIndexAt);
         AImage.PutText(AfterModeAt, "北京");
         AImage.PutBytes(PastIndexAt, CP936("末尾"));
     },
     "末尾", "北京"},
    {"local text without a 0 byte before the end of the file",
     [](TFileImage& AImage) {
         AImage.PutRedirect(AImage.PutText(LocationAt, "中国"), 1, PastIndexAt);
         AImage.PutBytes(PastIndexAt, CP936("末尾"));
     },
     "中国", "末尾"},
    {"redirect beyond the end of the file",
     [](TFileImage& AImage) {
         AImage.PutRedirect(LocationAt, 2, 0xFFFFFF);
         AImage.PutText(AfterModeAt, "北京");
     },
     "", "北京"},
    {"redirect offset cut short by the end of the file",
     [](TFileImage& AImage) {
         // Only the low byte of the offset is there: the target is 0x20.
         AImage.PutRedirect(LocationAt, 2, PastIndexAt);
         AImage.PutText(AfterModeAt, "错");
         AImage.PutBytes(PastIndexAt, "\x02\x20");
         AImage.PutText(0x20, "短");
     },
     "短", ""},
    {"redirect byte as the last byte of the file",
     [](TFileImage& AImage) {
         // No offset bytes at all: the target is 0, which is below 12.
         AImage.PutRedirect(AImage.PutText(LocationAt, "中国"), 1, PastIndexAt);
         AImage.PutByte(PastIndexAt, 1);
     },
     "中国", ""},
};

TEST(RecordDecodingTest, LocationTexts)
{
    for (const TDecodeCase& Case : DecodeCases) {
        SCOPED_TRACE(Case.Name);
        TFileImage Image = DecodingImage();
        Case.Write(Image);
        const auto Reader = Image.Open();
        ASSERT_TRUE(Reader->Seek(0));
        EXPECT_EQ(Reader->StartIP(), "  1.  0.  0.  0");
        EXPECT_EQ(Reader->EndIP(), "  1.255.255.255");
        EXPECT_EQ(Reader->Country(), Case.Country);
        EXPECT_EQ(Reader->Local(), Case.Local);

        // Decoding one record leaves nothing behind that disturbs the next.
        ASSERT_TRUE(Reader->Seek(1));
        EXPECT_EQ(Reader->Country(), "乙");
        EXPECT_EQ(Reader->Local(), "");
    }
}

// Records that share texts, and whose redirects move the decoding state,
// decode the same whatever was decoded before them.
TEST(RecordDecodingTest, SameTextsInAnyOrder)
{
    TFileImage Image;
    Image.PutIndex(0x400, {{MakeIP(1, 0, 0, 0), 0x100},
                           {MakeIP(2, 0, 0, 0), 0x140},
                           {MakeIP(3, 0, 0, 0), 0x180},
                           {MakeIP(4, 0, 0, 0), 0x1C0},
                           {MakeIP(255, 255, 255, 0), 0x1E0}});
    // Record 0: plain, its local text behind a redirect byte 2.
    Image.Put32(0x100, MakeIP(1, 255, 255, 255));
    Image.PutRedirect(Image.PutText(0x104, "中国"), 2, 0x200);
    Image.PutText(0x200, "海淀");
    // Record 1: mode byte 2 to a text that record 2 reaches through mode byte 1.
    Image.Put32(0x140, MakeIP(2, 255, 255, 255));
    Image.PutRedirect(0x144, 2, 0x300);
    Image.PutText(0x148, "浦东");
    Image.PutText(Image.PutText(0x300, "上海"), "闵行");
    // Record 2: mode byte 1 to that text; its local text follows the text's 0 byte.
    Image.Put32(0x180, MakeIP(3, 255, 255, 255));
    Image.PutRedirect(0x184, 1, 0x300);
    // Record 3: mode byte 2 to record 0's country text, which stands in place there.
    Image.Put32(0x1C0, MakeIP(4, 255, 255, 255));
    Image.PutRedirect(0x1C4, 2, 0x104);
    Image.PutText(0x1C8, "朝阳");
    Image.PutPlainRecord(0x1E0, MakeIP(255, 255, 255, 255), "作者", "IP数据");

    const struct {
        const char* Country;
        const char* Local;
    } Expected[] = {{"中国", "海淀"}, {"上海", "浦东"}, {"上海", "闵行"}, {"中国", "朝阳"}};
    const std::vector<std::vector<std::uint32_t>> Orders = {
        {0, 1, 2, 3}, {3, 2, 1, 0}, {1, 2, 0, 3, 0, 2, 1}, {3, 0, 3}};

    for (const std::vector<std::uint32_t>& Order : Orders) {
        const auto Reader = Image.Open();
        for (const std::uint32_t Index : Order) {
            SCOPED_TRACE("record " + std::to_string(Index) + " of order starting " +
                         std::to_string(Order.front()));
            ASSERT_TRUE(Reader->Seek(Index));
            EXPECT_EQ(Reader->Country(), Expected[Index].Country);
            EXPECT_EQ(Reader->Local(), Expected[Index].Local);

            std::string Address;
            EXPECT_TRUE(Reader->Find(std::to_string(Index + 1) + ".0.0.1", Address));
            EXPECT_EQ(Address, std::string(Expected[Index].Country) + Expected[Index].Local);
        }
    }
}

// A lookup that finds nothing moves the addresses to the index entry where
// its search ended, but keeps the texts loaded before; a text that is not an
// address moves nothing.
TEST(RecordDecodingTest, CursorAfterLookupFindingNothing)
{
    const auto Reader = PlainDatabase({{MakeIP(1, 0, 0, 0), MakeIP(1, 0, 0, 255), "甲", "一"},
                                       {MakeIP(2, 0, 0, 0), MakeIP(2, 0, 0, 255), "乙", "二"},
                                       {MakeIP(3, 0, 0, 0), MakeIP(3, 0, 0, 255), "丙", "三"}},
                                      {MakeIP(255, 255, 255, 0), MakeIP(255, 255, 255, 255), "作者", "IP数据"})
                            .Open();
    std::string Address;
    ASSERT_TRUE(Reader->Seek(1));

    const struct {
        const char* Text;
        const char* StartIP;
        const char* EndIP;
    } Steps[] = {
        {"1.128.0.0", "  1.  0.  0.  0", "  1.  0.  0.255"},  // gap after range 0
        {"0.0.0.1", "  1.  0.  0.  0", "  1.  0.  0.255"},    // below the first range
        {"9.0.0.0", "  3.  0.  0.  0", "  3.  0.  0.255"},    // above the last range
        {"no address", "  3.  0.  0.  0", "  3.  0.  0.255"},  // nothing moves
        {"1.2.3", "  3.  0.  0.  0", "  3.  0.  0.255"},
    };
    for (const auto& Step : Steps) {
        SCOPED_TRACE(Step.Text);
        Address = "stale";
        EXPECT_FALSE(Reader->Find(Step.Text, Address));
        EXPECT_EQ(Address, "");
        EXPECT_EQ(Reader->StartIP(), Step.StartIP);
        EXPECT_EQ(Reader->EndIP(), Step.EndIP);
        EXPECT_EQ(Reader->Country(), "乙");
        EXPECT_EQ(Reader->Local(), "二");
    }

    EXPECT_TRUE(Reader->Find("3.0.0.7", Address));
    EXPECT_EQ(Reader->Country(), "丙");
    EXPECT_EQ(Reader->Local(), "三");
}

// An end address cut short by the end of the file keeps, in the bytes not
// read, those of the end address loaded before.
TEST(RecordDecodingTest, EndAddressCutShortKeepsEarlierBytes)
{
    TFileImage Image;
    Image.PutIndex(0x400, {{MakeIP(1, 0, 0, 0), 0x100},
                           {MakeIP(2, 0, 0, 0), PastIndexAt},
                           {MakeIP(255, 255, 255, 0), 0x140}});
    Image.PutPlainRecord(0x100, MakeIP(1, 255, 255, 255), "甲", "一");
    Image.PutPlainRecord(0x140, MakeIP(255, 255, 255, 255), "作者", "IP数据");
    Image.PutBytes(PastIndexAt, "\x34\x12");  // two bytes of record 1's end address, then the end
    const auto Reader = Image.Open();

    ASSERT_TRUE(Reader->Seek(0));
    ASSERT_TRUE(Reader->Seek(1));
    EXPECT_EQ(Reader->StartIP(), "  2.  0.  0.  0");
    EXPECT_EQ(Reader->EndIP(), "  1.255. 18. 52");
    EXPECT_EQ(Reader->Country(), "");
    EXPECT_EQ(Reader->Local(), "");
}

TEST(RecordDecodingTest, AddressesAsPaddedText)
{
    const struct {
        std::uint32_t IP;
        const char* Text;
    } Cases[] = {
        {0, "  0.  0.  0.  0"},
        {MakeIP(1, 2, 3, 4), "  1.  2.  3.  4"},
        {MakeIP(10, 20, 0, 100), " 10. 20.  0.100"},
        {MakeIP(114, 114, 114, 114), "114.114.114.114"},
        {0xFFFFFFFF, "255.255.255.255"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Text);
        EXPECT_EQ(TQQWry::IPToStr(Case.IP), Case.Text);
    }
}

}  // namespace

// Walking the records by number, the cursor's fields, and the publisher and
// edition texts of the version record.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>

#include "FileImage.h"
#include "qqwry/QQWry.h"

namespace {

using namespace Tessarune;

// PublisherMark as a std::string, so the cases can build texts around it.
const std::string Mark(PublisherMark);

std::string LowerCase(std::string AText)
{
    // The cast to unsigned char keeps bytes above 127, as in UTF-8 text, out of the negative range
    // std::tolower does not accept.
    for (char& Char : AText)
        Char = static_cast<char>(std::tolower(static_cast<unsigned char>(Char)));
    return AText;
}

// StartIP text while the version record is in the cursor; the tests read it to see whether that
// record was loaded.
const char* const VersionStartIP = "255.255.255.  0";

TFileImage ThreeRanges(const std::string& AAuthor, const std::string& AEdition)
{
    // Record 1 carries the mark after a space in the country text and, in lower case, before "二 "
    // in the local text.
    return PlainDatabase({{MakeIP(1, 0, 0, 0), MakeIP(1, 0, 0, 255), "甲", "一"},
                          {MakeIP(2, 0, 0, 0), MakeIP(2, 0, 0, 255), " " + Mark, LowerCase(Mark) + "二 "},
                          {MakeIP(3, 0, 0, 0), MakeIP(3, 0, 0, 255), "丙", "三"}},
                         {MakeIP(255, 255, 255, 0), MakeIP(255, 255, 255, 255), AAuthor, AEdition});
}

// Bundles the four cursor texts so one EXPECT_EQ compares them; the defaulted == compares member
// by member.
struct TFields {
    std::string StartIP, EndIP, Country, Local;
    bool operator==(const TFields&) const = default;
};

TFields FieldsOf(const TQQWry& AReader)
{
    return {AReader.StartIP(), AReader.EndIP(), AReader.Country(), AReader.Local()};
}

// Found by googletest through argument-dependent lookup, so a failed comparison prints the fields
// instead of raw bytes.
void PrintTo(const TFields& AFields, std::ostream* AStream)
{
    *AStream << '[' << AFields.StartIP << "] [" << AFields.EndIP << "] [" << AFields.Country << "] ["
             << AFields.Local << ']';
}

TEST(SeekVersionTest, SeekLoadsRecordByNumber)
{
    const auto Reader = ThreeRanges("作者", "2026年06月17日IP数据").Open();
    ASSERT_EQ(Reader->RecCount(), 3u);

    const struct {
        std::uint32_t Index;
        TFields Fields;
    } Cases[] = {
        {2, {"  3.  0.  0.  0", "  3.  0.  0.255", "丙", "三"}},
        {0, {"  1.  0.  0.  0", "  1.  0.  0.255", "甲", "一"}},
        // The mark is removed from each text on its own; nothing is trimmed.
        {1, {"  2.  0.  0.  0", "  2.  0.  0.255", " ", "二 "}},
    };
    // The cases run 2, 0, 1, so each Seek must load its record without help from the one before.
    for (const auto& Case : Cases) {
        SCOPED_TRACE("record " + std::to_string(Case.Index));
        EXPECT_TRUE(Reader->Seek(Case.Index));
        EXPECT_EQ(FieldsOf(*Reader), Case.Fields);
    }
}

TEST(SeekVersionTest, SeekBeyondLastRecordChangesNothing)
{
    const auto Reader = ThreeRanges("作者", "2026年06月17日IP数据").Open();
    ASSERT_TRUE(Reader->Seek(1));
    const TFields Before = FieldsOf(*Reader);

    // 3 equals RecCount and is already out of range, so the version record is not reachable by
    // Seek; the top bit and the largest index must not wrap into range either.
    for (const std::uint32_t Index : {3u, 4u, 0x80000000u, 0xFFFFFFFFu}) {
        SCOPED_TRACE("record " + std::to_string(Index));
        EXPECT_FALSE(Reader->Seek(Index));
        EXPECT_EQ(FieldsOf(*Reader), Before);
    }
}

TEST(SeekVersionTest, EditionTextEndsBeforeSuffix)
{
    const struct {
        std::string StoredAuthor;
        std::string StoredEdition;
        std::string Author;
        std::string DateTime;
    } Cases[] = {
        {"作者", "2026年06月17日IP数据", "作者", "2026年06月17日"},
        {"作者", "2026年06月17日", "作者", "2026年06月17日"},
        {"作者", "IP数据2026", "作者", ""},
        {"作者", "甲IP数据乙IP数据", "作者", "甲"},
        {"作者", "2026ip数据", "作者", "2026ip数据"},  // letter case counts
        {"作者", "2026IP数", "作者", "2026IP数"},
        // The publisher text as stored: mark kept, not trimmed; neither is the edition.
        {" " + Mark + " 作者 ", " 2026 IP数据", " " + Mark + " 作者 ", " 2026 "},
    };
    // DateTime is the edition cut before the first "IP数据": the whole text when there is none, and
    // empty when it comes first. Author is the publisher text unchanged.
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.StoredAuthor + " / " + Case.StoredEdition);
        const auto Reader = ThreeRanges(Case.StoredAuthor, Case.StoredEdition).Open();
        EXPECT_EQ(Reader->DateTime(), Case.DateTime);
        EXPECT_EQ(Reader->Author(), Case.Author);
    }
}

// The version record is decoded like any other, redirects included.
TEST(SeekVersionTest, VersionRecordThroughRedirects)
{
    TFileImage Image;
    Image.PutIndex(0x400, {{MakeIP(1, 0, 0, 0), 0x100},
                           {MakeIP(2, 0, 0, 0), 0x140},
                           {MakeIP(255, 255, 255, 0), 0x180}});
    Image.PutPlainRecord(0x100, MakeIP(1, 255, 255, 255), "甲", "");
    Image.PutPlainRecord(0x140, MakeIP(2, 255, 255, 255), "乙", "");
    // Mode byte 1 to a redirect byte 2 to the publisher text; the edition after that 2.
    Image.Put32(0x180, 0xFFFFFFFF);
    // Mode byte 1 sends the whole location to 0x200, whose byte 2 puts the publisher at 0x240 and
    // the edition 4 bytes on, at 0x204.
    Image.PutRedirect(0x184, 1, 0x200);
    Image.PutRedirect(0x200, 2, 0x240);
    Image.PutText(0x204, "2026年06月17日IP数据");
    Image.PutText(0x240, "作者");
    const auto Reader = Image.Open();

    EXPECT_EQ(Reader->Author(), "作者");
    EXPECT_EQ(Reader->DateTime(), "2026年06月17日");
}

// The first request loads the version record into the cursor; later ones are
// served from memory.
TEST(SeekVersionTest, VersionTextsLoadedOnce)
{
    // The publisher text ends with the mark, which Author() keeps but the cursor's Country drops.
    const auto Reader = ThreeRanges(" 作者" + Mark, "2026年06月17日IP数据").Open();
    ASSERT_TRUE(Reader->Seek(0));
    EXPECT_EQ(Reader->Author(), " 作者" + Mark);
    // The first request leaves the version record in the cursor, with its edition uncut.
    EXPECT_EQ(FieldsOf(*Reader), (TFields{VersionStartIP, "255.255.255.255", " 作者", "2026年06月17日IP数据"}));

    // After Seek(0), neither request reloads, so the cursor keeps record 0.
    ASSERT_TRUE(Reader->Seek(0));
    EXPECT_EQ(Reader->DateTime(), "2026年06月17日");
    EXPECT_EQ(Reader->Author(), " 作者" + Mark);
    EXPECT_EQ(Reader->StartIP(), "  1.  0.  0.  0");
}

TEST(SeekVersionTest, VersionRecordReloadedWhileBothTextsEmpty)
{
    const struct {
        const char* StoredAuthor;
        const char* StoredEdition;
        bool Reloads;
    } Cases[] = {
        {"", "", true},
        {"", "IP数据", true},
        {"作者", "", false},
        {"作者", "IP数据", false},
        {"", "2026", false},
        {"", "2026IP数据", false},
    };
    // Reloading happens only while both Author() and DateTime() come out empty. An empty publisher
    // with "IP数据" cuts to an empty edition and still reloads; an empty publisher with "2026" does
    // not.
    for (const auto& Case : Cases) {
        SCOPED_TRACE(std::string(Case.StoredAuthor) + " / " + Case.StoredEdition);
        const auto Reader = ThreeRanges(Case.StoredAuthor, Case.StoredEdition).Open();
        ASSERT_TRUE(Reader->Seek(0));
        // Called only for its effect on the cursor.
        Reader->DateTime();
        EXPECT_EQ(Reader->StartIP(), VersionStartIP);  // the first request always loads

        const char* const Expected = Case.Reloads ? VersionStartIP : "  1.  0.  0.  0";
        ASSERT_TRUE(Reader->Seek(0));
        Reader->Author();
        EXPECT_EQ(Reader->StartIP(), Expected);
        ASSERT_TRUE(Reader->Seek(0));
        Reader->DateTime();
        EXPECT_EQ(Reader->StartIP(), Expected);
    }
}

}  // namespace

// Opening a database: the header check, the record count, and opening the
// file by name.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <typeinfo>

#include "base/Stream.h"
#include "FileImage.h"
#include "qqwry/QQWry.h"

namespace {

using namespace Tessarune;

// A header, and zero bytes after it up to ASize bytes in all.
std::string Header(std::uint32_t AFirst, std::uint32_t ALast, std::size_t ASize = 8)
{
    TFileImage Image;
    // Put32 returns the offset just past its four bytes, so AFirst fills bytes 0 to 3 and ALast
    // bytes 4 to 7, the two offsets of the header.
    Image.Put32(Image.Put32(0, AFirst), ALast);
    std::string Bytes = Image.Bytes();
    // Padding only ever lengthens the image, so the header stays whole; the cases use substr to
    // cut bytes off.
    Bytes.resize(std::max(ASize, Bytes.size()), '\0');
    return Bytes;
}

// Shared start of Reason when the index runs past the file; each case appends where the index ends
// and the file's size.
const std::string CutShort = "not a database in the QQWry layout, or cut short: ";

// Only the header and the index's place are checked: the index holds zeros.
TEST(QQWryHeaderTest, RecordCountFromHeader)
{
    // An empty Reason marks a rejection on the header alone. The count is (last - first) / 7, with
    // the version record's entry not counted: Header(8, 22, 29) has entries at 8, 15 and 22, so it
    // holds 2 records in 29 bytes. "one range" counts (21 - 8) / 7 = 1 and is rejected with no
    // reason. "index of part entries" counts 2 and is rejected with one, because its index spans
    // 28 - 8 + 7 = 27 bytes.
    const struct {
        const char* Name;
        std::string Bytes;
        std::optional<std::uint32_t> RecCount;  // nothing when rejected
        std::string Reason;                     // why, when rejected for more than the header
    } Cases[] = {
        {"empty file", "", std::nullopt, ""},
        {"7 bytes", Header(8, 22).substr(0, 7), std::nullopt, ""},
        {"first = last = 8", Header(8, 8), std::nullopt, ""},
        {"one range", Header(8, 21, 28), std::nullopt, ""},
        {"two ranges", Header(8, 22, 29), 2, ""},
        {"three ranges", Header(8, 29, 36), 3, ""},
        {"index at offset 0", Header(0, 14, 21), 2, ""},
        {"bytes after the index", Header(8, 22, 1000), 2, ""},
        {"first = last, far out", Header(500, 500), std::nullopt, ""},
        {"last below first", Header(22, 8), std::nullopt, ""},
        {"last far below first", Header(0xFFFFFFF0, 0x10), std::nullopt, ""},  // would wrap to 4
        {"last entry cut short by a byte", Header(8, 22, 28), std::nullopt,
         CutShort + "its index ends at byte 29 of a file of 28 bytes"},
        {"index beyond the file", Header(1000, 1014, 72), std::nullopt,
         CutShort + "its index ends at byte 1021 of a file of 72 bytes"},
        {"index reaching the end of the 32-bit range", Header(8, 0xFFFFFFFF, 72), std::nullopt,
         CutShort + "its index ends at byte 4294967302 of a file of 72 bytes"},
        {"index of part entries", Header(8, 28, 35), std::nullopt,
         "not a database in the QQWry layout: its index of 27 bytes is not a whole number of 7-byte entries"},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        if (!Case.RecCount) {
            try {
                TImageReader Reader(Case.Bytes);
                ADD_FAILURE() << "accepted with " << Reader.RecCount() << " records";
            } catch (const EQQWry& Error) {
                // what() is the same fixed text for every header rejection; the detail is in
                // Reason().
                EXPECT_STREQ(Error.what(), "LoadHeader Error");
                EXPECT_EQ(Error.Reason(), Case.Reason);
            }
            continue;
        }
        TImageReader Reader(Case.Bytes);
        EXPECT_EQ(Reader.RecCount(), *Case.RecCount);
        // The cursor starts out empty.
        EXPECT_EQ(Reader.StartIP(), "  0.  0.  0.  0");
        EXPECT_EQ(Reader.EndIP(), "  0.  0.  0.  0");
        EXPECT_EQ(Reader.Country(), "");
        EXPECT_EQ(Reader.Local(), "");
    }
}

// Two ranges and a version record; the version record is not counted, so readers over this image
// report 2 records.
TFileImage SmallDatabase()
{
    return PlainDatabase({{MakeIP(1, 0, 0, 0), MakeIP(1, 0, 0, 255), "甲", "一"},
                          {MakeIP(2, 0, 0, 0), MakeIP(2, 0, 0, 255), "乙", "二"}},
                         {MakeIP(255, 255, 255, 0), MakeIP(255, 255, 255, 255), "作者", "IP数据"});
}

// File names are UTF-8, as the reader takes them.
std::filesystem::path PathOf(const std::string& AName)
{
    // Going through std::u8string makes the path take the bytes as UTF-8, not in the narrow native
    // encoding a plain std::string would use.
    return std::u8string(AName.begin(), AName.end());
}

std::string Utf8Of(const std::filesystem::path& APath)
{
    // Turns a path back into UTF-8 bytes, the form FileName() and the open error are compared in.
    const std::u8string Text = APath.u8string();
    return std::string(Text.begin(), Text.end());
}

// Each test runs in a fresh, empty working directory of its own.
class TQQWryFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        FOldDirectory = std::filesystem::current_path();
        std::random_device Random;
        FDirectory = std::filesystem::temp_directory_path() /
                     ("tessarune-core-" + std::to_string(Random()) + std::to_string(Random()));
        ASSERT_TRUE(std::filesystem::create_directory(FDirectory));
        std::filesystem::current_path(FDirectory);
        // Re-read so FullPath matches the absolute path the reader builds from the working
        // directory.
        FDirectory = std::filesystem::current_path();  // as the system spells it
    }

    void TearDown() override
    {
        // The old working directory is restored first, so the directory being removed is no longer
        // the current one.
        std::filesystem::current_path(FOldDirectory);
        // The error_code overload keeps a failed cleanup from throwing out of TearDown.
        std::error_code Ignored;
        std::filesystem::remove_all(FDirectory, Ignored);
    }

    void Write(const std::string& AName, const std::string& ABytes)
    {
        std::ofstream Output(FDirectory / PathOf(AName), std::ios::binary);
        Output.write(ABytes.data(), static_cast<std::streamsize>(ABytes.size()));
        // An ASSERT in a helper returns only from the helper; the calling test goes on.
        ASSERT_TRUE(Output.good());
    }

    // The absolute UTF-8 path that FileName() and the open error must name.
    std::string FullPath(const std::string& AName) const { return Utf8Of(FDirectory / PathOf(AName)); }

    std::filesystem::path FOldDirectory;
    std::filesystem::path FDirectory;
};

TEST_F(TQQWryFileTest, EmptyNameOpensQQWryDatInWorkingDirectory)
{
    // A reader made with no name looks for QQWry.dat in the working directory and reports its full
    // path.
    Write("QQWry.dat", SmallDatabase().Bytes());
    TQQWryFile Reader;
    EXPECT_EQ(Reader.FileName(), FullPath("QQWry.dat"));
    EXPECT_EQ(Reader.RecCount(), 2u);
    std::string Address;
    EXPECT_TRUE(Reader.Find("2.0.0.1", Address));
    EXPECT_EQ(Address, "乙二");
}

TEST_F(TQQWryFileTest, NamedFileKeepsFullPath)
{
    Write("db.dat", SmallDatabase().Bytes());
    Write("数据.dat", SmallDatabase().Bytes());
    // The sub folder exists so that sub/../db.dat also resolves when the system walks through it.
    std::filesystem::create_directory(FDirectory / "sub");
    const struct {
        std::string Name;
        std::string Path;
    } Cases[] = {
        {"db.dat", FullPath("db.dat")},
        {"sub/../db.dat", FullPath("db.dat")},
        {"./sub/../数据.dat", FullPath("数据.dat")},
        {FullPath("db.dat"), FullPath("db.dat")},
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        TQQWryFile Reader(Case.Name);
        EXPECT_EQ(Reader.FileName(), Case.Path);
        EXPECT_EQ(Reader.RecCount(), 2u);
    }
}

TEST_F(TQQWryFileTest, FileThatCannotBeOpenedRaisesOpenErrorNamingFullPath)
{
    std::filesystem::create_directory(FDirectory / "folder.dat");
    const struct {
        std::string Name;
        std::string Path;
    } Cases[] = {
        {"", FullPath("QQWry.dat")},
        {"missing.dat", FullPath("missing.dat")},
        {FullPath("missing.dat"), FullPath("missing.dat")},
        {"folder.dat", FullPath("folder.dat")},  // a folder is no database file
    };
    for (const auto& Case : Cases) {
        SCOPED_TRACE(Case.Name);
        try {
            TQQWryFile Reader(Case.Name);
            ADD_FAILURE() << "opened " << Reader.FileName();
        } catch (const EFOpenError& Error) {
            const std::string Message = Error.what();
            // The message names the full path in quotes after a fixed start, then a reason that
            // must not be empty.
            const std::string Start = "Cannot open file \"" + Case.Path + "\". ";
            EXPECT_EQ(Message.substr(0, Start.size()), Start) << Message;
            EXPECT_GT(Message.size(), Start.size()) << "no reason given";
        } catch (const std::exception& Error) {
            ADD_FAILURE() << "raised " << typeid(Error).name() << ": " << Error.what();
        }
    }
}

TEST_F(TQQWryFileTest, UnusableHeaderRaisesLoadHeaderError)
{
    // An index from 8 to 15 holds a single range, too few, so the nameless reader rejects
    // QQWry.dat at load.
    Write("QQWry.dat", Header(8, 15));
    EXPECT_THROW(TQQWryFile Reader, EQQWry);
}

// The caller's stream stays open and usable once the reader over it is gone.
TEST_F(TQQWryFileTest, ReaderLeavesCallersStreamOpen)
{
    const std::string Bytes = SmallDatabase().Bytes();
    Write("db.dat", Bytes);
    TFileStream Stream(FullPath("db.dat"));
    {
        TQQWry Reader(Stream);
        EXPECT_EQ(Reader.RecCount(), 2u);
    }
    // With the reader destroyed at the end of its scope, the stream still gives back every byte
    // that was written.
    EXPECT_EQ(TStreamBytes(Stream).View(), Bytes);
}

}  // namespace

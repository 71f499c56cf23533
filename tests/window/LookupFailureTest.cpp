// Lookups that fail with an error rather than a false result. The database
// is read into memory when it opens, so the one error a lookup can still
// meet is running out of memory: decoding a location text needs a buffer
// three times the text's size. This program replaces operator new so that,
// while armed, it refuses blocks above a limit; one range of the fixture has
// a text so long that decoding it asks for more, the others ask for little.
#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

#include <QtTest>

#include "WindowTestbed.h"

namespace {

std::atomic<std::size_t> GLargestBlock{std::numeric_limits<std::size_t>::max()};

void* Allocate(std::size_t ASize)
{
    if (ASize > GLargestBlock.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    if (void* Block = std::malloc(ASize ? ASize : 1))
        return Block;
    throw std::bad_alloc();
}

}  // namespace

void* operator new(std::size_t ASize)
{
    return Allocate(ASize);
}

void* operator new[](std::size_t ASize)
{
    return Allocate(ASize);
}

void operator delete(void* ABlock) noexcept
{
    std::free(ABlock);
}

void operator delete[](void* ABlock) noexcept
{
    std::free(ABlock);
}

void operator delete(void* ABlock, std::size_t) noexcept
{
    std::free(ABlock);
}

void operator delete[](void* ABlock, std::size_t) noexcept
{
    std::free(ABlock);
}

namespace Tessarune::WindowTests {

namespace {

// Decoding the long text asks for about 1.8 MB, nothing else in a lookup
// for more than a few kilobytes.
constexpr std::size_t LongTextCharacters = 300000;  // 2 bytes each in code page 936
constexpr std::size_t ArmedLimit = 1u << 20;

// While alive, blocks above ArmedLimit are refused.
class TMemoryLimit {
public:
    TMemoryLimit() { GLargestBlock = ArmedLimit; }
    ~TMemoryLimit() { GLargestBlock = std::numeric_limits<std::size_t>::max(); }
    TMemoryLimit(const TMemoryLimit&) = delete;
    TMemoryLimit& operator=(const TMemoryLimit&) = delete;
};

// 1.0.0.0/24 and 10.20.30.0/24 as usual; 50.0.0.0/24 has the long text.
void WriteDatabaseWithLongText()
{
    std::string Long;
    for (std::size_t I = 0; I < LongTextCharacters; ++I)
        Long += "中";
    TQQWryBuilder Builder("Tessarune", "2026年06月01日");
    Builder.Add(IP(1, 0, 0, 0), IP(1, 0, 0, 255), "中国", "电信", 1);
    Builder.Add(IP(10, 20, 30, 0), IP(10, 20, 30, 255), "局域网", "", 2);
    Builder.Add(IP(50, 0, 0, 0), IP(50, 0, 0, 255), Long, "", 3);
    Builder.Save(DatabasePath().toStdString());
}

}  // namespace

class TLookupFailureTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void FailingLinesOfBatch_data();
    void FailingLinesOfBatch();
    void FailingSingleLookupShowsError();
};

void TLookupFailureTest::initTestCase()
{
    QApplication::setApplicationName(QStringLiteral("Tessarune"));
    // The fixture holds: the long range decodes in full when no limit is set.
    TWindowTestbed Bed(WriteDatabaseWithLongText);
    QVERIFY(Bed.SetText("Edit1", QStringLiteral("50.0.0.1")));
    QVERIFY(Bed.Click("Button1"));
    QCOMPARE(Bed.Caption(), QStringLiteral("True"));
    QCOMPARE(Bed.Text("Memo1").size(), qsizetype(LongTextCharacters));
}

void TLookupFailureTest::FailingLinesOfBatch_data()
{
    QTest::addColumn<QString>("List");
    QTest::addColumn<QString>("Caption");
    QTest::addColumn<QString>("Results");
    QTest::addColumn<QString>("GroupCaption");

    QTest::newRow("one failing line among others")
        << "1.0.0.1\n\n50.0.0.1\n10.20.30.1\n" << "错误行位置2" << "1.0.0.1----中国电信\r\n10.20.30.1----局域网\r\n"
        << "查询结果2";
    QTest::newRow("the last failing line is told") << "50.0.0.1\n1.0.0.1\n \n50.0.0.2\n9.9.9.9"
                                                   << "错误行位置3" << "1.0.0.1----中国电信\r\n ----\r\n9.9.9.9----\r\n"
                                                   << "查询结果3";
    QTest::newRow("every line fails") << "50.0.0.1" << "错误行位置0" << "" << "查询结果0";
}

void TLookupFailureTest::FailingLinesOfBatch()
{
    QFETCH(QString, List);
    QFETCH(QString, Caption);
    QFETCH(QString, Results);
    QFETCH(QString, GroupCaption);

    TWindowTestbed Bed(WriteDatabaseWithLongText);
    QVERIFY(Bed.SetText("Memo1", QStringLiteral("earlier results\n")));
    QVERIFY(Bed.SetText("Memo_IPlist", List));
    {
        TMemoryLimit Limit;
        QVERIFY(Bed.Click("Button3"));
    }
    QCOMPARE(Bed.Caption(), Caption);
    QCOMPARE(Bed.Text("Memo1"), Results);
    QCOMPARE(Bed.Text("GroupBox1"), GroupCaption);
    QCOMPARE(Bed.Log.Errors, QStringList());
    QCOMPARE(Bed.Log.Messages, QStringList());
}

// An error escaping a handler goes to the error box, and the window goes on.
void TLookupFailureTest::FailingSingleLookupShowsError()
{
    TWindowTestbed Bed(WriteDatabaseWithLongText);
    QVERIFY(Bed.SetText("Edit1", QStringLiteral("50.0.0.1")));
    {
        TMemoryLimit Limit;
        QVERIFY(Bed.Click("Button1"));
    }
    QCOMPARE(Bed.Log.Errors.size(), 1);
    QVERIFY2(Bed.Log.Errors.front().endsWith(QLatin1Char('.')), qPrintable(Bed.Log.Errors.front()));
    QCOMPARE(Bed.Log.Errors.front(), Controls::ErrorText(QString::fromUtf8(std::bad_alloc().what())));

    QVERIFY(Bed.SetText("Edit1", QStringLiteral("10.20.30.1")));
    QVERIFY(Bed.Click("Button1"));
    QCOMPARE(Bed.Caption(), QStringLiteral("True"));
    QCOMPARE(Bed.Text("Memo1"), QStringLiteral("局域网"));
}

}  // namespace Tessarune::WindowTests

QTEST_MAIN(Tessarune::WindowTests::TLookupFailureTest)
#include "LookupFailureTest.moc"

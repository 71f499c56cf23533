// IPv6 in the window: with an MMDB file beside the QQWry file, typed
// addresses and list lines of either family are answered; without one, an
// IPv6 text is what it has always been.
#include <QtTest>

#include "mmdb/MmdbWriter.h"
#include "WindowTestbed.h"

namespace Tessarune::WindowTests {

namespace {

TIPv6Address IPv6(const char* AText)
{
    TIPv6Address Address;
    StrToIPv6(AText, Address);
    return Address;
}

// Tessarune.mmdb, which the window opens beside QQWry.dat: 2001:db8::/32 and
// 1.0.0.0/8, which the QQWry file answers first for 1.0.0.0/24.
void WriteDatabases()
{
    WriteSampleDatabase();
    const auto Record = [](const char* ACountry, const char* ALocal) {
        return TMmdbValue::Map(
            {{"country", TMmdbValue::Map({{"names", TMmdbValue::Map({{"zh-CN", TMmdbValue::String(ACountry)}})}})},
             {"tessarune", TMmdbValue::Map({{"local", TMmdbValue::String(ALocal)}})}});
    };
    TMmdbWriter Writer;
    Writer.InsertIPv4(IP(1, 0, 0, 0), IP(1, 255, 255, 255), Record("澳大利亚", ""));
    Writer.Insert(IPv6("2001:db8::"), IPv6("2001:db8:ffff:ffff:ffff:ffff:ffff:ffff"), Record("文档地址", " 示例前缀"));
    Writer.Save("Tessarune.mmdb", TMmdbMetadata());
}

}  // namespace

class TIPv6Test : public QObject {
    Q_OBJECT

private slots:
    void TypedAddressIsAnswered_data();
    void TypedAddressIsAnswered();
    void ListLinesOfBothFamilies();
};

void TIPv6Test::TypedAddressIsAnswered_data()
{
    QTest::addColumn<bool>("Mmdb");
    QTest::addColumn<QString>("Typed");
    QTest::addColumn<QString>("Caption");
    QTest::addColumn<QString>("Result");

    QTest::newRow("IPv6") << true << "2001:DB8::1" << "True" << "文档地址 示例前缀";
    QTest::newRow("with a zone") << true << "2001:db8::1%eth0" << "True" << "文档地址 示例前缀";
    QTest::newRow("IPv4-mapped: the QQWry file") << true << "::ffff:1.0.0.200" << "True" << "中国 电信";
    QTest::newRow("IPv4 the QQWry file holds") << true << "1.0.0.200" << "True" << "中国 电信";
    QTest::newRow("IPv4 only the MMDB holds") << true << "1.2.3.4" << "True" << "澳大利亚";
    QTest::newRow("IPv6 in no range") << true << "fe80::1" << "False" << "";
    QTest::newRow("no MMDB: IPv6") << false << "2001:db8::1" << "False" << "";
    QTest::newRow("no MMDB: IPv4") << false << "1.0.0.200" << "True" << "中国 电信";
}

// Typed key by key into the address box, then Enter.
void TIPv6Test::TypedAddressIsAnswered()
{
    QFETCH(bool, Mmdb);
    QFETCH(QString, Typed);
    QFETCH(QString, Caption);
    QFETCH(QString, Result);

    TWindowTestbed Bed(Mmdb ? WriteDatabases : WriteSampleDatabase);
    auto* Edit = Bed.Find<QLineEdit>("Edit1");
    QVERIFY(Edit);
    Edit->clear();
    Edit->setFocus();
    QTest::keyClicks(Edit, Typed);
    QTest::keyClick(Edit, Qt::Key_Return);

    QCOMPARE(Bed.Caption(), Caption);
    QCOMPARE(Bed.Text("Memo1"), Result);
    QCOMPARE(Bed.Log.Errors, QStringList());
}

void TIPv6Test::ListLinesOfBothFamilies()
{
    TWindowTestbed Bed(WriteDatabases);
    QVERIFY(Bed.SetText("Memo_IPlist", QStringLiteral("1.0.0.1\n2001:db8::5\nfe80::1\n::ffff:1.0.0.1\n8.8.8.8\n")));
    QVERIFY(Bed.Click("Button3"));
    QCOMPARE(Bed.Text("Memo1"), QStringLiteral("1.0.0.1----中国 电信\r\n2001:db8::5----文档地址 示例前缀\r\n"
                                                "fe80::1----\r\n::ffff:1.0.0.1----中国 电信\r\n8.8.8.8----\r\n"));
    QCOMPARE(Bed.Text("GroupBox1"), QStringLiteral("查询结果5"));
}

}  // namespace Tessarune::WindowTests

QTEST_MAIN(Tessarune::WindowTests::TIPv6Test)
#include "IPv6Test.moc"

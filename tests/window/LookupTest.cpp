// The lookup commands: one address from Edit1, the address list filled from
// the clipboard or by dropping, and the batch lookup of that list.
#include <functional>
#include <memory>
#include <vector>

#include <QMimeData>
#include <QTemporaryFile>
#include <QUrl>
#include <QtTest>

#include "WindowTestbed.h"

namespace Tessarune::WindowTests {

class TLookupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void SingleLookup_data();
    void SingleLookup();

    void PasteCountsLines_data();
    void PasteCountsLines();

    void BatchLookup_data();
    void BatchLookup();
    void BatchOfEmptyListShowsMessage();
    void ShiftEnterBreaksLine();
    void EnterPressesTheBoxButton();

    void DropFillsList_data();
    void DropFillsList();
    void DropOfHugeFilesRefused_data();
    void DropOfHugeFilesRefused();
};

void TLookupTest::initTestCase()
{
    QApplication::setApplicationName(QStringLiteral("Tessarune"));
}

void TLookupTest::SingleLookup_data()
{
    QTest::addColumn<QString>("Address");
    QTest::addColumn<QString>("Caption");
    QTest::addColumn<QString>("Result");

    QTest::newRow("the address Edit1 starts with") << QString() << "True" << "江苏南京示例网络";
    QTest::newRow("mark removed, ends trimmed") << "1.0.0.200" << "True" << "中国 电信";
    QTest::newRow("empty local text") << "10.20.30.255" << "True" << "局域网";
    QTest::newRow("in no range") << "9.9.9.9" << "False" << "";
    QTest::newRow("letters only") << "localhost" << "False" << "";
}

void TLookupTest::SingleLookup()
{
    QFETCH(QString, Address);
    QFETCH(QString, Caption);
    QFETCH(QString, Result);

    TWindowTestbed Bed;
    QVERIFY(Bed.SetText("Memo1", QStringLiteral("earlier\r\ntext\r\n")));
    if (!Address.isEmpty())
        QVERIFY(Bed.SetText("Edit1", Address));
    QVERIFY(Bed.Click("Button1"));

    QCOMPARE(Bed.Caption(), Caption);
    QCOMPARE(Bed.Text("Memo1"), Result);
    QCOMPARE(Bed.Log.Messages, QStringList());
    QCOMPARE(Bed.Log.Errors, QStringList());
}

void TLookupTest::PasteCountsLines_data()
{
    QTest::addColumn<QString>("Clipboard");
    QTest::addColumn<QString>("List");
    QTest::addColumn<QString>("Status");

    QTest::newRow("three lines ending with a break")
        << "1.0.0.1\n9.9.9.9\n10.20.30.40\n" << "1.0.0.1\r\n9.9.9.9\r\n10.20.30.40\r\n" << "待查列表数3";
    QTest::newRow("CR LF, last line without a break")
        << "1.0.0.1\r\n\r\n9.9.9.9" << "1.0.0.1\r\n\r\n9.9.9.9" << "待查列表数3";
    QTest::newRow("CR alone breaks lines") << "a\rb\r" << "a\r\nb\r\n" << "待查列表数2";
    QTest::newRow("empty clipboard") << "" << "" << "待查列表数0";
    QTest::newRow("line separator breaks lines")
        << QStringLiteral("1.0.0.1\u20289.9.9.9\n") << "1.0.0.1\r\n9.9.9.9\r\n" << "待查列表数2";
}

void TLookupTest::PasteCountsLines()
{
    QFETCH(QString, Clipboard);
    QFETCH(QString, List);
    QFETCH(QString, Status);

    TWindowTestbed Bed;
    QVERIFY(Bed.SetText("Memo_IPlist", QStringLiteral("replaced\nby the paste\n")));
    QApplication::clipboard()->setText(Clipboard);
    QVERIFY(Bed.Click("Button6"));

    QCOMPARE(Bed.Text("Memo_IPlist"), List);
    QCOMPARE(Bed.Text("StatusPanel0"), Status);
}

void TLookupTest::BatchLookup_data()
{
    QTest::addColumn<QString>("List");
    QTest::addColumn<QString>("Results");
    QTest::addColumn<QString>("GroupCaption");

    const QString Long(5000, QLatin1Char('7'));
    QTest::newRow("empty line skipped")
        << "1.0.0.1\n\n114.114.114.114" << "1.0.0.1----中国 电信\r\n114.114.114.114----江苏南京示例网络\r\n"
        << "查询结果2";
    QTest::newRow("line breaks only") << "\n\n\n" << "" << "查询结果0";
    QTest::newRow("blank-only lines are looked up")
        << " \n   \n" << " ----\r\n   ----\r\n" << "查询结果2";
    QTest::newRow("lines kept as they are, misses listed, duplicates repeated")
        << " 10.20.30.1 \n9.9.9.9\nnot an address\n10.20.30.1\n10.20.30.1"
        << " 10.20.30.1 ----局域网\r\n9.9.9.9----\r\nnot an address----\r\n10.20.30.1----局域网\r\n"
           "10.20.30.1----局域网\r\n"
        << "查询结果5";
    QTest::newRow("a long line stays whole") << Long << Long + "----\r\n" << "查询结果1";
    QTest::newRow("line and paragraph separators break lines")
        << QStringLiteral("1.0.0.1\u2028114.114.114.114\u20299.9.9.9\u2028")
        << "1.0.0.1----中国 电信\r\n114.114.114.114----江苏南京示例网络\r\n9.9.9.9----\r\n" << "查询结果3";
}

void TLookupTest::BatchLookup()
{
    QFETCH(QString, List);
    QFETCH(QString, Results);
    QFETCH(QString, GroupCaption);

    TWindowTestbed Bed;
    const QString Caption = Bed.Caption();
    QVERIFY(Bed.SetText("Memo1", QStringLiteral("earlier results\n")));
    QVERIFY(Bed.SetText("Memo2", QStringLiteral("matching\n")));
    QVERIFY(Bed.SetText("Memo3", QStringLiteral("others\n")));
    QVERIFY(Bed.SetText("Memo_IPlist", List));
    QVERIFY(Bed.Click("Button3"));

    QCOMPARE(Bed.Text("Memo1"), Results);
    QCOMPARE(Bed.Text("GroupBox1"), GroupCaption);
    QCOMPARE(Bed.Caption(), Caption);
    QCOMPARE(Bed.Text("Memo2"), QStringLiteral("matching\r\n"));
    QCOMPARE(Bed.Text("Memo3"), QStringLiteral("others\r\n"));
    QCOMPARE(Bed.Log.Messages, QStringList());
    QCOMPARE(Bed.Log.Errors, QStringList());
}

void TLookupTest::BatchOfEmptyListShowsMessage()
{
    TWindowTestbed Bed;
    const QString Caption = Bed.Caption();
    QVERIFY(Bed.SetText("Memo1", QStringLiteral("earlier results\n")));
    QVERIFY(Bed.Click("Button3"));

    QCOMPARE(Bed.Log.Messages, QStringList{QStringLiteral("IP列表不能为空.")});
    QCOMPARE(Bed.Text("Memo1"), QStringLiteral("earlier results\r\n"));
    QCOMPARE(Bed.Text("GroupBox1"), QStringLiteral("查询结果"));
    QCOMPARE(Bed.Caption(), Caption);
}

// Shift+Enter breaks the line as Enter does: the batch takes two lines.
void TLookupTest::ShiftEnterBreaksLine()
{
    TWindowTestbed Bed;
    auto* Memo = Bed.Find<TTextBox>("Memo_IPlist");
    QVERIFY(Memo);
    QTest::keyClicks(Memo, QStringLiteral("1.0.0.1"));
    QTest::keyClick(Memo, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(Memo, QStringLiteral("114.114.114.114"));
    QCOMPARE(Memo->Lines(), (QStringList{QStringLiteral("1.0.0.1"), QStringLiteral("114.114.114.114")}));

    QVERIFY(Bed.Click("Button3"));
    QCOMPARE(Bed.Text("Memo1"), QStringLiteral("1.0.0.1----中国 电信\r\n114.114.114.114----江苏南京示例网络\r\n"));
    QCOMPARE(Bed.Text("GroupBox1"), QStringLiteral("查询结果2"));
}

// Dropped text, or the text of a dropped file, replaces the list as pasting
// does. A file is read as UTF-8, without a byte order mark, when it is valid
// UTF-8, else as code page 936.
void TLookupTest::DropFillsList_data()
{
    QTest::addColumn<bool>("AsFile");
    QTest::addColumn<QByteArrayList>("Dropped");
    QTest::addColumn<QString>("List");
    QTest::addColumn<QString>("Status");

    // 局域网 and € in code page 936.
    const QByteArray CP936("\xBE\xD6\xD3\xF2\xCD\xF8 \x80");
    QTest::newRow("text") << false << QByteArrayList{"1.0.0.1\n9.9.9.9\n"} << "1.0.0.1\r\n9.9.9.9\r\n"
                          << "待查列表数2";
    QTest::newRow("text file") << true << QByteArrayList{"1.0.0.1\r\n\r\n局域网\r\n10.0.0.1"}
                               << "1.0.0.1\r\n\r\n局域网\r\n10.0.0.1" << "待查列表数4";
    // Each file's lines stay apart from the next file's.
    QTest::newRow("two files, the first without a last line break")
        << true << QByteArrayList{"1.0.0.1", "9.9.9.9\n"} << "1.0.0.1\r\n9.9.9.9\r\n" << "待查列表数2";
    QTest::newRow("UTF-8 file with a byte order mark")
        << true << QByteArrayList{"\xEF\xBB\xBF" "1.0.0.1\r\n局域网\r\n"} << "1.0.0.1\r\n局域网\r\n" << "待查列表数2";
    QTest::newRow("code page 936 file")
        << true << QByteArrayList{"1.0.0.1\r\n" + CP936 + "\r\n"} << "1.0.0.1\r\n局域网 €\r\n" << "待查列表数2";
    QTest::newRow("a code page 936 file and a UTF-8 file, each read in its own")
        << true << QByteArrayList{CP936, "\xEF\xBB\xBF局域网\n"} << "局域网 €\r\n局域网\r\n" << "待查列表数2";
}

namespace {

// A new temporary file kept in AFiles, filled by AFill; its address, or an
// empty one when it could not be made.
QUrl TemporaryFile(std::vector<std::unique_ptr<QTemporaryFile>>& AFiles, const std::function<bool(QFile&)>& AFill)
{
    auto File = std::make_unique<QTemporaryFile>();
    if (!File->open() || !AFill(*File))
        return {};
    File->close();
    AFiles.push_back(std::move(File));
    return QUrl::fromLocalFile(AFiles.back()->fileName());
}

// Drops AData on the address list the way a drag from another program does.
void DropOnList(TTextBox* AList, QMimeData& AData)
{
    const QPointF Point(20, 20);
    QDragEnterEvent Enter(Point.toPoint(), Qt::CopyAction, &AData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(AList->viewport(), &Enter);
    QVERIFY(Enter.isAccepted());
    QDropEvent Drop(Point, Qt::CopyAction, &AData, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(AList->viewport(), &Drop);
}

}  // namespace

void TLookupTest::DropFillsList()
{
    QFETCH(bool, AsFile);
    QFETCH(QByteArrayList, Dropped);
    QFETCH(QString, List);
    QFETCH(QString, Status);

    TWindowTestbed Bed;
    auto* Memo = Bed.Find<TTextBox>("Memo_IPlist");
    QVERIFY(Memo);
    Memo->setPlainText(QStringLiteral("replaced\n"));

    QMimeData Data;
    std::vector<std::unique_ptr<QTemporaryFile>> Files;
    if (AsFile) {
        QList<QUrl> Urls;
        for (const QByteArray& Bytes : Dropped) {
            Urls << TemporaryFile(Files, [&Bytes](QFile& AFile) { return AFile.write(Bytes) == Bytes.size(); });
            QVERIFY(!Urls.back().isEmpty());
        }
        Data.setUrls(Urls);
    } else {
        Data.setText(QString::fromUtf8(Dropped.join()));
    }
    DropOnList(Memo, Data);

    QCOMPARE(Bed.Text("Memo_IPlist"), List);
    QCOMPARE(Bed.Text("StatusPanel0"), Status);
    QCOMPARE(Bed.Log.Messages, QStringList());
}

// Files of more than 256 MB, alone or together, are refused before any of
// them is read: a message names the file that passes the limit, and the list
// stays as it was. The files are sparse, so they take no room.
void TLookupTest::DropOfHugeFilesRefused_data()
{
    QTest::addColumn<QList<qint64>>("Sizes");

    constexpr qint64 Limit = 256LL * 1024 * 1024;
    QTest::newRow("one file one byte over") << QList<qint64>{Limit + 1};
    QTest::newRow("two files together one byte over") << QList<qint64>{Limit / 2, Limit / 2 + 1};
    QTest::newRow("a small file, then a huge one") << QList<qint64>{10, 4 * Limit};
}

void TLookupTest::DropOfHugeFilesRefused()
{
    QFETCH(QList<qint64>, Sizes);

    TWindowTestbed Bed;
    auto* Memo = Bed.Find<TTextBox>("Memo_IPlist");
    QVERIFY(Memo);
    Memo->setPlainText(QStringLiteral("kept\n"));

    QMimeData Data;
    std::vector<std::unique_ptr<QTemporaryFile>> Files;
    QList<QUrl> Urls;
    for (const qint64 Size : Sizes) {
        Urls << TemporaryFile(Files, [Size](QFile& AFile) { return AFile.resize(Size); });
        QVERIFY(!Urls.back().isEmpty());
    }
    Data.setUrls(Urls);
    DropOnList(Memo, Data);

    QCOMPARE(Bed.Text("Memo_IPlist"), QStringLiteral("kept\r\n"));
    QCOMPARE(Bed.Text("StatusPanel0"), QString());
    // The message shows once the drop is over.
    QTRY_COMPARE(Bed.Log.Messages.size(), 1);
    const QString& Message = Bed.Log.Messages.first();
    QVERIFY2(Message.contains(QStringLiteral("256 MB")), qPrintable(Message));
    QVERIFY2(Message.contains(QDir::toNativeSeparators(Files.back()->fileName())), qPrintable(Message));
}

// Enter in the address box presses "查询", in the filter box "筛选".
void TLookupTest::EnterPressesTheBoxButton()
{
    TWindowTestbed Bed;
    Bed.Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Bed.Form.get()));
    auto* Address = Bed.Find<QLineEdit>("Edit1");
    QVERIFY(Bed.SetText("Edit1", QStringLiteral("1.0.0.200")));
    Address->setFocus();
    QTest::keyClick(Address, Qt::Key_Return);
    QCOMPARE(Bed.Caption(), QStringLiteral("True"));
    QCOMPARE(Bed.Text("Memo1"), QStringLiteral("中国 电信"));

    QVERIFY(Bed.SetText("Memo1", QStringLiteral("1.0.0.1----中国 电信\n8.8.8.8----美国\n")));
    auto* Filter = Bed.Find<QLineEdit>("Edit_search");
    QVERIFY(Bed.SetText("Edit_search", QStringLiteral("美国")));
    Filter->setFocus();
    QTest::keyClick(Filter, Qt::Key_Enter);
    QCOMPARE(Bed.Text("Memo2"), QStringLiteral("8.8.8.8----美国\r\n"));
}

}  // namespace Tessarune::WindowTests

QTEST_MAIN(Tessarune::WindowTests::TLookupTest)
#include "LookupTest.moc"

// The lookup commands: one address from Edit1, the address list filled from
// the clipboard or by dropping, and the batch lookup of that list.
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

    void DropFillsList_data();
    void DropFillsList();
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

// Shift+Enter puts a line separator into the list, which the box shows as
// a line break: the batch takes it as one too.
void TLookupTest::ShiftEnterBreaksLine()
{
    TWindowTestbed Bed;
    auto* Memo = Bed.Find<QPlainTextEdit>("Memo_IPlist");
    QVERIFY(Memo);
    QTest::keyClicks(Memo, QStringLiteral("1.0.0.1"));
    QTest::keyClick(Memo, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(Memo, QStringLiteral("114.114.114.114"));
    QVERIFY(Memo->document()->toRawText().contains(QChar::LineSeparator));
    QCOMPARE(Memo->document()->blockCount(), 1);

    QVERIFY(Bed.Click("Button3"));
    QCOMPARE(Bed.Text("Memo1"), QStringLiteral("1.0.0.1----中国 电信\r\n114.114.114.114----江苏南京示例网络\r\n"));
    QCOMPARE(Bed.Text("GroupBox1"), QStringLiteral("查询结果2"));
}

// Dropped text, or the text of a dropped file, replaces the list as pasting does.
void TLookupTest::DropFillsList_data()
{
    QTest::addColumn<bool>("AsFile");
    QTest::addColumn<QStringList>("Dropped");
    QTest::addColumn<QString>("List");
    QTest::addColumn<QString>("Status");

    QTest::newRow("text") << false << QStringList{"1.0.0.1\n9.9.9.9\n"} << "1.0.0.1\r\n9.9.9.9\r\n"
                          << "待查列表数2";
    QTest::newRow("text file") << true << QStringList{"1.0.0.1\r\n\r\n局域网\r\n10.0.0.1"}
                               << "1.0.0.1\r\n\r\n局域网\r\n10.0.0.1" << "待查列表数4";
    // Each file's lines stay apart from the next file's.
    QTest::newRow("two files, the first without a last line break")
        << true << QStringList{"1.0.0.1", "9.9.9.9\n"} << "1.0.0.1\r\n9.9.9.9\r\n" << "待查列表数2";
}

void TLookupTest::DropFillsList()
{
    QFETCH(bool, AsFile);
    QFETCH(QStringList, Dropped);
    QFETCH(QString, List);
    QFETCH(QString, Status);

    TWindowTestbed Bed;
    auto* Memo = Bed.Find<QPlainTextEdit>("Memo_IPlist");
    QVERIFY(Memo);
    Memo->setPlainText(QStringLiteral("replaced\n"));

    QMimeData Data;
    std::vector<std::unique_ptr<QTemporaryFile>> Files;
    if (AsFile) {
        QList<QUrl> Urls;
        for (const QString& Text : Dropped) {
            Files.push_back(std::make_unique<QTemporaryFile>());
            QVERIFY(Files.back()->open());
            Files.back()->write(Text.toUtf8());
            Files.back()->close();
            Urls << QUrl::fromLocalFile(Files.back()->fileName());
        }
        Data.setUrls(Urls);
    } else {
        Data.setText(Dropped.join(QString()));
    }
    const QPointF Point(20, 20);
    QDragEnterEvent Enter(Point.toPoint(), Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Memo->viewport(), &Enter);
    QVERIFY(Enter.isAccepted());
    QDropEvent Drop(Point, Qt::CopyAction, &Data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Memo->viewport(), &Drop);

    QCOMPARE(Bed.Text("Memo_IPlist"), List);
    QCOMPARE(Bed.Text("StatusPanel0"), Status);
}

}  // namespace Tessarune::WindowTests

QTEST_MAIN(Tessarune::WindowTests::TLookupTest)
#include "LookupTest.moc"

// The result filter, which splits Memo1 into Memo2 and Memo3 and then takes
// the matching lines out of Memo1, and the three copy buttons.
#include <QtTest>

#include "WindowTestbed.h"

namespace Tessarune::WindowTests {

class TFilterCopyTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void FilterSplitsResults_data();
    void FilterSplitsResults();
    void FilterAfterBatch();

    void CopyButtons_data();
    void CopyButtons();
};

void TFilterCopyTest::initTestCase()
{
    QApplication::setApplicationName(QStringLiteral("Tessarune"));
}

void TFilterCopyTest::FilterSplitsResults_data()
{
    QTest::addColumn<QString>("Results");
    QTest::addColumn<QString>("Filter");
    QTest::addColumn<QString>("Matching");
    QTest::addColumn<QString>("Others");

    QTest::newRow("split by the filter") << "a----X\nb----Y\n" << "X" << "a----X\r\n" << "b----Y\r\n";
    QTest::newRow("empty filter matches nothing")
        << "a----X\nb----Y\n" << "" << "" << "a----X\r\nb----Y\r\n";
    QTest::newRow("letter case counts") << "a----X\nb----Y\n" << "x" << "" << "a----X\r\nb----Y\r\n";
    QTest::newRow("empty results") << "" << "X" << "" << "";
    QTest::newRow("order kept, last line without a break, empty line")
        << "1----中国\n2----美国\n\n3----中国电信" << "中国" << "1----中国\r\n3----中国电信\r\n"
        << "2----美国\r\n\r\n";
    QTest::newRow("line separator breaks lines")
        << QStringLiteral("a----X\u2028b----Y\u2028") << "X" << "a----X\r\n" << "b----Y\r\n";
}

void TFilterCopyTest::FilterSplitsResults()
{
    QFETCH(QString, Results);
    QFETCH(QString, Filter);
    QFETCH(QString, Matching);
    QFETCH(QString, Others);

    TWindowTestbed Bed;
    QVERIFY(Bed.SetText("Memo1", Results));
    QVERIFY(Bed.SetText("Memo2", QStringLiteral("old matching\n")));
    QVERIFY(Bed.SetText("Memo3", QStringLiteral("old others\n")));
    QVERIFY(Bed.SetText("Edit_search", Filter));
    QVERIFY(Bed.Click("Button2"));

    QCOMPARE(Bed.Text("Memo2"), Matching);
    QCOMPARE(Bed.Text("Memo3"), Others);
    QCOMPARE(Bed.Text("Memo1"), Others);  // Button8 took the matching lines out
    QCOMPARE(Bed.Text("GroupBox1"), QStringLiteral("查询结果"));

    // Filtering what is left again finds nothing more to match.
    QVERIFY(Bed.Click("Button2"));
    QCOMPARE(Bed.Text("Memo2"), QString());
    QCOMPARE(Bed.Text("Memo3"), Others);
    QCOMPARE(Bed.Text("Memo1"), Others);
}

// From the list to the clipboard: batch, filter, then each copy button.
void TFilterCopyTest::FilterAfterBatch()
{
    TWindowTestbed Bed;
    QVERIFY(Bed.SetText("Memo_IPlist", QStringLiteral("1.0.0.1\n10.20.30.40\n9.9.9.9\n1.0.0.9\n")));
    QVERIFY(Bed.Click("Button3"));
    QVERIFY(Bed.SetText("Edit_search", QStringLiteral("电信")));
    QVERIFY(Bed.Click("Button2"));

    QCOMPARE(Bed.Text("Memo2"), QStringLiteral("1.0.0.1----中国 电信\r\n1.0.0.9----中国 电信\r\n"));
    QCOMPARE(Bed.Text("Memo3"), QStringLiteral("10.20.30.40----局域网\r\n9.9.9.9----\r\n"));
    QCOMPARE(Bed.Text("Memo1"), QStringLiteral("10.20.30.40----局域网\r\n9.9.9.9----\r\n"));
    QCOMPARE(Bed.Text("GroupBox1"), QStringLiteral("查询结果4"));

    QVERIFY(Bed.Click("Button4"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("1.0.0.1----中国 电信\r\n1.0.0.9----中国 电信\r\n"));
    QVERIFY(Bed.Click("Button5"));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("10.20.30.40----局域网\r\n9.9.9.9----\r\n"));
}

void TFilterCopyTest::CopyButtons_data()
{
    QTest::addColumn<QString>("Button");
    QTest::addColumn<QString>("Memo");

    QTest::newRow("Button5 copies Memo1") << "Button5" << "Memo1";
    QTest::newRow("Button4 copies Memo2") << "Button4" << "Memo2";
    QTest::newRow("Button7 copies Memo3") << "Button7" << "Memo3";
}

void TFilterCopyTest::CopyButtons()
{
    QFETCH(QString, Button);
    QFETCH(QString, Memo);

    TWindowTestbed Bed;
    const QByteArray ButtonName = Button.toLatin1();
    auto* Box = Bed.Find<TTextBox>(Memo.toLatin1().constData());
    QVERIFY(Box);
    // The other boxes hold texts that a wrong button would copy.
    for (const char* Other : {"Memo1", "Memo2", "Memo3"})
        QVERIFY(Bed.SetText(Other, QStringLiteral("from %1\n").arg(QLatin1String(Other))));

    Box->setPlainText(QStringLiteral("first\nsecond 中文\nlast"));
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QVERIFY(Bed.Click(ButtonName.constData()));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("first\r\nsecond 中文\r\nlast"));
    QCOMPARE(Box->SelectionStart(), 0);
    QCOMPARE(Box->SelectionEnd(), Box->CharacterCount());

    Box->clear();
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QVERIFY(Bed.Click(ButtonName.constData()));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("before"));
}

}  // namespace Tessarune::WindowTests

QTEST_MAIN(Tessarune::WindowTests::TFilterCopyTest)
#include "FilterCopyTest.moc"

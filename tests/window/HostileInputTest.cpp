// The window under huge and hostile input: a million pasted addresses, a
// 10 MB line, binary garbage in the address list, and filters of every
// kind. Nothing may crash; the batch always ends with its caption. How long
// each case takes is printed, never checked.
#include <algorithm>

#include <QElapsedTimer>
#include <QtTest>

#include "WindowTestbed.h"

namespace Tessarune::WindowTests {

namespace {

// A short, printable view of a possibly huge text with control characters.
QString Shown(const QString& AText)
{
    constexpr qsizetype MostShown = 40;
    QString Result;
    for (qsizetype I = 0; I < std::min(AText.size(), MostShown); ++I) {
        const QChar Char = AText[I];
        if (Char.unicode() < 0x20 || Char.unicode() >= 0x7F)
            Result += QStringLiteral("\\u%1").arg(Char.unicode(), 4, 16, QLatin1Char('0'));
        else
            Result += Char;
    }
    if (AText.size() > MostShown)
        Result += QStringLiteral("... (%1 characters)").arg(AText.size());
    return Result;
}

// Where two line lists first differ, told without printing huge lines;
// empty when they are equal.
QString FirstDifference(const QStringList& AActual, const QStringList& AExpected)
{
    const qsizetype Common = std::min(AActual.size(), AExpected.size());
    for (qsizetype I = 0; I < Common; ++I)
        if (AActual[I] != AExpected[I])
            return QStringLiteral("line %1 is \"%2\", expected \"%3\"").arg(I).arg(Shown(AActual[I]), Shown(AExpected[I]));
    if (AActual.size() != AExpected.size())
        return QStringLiteral("%1 lines, expected %2").arg(AActual.size()).arg(AExpected.size());
    return {};
}

// The lines of a text box as it holds them, the empty last one after a
// final line break included.
QStringList Blocks(const TTextBox* AMemo)
{
    return AMemo->Lines();
}

// A text box's expected lines: each of ALines, then the empty one after the last break.
QStringList Boxed(QStringList ALines)
{
    ALines << QString();
    return ALines;
}

// The lines of AText split at CR LF, CR and LF, empty ones left out.
QStringList NonEmptyLines(const QString& AText)
{
    QString Text = AText;
    Text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QStringList Lines = Text.split(QLatin1Char('\n'));
    Lines.removeAll(QString());
    return Lines;
}

QString Chars(std::initializer_list<char16_t> ACodes)
{
    QString Result;
    for (const char16_t Code : ACodes)
        Result += QChar(Code);
    return Result;
}

// Pastes AText into the address list the way a user does.
void Paste(const TWindowTestbed& ABed, const QString& AText)
{
    QApplication::clipboard()->setText(AText);
    QVERIFY(ABed.Click("Button6"));
}

}  // namespace

class THostileInputTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void MillionPastedAddresses();
    void TenMegabyteLine();

    void GarbageLines_data();
    void GarbageLines();

    void FilterTexts_data();
    void FilterTexts();
};

void THostileInputTest::initTestCase()
{
    QApplication::setApplicationName(QStringLiteral("Tessarune"));
}

void THostileInputTest::MillionPastedAddresses()
{
    constexpr int Count = 1'000'000;
    // Line I holds address I % 4, so each result line can be told from its number.
    const QString Addresses[] = {QStringLiteral("1.0.0.1"), QStringLiteral("9.9.9.9"),
                                 QStringLiteral("114.114.114.114"), QStringLiteral("10.20.30.40")};
    const QString Results[] = {QStringLiteral("1.0.0.1----中国 电信"), QStringLiteral("9.9.9.9----"),
                               QStringLiteral("114.114.114.114----江苏南京示例网络"),
                               QStringLiteral("10.20.30.40----局域网")};
    QString List;
    List.reserve(Count * 16);
    for (int I = 0; I < Count; ++I)
        List += Addresses[I % 4] + QLatin1Char('\n');

    TWindowTestbed Bed;
    const QString Caption = Bed.Caption();
    QElapsedTimer Timer;
    Timer.start();
    Paste(Bed, List);
    List.clear();
    qInfo("pasting %d lines took %lld ms", Count, static_cast<long long>(Timer.restart()));
    QCOMPARE(Bed.Text("StatusPanel0"), QStringLiteral("待查列表数1000000"));

    QVERIFY(Bed.Click("Button3"));
    qInfo("the batch of %d lines took %lld ms", Count, static_cast<long long>(Timer.elapsed()));

    QCOMPARE(Bed.Text("GroupBox1"), QStringLiteral("查询结果1000000"));
    const auto* Memo1 = Bed.Find<TTextBox>("Memo1");
    QVERIFY(Memo1);
    const QStringList& Lines = Memo1->Lines();
    QCOMPARE(Lines.size(), Count + 1);
    QCOMPARE(Lines.back(), QString());
    for (const int Index : {0, 1, 2, 3, 4, 499'999, 500'000, 777'777, Count - 2, Count - 1})
        QCOMPARE(Lines[Index], Results[Index % 4]);
    QCOMPARE(Bed.Caption(), Caption);
    QCOMPARE(Bed.Log.Messages, QStringList());
    QCOMPARE(Bed.Log.Errors, QStringList());
}

void THostileInputTest::TenMegabyteLine()
{
    constexpr qsizetype Length = 10'000'000;
    QString Line;
    Line.reserve(Length);
    while (Line.size() < Length)
        Line += QStringLiteral("1234567890.");
    Line.truncate(Length);

    TWindowTestbed Bed;
    const QString Caption = Bed.Caption();
    QElapsedTimer Timer;
    Timer.start();
    Paste(Bed, Line);
    qInfo("pasting a line of %lld characters took %lld ms", static_cast<long long>(Length),
          static_cast<long long>(Timer.restart()));
    QCOMPARE(Bed.Text("StatusPanel0"), QStringLiteral("待查列表数1"));

    QVERIFY(Bed.Click("Button3"));
    qInfo("its batch took %lld ms", static_cast<long long>(Timer.elapsed()));

    QCOMPARE(Bed.Text("GroupBox1"), QStringLiteral("查询结果1"));
    const auto* Memo1 = Bed.Find<TTextBox>("Memo1");
    QVERIFY(Memo1);
    const QString Difference = FirstDifference(Blocks(Memo1), Boxed({Line + QStringLiteral("----")}));
    QVERIFY2(Difference.isEmpty(), qPrintable(Difference));
    QCOMPARE(Bed.Caption(), Caption);
    QCOMPARE(Bed.Log.Errors, QStringList());
}

// Pasted garbage, the lines as the address list splits them, none of them
// an address but the two plain ones among them.
void THostileInputTest::GarbageLines_data()
{
    QTest::addColumn<QString>("List");

    const QString Nul(QChar(0));
    const QString ControlChars = Chars({0x01, 0x02, 0x07, 0x08, 0x09, 0x0B, 0x0C, 0x1B, 0x1F, 0x7F, 0x85, 0x9F});
    const QString Surrogates = Chars({0xD800, u'a', 0xDFFF, 0xDC00, 0xD83D, u'b', 0xDBFF});
    const QString Replacement = Chars({0xFFFD, 0xFFFD, u'x', 0xFFFD});
    // U+E000, U+F8FF and U+F0000, U+10FFFD (supplementary private use).
    const QString PrivateUse = Chars({0xE000, 0xF8FF, 0xDB80, 0xDC00, 0xDBFF, 0xDFFD});
    const QString RightToLeft = Chars({0x200F, 0x202E, u'a', u'b', 0x061C, 0x05D0, 0x0627, 0x202C, 0x200E});
    const QString Mixed = ControlChars + Nul + Surrogates + Replacement + PrivateUse + RightToLeft;
    QString LongRun;
    while (LongRun.size() < 1'000'000)
        LongRun += Mixed;

    QTest::newRow("control characters") << ControlChars + "\n" + ControlChars.left(3) + "\n\n" + ControlChars.mid(5) + "\n";
    QTest::newRow("U+0000") << Nul + "\r\n" + Nul + Nul + Nul + "\r\nab" + Nul + "cd\r\n" + Nul;
    QTest::newRow("lone surrogates") << Surrogates + "\r" + QChar(0xD800) + "\r" + QChar(0xDC00) + "\r\r";
    QTest::newRow("U+FFFD and private use") << Replacement + "\n" + PrivateUse + "\r\n" + Replacement + PrivateUse;
    QTest::newRow("right-to-left marks") << RightToLeft + "\n" + QChar(0x202E) + "\r\n" + QChar(0x200F) + "\n";
    QTest::newRow("long runs between CR, CR LF and LF, addresses among them")
        << LongRun + "\r" + LongRun + "\r\n114.114.114.114\n\n\r\r\n" + Mixed + "\n" + LongRun + LongRun + "\r\n1.0.0.1\r" +
               Nul + "\n";
    QTest::newRow("breaks only around garbage") << "\r\n\r\n\n\r" + Mixed + "\r\r\n\n";
}

void THostileInputTest::GarbageLines()
{
    QFETCH(QString, List);

    TWindowTestbed Bed;
    const QString Caption = Bed.Caption();
    QElapsedTimer Timer;
    Timer.start();
    Paste(Bed, List);
    const auto* IPList = Bed.Find<TTextBox>("Memo_IPlist");
    QVERIFY(IPList);

    // The list's own split: its non-empty lines are the text's.
    QStringList Lines = Blocks(IPList);
    Lines.removeAll(QString());
    QString Difference = FirstDifference(Lines, NonEmptyLines(List));
    QVERIFY2(Difference.isEmpty(), qPrintable(QStringLiteral("the list: ") + Difference));

    QVERIFY(Bed.Click("Button3"));
    qInfo("pasting and the batch took %lld ms", static_cast<long long>(Timer.elapsed()));

    QStringList Results;
    for (const QString& Line : Lines) {
        QString Location;
        if (Line == QLatin1String("114.114.114.114"))
            Location = QStringLiteral("江苏南京示例网络");
        else if (Line == QLatin1String("1.0.0.1"))
            Location = QStringLiteral("中国 电信");
        Results << Line + QStringLiteral("----") + Location;
    }
    const auto* Memo1 = Bed.Find<TTextBox>("Memo1");
    QVERIFY(Memo1);
    Difference = FirstDifference(Blocks(Memo1), Boxed(Results));
    QVERIFY2(Difference.isEmpty(), qPrintable(QStringLiteral("the results: ") + Difference));
    QCOMPARE(Bed.Text("GroupBox1"), QStringLiteral("查询结果%1").arg(Results.size()));
    QCOMPARE(Bed.Caption(), Caption);
    QCOMPARE(Bed.Log.Messages, QStringList());
    QCOMPARE(Bed.Log.Errors, QStringList());
}

namespace {

// The result box the filters run over.
QStringList MixedResults()
{
    const QString Nul(QChar(0));
    return {
        QStringLiteral("1.0.0.1----中国 电信"),                   // 0
        QStringLiteral("9.9.9.9----"),                            // 1
        QString(),                                                // 2
        QStringLiteral(" "),                                      // 3
        QStringLiteral("a.*[(b----"),                             // 4
        QStringLiteral("abc") + Nul + QStringLiteral("def----"),  // 5
        Chars({0x01, 0x1B, u'[', u'3', u'1', u'm', 0x7F}) + QStringLiteral("----"),  // 6
        QString(100'000, QLatin1Char('x')),                                          // 7
        QString(50'000, QLatin1Char('x')) + QStringLiteral("----"),                  // 8
        QStringLiteral("114.114.114.114----江苏南京示例网络"),                      // 9
        QStringLiteral("ABC----X"),                                                  // 10
        QStringLiteral("----中国----"),                                              // 11
        QStringLiteral("114.114.114.114----江苏南京示例网络 ") + Chars({0xD800}),  // 12
    };
}

}  // namespace

void THostileInputTest::FilterTexts_data()
{
    QTest::addColumn<QString>("Filter");
    QTest::addColumn<QList<int>>("Matching");  // indexes into MixedResults

    QTest::newRow("empty") << QString() << QList<int>{};
    QTest::newRow("a single blank") << " " << QList<int>{0, 3, 12};
    QTest::newRow("the separator") << "----" << QList<int>{0, 1, 4, 5, 6, 8, 9, 10, 11, 12};
    QTest::newRow("regex-like") << ".*[(" << QList<int>{4};
    QTest::newRow("Chinese") << "中国" << QList<int>{0, 11};
    QTest::newRow("U+0000 alone") << QString(QChar(0)) << QList<int>{5};
    QTest::newRow("U+0000 inside") << QStringLiteral("c") + QChar(0) + QStringLiteral("d") << QList<int>{5};
    QTest::newRow("control characters") << Chars({0x01, 0x1B, u'['}) << QList<int>{6};
    QTest::newRow("letter case counts") << "abc" << QList<int>{5};
    QTest::newRow("100,000 characters") << QString(100'000, QLatin1Char('x')) << QList<int>{7};
    QTest::newRow("a whole line") << "114.114.114.114----江苏南京示例网络" << QList<int>{9, 12};
    QTest::newRow("nothing matches") << "不在" << QList<int>{};
}

void THostileInputTest::FilterTexts()
{
    QFETCH(QString, Filter);
    QFETCH(QList<int>, Matching);

    const QStringList Lines = MixedResults();
    QStringList Matched;
    QStringList Others;
    for (qsizetype I = 0; I < Lines.size(); ++I)
        (Matching.contains(static_cast<int>(I)) ? Matched : Others) << Lines[I];

    TWindowTestbed Bed;
    QVERIFY(Bed.SetText("Memo1", Lines.join(QLatin1Char('\n')) + QLatin1Char('\n')));
    QVERIFY(Bed.SetText("Memo2", QStringLiteral("old matching\n")));
    QVERIFY(Bed.SetText("Memo3", QStringLiteral("old others\n")));
    QVERIFY(Bed.SetText("Edit_search", Filter));
    QElapsedTimer Timer;
    Timer.start();
    QVERIFY(Bed.Click("Button2"));
    qInfo("the filter took %lld ms", static_cast<long long>(Timer.elapsed()));

    // The filter is the text as it was set.
    QVERIFY2(Bed.Text("Edit_search") == Filter,
             qPrintable(QStringLiteral("Edit_search holds \"%1\"").arg(Shown(Bed.Text("Edit_search")))));

    const struct {
        const char* Name;
        QStringList Expected;
    } Boxes[] = {{"Memo2", Matched}, {"Memo3", Others}, {"Memo1", Others}};
    for (const auto& Box : Boxes) {
        const auto* Memo = Bed.Find<TTextBox>(Box.Name);
        QVERIFY(Memo);
        const QString Difference = FirstDifference(Blocks(Memo), Boxed(Box.Expected));
        QVERIFY2(Difference.isEmpty(), qPrintable(QLatin1String(Box.Name) + QStringLiteral(": ") + Difference));
    }
    QCOMPARE(Bed.Text("GroupBox1"), QStringLiteral("查询结果"));
    QCOMPARE(Bed.Log.Errors, QStringList());
}

}  // namespace Tessarune::WindowTests

QTEST_MAIN(Tessarune::WindowTests::THostileInputTest)
#include "HostileInputTest.moc"

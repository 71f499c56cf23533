// A batch long enough to take a while: the window goes on handling events,
// shows the progress in the status bar and a busy mouse, takes no click on
// its buttons meanwhile, and afterwards shows what it showed before.
#include <QRegularExpression>
#include <QStatusBar>
#include <QtTest>

#include "WindowTestbed.h"

namespace Tessarune::WindowTests {

namespace {

// What the window showed while the batch ran, seen from a timer.
struct TWhileBusy {
    QStringList Messages;
    bool CursorBusy = false;
    bool ButtonsEnabled = false;
    bool Clicked = false;
    QString ResultsAfterClicks;  // a batch run within would have filled them
};

}  // namespace

class TBusyTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void LongBatch();
    // Last: the program ends here.
    void ProgramEndsDuringBatch();
};

void TBusyTest::initTestCase()
{
    QApplication::setApplicationName(QStringLiteral("Tessarune"));
}

void TBusyTest::LongBatch()
{
    constexpr int Count = 2'000'000;
    TWindowTestbed Bed;
    auto* StatusBar = Bed.Find<QStatusBar>("StatusBar1");
    auto* Button3 = Bed.Find<QPushButton>("Button3");
    QVERIFY(StatusBar && Button3);
    QApplication::clipboard()->setText(QStringLiteral("1.0.0.1\n").repeated(Count));
    QVERIFY(Bed.Click("Button6"));
    const QString Status = QStringLiteral("待查列表数%1").arg(Count);
    QCOMPARE(Bed.Text("StatusPanel0"), Status);

    // While the batch runs, the list and the clipboard change and the
    // buttons are clicked: a batch run again would look up the new list, a
    // paste would take the clipboard.
    TWhileBusy Seen;
    QTimer Watch;
    connect(&Watch, &QTimer::timeout, this, [&] {
        const QString Message = StatusBar->currentMessage();
        if (Message.isEmpty())
            return;
        Seen.Messages << Message;
        if (Seen.Clicked)
            return;
        Seen.Clicked = true;
        const QCursor* Cursor = QApplication::overrideCursor();
        Seen.CursorBusy = Cursor && Cursor->shape() == Qt::WaitCursor;
        Seen.ButtonsEnabled = Button3->isEnabled();
        Bed.SetText("Memo_IPlist", QStringLiteral("9.9.9.9\n"));
        QApplication::clipboard()->setText(QStringLiteral("8.8.8.8\n"));
        QTest::mouseClick(Button3, Qt::LeftButton);
        Button3->click();
        Bed.Click("Button6");
        Seen.ResultsAfterClicks = Bed.Text("Memo1");
    });
    Watch.start(5);
    QVERIFY(Bed.Click("Button3"));
    Watch.stop();

    QVERIFY2(Seen.Clicked, "the status bar showed no progress");
    QVERIFY(Seen.CursorBusy);
    QVERIFY(!Seen.ButtonsEnabled);
    QCOMPARE(Seen.ResultsAfterClicks, QString());
    const QRegularExpression Progress(QStringLiteral("^查询中 (\\d+)/%1$").arg(Count));
    for (const QString& Message : Seen.Messages) {
        const QRegularExpressionMatch Match = Progress.match(Message);
        QVERIFY2(Match.hasMatch(), qPrintable(Message));
        QVERIFY(Match.captured(1).toInt() < Count);
    }

    // Afterwards: the status bar as before, the mouse and buttons back, and
    // the results of the list as it was when the batch began, once.
    QTest::qWait(100);
    QCOMPARE(StatusBar->currentMessage(), QString());
    QCOMPARE(Bed.Text("StatusPanel0"), Status);
    QVERIFY(Bed.Find<QLabel>("StatusPanel0")->isVisibleTo(StatusBar));
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(Button3->isEnabled());
    QCOMPARE(Bed.Text("GroupBox1"), QStringLiteral("查询结果%1").arg(Count));
    const auto* Memo1 = Bed.Find<TTextBox>("Memo1");
    QCOMPARE(Memo1->Lines().size(), Count + 1);
    QCOMPARE(Memo1->Lines().front(), QStringLiteral("1.0.0.1----中国 电信"));
    QCOMPARE(Memo1->Lines()[Count - 1], QStringLiteral("1.0.0.1----中国 电信"));
    QCOMPARE(Bed.Text("Memo_IPlist"), QStringLiteral("9.9.9.9\r\n"));
    QCOMPARE(Bed.Log.Messages, QStringList());
    QCOMPARE(Bed.Log.Errors, QStringList());
}

// The program ends while a batch runs (its window closed, or the session
// ended): the batch is cancelled rather than holding the program until its
// end, and shows no results.
void TBusyTest::ProgramEndsDuringBatch()
{
    constexpr int Count = 4'000'000;
    TWindowTestbed Bed;
    QApplication::clipboard()->setText(QStringLiteral("1.0.0.1\n").repeated(Count));
    QVERIFY(Bed.Click("Button6"));
    auto* StatusBar = Bed.Find<QStatusBar>("StatusBar1");
    QTimer Watch;
    connect(&Watch, &QTimer::timeout, this, [&] {
        if (!StatusBar->currentMessage().isEmpty())
            QCoreApplication::exit(0);
    });
    Watch.start(5);
    const QString Title = Bed.Text("GroupBox1");
    QVERIFY(Bed.Click("Button3"));
    Watch.stop();
    QCOMPARE(Bed.Text("Memo1"), QString());
    QCOMPARE(Bed.Text("GroupBox1"), Title);
    QVERIFY(!QApplication::overrideCursor());
}

}  // namespace Tessarune::WindowTests

QTEST_MAIN(Tessarune::WindowTests::TBusyTest)
#include "BusyTest.moc"

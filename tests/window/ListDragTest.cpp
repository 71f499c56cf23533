// Dragging lines into and within the address list with a drag that really
// runs. The offscreen platform cannot drag, so this suite runs on the
// minimal one, whose drags stay inside the program and follow the mouse
// events the test sends.
#include <QTimer>
#include <QtTest>

#include "WindowTestbed.h"

namespace Tessarune::WindowTests {

namespace {

QPoint PointAt(const TTextBox* AMemo, int APosition)
{
    return AMemo->CursorRect(APosition).center() + QPoint(1, 0);
}

// Selects the characters AFirst to ALast (exclusive) of AFrom, presses the
// mouse on them, drags them to character ATarget of ATo and lets go there.
void DragText(TTextBox* AFrom, int AFirst, int ALast, TTextBox* ATo, int ATarget)
{
    AFrom->SetSelection(AFirst, ALast);
    const QPoint Pressed = PointAt(AFrom, AFirst + 1);
    const QPoint Target = PointAt(ATo, ATarget);

    // The drag runs an event loop of its own from the first move on; the
    // rest of the gesture is sent from inside it.
    QTimer Finish;
    Finish.setSingleShot(true);
    QObject::connect(&Finish, &QTimer::timeout, [ATo, Target] {
        QTest::mouseMove(ATo->viewport(), Target);
        QTest::mouseMove(ATo->viewport(), Target + QPoint(0, 1));
        QTest::mouseRelease(ATo->viewport(), Qt::LeftButton, {}, Target);
    });
    Finish.start(0);
    QTest::mousePress(AFrom->viewport(), Qt::LeftButton, {}, Pressed);
    QTest::mouseMove(AFrom->viewport(), Pressed + QPoint(QApplication::startDragDistance() + 20, 0));
    Finish.stop();
}

}  // namespace

class TListDragTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void DragIntoList_data();
    void DragIntoList();
};

void TListDragTest::initTestCase()
{
    QApplication::setApplicationName(QStringLiteral("Tessarune"));
}

// Lines dragged within the list move as in any text box; lines dragged from
// another box come from outside the list and fill it, as a paste does.
void TListDragTest::DragIntoList_data()
{
    QTest::addColumn<QString>("From");
    QTest::addColumn<int>("First");
    QTest::addColumn<int>("Last");
    QTest::addColumn<int>("Target");
    QTest::addColumn<QString>("List");
    QTest::addColumn<QString>("Status");

    // The list holds "1.0.0.1\n9.9.9.9\n10.20.30.40\n": its second line is
    // characters 8 to 16, its end character 28.
    QTest::newRow("a line moved to the top of the list")
        << "Memo_IPlist" << 8 << 16 << 0 << "9.9.9.9\r\n1.0.0.1\r\n10.20.30.40\r\n" << "";
    QTest::newRow("a line moved to the end of the list")
        << "Memo_IPlist" << 0 << 8 << 28 << "9.9.9.9\r\n10.20.30.40\r\n1.0.0.1\r\n" << "";
    QTest::newRow("a result line dragged from Memo1 replaces the list")
        << "Memo1" << 0 << 17 << 0 << "1.0.0.1----中国 电信\r\n" << "待查列表数1";
}

void TListDragTest::DragIntoList()
{
    QFETCH(QString, From);
    QFETCH(int, First);
    QFETCH(int, Last);
    QFETCH(int, Target);
    QFETCH(QString, List);
    QFETCH(QString, Status);

    TWindowTestbed Bed;
    Bed.Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Bed.Form.get()));
    auto* IPList = Bed.Find<TTextBox>("Memo_IPlist");
    auto* Source = Bed.Find<TTextBox>(From.toLatin1().constData());
    QVERIFY(IPList && Source);
    IPList->setPlainText(QStringLiteral("1.0.0.1\n9.9.9.9\n10.20.30.40\n"));
    QVERIFY(Bed.SetText("Memo1", QStringLiteral("1.0.0.1----中国 电信\n9.9.9.9----\n")));

    DragText(Source, First, Last, IPList, Target);

    QCOMPARE(Bed.Text("Memo_IPlist"), List);
    QCOMPARE(Bed.Text("StatusPanel0"), Status);
}

}  // namespace Tessarune::WindowTests

QTEST_MAIN(Tessarune::WindowTests::TListDragTest)
#include "ListDragTest.moc"

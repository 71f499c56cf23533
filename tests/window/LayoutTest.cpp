// The window as it is laid out: its size and title-bar buttons, every
// control's name, parent, place, size, visibility and text, the record
// list's columns, the tab order as Tab and Shift+Tab follow it, and where
// the focus is at first show.
#include <QHeaderView>
#include <QPointer>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QtTest>

#include "WindowTestbed.h"

namespace Tessarune::WindowTests {

class TLayoutTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void WindowIsFixed();
    void Controls_data();
    void Controls();
    void RecordListColumns();
    void TabOrder();
    void TabKeysMoveFocus_data();
    void TabKeysMoveFocus();
    void FirstShow();
};

void TLayoutTest::initTestCase()
{
    QApplication::setApplicationName(QStringLiteral("Tessarune"));
}

void TLayoutTest::WindowIsFixed()
{
    TWindowTestbed Bed;
    TMainForm& Form = *Bed.Form;
    QCOMPARE(Form.objectName(), QStringLiteral("MainForm"));
    QCOMPARE(Form.size(), QSize(614, 567));
    QCOMPARE(Form.minimumSize(), QSize(614, 567));
    QCOMPARE(Form.maximumSize(), QSize(614, 567));
    const Qt::WindowFlags Flags = Form.windowFlags();
    QVERIFY(!Flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(Flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(Flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(Flags.testFlag(Qt::WindowSystemMenuHint));
    QCOMPARE(Form.font().pixelSize(), 12);
    QVERIFY(!Form.font().families().isEmpty());
    QCOMPARE(Form.font().families().first(), QStringLiteral("宋体"));
    QVERIFY(!Form.font().bold());
}

void TLayoutTest::Controls_data()
{
    QTest::addColumn<QString>("Name");
    QTest::addColumn<QString>("Parent");
    QTest::addColumn<QRect>("Geometry");
    QTest::addColumn<bool>("Visible");
    QTest::addColumn<QString>("Text");

    struct TRow {
        const char* Name;
        const char* Parent;
        int Left, Top, Width, Height;
        bool Visible;
        const char* Text;  // caption or text; nullptr for controls that have none
    };
    const TRow Rows[] = {
        {"GroupBox1", "MainForm", 0, 185, 614, 168, true, "查询结果"},
        {"Label1", "GroupBox1", 32, 26, 48, 12, true, "筛选条件"},
        {"Memo1", "GroupBox1", 3, 63, 511, 100, true, ""},
        {"Edit_search", "GroupBox1", 86, 23, 121, 20, true, ""},
        {"Button2", "GroupBox1", 213, 20, 75, 25, true, "筛选"},
        {"Button8", "GroupBox1", 294, 20, 99, 25, false, "查询结果剔除"},
        {"Button5", "GroupBox1", 520, 65, 75, 25, true, "复制"},
        {"Edit_SoftVer", "GroupBox1", 448, 24, 121, 20, false, "1.0"},
        {"StatusBar1", "MainForm", 0, 548, 614, 19, true, nullptr},
        {"GroupBox2", "MainForm", 0, 0, 614, 57, true, ""},
        {"Edit1", "GroupBox2", 17, 19, 128, 20, true, "114.114.114.114"},
        {"Button1", "GroupBox2", 151, 17, 75, 25, true, "查询"},
        {"ListView1", "GroupBox2", 2, 232, 610, 82, true, nullptr},
        {"Button3", "GroupBox2", 249, 17, 75, 25, true, "批量查询"},
        {"Button9", "GroupBox2", 344, 17, 75, 25, true, "软件更新"},
        {"Button10", "GroupBox2", 439, 17, 75, 25, true, "查询大全"},
        {"GroupBox3", "MainForm", 0, 57, 614, 128, true, "IP列表"},
        {"Memo_IPlist", "GroupBox3", 2, 14, 511, 112, true, ""},
        {"Button6", "GroupBox3", 519, 12, 75, 25, true, "粘贴"},
        {"GroupBox4", "MainForm", 0, 353, 614, 96, true, "筛选结果"},
        {"Memo2", "GroupBox4", 2, 14, 511, 80, true, ""},
        {"Button4", "GroupBox4", 519, 17, 75, 25, true, "复制"},
        {"GroupBox5", "MainForm", 0, 449, 614, 99, true, "查询结果不包含筛选条件结果"},
        {"Memo3", "GroupBox5", 2, 14, 511, 83, true, ""},
        {"Button7", "GroupBox5", 519, 17, 75, 25, true, "复制"},
    };
    for (const TRow& Row : Rows)
        QTest::newRow(Row.Name) << QString::fromLatin1(Row.Name) << QString::fromLatin1(Row.Parent)
                                << QRect(Row.Left, Row.Top, Row.Width, Row.Height) << Row.Visible
                                << (Row.Text ? QString::fromUtf8(Row.Text) : QString());
}

void TLayoutTest::Controls()
{
    QFETCH(QString, Name);
    QFETCH(QString, Parent);
    QFETCH(QRect, Geometry);
    QFETCH(bool, Visible);
    QFETCH(QString, Text);

    TWindowTestbed Bed;
    Bed.Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Bed.Form.get()));

    const QByteArray Key = Name.toLatin1();
    const auto* Control = Bed.Find<QWidget>(Key.constData());
    QVERIFY(Control);
    QVERIFY(Control->parentWidget());
    QCOMPARE(Control->parentWidget()->objectName(), Parent);
    QCOMPARE(Control->geometry(), Geometry);
    QCOMPARE(Control->isVisible(), Visible);
    if (!Text.isNull())
        QCOMPARE(Bed.Text(Key.constData()), Text);
    QVERIFY(Control->toolTip().isEmpty());

    // Every multi-line box scrolls both ways rather than wrapping lines.
    if (const auto* Memo = qobject_cast<const TTextBox*>(Control)) {
        QCOMPARE(Memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
        QCOMPARE(Memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    }
    // The record list lies below its group box's height, out of sight.
    if (Name == QLatin1String("ListView1"))
        QVERIFY(!Control->parentWidget()->rect().intersects(Control->geometry()));
    if (Name == QLatin1String("StatusBar1")) {
        const auto* Panel = Bed.Find<QLabel>("StatusPanel0");
        QVERIFY(Panel);
        // The one panel, being the last, spans the bar to its right end.
        QCOMPARE(Panel->parentWidget(), Control);
        QCOMPARE(Panel->geometry().right(), Control->rect().right());
        QVERIFY(Panel->width() > Control->width() / 2);
    }
}

void TLayoutTest::RecordListColumns()
{
    TWindowTestbed Bed;
    const auto* List = Bed.Find<QTableView>("ListView1");
    QVERIFY(List);
    const QAbstractItemModel* Model = List->model();
    QVERIFY(Model);
    QCOMPARE(Model->rowCount(), 0);
    QCOMPARE(Model->columnCount(), 5);
    QVERIFY(List->showGrid());
    QCOMPARE(List->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(List->editTriggers(), QAbstractItemView::NoEditTriggers);

    struct TColumn {
        const char* Caption;
        Qt::Alignment Alignment;
        int Width;
    };
    const TColumn Columns[] = {
        {"序号", Qt::AlignLeft, 50},
        {"起始 IP", Qt::AlignHCenter, 120},
        {"终止 IP", Qt::AlignHCenter, 120},
        {"地区", Qt::AlignLeft, 120},
        {"位置", Qt::AlignLeft, 185},
    };
    for (int Column = 0; Column < 5; ++Column) {
        const TColumn& Expected = Columns[Column];
        QCOMPARE(Model->headerData(Column, Qt::Horizontal, Qt::DisplayRole).toString(),
                 QString::fromUtf8(Expected.Caption));
        const auto Alignment = Model->headerData(Column, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
        QCOMPARE(Alignment & Qt::AlignHorizontal_Mask, Expected.Alignment);
        QCOMPARE(List->columnWidth(Column), Expected.Width);
    }

    // The window owns the list's model: it goes with the window.
    const QPointer<const QAbstractItemModel> Owned(Model);
    Bed.Form.reset();
    QVERIFY(Owned.isNull());
}

// Tab goes through the group boxes in their order (GroupBox1, 2, 3, 4, 5)
// and through each box's controls in theirs.
void TLayoutTest::TabOrder()
{
    TWindowTestbed Bed;
    const QStringList Expected = {
        "Memo1", "Edit_search", "Button2", "Button8", "Button5", "Edit_SoftVer",  // GroupBox1
        "Edit1", "Button1", "ListView1", "Button3", "Button9", "Button10",        // GroupBox2
        "Memo_IPlist", "Button6",                                                // GroupBox3
        "Memo2", "Button4",                                                      // GroupBox4
        "Memo3", "Button7",                                                      // GroupBox5
    };
    QStringList Chain;
    const QWidget* First = Bed.Find<QWidget>("Memo1");
    QVERIFY(First);
    const QWidget* Widget = First;
    do {
        if (Expected.contains(Widget->objectName()) && !Chain.contains(Widget->objectName()))
            Chain << Widget->objectName();
        Widget = Widget->nextInFocusChain();
    } while (Widget && Widget != First);
    QCOMPARE(Chain, Expected);
}

// Tab and Shift+Tab in a multi-line box move the focus along the tab order
// instead of typing a tab; what is typed next goes to the control reached.
void TLayoutTest::TabKeysMoveFocus_data()
{
    QTest::addColumn<QString>("Memo");
    QTest::addColumn<bool>("Backwards");
    QTest::addColumn<QString>("Reached");

    QTest::newRow("Tab in Memo1") << "Memo1" << false << "Edit_search";
    QTest::newRow("Tab in Memo_IPlist") << "Memo_IPlist" << false << "Button6";
    QTest::newRow("Tab in Memo2") << "Memo2" << false << "Button4";
    QTest::newRow("Tab in Memo3") << "Memo3" << false << "Button7";
    QTest::newRow("Shift+Tab in Memo1, round to the last") << "Memo1" << true << "Button7";
    QTest::newRow("Shift+Tab in Memo_IPlist") << "Memo_IPlist" << true << "Button10";
    QTest::newRow("Shift+Tab in Memo2") << "Memo2" << true << "Button6";
    QTest::newRow("Shift+Tab in Memo3") << "Memo3" << true << "Button4";
}

void TLayoutTest::TabKeysMoveFocus()
{
    QFETCH(QString, Memo);
    QFETCH(bool, Backwards);
    QFETCH(QString, Reached);

    TWindowTestbed Bed;
    Bed.Form->show();
    Bed.Form->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(Bed.Form.get()));
    const QByteArray Name = Memo.toLatin1();
    auto* Box = Bed.Find<TTextBox>(Name.constData());
    QVERIFY(Box);
    Box->setPlainText(QStringLiteral("1.0.0.1----中国 电信\n"));
    Box->setFocus();
    QCOMPARE(QApplication::focusWidget(), Box);

    // Shift+Tab comes from the keyboard as Backtab with Shift held.
    if (Backwards)
        QTest::keyClick(Box, Qt::Key_Backtab, Qt::ShiftModifier);
    else
        QTest::keyClick(Box, Qt::Key_Tab);
    QWidget* Focus = QApplication::focusWidget();
    QVERIFY(Focus);
    QCOMPARE(Focus->objectName(), Reached);

    QTest::keyClicks(Focus, QStringLiteral("abc"));
    QCOMPARE(Bed.Text(Name.constData()), QStringLiteral("1.0.0.1----中国 电信\r\n"));
}

// At first show the window sits in the middle of the screen with the focus
// in Memo1.
void TLayoutTest::FirstShow()
{
    TWindowTestbed Bed;
    TMainForm& Form = *Bed.Form;
    Form.show();
    Form.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&Form));
    const QWidget* Memo1 = Bed.Find<QWidget>("Memo1");
    QVERIFY(Memo1);
    QCOMPARE(QApplication::focusWidget(), Memo1);
    QVERIFY(Form.screen());
    QCOMPARE(Form.frameGeometry().center(), Form.screen()->availableGeometry().center());
}

}  // namespace Tessarune::WindowTests

QTEST_MAIN(Tessarune::WindowTests::TLayoutTest)
#include "LayoutTest.moc"

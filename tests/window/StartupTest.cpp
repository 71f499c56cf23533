// Starting the window with and without a usable database, the record list's
// row and tip handlers, the web links, and the boxes the window shows.
#include <cerrno>
#include <cstring>

#include <QMessageBox>
#include <QTimer>
#include <QToolTip>
#include <QtTest>

#include "WindowTestbed.h"

namespace Tessarune::WindowTests {

class TStartupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void StartsWithDatabase();
    void StartsWithoutUsableDatabase_data();
    void StartsWithoutUsableDatabase();
    void StartsWithChosenDatabase_data();
    void StartsWithChosenDatabase();

    void RecordRows_data();
    void RecordRows();
    void RecordTips_data();
    void RecordTips();
    void RecordListWithoutDatabase();

    void WebLinks();

    void ErrorTextEndsWithFullStop_data();
    void ErrorTextEndsWithFullStop();
    void BoxesShown_data();
    void BoxesShown();
};

void TStartupTest::initTestCase()
{
    QApplication::setApplicationName(QStringLiteral("Tessarune"));
}

void TStartupTest::StartsWithDatabase()
{
    TWindowTestbed Bed;
    QCOMPARE(Bed.Caption(), QStringLiteral("Tessarune1.0"));
    QCOMPARE(SoftName, QStringLiteral("Marvolendt"));
    QCOMPARE(Bed.Log.Errors, QStringList());
    QCOMPARE(Bed.Log.Messages, QStringList());
    QCOMPARE(QToolTip::palette().color(QPalette::ToolTipText), QColor(128, 0, 128));
    QVERIFY(QToolTip::font().bold());

    // The database is open: the record list's handler answers from it.
    TListItem Item;
    Bed.Form->ListView1Data(Item);
    QCOMPARE(Item.Caption, QStringLiteral("     0"));
}

// No database, or one whose header is unusable: one error box, then the
// window opens all the same, and the lookup buttons say where the database
// was looked for.
void TStartupTest::StartsWithoutUsableDatabase_data()
{
    QTest::addColumn<bool>("FileThere");
    QTest::addColumn<QString>("Error");

    QTest::newRow("no file") << false
                             << QStringLiteral("Cannot open file \"%1\". %2.")
                                    .arg(QStringLiteral("%PATH%"), QString::fromLocal8Bit(std::strerror(ENOENT)));
    QTest::newRow("7-byte file") << true << QStringLiteral("LoadHeader Error.");
}

void TStartupTest::StartsWithoutUsableDatabase()
{
    QFETCH(bool, FileThere);
    QFETCH(QString, Error);

    TWindowTestbed Bed([FileThere] {
        if (FileThere)
            WriteFile(QByteArray("\x08\0\0\0\x0f\0\0", 7));
    });
    const QString Path = DatabasePath();
    QCOMPARE(Bed.Log.Errors, QStringList{QString(Error).replace(QStringLiteral("%PATH%"), Path)});
    QCOMPARE(Bed.Caption(), QStringLiteral("Tessarune1.0"));
    QCOMPARE(SoftName, QStringLiteral("Marvolendt"));

    Bed.Form->show();
    QVERIFY(QTest::qWaitForWindowExposed(Bed.Form.get()));
    QVERIFY(Bed.Form->isVisible());

    // The lookup buttons tell that no database is open, and where it was
    // looked for, and change nothing; the empty list is still told first.
    QVERIFY(Bed.SetText("Memo1", QStringLiteral("earlier results\n")));
    QVERIFY(Bed.Click("Button3"));
    QCOMPARE(Bed.Log.Messages, QStringList{QStringLiteral("IP列表不能为空.")});
    Bed.Log.Messages.clear();

    QVERIFY(Bed.Click("Button1"));
    QVERIFY(Bed.SetText("Memo_IPlist", QStringLiteral("1.0.0.1\n")));
    QVERIFY(Bed.Click("Button3"));
    QCOMPARE(Bed.Log.Messages.size(), 2);
    for (const QString& Message : Bed.Log.Messages) {
        QVERIFY2(Message.contains(QStringLiteral("没有打开的IP数据库")), qPrintable(Message));
        QVERIFY2(Message.contains(Path), qPrintable(Message));
    }
    QCOMPARE(Bed.Caption(), QStringLiteral("Tessarune1.0"));
    QCOMPARE(Bed.Text("Memo1"), QStringLiteral("earlier results\r\n"));
    QCOMPARE(Bed.Text("GroupBox1"), QStringLiteral("查询结果"));
    QCOMPARE(Bed.Log.Errors.size(), 1);
}

// The database and the publisher mark the command line chooses: the window
// opens that file, not QQWry.dat beside it, and removes that mark.
void TStartupTest::StartsWithChosenDatabase_data()
{
    QTest::addColumn<QString>("File");
    QTest::addColumn<QString>("Mark");
    QTest::addColumn<QString>("Result");  // of looking up 114.114.114.114; empty when the file is not there

    QTest::newRow("another file, its publisher's mark") << "lists/other.dat" << "other.example" << "江苏南京另一网络";
    QTest::newRow("another file, our own mark") << "lists/other.dat" << QString() << "江苏南京OTHER.EXAMPLE另一网络";
    QTest::newRow("a file that is not there") << "lists/missing.dat" << QString() << QString();
}

void TStartupTest::StartsWithChosenDatabase()
{
    QFETCH(QString, File);
    QFETCH(QString, Mark);
    QFETCH(QString, Result);

    TDatabaseChoice Choice;
    if (!File.isEmpty())
        Choice.Files = {File.toStdString()};
    if (!Mark.isEmpty())
        Choice.Mark = Mark.toStdString();
    TWindowTestbed Bed(
        [] {
            WriteSampleDatabase();
            QVERIFY(QDir().mkpath(QStringLiteral("lists")));
            TQQWryBuilder Builder("Another publisher", "2026年07月01日");
            Builder.Add(IP(10, 0, 0, 0), IP(10, 0, 0, 255), "局域网", "", 1);
            Builder.Add(IP(114, 114, 114, 0), IP(114, 114, 114, 255), "江苏南京OTHER.EXAMPLE", "另一网络", 2);
            Builder.Save("lists/other.dat");
        },
        Choice);
    QVERIFY(Bed.Click("Button1"));

    if (!Result.isEmpty()) {
        QCOMPARE(Bed.Log.Errors, QStringList());
        QCOMPARE(Bed.Text("Memo1"), Result);
        return;
    }
    // The error box, and the lookup's message, name the chosen file.
    const QString Path = QDir::current().absoluteFilePath(File);
    QCOMPARE(Bed.Log.Errors.size(), 1);
    QVERIFY2(Bed.Log.Errors.first().contains(Path), qPrintable(Bed.Log.Errors.first()));
    QCOMPARE(Bed.Log.Messages.size(), 1);
    QVERIFY2(Bed.Log.Messages.first().contains(Path), qPrintable(Bed.Log.Messages.first()));
}

void TStartupTest::RecordRows_data()
{
    QTest::addColumn<int>("Index");
    QTest::addColumn<QString>("Caption");
    QTest::addColumn<QStringList>("SubItems");

    QTest::newRow("mark removed, blanks kept")
        << 0 << "     0" << QStringList{"  1.  0.  0.  0", "  1.  0.  0.255", "中国", " 电信 "};
    QTest::newRow("empty local text") << 1 << "     1"
                                      << QStringList{" 10. 20. 30.  0", " 10. 20. 30.255", "局域网", ""};
    QTest::newRow("last range") << 2 << "     2"
                                << QStringList{"114.114.114.  0", "114.114.114.255", "江苏南京", "示例网络"};
}

void TStartupTest::RecordRows()
{
    QFETCH(int, Index);
    QFETCH(QString, Caption);
    QFETCH(QStringList, SubItems);

    TWindowTestbed Bed;
    TListItem Item;
    Item.Index = Index;
    Bed.Form->ListView1Data(Item);
    QCOMPARE(Item.Caption, Caption);
    QCOMPARE(Item.SubItems, SubItems);
}

void TStartupTest::RecordTips_data()
{
    QTest::addColumn<int>("Index");
    QTest::addColumn<QString>("Tip");

    QTest::newRow("blanks out of the range, kept in the texts") << 0 << "1.0.0.0-1.0.0.255: 中国  电信 ";
    QTest::newRow("empty local text ends in a blank") << 1 << "10.20.30.0-10.20.30.255: 局域网 ";
    QTest::newRow("last range") << 2 << "114.114.114.0-114.114.114.255: 江苏南京 示例网络";
}

void TStartupTest::RecordTips()
{
    QFETCH(int, Index);
    QFETCH(QString, Tip);

    TWindowTestbed Bed;
    QString Given = QStringLiteral("as it came");
    Bed.Form->ListView1InfoTip(Index, Given);
    QCOMPARE(Given, Tip);
}

// Rows that are not ranges, the version record's included, and every row
// of a window without a database, are left as they came.
void TStartupTest::RecordListWithoutDatabase()
{
    const auto Check = [](TMainForm& AForm, int AIndex) {
        TListItem Item;
        Item.Index = AIndex;
        Item.Caption = QStringLiteral("caption");
        Item.SubItems = QStringList{QStringLiteral("sub")};
        AForm.ListView1Data(Item);
        QString Tip = QStringLiteral("as it came");
        AForm.ListView1InfoTip(AIndex, Tip);
        return Item.Caption == QStringLiteral("caption") && Item.SubItems == QStringList{QStringLiteral("sub")} &&
               Item.Index == AIndex && Tip == QStringLiteral("as it came");
    };
    {
        TWindowTestbed Bed;
        for (int Index : {3, 4, 1000000, -1})
            QVERIFY2(Check(*Bed.Form, Index), qPrintable(QString::number(Index)));
    }
    TWindowTestbed Bed(nullptr);
    for (int Index : {0, 1})
        QVERIFY2(Check(*Bed.Form, Index), qPrintable(QString::number(Index)));
}

void TStartupTest::WebLinks()
{
    TWindowTestbed Bed;
    QVERIFY(Bed.Click("Button9"));
    QVERIFY(Bed.Click("Button10"));
    QCOMPARE(Bed.Log.Addresses, (QStringList{QLatin1String(UpdateSiteRoot) + QStringLiteral("?v=Marvolendt1.0"),
                                             QLatin1String(PortalSiteRoot)}));
    for (const QString& Address : Bed.Log.Addresses) {
        QVERIFY2(Address.startsWith(QStringLiteral("https://")), qPrintable(Address));
        QVERIFY2(QUrl(Address, QUrl::StrictMode).isValid(), qPrintable(Address));
    }
    QVERIFY(QLatin1String(UpdateSiteRoot).endsWith(QLatin1Char('/')));
    QVERIFY(QLatin1String(PortalSiteRoot).endsWith(QLatin1Char('/')));
    QCOMPARE(Bed.Log.Messages, QStringList());
}

void TStartupTest::ErrorTextEndsWithFullStop_data()
{
    QTest::addColumn<QString>("Message");
    QTest::addColumn<QString>("Shown");

    QTest::newRow("letter") << "LoadHeader Error" << "LoadHeader Error.";
    QTest::newRow("full stop") << "Done." << "Done.";
    QTest::newRow("slash, just above the full stop") << "a/" << "a/.";
    QTest::newRow("hyphen, just below") << "a-" << "a-";
    QTest::newRow("closing bracket") << "(a)" << "(a)";
    QTest::newRow("Chinese full stop") << "错误。" << "错误。.";
    QTest::newRow("empty") << "" << "";
}

void TStartupTest::ErrorTextEndsWithFullStop()
{
    QFETCH(QString, Message);
    QFETCH(QString, Shown);
    QCOMPARE(Controls::ErrorText(Message), Shown);
}

// The real boxes, closed as soon as they show: the message box has no icon
// and an OK button, the error box the error icon, both the application's
// name as caption.
void TStartupTest::BoxesShown_data()
{
    QTest::addColumn<bool>("Error");
    QTest::addColumn<int>("Icon");
    QTest::addColumn<QString>("Text");

    QTest::newRow("message") << false << int(QMessageBox::NoIcon) << "IP列表不能为空.";
    QTest::newRow("error") << true << int(QMessageBox::Critical) << "LoadHeader Error.";
}

void TStartupTest::BoxesShown()
{
    QFETCH(bool, Error);
    QFETCH(int, Icon);
    QFETCH(QString, Text);

    Controls::SetHooks({});
    QString Title;
    QString Shown;
    int ShownIcon = -1;
    QList<QMessageBox::StandardButton> Buttons;
    QTimer Closer;
    QObject::connect(&Closer, &QTimer::timeout, [&] {
        auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!Box)
            return;
        Closer.stop();
        Title = Box->windowTitle();
        Shown = Box->text();
        ShownIcon = Box->icon();
        for (QAbstractButton* Button : Box->buttons())
            Buttons << Box->standardButton(Button);
        Box->done(QMessageBox::Ok);
    });
    Closer.start(0);
    if (Error)
        Controls::ShowError(QStringLiteral("LoadHeader Error"));
    else
        Controls::ShowMessage(Text);

    QCOMPARE(Title, QStringLiteral("Tessarune"));
    QCOMPARE(Shown, Text);
    QCOMPARE(ShownIcon, Icon);
    QCOMPARE(Buttons, QList<QMessageBox::StandardButton>{QMessageBox::Ok});
}

}  // namespace Tessarune::WindowTests

QTEST_MAIN(Tessarune::WindowTests::TStartupTest)
#include "StartupTest.moc"

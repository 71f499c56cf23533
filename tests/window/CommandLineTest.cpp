// The window program's command line: --db, --mark and TESSARUNE_DB read into
// the database choice, usage errors, and the program itself started with
// and without a display.
#include <filesystem>
#include <string>
#include <vector>

#include <QtTest>

#include "CommandLine.h"
#include "RunProcess.h"

namespace Tessarune::WindowTests {

class TCommandLineTest : public QObject {
    Q_OBJECT

private slots:
    void ReadsChoice_data();
    void ReadsChoice();
    void RefusesBadCommandLines_data();
    void RefusesBadCommandLines();

    void ProgramExits_data();
    void ProgramExits();
};

namespace {

QStringList WithProgramName(const QStringList& AArguments)
{
    return QStringList{QStringLiteral("tessarune")} + AArguments;
}

}  // namespace

void TCommandLineTest::ReadsChoice_data()
{
    QTest::addColumn<QStringList>("Arguments");
    QTest::addColumn<QString>("Variable");  // TESSARUNE_DB
    QTest::addColumn<QString>("File");  // the set's files joined by "|"
    QTest::addColumn<QString>("Mark");
    QTest::addColumn<bool>("Help");

    const QString OurMark = QString::fromLatin1(PublisherMark.data(), PublisherMark.size());
    QTest::newRow("nothing: QQWry.dat, our mark") << QStringList{} << "" << "" << OurMark << false;
    QTest::newRow("--db FILE") << QStringList{"--db", "/srv/lists/a.dat"} << "" << "/srv/lists/a.dat" << OurMark
                               << false;
    QTest::newRow("--db=FILE") << QStringList{"--db=lists/a.dat"} << "" << "lists/a.dat" << OurMark << false;
    QTest::newRow("a file name in Chinese") << QStringList{"--db", "列表/库.dat"} << "" << "列表/库.dat" << OurMark
                                            << false;
    QTest::newRow("TESSARUNE_DB without --db") << QStringList{} << "/srv/b.dat" << "/srv/b.dat" << OurMark << false;
    QTest::newRow("--db over TESSARUNE_DB") << QStringList{"--db", "a.dat"} << "/srv/b.dat" << "a.dat" << OurMark
                                            << false;
    QTest::newRow("--db twice") << QStringList{"--db", "a.dat", "--db=b.mmdb"} << "/srv/c.dat" << "a.dat|b.mmdb"
                                << OurMark << false;
    QTest::newRow("TESSARUNE_DB a list") << QStringList{} << "/srv/b.dat::/srv/c.mmdb:" << "/srv/b.dat|/srv/c.mmdb"
                                         << OurMark << false;
    QTest::newRow("--mark") << QStringList{"--mark", "OTHER.EXAMPLE"} << "" << "" << "OTHER.EXAMPLE" << false;
    QTest::newRow("both, mark first") << QStringList{"--mark", "x.test", "--db", "a.dat"} << "" << "a.dat"
                                      << "x.test" << false;
    QTest::newRow("-h") << QStringList{"-h"} << "" << "" << OurMark << true;
    QTest::newRow("--help") << QStringList{"--help"} << "" << "" << OurMark << true;
}

void TCommandLineTest::ReadsChoice()
{
    QFETCH(QStringList, Arguments);
    QFETCH(QString, Variable);
    QFETCH(QString, File);
    QFETCH(QString, Mark);
    QFETCH(bool, Help);

    const TCommandLine CommandLine = ReadCommandLine(WithProgramName(Arguments), Variable);
    QStringList Files;
    for (const std::string& Named : CommandLine.Database.Files)
        Files << QString::fromStdString(Named);
    QCOMPARE(Files.join(QLatin1Char('|')), File);
    QCOMPARE(QString::fromStdString(CommandLine.Database.Mark), Mark);
    QCOMPARE(CommandLine.HelpWanted, Help);
}

void TCommandLineTest::RefusesBadCommandLines_data()
{
    QTest::addColumn<QStringList>("Arguments");
    QTest::addColumn<QString>("Error");

    QTest::newRow("unknown option") << QStringList{"--bogus"} << "Unknown option 'bogus'.";
    QTest::newRow("unknown short option") << QStringList{"-x"} << "Unknown option 'x'.";
    QTest::newRow("--mark without its text") << QStringList{"--mark"} << "Missing value after '--mark'.";
    QTest::newRow("--db without its file") << QStringList{"--db"} << "Missing value after '--db'.";
    QTest::newRow("an argument that is no option") << QStringList{"QQWry.dat"} << "Unexpected argument 'QQWry.dat'.";
    QTest::newRow("empty mark") << QStringList{"--mark", ""}
                                << "The publisher mark \"\" is not a non-empty ASCII text without blanks.";
    QTest::newRow("mark with a blank") << QStringList{"--mark", "a b"}
                                       << "The publisher mark \"a b\" is not a non-empty ASCII text without blanks.";
    QTest::newRow("mark beyond ASCII") << QStringList{"--mark", "电信"}
                                       << "The publisher mark \"电信\" is not a non-empty ASCII text without blanks.";
}

void TCommandLineTest::RefusesBadCommandLines()
{
    QFETCH(QStringList, Arguments);
    QFETCH(QString, Error);

    try {
        ReadCommandLine(WithProgramName(Arguments), QString());
        QFAIL("the command line was taken");
    } catch (const ECommandLine& Refusal) {
        QCOMPARE(QString::fromUtf8(Refusal.what()), Error);
    }
}

// The program as a process. With a display it runs on the offscreen
// platform; without one, DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are
// taken out of its environment. No case opens the window.
void TCommandLineTest::ProgramExits_data()
{
    QTest::addColumn<bool>("Display");
    QTest::addColumn<QStringList>("Arguments");
    QTest::addColumn<int>("Status");
    QTest::addColumn<QString>("Out");  // a part of standard output
    QTest::addColumn<QString>("Err");  // a part of standard error

    QTest::newRow("usage error") << true << QStringList{"--mark", "a b"} << 2 << ""
                                 << "tessarune: The publisher mark \"a b\" is not";
    QTest::newRow("help") << true << QStringList{"--help"} << 0 << "--db <FILE>" << "";
    const QString NoDisplay = QStringLiteral("tessarune: no display to show the window on");
    QTest::newRow("no display") << false << QStringList{} << 1 << "" << NoDisplay;
    QTest::newRow("no display, --db and --mark read first")
        << false << QStringList{"--db", "a.dat", "--mark", "x.test"} << 1 << "" << NoDisplay;
    QTest::newRow("no display, help all the same") << false << QStringList{"-h"} << 0 << "--mark <TEXT>" << "";
    QTest::newRow("no display, usage error all the same")
        << false << QStringList{"--bogus"} << 2 << "" << "tessarune: Unknown option 'bogus'.";
}

void TCommandLineTest::ProgramExits()
{
    QFETCH(bool, Display);
    QFETCH(QStringList, Arguments);
    QFETCH(int, Status);
    QFETCH(QString, Out);
    QFETCH(QString, Err);

    std::vector<std::string> Command =
        Display ? std::vector<std::string>{"QT_QPA_PLATFORM=offscreen"}
                : std::vector<std::string>{"-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM"};
    Command.push_back(TESSARUNE_WINDOW);
    for (const QString& Argument : Arguments)
        Command.push_back(Argument.toStdString());

    const std::filesystem::path Folder = MakeTempFolder("tessarune-window-command-line-");
    const TRun Run = RunProcess(Folder, "env", Command);
    std::filesystem::remove_all(Folder);

    const QString StandardError = QString::fromStdString(Run.Err);
    QVERIFY2(Run.Status == Status, qPrintable(QStringLiteral("exit status %1, standard error: %2")
                                                  .arg(Run.Status)
                                                  .arg(StandardError)));
    QVERIFY2(QString::fromStdString(Run.Out).contains(Out), Run.Out.c_str());
    QVERIFY2(StandardError.contains(Err), Run.Err.c_str());
}

}  // namespace Tessarune::WindowTests

QTEST_MAIN(Tessarune::WindowTests::TCommandLineTest)
#include "CommandLineTest.moc"

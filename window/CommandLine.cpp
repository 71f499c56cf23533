#include "CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

namespace Tessarune {

namespace {

const QString HelpOption = QStringLiteral("help");
const QString DatabaseOption = QStringLiteral("db");
const QString MarkOption = QStringLiteral("mark");

void AddOptions(QCommandLineParser& AParser)
{
    AParser.setApplicationDescription(
        QStringLiteral("Tessarune: where IP addresses belong, one or a whole list at a time."));
    AParser.addOption({{QStringLiteral("h"), HelpOption}, QStringLiteral("Prints this help.")});
    AParser.addOption({DatabaseOption,
                       QStringLiteral("Database file to open, QQWry or MMDB; again for a set, where each "
                                      "address is answered by the first file that holds it (default: $%1, a "
                                      "list, else QQWry.dat and Tessarune.mmdb where they are found).")
                           .arg(QLatin1String(DatabaseVariable)),
                       QStringLiteral("FILE")});
    AParser.addOption({MarkOption,
                       QStringLiteral("Publisher mark removed from the texts, in any letter case (default: %1).")
                           .arg(QLatin1String(PublisherMark.data(), PublisherMark.size())),
                       QStringLiteral("TEXT")});
}

}  // namespace

TCommandLine ReadCommandLine(const QStringList& AArguments, const QString& ADatabaseVariable)
{
    QCommandLineParser Parser;
    AddOptions(Parser);
    if (!Parser.parse(AArguments))
        throw ECommandLine(Parser.errorText().toStdString());
    if (!Parser.positionalArguments().isEmpty())
        throw ECommandLine("Unexpected argument '" + Parser.positionalArguments().first().toStdString() + "'.");

    TCommandLine Result;
    Result.HelpWanted = Parser.isSet(HelpOption);
    if (Parser.isSet(DatabaseOption))
        for (const QString& File : Parser.values(DatabaseOption))
            Result.Database.Files.push_back(File.toStdString());
    else
        Result.Database.Files = SplitDatabaseList(ADatabaseVariable.toStdString());
    if (Parser.isSet(MarkOption))
        Result.Database.Mark = Parser.value(MarkOption).toStdString();
    try {
        CheckPublisherMark(Result.Database.Mark);
    } catch (const EQQWryMark& Error) {
        throw ECommandLine(std::string(Error.what()) + ".");
    }
    return Result;
}

QString CommandLineHelp()
{
    QCommandLineParser Parser;
    AddOptions(Parser);
    return Parser.helpText();
}

}  // namespace Tessarune

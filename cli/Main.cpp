// tessarune-cli: IPv4 locations from a database in the QQWry layout, for
// scripts and long lists.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <CLI/CLI.hpp>

#include "base/Stream.h"
#include "Commands.h"
#include "qqwry/DatabasePlaces.h"
#include "qqwry/QQWry.h"
#include "Server.h"

namespace {

constexpr int ExitUsage = 2;
constexpr int ExitFailure = 1;

// What every command's help ends with.
constexpr const char* ExitStatuses =
    "Exit status: 0 success; 1 the database or an input cannot be opened or read, the output cannot "
    "be written, pack refuses its input, or verify finds problems; 2 a usage error.";

// The address forms lookup reads, each with an example.
constexpr const char* AddressForms =
    "Address forms, each line one address:\n"
    "  1.2.3.4             dotted decimal (leading zeros are decimal: 010.0.0.1)\n"
    "  1 2 3 4             blanks or control characters between the numbers\n"
    "  \"8\".\"8\".\"8\".\"8\"     numbers in double quotes\n"
    "  0x7f.0.0.1          hexadecimal after 0x, x or $ (0x7F.$0.x0.1)\n"
    "  +1.2.3.4            a sign before a number (-0.1.2.3)\n"
    "A line that is no address, or an address in no range, gets an empty location.\n\n";

// Where the database is looked for: --db, else the environment variable
// TESSARUNE_DB, else the default places (ChooseDefaultDatabase).
using Tessarune::DatabaseVariable;

void AddDatabaseOptions(CLI::App& ACommand, Tessarune::TDatabaseOptions& ADatabase)
{
    // Before the command and after it, each --db adds a file to the set.
    ACommand
        .add_option_function<std::vector<std::string>>(
            "--db",
            [&ADatabase](const std::vector<std::string>& AFiles) {
                ADatabase.Files.insert(ADatabase.Files.end(), AFiles.begin(), AFiles.end());
            },
            std::string("Database file, QQWry or MMDB; give it again for a set, where each address is "
                        "answered by the first file that holds it (default: $") +
                DatabaseVariable +
                ", a list; else QQWry.dat and Tessarune.mmdb in the current directory, in "
                "$XDG_DATA_HOME/tessarune or the installed sample)")
        ->type_name("FILE")
        ->expected(1)
        ->allow_extra_args(false)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    ACommand
        .add_option("--mark", ADatabase.Mark,
                    "Publisher mark removed from the texts, in any letter case (default: " +
                        std::string(Tessarune::PublisherMark) + ")")
        ->check([](const std::string& AMark) {
            try {
                Tessarune::CheckPublisherMark(AMark);
                return std::string();
            } catch (const Tessarune::EQQWryMark& Error) {
                return std::string(Error.what());
            }
        });
}

bool OutputIsTerminal()
{
#ifdef _WIN32
    return _isatty(_fileno(stdout));
#else
    return isatty(fileno(stdout));
#endif
}

// An option that takes one of AChoices, by name (the first is the default):
// --help shows the names, and an error names them with an example.
template <typename T>
CLI::Option* AddChoice(CLI::App& ACommand, const std::string& AOption, T& AValue,
                       const std::vector<std::pair<std::string, T>>& AChoices, const std::string& AHelp)
{
    std::string Names;
    for (const auto& Choice : AChoices)
        Names += (Names.empty() ? "" : "|") + Choice.first;
    // The value named AName; nothing when there is none.
    const auto Find = [AChoices](const std::string& AName) -> std::optional<T> {
        for (const auto& [Name, Value] : AChoices)
            if (Name == AName)
                return Value;
        return std::nullopt;
    };
    const std::string Example = AOption + " " + AChoices.back().first;
    return ACommand
        .add_option_function<std::string>(
            AOption, [&AValue, Find](const std::string& AName) { AValue = *Find(AName); }, AHelp)
        ->type_name(Names)
        ->check([Find, Names, Example](const std::string& AName) {
            return Find(AName) ? std::string()
                               : "\"" + AName + "\" is not one of " + Names + "; for example " + Example;
        });
}

// An option that takes a whole number from AMost to ALeast; an error says so
// with an example.
template <typename T>
CLI::Option* AddWholeNumber(CLI::App& ACommand, const std::string& AOption, T& AValue, T ALeast, T AMost,
                            T AExample, const std::string& AHelp)
{
    const auto Read = [ALeast, AMost](const std::string& AText, T& ANumber) {
        const auto [End, Error] = std::from_chars(AText.data(), AText.data() + AText.size(), ANumber);
        return Error == std::errc() && End == AText.data() + AText.size() && ANumber >= ALeast && ANumber <= AMost;
    };
    return ACommand
        .add_option_function<std::string>(AOption, [&AValue, Read](const std::string& AText) { Read(AText, AValue); },
                                          AHelp)
        ->type_name("N")
        ->check([=](const std::string& AText) {
            T Number{};
            if (Read(AText, Number))
                return std::string();
            return "\"" + AText + "\" is not a whole number from " + std::to_string(ALeast) + " to " +
                   std::to_string(AMost) + "; for example " + AOption + " " + std::to_string(AExample);
        });
}

// --threads and --line-buffered, for the commands that work through their
// input in blocks: by default one thread for each core, and each answer
// written as soon as its line has arrived when a terminal shows them.
void AddBatchOptions(CLI::App& ACommand, Tessarune::TBatchOptions& ABatch)
{
    ABatch = {Tessarune::DefaultThreads(), OutputIsTerminal()};
    AddWholeNumber(ACommand, "--threads", ABatch.Threads, 1u, 1024u, 4u,
                   "Threads that work on the input's lines at once (default: one for each core); "
                   "the output is the same");
    ACommand.add_flag("--line-buffered", ABatch.LineBuffered,
                      "Writes each answer as soon as its line has arrived, as when standard output is a "
                      "terminal (then on one thread)");
}

// --field and --first: which addresses of each line count.
void AddSelectionOptions(CLI::App& ACommand, Tessarune::TAddressSelection& ASelection)
{
    AddWholeNumber<std::size_t>(ACommand, "--field", ASelection.Field, 1, 1'000'000, 1,
                                "Only the addresses inside the Nth field of each line, fields separated by blanks "
                                "as awk separates them (a web server's log has the client's address in field 1)");
    ACommand.add_flag("--first", ASelection.First, "Only the first address of each line (of the field, with --field)");
}

// --encoding: the database's texts in UTF-8, or in code page 936 for
// GBK input and the programs that read it.
void AddEncodingOption(CLI::App& ACommand, Tessarune::TTextEncoding& AEncoding)
{
    using Tessarune::TTextEncoding;
    AddChoice<TTextEncoding>(ACommand, "--encoding", AEncoding,
                             {{"utf-8", TTextEncoding::Utf8}, {"gbk", TTextEncoding::CP936},
                              {"cp936", TTextEncoding::CP936}},
                             "Encoding the database's texts are written in (default: utf-8); gbk and cp936 are "
                             "one, for GBK text; the lines read stay as they are");
}

// --delimiter for CSV input: a comma, or what a spreadsheet used instead.
CLI::Option* AddDelimiterOption(CLI::App& ACommand, char& ADelimiter)
{
    using Tessarune::PackDelimiters;
    return ACommand
        .add_option_function<std::string>(
            "--delimiter", [&ADelimiter](const std::string& AName) { ADelimiter = PackDelimiters.at(AName); },
            "Field delimiter: , (default), ; or | or tab")
        ->type_name("CHAR")
        ->check([](const std::string& AName) {
            return PackDelimiters.contains(AName) ? std::string() : "\"" + AName + "\" is not , ; | or tab";
        });
}

// --format and --fields for rows of looked-up texts; --fields is for the
// machine-readable formats only.
void AddLocationRowOptions(CLI::App& ACommand, Tessarune::TLocationRowOptions& AOptions)
{
    using namespace Tessarune;
    AddChoice<TFormat>(ACommand, "--format", AOptions.Format,
                       {{"text", TFormat::Text}, {"tsv", TFormat::Tsv}, {"csv", TFormat::Csv}, {"jsonl", TFormat::Jsonl}},
                       "Output format (default: text)");
    CLI::Option* Fields =
        ACommand
            .add_option_function<std::string>(
                "--fields", [&AOptions](const std::string& AList) { AOptions.Fields = *ParseLocationFields(AList); },
                "Fields of the tsv, csv and jsonl rows, comma-separated, of " + LocationFieldNames() +
                    " (default: all but reason)")
            ->check([](const std::string& AList) {
                return ParseLocationFields(AList) ? std::string()
                                                  : "unknown field in \"" + AList + "\"; the fields are " +
                                                        LocationFieldNames();
            });
    AddEncodingOption(ACommand, AOptions.Encoding);
    ACommand.final_callback([Fields, &AOptions] {
        if (Fields->count() > 0 && AOptions.Format == TFormat::Text)
            throw CLI::ValidationError("--fields", "needs --format tsv, csv or jsonl");
        if (AOptions.Encoding != TTextEncoding::Utf8 && AOptions.Format == TFormat::Jsonl)
            throw CLI::ValidationError("--encoding", "JSON Lines are UTF-8; give --format text, tsv or csv");
    });
}

// When --db names no database: TESSARUNE_DB's list, else the first of the
// places where one is looked for that holds one.
void ChooseDefaultDatabase(Tessarune::TDatabaseOptions& ADatabase)
{
    using namespace Tessarune;
    if (!ADatabase.Files.empty())
        return;
    if (const char* List = std::getenv(DatabaseVariable))
        ADatabase.Files = SplitDatabaseList(List);
    if (!ADatabase.Files.empty())
        return;
    ADatabase.Files = FindDefaultDatabases();
    if (!ADatabase.Files.empty())
        return;
    std::string Places;
    for (const std::string& Place : DefaultDatabasePlaces())
        Places += (Places.empty() ? "" : ", ") + ExpandFileName(Place);
    throw EFOpenError("No database found; looked for " + Places + ". Name one with --db FILE or the "
                      "environment variable " + DatabaseVariable + ".");
}

// The database as a user names it in a message: the file the error names,
// else the first of the set.
template <typename TError>
std::string DatabaseName(const TError& AError, const Tessarune::TDatabaseOptions& ADatabase)
{
    if (!AError.File().empty())
        return AError.File();
    return ADatabase.Files.empty() ? std::string(Tessarune::DefaultDatabaseName) : ADatabase.Files.front();
}

// A first argument that is no command, such as a misspelt one; empty when
// the trouble lies elsewhere.
std::string UnknownCommand(const CLI::App& AApp)
{
    const std::vector<std::string> Left = AApp.remaining();
    if (AApp.get_subcommands().empty() && !Left.empty() && !Left.front().starts_with("-"))
        return Left.front();
    return {};
}

int ReportUnknownCommand(const CLI::App& AApp, const std::string& ACommand)
{
    std::string Commands;
    for (const CLI::App* Command : AApp.get_subcommands({}))
        Commands += (Commands.empty() ? "" : ", ") + Command->get_name();
    std::fprintf(stderr, "tessarune-cli: unknown command \"%s\"; the commands are %s (--help tells more)\n",
                 ACommand.c_str(), Commands.c_str());
    return ExitUsage;
}

// What the command line sets, for every command.
struct TCommandLine {
    Tessarune::TDatabaseOptions Database{{}, std::string(Tessarune::PublisherMark)};
    std::vector<std::string> Addresses;
    Tessarune::TLocationRowOptions LookupRows;
    Tessarune::TBatchOptions Batch;
    Tessarune::TAnnotateOptions Annotate;
    Tessarune::TSummaryOptions Summary;
    Tessarune::TPackOptions Pack;
    Tessarune::TServerOptions Serve;
};

// verify, info and dump take the database's options alone.
void AddDatabaseOnly(CLI::App& ACommand, TCommandLine& ALine)
{
    AddDatabaseOptions(ACommand, ALine.Database);
}

void AddLookupOptions(CLI::App& ACommand, TCommandLine& ALine)
{
    AddDatabaseOptions(ACommand, ALine.Database);
    AddLocationRowOptions(ACommand, ALine.LookupRows);
    ACommand.add_option("ADDRESS|FILE", ALine.Addresses, "Addresses to look up, files of them (\"-\": standard input)");
    AddBatchOptions(ACommand, ALine.Batch);
}

void AddAnnotateOptions(CLI::App& ACommand, TCommandLine& ALine)
{
    using namespace Tessarune;
    AddDatabaseOptions(ACommand, ALine.Database);
    ACommand.add_flag("--only-addresses", ALine.Annotate.Work.OnlyAddresses,
                      "Write only what lookup writes for each address found, in the order found");
    AddLocationRowOptions(ACommand, ALine.Annotate.Work.Rows);
    AddSelectionOptions(ACommand, ALine.Annotate.Work.Selection);
    CLI::Option* Csv = ACommand.add_option(
        "--csv", ALine.Annotate.CsvColumn,
        "Reads CSV rows (RFC 4180, a header row or none) and writes each back with location, country and local "
        "columns added, for the address in COLUMN: a name of the header row, or a number from 1");
    Csv->type_name("COLUMN");
    AddDelimiterOption(ACommand, ALine.Annotate.Delimiter)->needs(Csv);
    ACommand.add_option("FILE", ALine.Annotate.Files, "Files to read (default, or \"-\": standard input)");
    AddBatchOptions(ACommand, ALine.Annotate.Batch);
    ACommand.get_option("--format")->needs("--only-addresses");
    ACommand.get_option("--fields")->needs("--only-addresses");
}

void AddSummaryOptions(CLI::App& ACommand, TCommandLine& ALine)
{
    using namespace Tessarune;
    AddDatabaseOptions(ACommand, ALine.Database);
    AddChoice<TSummaryGroup>(ACommand, "--by", ALine.Summary.Counting.By,
                             {{"location", TSummaryGroup::Location}, {"country", TSummaryGroup::Country}},
                             "Group by (default: location)");
    AddWholeNumber<std::size_t>(ACommand, "--top", ALine.Summary.Top, 0, 1'000'000, 10,
                                "Groups shown before one row (others) (default: 20)");
    ACommand.add_flag("--extract", ALine.Summary.Counting.Extract,
                      "Count every address found in free text, as annotate finds them, not one per line");
    AddChoice<TSummaryFormat>(ACommand, "--format", ALine.Summary.Format,
                              {{"text", TSummaryFormat::Text},
                               {"csv", TSummaryFormat::Csv},
                               {"jsonl", TSummaryFormat::Jsonl},
                               {"json", TSummaryFormat::Json}},
                              "Output format (default: text); json is one array of the jsonl rows");
    AddSelectionOptions(ACommand, ALine.Summary.Counting.Selection);
    AddEncodingOption(ACommand, ALine.Summary.Encoding);
    ACommand.add_option("--chart", ALine.Summary.Chart,
                        "Also draw the groups shown as a bar chart into this SVG file");
    ACommand.add_option("FILE", ALine.Summary.Files, "Files to read (default, or \"-\": standard input)");
}

void AddPackOptions(CLI::App& ACommand, TCommandLine& ALine)
{
    using namespace Tessarune;
    ACommand.add_option("--publisher", ALine.Pack.Publisher, "Publisher text of the version record");
    ACommand.add_option("--edition", ALine.Pack.Edition, "Edition text of the version record");
    ACommand.add_flag("--header", ALine.Pack.Rows.Header, "The first row is a header, whatever it holds");
    AddDelimiterOption(ACommand, ALine.Pack.Rows.Delimiter);
    ACommand.add_flag("--sort", ALine.Pack.Rows.Sort,
                      "Sorts the rows by start address first; overlapping ranges are still refused");
    ACommand.add_flag("--transliterate", ALine.Pack.Rows.Transliterate,
                      "Stores characters that code page 936 lacks as the sample database does: "
                      "spelled in ASCII (Côte as Cote, ไทย as thiy), \"?\" where that fails");
    ACommand
        .add_option("--format", ALine.Pack.Format,
                    "qqwry (IPv4 only) or mmdb (IPv4 and IPv6, read by libmaxminddb and the programs built "
                    "on it); default: mmdb for an OUTPUT ending in .mmdb, else qqwry")
        ->transform(CLI::CheckedTransformer(
            std::map<std::string, TPackFormat>{{"qqwry", TPackFormat::QQWry}, {"mmdb", TPackFormat::Mmdb}},
            CLI::ignore_case));
    ACommand.add_option("INPUT.csv", ALine.Pack.Input, "CSV input, - for standard input")->required();
    ACommand.add_option("OUTPUT.dat", ALine.Pack.Output, "Database file to write (QQWry.dat, or an MMDB file)")
        ->required();
}

void AddServeOptions(CLI::App& ACommand, TCommandLine& ALine)
{
    using namespace Tessarune;
    ALine.Serve.Threads = DefaultThreads();
    AddDatabaseOptions(ACommand, ALine.Database);
    ACommand.add_option("--listen", ALine.Serve.Listen,
                        "Address and port to listen on, HOST:PORT or [IPv6]:PORT, port 0 for any free one "
                        "(default: " + ALine.Serve.Listen + ")")
        ->type_name("HOST:PORT");
    AddWholeNumber(ACommand, "--threads", ALine.Serve.Threads, 1u, 1024u, 4u,
                   "Threads that answer requests (default: one for each core)");
    AddWholeNumber<std::size_t>(ACommand, "--max-request-line", ALine.Serve.Limits.RequestLine, 64, 1 << 20, 8192,
                                "Longest request line in bytes; past it 431 (default: 8192)")
        ->type_name("BYTES");
    AddWholeNumber<std::size_t>(ACommand, "--max-header-bytes", ALine.Serve.Limits.HeaderBytes, 256, 1 << 24, 16384,
                                "Largest header block in bytes; past it 431 (default: 16384)")
        ->type_name("BYTES");
    AddWholeNumber<std::uint64_t>(ACommand, "--max-body-bytes", ALine.Serve.Limits.BodyBytes, 0,
                                  std::uint64_t{1} << 40, 268435456,
                                  "Largest request body in bytes; past it 413 (default: 268435456)")
        ->type_name("BYTES");
    AddWholeNumber(ACommand, "--timeout", ALine.Serve.TimeoutSeconds, 1u, 86400u, 30u,
                   "Seconds a connection may stay idle, or a client take to send a request or to send or take "
                   "the next bytes of a body; then it is closed (default: 30)")
        ->type_name("SECONDS");
    AddWholeNumber<std::size_t>(ACommand, "--max-connections", ALine.Serve.MaxConnections, 1, 1'000'000, 1024,
                                "Connections open at once; past it a new one gets 503 and is closed (default: 1024)");
    ACommand.add_option("--allow-origin", ALine.Serve.Routes.AllowOrigin,
                        "Origin whose web pages may call the API (Access-Control-Allow-Origin); none by default")
        ->type_name("ORIGIN");
    ACommand.add_flag("--quiet", ALine.Serve.Quiet, "No access log on standard error");
}

}  // namespace

int main(int argc, char** argv)
{
    using namespace Tessarune;

    CLI::App App{"Tessarune: where IPv4 addresses belong, from a database in the QQWry layout",
                 "tessarune-cli"};
    App.require_subcommand(1);
    App.set_version_flag("--version", "tessarune-cli " TESSARUNE_VERSION);
    App.footer(ExitStatuses);

    TCommandLine Line;
    // Before the command as well as after it.
    AddDatabaseOptions(App, Line.Database);

    CLI::App* Lookup = App.add_subcommand(
        "lookup",
        "Prints ADDRESS----LOCATION for each address argument, and for each line of the files "
        "named (\"-\": standard input), or of standard input when there is no argument; empty lines "
        "are skipped, the location is empty when not found. An argument is an address when it reads as "
        "one, else a file when one of that name exists, else a text looked up as it is. "
        "With --format tsv, csv or jsonl, one row for every line, empty lines included");
    CLI::App* Annotate = App.add_subcommand(
        "annotate",
        "Writes each line of the files (or of standard input) back with [LOCATION] right after each "
        "IPv4 address that a range covers; every other byte stays as read");
    CLI::App* Summary = App.add_subcommand(
        "summary",
        "Counts the addresses of the files (or of standard input), one a line, by location or country: "
        "lines, distinct addresses and share of all lines; empty lines are skipped");
    CLI::App* Verify = App.add_subcommand(
        "verify",
        "Reads the whole database and reports what a reader would stumble on; exit status 0 when "
        "there is no problem (warnings allowed), 1 when there are problems");
    CLI::App* Info = App.add_subcommand("info", "Prints the record count, publisher and edition");
    CLI::App* Dump = App.add_subcommand(
        "dump", "Prints every record as a CSV line: start,end,country,local");
    CLI::App* PackCommand = App.add_subcommand(
        "pack",
        "Builds a database from CSV rows start,end,country,local (UTF-8, a byte order mark "
        "skipped; IPv4 or, for MMDB, IPv6 ranges; a fifth field may give the country's ISO code), sorted by "
        "start and not overlapping, at least 2 of them. A first row whose "
        "first two fields are not addresses is a header and is skipped. A lookup shows the "
        "country text joined directly to the local text: start the local text with a blank to "
        "set it apart");
    CLI::App* ServeCommand = App.add_subcommand(
        "serve",
        "Answers lookups over HTTP: GET /v1/lookup?ip=ADDRESS, POST /v1/lookup, /v1/annotate and /v1/summary "
        "with lines in the body, GET /v1/info and /v1/health, and the web page at /. Runs until SIGTERM or "
        "SIGINT, which let the requests in flight finish; SIGHUP, or a database file replaced, opens the set again");
    for (CLI::App* Command : App.get_subcommands({}))
        Command->footer(Command == Lookup ? std::string(AddressForms) + ExitStatuses : ExitStatuses);

    // A command's options are added only when it is named among the
    // arguments, or when none is (so that a usage error or the help reads
    // as ever): all of them together cost more than looking up an address.
    const std::vector<std::string_view> Arguments(argv + std::min(argc, 1), argv + argc);
    const auto Named = [&](const CLI::App* ACommand) {
        return std::find(Arguments.begin(), Arguments.end(), ACommand->get_name()) != Arguments.end();
    };
    const std::vector<CLI::App*> Commands = App.get_subcommands({});
    const bool NoneNamed = std::none_of(Commands.begin(), Commands.end(), Named);
    const auto Wanted = [&](const CLI::App* ACommand) { return NoneNamed || Named(ACommand); };

    const std::pair<CLI::App*, void (*)(CLI::App&, TCommandLine&)> OptionAdders[] = {
        {Lookup, AddLookupOptions},
        {Annotate, AddAnnotateOptions},
        {Summary, AddSummaryOptions},
        {Verify, AddDatabaseOnly},
        {Info, AddDatabaseOnly},
        {Dump, AddDatabaseOnly},
        {PackCommand, AddPackOptions},
        {ServeCommand, AddServeOptions},
    };
    for (const auto& [Command, AddOptions] : OptionAdders)
        if (Wanted(Command))
            AddOptions(*Command, Line);

    try {
        App.parse(argc, argv);
    } catch (const CLI::ParseError& Error) {
        if (const std::string Command = UnknownCommand(App); !Command.empty())
            return ReportUnknownCommand(App, Command);
        return App.exit(Error) == 0 ? 0 : ExitUsage;
    }

    try {
        if (!PackCommand->parsed())
            ChooseDefaultDatabase(Line.Database);
        if (Lookup->parsed())
            return RunLookup(Line.Database, Line.Addresses, Line.Batch, Line.LookupRows);
        if (Annotate->parsed())
            return Line.Annotate.CsvColumn.empty() ? RunAnnotate(Line.Database, Line.Annotate)
                                                   : RunAnnotateCsv(Line.Database, Line.Annotate);
        if (Summary->parsed())
            return RunSummary(Line.Database, Line.Summary);
        if (Verify->parsed())
            return RunVerify(Line.Database);
        if (Info->parsed())
            return RunInfo(Line.Database);
        if (Dump->parsed())
            return RunDump(Line.Database);
        if (ServeCommand->parsed())
            return Tessarune::Serve(Line.Database.Files, Line.Database.Mark, Line.Serve);
        return RunPack(Line.Pack);
    } catch (const EQQWry& Error) {
        // The reader's message alone does not say which file it is.
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", Error.Describe(DatabaseName(Error, Line.Database)).c_str());
        return ExitFailure;
    } catch (const EMmdb& Error) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", Error.Describe(DatabaseName(Error, Line.Database)).c_str());
        return ExitFailure;
    } catch (const std::exception& Error) {
        std::fflush(stdout);
        std::fprintf(stderr, "%s\n", Error.what());
        return ExitFailure;
    }
}

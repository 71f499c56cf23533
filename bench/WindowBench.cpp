// tessarune-bench-window [SEED [N...]]: the window on long address lists,
// in seconds and lines per second, beside the most a person should wait.
//
// Runs in the folder holding QQWry.dat, on Qt's offscreen platform unless
// QT_QPA_PLATFORM names another. For each N (default 100000 and 1000000) it
// puts N random dotted addresses (SEED, default 20240601, drawn as
// tessarune-bench-lines draws them) on the clipboard, and times, each from
// the click until the window has painted what it did:
//   - "粘贴" (Button6Click), which fills the address list;
//   - "批量查询" (Button3Click), the batch lookup of the list, and the peak
//     memory of the process after it;
//   - "筛选" (Button2Click) with the filter text 美国.
// Each step counts its best of BENCH_RUNS runs (default 3). Message and error
// boxes are printed instead of shown, and end the run.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <sys/resource.h>

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include "TextBox.h"
#include <QString>

#include "Controls.h"
#include "MainFrm.h"

namespace Tessarune {

namespace {

using TClock = std::chrono::steady_clock;

constexpr std::uint64_t DefaultSeed = 20240601;

bool ParseNumber(std::string_view AText, std::uint64_t& AValue)
{
    const auto [Ptr, Error] = std::from_chars(AText.data(), AText.data() + AText.size(), AValue);
    return !AText.empty() && Error == std::errc() && Ptr == AText.data() + AText.size();
}

[[noreturn]] void Fail(const char* AKind, const QString& AText)
{
    std::fprintf(stderr, "tessarune-bench-window: %s: %s\n", AKind, AText.toUtf8().constData());
    std::exit(1);
}

// ACount random dotted addresses, one a line, each followed by a line
// break; the same lines tessarune-bench-lines prints for the same seed.
QString AddressLines(std::uint64_t ACount, std::uint64_t ASeed)
{
    std::mt19937 Random(static_cast<std::uint32_t>(ASeed));
    std::string Text;
    Text.reserve(ACount * 16);
    char Digits[4];
    for (std::uint64_t I = 0; I < ACount; ++I) {
        const std::uint32_t IP = static_cast<std::uint32_t>(Random());
        for (int Shift = 24; Shift >= 0; Shift -= 8) {
            const auto [End, Error] = std::to_chars(Digits, Digits + sizeof Digits, (IP >> Shift) & 0xFFu);
            (void)Error;
            Text.append(Digits, End);
            Text += Shift ? '.' : '\n';
        }
    }
    return QString::fromLatin1(Text.data(), static_cast<qsizetype>(Text.size()));
}

// Handles what the last step queued and paints the whole window now.
void Paint(QWidget& AForm)
{
    QCoreApplication::processEvents();
    AForm.repaint();
    QCoreApplication::processEvents();
}

double Seconds(TClock::time_point AStart, TClock::time_point AEnd)
{
    return std::chrono::duration<double>(AEnd - AStart).count();
}

void PrintRow(std::uint64_t ALines, const char* AStep, double ASeconds)
{
    std::printf("%10llu  %-30s %9.3f %14.0f\n", static_cast<unsigned long long>(ALines), AStep, ASeconds,
                ASeconds > 0 ? static_cast<double>(ALines) / ASeconds : 0.0);
    std::fflush(stdout);
}

// The steps a person waits for, each timed from the click until the window
// has painted what it did, and the most each may take for a count of lines.
struct TStep {
    const char* Name;
    std::uint64_t TargetLines;
    double TargetSeconds;
};
const TStep Steps[] = {
    {"paste (Button6Click + paint)", 1000000, 1.0},
    {"batch (Button3Click + paint)", 100000, 0.2},
    {"batch (Button3Click + paint)", 1000000, 1.5},
    {"filter (Button2Click + paint)", 1000000, 1.0},
};
constexpr std::size_t StepCount = sizeof Steps / sizeof Steps[0];

// Times AAction and the painting after it.
template <typename TAction>
double TimeShown(QWidget& AForm, TAction AAction)
{
    const TClock::time_point Start = TClock::now();
    AAction();
    Paint(AForm);
    return Seconds(Start, TClock::now());
}

// The peak resident memory of this process so far, in MiB.
double PeakMiB()
{
    rusage Usage{};
    getrusage(RUSAGE_SELF, &Usage);
    return static_cast<double>(Usage.ru_maxrss) / 1024.0;
}

int Run(std::uint64_t ASeed, const std::vector<std::uint64_t>& ACounts, int ARuns)
{
    Controls::SetHooks({
        [](const QString& AText) { Fail("message box", AText); },
        [](const QString& AText) { Fail("error box", AText); },
        [](const QString& AText) { Fail("browser", AText); },
    });
    TMainForm Form;
    Form.show();
    Paint(Form);
    auto* Results = Form.findChild<TTextBox*>(QStringLiteral("Memo1"));
    auto* Filter = Form.findChild<QLineEdit*>(QStringLiteral("Edit_search"));
    if (!Results || !Filter)
        Fail("error", QStringLiteral("the window has no Memo1 or Edit_search"));
    // Random addresses of the sample database: some three in ten are in the
    // United States.
    Filter->setText(QStringLiteral("美国"));

    std::printf("platform %s, seed %llu, best of %d runs\n", QApplication::platformName().toUtf8().constData(),
                static_cast<unsigned long long>(ASeed), ARuns);
    std::printf("%10s  %-30s %9s %14s %12s\n", "lines", "step", "seconds", "lines/s", "peak memory");
    std::vector<double> Best(StepCount, -1);
    for (const std::uint64_t Count : ACounts) {
        QApplication::clipboard()->setText(AddressLines(Count, ASeed));
        double Paste = 1e9, Batch = 1e9, Filtered = 1e9, BatchPeak = 0;
        for (int RunIndex = 0; RunIndex < ARuns; ++RunIndex) {
            Paste = std::min(Paste, TimeShown(Form, [&] { Form.Button6Click(); }));
            Batch = std::min(Batch, TimeShown(Form, [&] { Form.Button3Click(); }));
            BatchPeak = std::max(BatchPeak, PeakMiB());
            if (static_cast<std::uint64_t>(Controls::LineCount(Results)) != Count)
                Fail("error", QStringLiteral("the results have %1 lines, not %2")
                                  .arg(Controls::LineCount(Results))
                                  .arg(Count));
            Filtered = std::min(Filtered, TimeShown(Form, [&] { Form.Button2Click(); }));
        }
        PrintRow(Count, Steps[0].Name, Paste);
        PrintRow(Count, Steps[1].Name, Batch);
        std::printf("%10s  %-30s %9s %14s %8.0f MiB\n", "", "", "", "", BatchPeak);
        PrintRow(Count, Steps[3].Name, Filtered);
        const double Figures[] = {Paste, Batch, Batch, Filtered};
        for (std::size_t I = 0; I < StepCount; ++I)
            if (Steps[I].TargetLines == Count)
                Best[I] = Figures[I];
    }
    std::printf("\n");
    for (std::size_t I = 0; I < StepCount; ++I)
        if (Best[I] >= 0)
            std::printf("%-30s %8llu lines in %.3f s, target at most %.1f s: %s\n", Steps[I].Name,
                        static_cast<unsigned long long>(Steps[I].TargetLines), Best[I], Steps[I].TargetSeconds,
                        Best[I] <= Steps[I].TargetSeconds ? "met" : "NOT MET");
    return 0;
}

}  // namespace

}  // namespace Tessarune

int main(int AArgCount, char** AArgs)
{
    std::uint64_t Seed = Tessarune::DefaultSeed;
    std::vector<std::uint64_t> Counts;
    bool Usable = AArgCount < 2 || Tessarune::ParseNumber(AArgs[1], Seed);
    for (int I = 2; Usable && I < AArgCount; ++I) {
        std::uint64_t Count = 0;
        Usable = Tessarune::ParseNumber(AArgs[I], Count) && Count > 0 && Count <= 50'000'000;
        Counts.push_back(Count);
    }
    if (!Usable) {
        std::fprintf(stderr, "usage: tessarune-bench-window [SEED [N...]]  (run in the folder holding QQWry.dat)\n");
        return 2;
    }
    if (Counts.empty())
        Counts = {100000, 1000000};
    std::uint64_t Runs = 3;
    if (const QByteArray Text = qgetenv("BENCH_RUNS"); !Text.isEmpty() && (!Tessarune::ParseNumber(Text.toStdString(), Runs) || Runs == 0 || Runs > 100)) {
        std::fprintf(stderr, "tessarune-bench-window: BENCH_RUNS is not a number from 1 to 100\n");
        return 2;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication Application(AArgCount, AArgs);
    QApplication::setApplicationName(QStringLiteral("Tessarune"));
    const int Result = Tessarune::Run(Seed, Counts, static_cast<int>(Runs));
    Tessarune::SoftName.clear();
    return Result;
}

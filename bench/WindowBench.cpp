// tessarune-bench-window [SEED [N...]]: the window's batch lookup on long
// address lists, in seconds and lines per second.
//
// Runs in the folder holding QQWry.dat, on Qt's offscreen platform unless
// QT_QPA_PLATFORM names another. For each N (default 100000 and 1000000) it
// fills the address list with N random dotted addresses (SEED, default
// 20240601, drawn as tessarune-bench-lines draws them) through
// Controls::SetText, then clicks "批量查询" (Button3Click), and times:
//   - setting the list, until the window has painted it;
//   - Button3Click alone;
//   - Button3Click until the window has painted the results, which is what
//     a person waits for.
// Message and error boxes are printed instead of shown, and end the run.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <QApplication>
#include "TextBox.h"
#include <QString>

#include "Controls.h"
#include "MainFrm.h"

namespace Tessarune {

namespace {

using TClock = std::chrono::steady_clock;

constexpr std::uint64_t DefaultSeed = 20240601;
// What a person may wait for the results of this many lines.
constexpr std::uint64_t ShownWithinSecondLines = 100000;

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

int Run(std::uint64_t ASeed, const std::vector<std::uint64_t>& ACounts)
{
    Controls::SetHooks({
        [](const QString& AText) { Fail("message box", AText); },
        [](const QString& AText) { Fail("error box", AText); },
        [](const QString& AText) { Fail("browser", AText); },
    });
    TMainForm Form;
    Form.show();
    Paint(Form);
    auto* IPList = Form.findChild<TTextBox*>(QStringLiteral("Memo_IPlist"));
    auto* Results = Form.findChild<TTextBox*>(QStringLiteral("Memo1"));
    if (!IPList || !Results)
        Fail("error", QStringLiteral("the window has no Memo_IPlist or Memo1"));

    std::printf("platform %s, seed %llu\n", QApplication::platformName().toUtf8().constData(),
                static_cast<unsigned long long>(ASeed));
    std::printf("%10s  %-30s %9s %14s\n", "lines", "step", "seconds", "lines/s");
    bool Met = true;
    bool Measured = false;
    for (const std::uint64_t Count : ACounts) {
        const QString Text = AddressLines(Count, ASeed);

        const TClock::time_point SetStart = TClock::now();
        Controls::SetText(IPList, Text);
        Paint(Form);
        const TClock::time_point SetEnd = TClock::now();

        const TClock::time_point ClickStart = TClock::now();
        Form.Button3Click();
        const TClock::time_point ClickEnd = TClock::now();
        Paint(Form);
        const TClock::time_point ShownEnd = TClock::now();

        if (static_cast<std::uint64_t>(Controls::LineCount(Results)) != Count)
            Fail("error", QStringLiteral("the results have %1 lines, not %2")
                              .arg(Controls::LineCount(Results))
                              .arg(Count));
        PrintRow(Count, "set the list (SetText + paint)", Seconds(SetStart, SetEnd));
        PrintRow(Count, "Button3Click", Seconds(ClickStart, ClickEnd));
        PrintRow(Count, "Button3Click + paint", Seconds(ClickStart, ShownEnd));
        if (Count == ShownWithinSecondLines) {
            Measured = true;
            Met = Seconds(ClickStart, ShownEnd) < 1.0;
        }
    }
    if (Measured)
        std::printf("\nresults of %llu lines shown in under a second (Button3Click + paint): %s\n",
                    static_cast<unsigned long long>(ShownWithinSecondLines), Met ? "met" : "NOT MET");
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication Application(AArgCount, AArgs);
    QApplication::setApplicationName(QStringLiteral("Tessarune"));
    const int Result = Tessarune::Run(Seed, Counts);
    Tessarune::SoftName.clear();
    return Result;
}

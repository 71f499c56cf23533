// tessarune-screenshot OUTPUT.png: opens the lookup window on the QQWry.dat
// of the current folder, pastes a dozen sample addresses into the address
// list, runs the batch lookup, filters the results by "中国", and saves the
// window as the screen shows it. Run it on a real display (scripts/screenshot
// starts one under Xvfb); message and error boxes are printed instead of
// shown, and any of them makes the run fail.
#include <cstdio>

#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPixmap>
#include "TextBox.h"
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include "Controls.h"
#include "MainFrm.h"
#include "Style.h"

namespace Tessarune {

namespace {

const char* const SampleLines[] = {
    "114.114.114.114", "223.5.5.5",     "101.226.4.6",    "202.96.128.86",
    "1.0.0.1",         "8.8.8.8",       "",               "not an address",
    "180.76.76.76",    "119.29.29.29",  "210.2.4.8",      "46.82.174.68",
    "200.160.2.3",
};

const char FilterText[] = "中国";

int Failures = 0;

void Report(const char* AKind, const QString& AText)
{
    std::fprintf(stderr, "tessarune-screenshot: %s: %s\n", AKind, AText.toUtf8().constData());
    ++Failures;
}

template <typename TControl>
TControl* Child(QWidget& AForm, const char* AName)
{
    auto* Control = AForm.findChild<TControl*>(QLatin1String(AName));
    if (!Control)
        Report("error", QStringLiteral("the window has no control named ") + QLatin1String(AName));
    return Control;
}

// Lets the window lay out and paint what the last step changed.
void WaitForPaint(QWidget& AForm)
{
    AForm.update();
    QTest::qWait(200);
}

int Run(QApplication& AApplication, const QString& AOutput)
{
    Controls::SetHooks({
        [](const QString& AText) { Report("message box", AText); },
        [](const QString& AText) { Report("error box", AText); },
        [](const QString& AText) { Report("browser", AText); },
    });

    TMainForm Form;
    Form.show();
    if (!QTest::qWaitForWindowExposed(&Form)) {
        Report("error", QStringLiteral("the window was never shown"));
        return 1;
    }
    auto* IPList = Child<TTextBox>(Form, "Memo_IPlist");
    auto* Results = Child<TTextBox>(Form, "Memo1");
    auto* Matching = Child<TTextBox>(Form, "Memo2");
    auto* Others = Child<TTextBox>(Form, "Memo3");
    auto* Search = Child<QLineEdit>(Form, "Edit_search");
    auto* PasteButton = Child<QPushButton>(Form, "Button6");
    auto* BatchButton = Child<QPushButton>(Form, "Button3");
    auto* FilterButton = Child<QPushButton>(Form, "Button2");
    if (!IPList || !Results || !Matching || !Others || !Search || !PasteButton || !BatchButton || !FilterButton)
        return 1;

    // The addresses go in as a person would put them there: copied, then
    // pasted with the list's own button, which also counts them.
    QStringList Lines;
    for (const char* Line : SampleLines)
        Lines << QString::fromUtf8(Line);
    QApplication::clipboard()->setText(Lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n"));
    QTest::mouseClick(PasteButton, Qt::LeftButton);
    if (Controls::Lines(IPList) != Lines) {
        std::fprintf(stderr, "tessarune-screenshot: pasting did not fill the list; set it directly\n");
        Controls::SetLines(IPList, Lines);
    }
    WaitForPaint(Form);

    QTest::mouseClick(BatchButton, Qt::LeftButton);
    WaitForPaint(Form);
    const int ResultCount = Controls::LineCount(Results);
    if (ResultCount == 0)
        Report("error", QStringLiteral("the batch lookup left no results"));

    // Typed the way an input method hands Chinese text over: one commit per
    // character (QTest's key clicks know ASCII only).
    Search->setFocus();
    for (const QChar Character : QString::fromUtf8(FilterText)) {
        QInputMethodEvent Commit;
        Commit.setCommitString(QString(Character));
        QCoreApplication::sendEvent(Search, &Commit);
    }
    if (Search->text() != QString::fromUtf8(FilterText)) {
        std::fprintf(stderr, "tessarune-screenshot: typing gave \"%s\"; set the filter directly\n",
                     Search->text().toUtf8().constData());
        Search->setText(QString::fromUtf8(FilterText));
    }
    QTest::mouseClick(FilterButton, Qt::LeftButton);
    WaitForPaint(Form);
    AApplication.processEvents();

    // What the display shows; the widget's own rendering where the platform
    // cannot read the screen back.
    QPixmap Image;
    if (QScreen* Screen = Form.screen())
        Image = Screen->grabWindow(Form.winId());
    if (Image.isNull() || Image.size() != Form.size() * Form.devicePixelRatio()) {
        std::fprintf(stderr, "tessarune-screenshot: the screen gave no image of the window; rendering it\n");
        Image = Form.grab();
    }
    if (!Image.save(AOutput, "PNG")) {
        Report("error", QStringLiteral("cannot write ") + AOutput);
        return 1;
    }
    std::printf("%s: %dx%d, platform %s; %d addresses, %d results, %d matching \"%s\", %d not\n",
                AOutput.toUtf8().constData(), Image.width(), Image.height(),
                QApplication::platformName().toUtf8().constData(), Controls::LineCount(IPList), ResultCount,
                Controls::LineCount(Matching), FilterText,
                Controls::LineCount(Others));
    return Failures == 0 ? 0 : 1;
}

}  // namespace

}  // namespace Tessarune

int main(int AArgCount, char** AArgs)
{
    QApplication Application(AArgCount, AArgs);
    QApplication::setApplicationName(QStringLiteral("Tessarune"));
    if (AArgCount != 2) {
        std::fprintf(stderr, "usage: tessarune-screenshot OUTPUT.png  (run in the folder holding QQWry.dat)\n");
        return 2;
    }
    Tessarune::ApplyStyle(Application);
    const int Result = Tessarune::Run(Application, QString::fromLocal8Bit(AArgs[1]));
    Tessarune::SoftName.clear();
    return Result;
}

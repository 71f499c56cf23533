// The window's text box driven as a person drives it: keys and mouse
// through the X server (xdotool), on Qt's X11 platform under Xvfb, so that
// every event takes the way a desktop's does.
#include <QAccessible>
#include <QClipboard>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QProcess>
#include <QScrollBar>
#include <QTextCharFormat>
#include <QtTest>

#include "TextBox.h"
#include "TextBoxAccessible.h"

namespace Tessarune::WindowTests {

namespace {

// Runs xdotool with AArguments; false when it failed.
bool Xdotool(const QStringList& AArguments)
{
    QProcess Tool;
    Tool.start(QStringLiteral("xdotool"), AArguments);
    return Tool.waitForFinished(10000) && Tool.exitStatus() == QProcess::NormalExit && Tool.exitCode() == 0;
}

// Where character APosition of ABox begins on the screen, a pixel inside
// the character after it.
QPoint ScreenPoint(const TTextBox& ABox, int APosition)
{
    return ABox.viewport()->mapToGlobal(ABox.CursorRect(APosition).center() + QPoint(1, 0));
}

QStringList At(const QPoint& APoint)
{
    return {QStringLiteral("mousemove"), QString::number(APoint.x()), QString::number(APoint.y())};
}

}  // namespace

class TTextBoxTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void Keys_data();
    void Keys();
    void MouseSelects();
    void DoubleClickSelectsWord();
    void MiddleClickPastesSelection();
    void MillionLines();
    void InputMethodComposesAtTheCaret();
    void InputMethodFollowsTheCaret();
    void AssistiveToolsReadAndEdit();

private:
    // A box of its own window, active, with the keyboard focus and AText.
    void ShowBox(const QString& AText);

    std::unique_ptr<TTextBox> FBox;
};

void TTextBoxTest::initTestCase()
{
    InstallTextBoxAccessibility();
    QCOMPARE(QApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY2(Xdotool({QStringLiteral("version")}), "xdotool is missing");
}

void TTextBoxTest::init()
{
    FBox = std::make_unique<TTextBox>();
    FBox->setWindowTitle(QStringLiteral("TTextBoxTest"));
    FBox->resize(420, 220);
}

void TTextBoxTest::cleanup()
{
    FBox.reset();
}

void TTextBoxTest::ShowBox(const QString& AText)
{
    FBox->setPlainText(AText);
    FBox->show();
    FBox->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(FBox.get()));
    FBox->setFocus();
    QTRY_VERIFY(FBox->hasFocus());
}

// Each row: the text the box starts with (caret at its start), what
// xdotool does, and the lines and the selection that follow.
void TTextBoxTest::Keys_data()
{
    QTest::addColumn<QString>("Text");
    QTest::addColumn<QStringList>("Script");
    QTest::addColumn<QStringList>("Lines");
    QTest::addColumn<QString>("Selected");

    const QString Key = QStringLiteral("key");
    const QString Type = QStringLiteral("type");
    QTest::newRow("typing and Return") << "" << QStringList{Type, "1.0.0.1", Key, "Return", Type, "9.9.9.9"}
                                       << QStringList{"1.0.0.1", "9.9.9.9"} << "";
    QTest::newRow("Shift+Return breaks the line too")
        << "" << QStringList{Type, "a", Key, "shift+Return", Type, "b"} << QStringList{"a", "b"} << "";
    QTest::newRow("BackSpace and Delete")
        << "abcd" << QStringList{Key, "End", "BackSpace", "Home", "Delete"} << QStringList{"bc"} << "";
    QTest::newRow("BackSpace joins lines") << "ab\ncd" << QStringList{Key, "Down", "BackSpace"}
                                           << QStringList{"abcd"} << "";
    QTest::newRow("arrows move, typing inserts")
        << "1.0.1\n2.0.0.2" << QStringList{Key, "Down", "Right", "Right", Type, "x"}
        << QStringList{"1.0.1", "2.x0.0.2"} << "";
    QTest::newRow("Down keeps the column over a short line")
        << "abcdef\nab\nabcdef" << QStringList{Key, "End", "Down", "Down", Type, "!"}
        << QStringList{"abcdef", "ab", "abcdef!"} << "";
    QTest::newRow("Shift+End selects, typing replaces")
        << "1.0.0.1\n2" << QStringList{Key, "Right", "shift+End", Type, "9"} << QStringList{"19", "2"} << "";
    QTest::newRow("Shift+Down selects a line") << "abc\ndef" << QStringList{Key, "shift+Down"}
                                               << QStringList{"abc", "def"} << "abc\n";
    QTest::newRow("Ctrl+A, Delete, Ctrl+Z brings it back")
        << "a\nb" << QStringList{Key, "ctrl+a", "Delete", "ctrl+z"} << QStringList{"a", "b"} << "a\nb";
    QTest::newRow("Ctrl+Z undoes typing, Ctrl+Shift+Z redoes it")
        << "x" << QStringList{Type, "abc", Key, "ctrl+z", "ctrl+shift+z"} << QStringList{"abcx"} << "";
    QTest::newRow("cut and paste") << "abc\ndef" << QStringList{Key, "shift+Down", "ctrl+x", "ctrl+End", "ctrl+v"}
                                   << QStringList{"defabc", ""} << "";
    QTest::newRow("Ctrl+Right moves by words") << "one two three"
                                               << QStringList{Key, "ctrl+Right", "ctrl+Right", Type, "X"}
                                               << QStringList{"one two Xthree"} << "";
    QTest::newRow("Ctrl+Shift+Left selects a word")
        << "one two" << QStringList{Key, "End", "ctrl+shift+Left"} << QStringList{"one two"} << "two";
}

void TTextBoxTest::Keys()
{
    QFETCH(QString, Text);
    QFETCH(QStringList, Script);
    QFETCH(QStringList, Lines);
    QFETCH(QString, Selected);

    ShowBox(Text);
    // One xdotool run per "key" or "type" and what follows it.
    for (qsizetype I = 0; I < Script.size();) {
        QStringList Step{Script[I++]};
        while (I < Script.size() && Script[I] != QLatin1String("key") && Script[I] != QLatin1String("type"))
            Step << Script[I++];
        if (Step.front() == QLatin1String("type"))
            Step.insert(1, QStringLiteral("--delay=20"));
        QVERIFY(Xdotool(Step));
        QTest::qWait(50);
    }
    QTRY_COMPARE(FBox->Lines(), Lines);
    QCOMPARE(FBox->SelectedText(), Selected);
}

// Pressing the left button on one character and letting go on another
// selects what lies between; Ctrl+C copies it.
void TTextBoxTest::MouseSelects()
{
    ShowBox(QStringLiteral("1.0.0.1----中国 电信\n9.9.9.9----\n114.114.114.114----"));
    // From before character 2 of the first line to before character 5 of the second.
    const QPoint From = ScreenPoint(*FBox, 2) - QPoint(2, 0);
    const QPoint To = ScreenPoint(*FBox, 17 + 5) - QPoint(2, 0);
    QVERIFY(Xdotool(At(From) + QStringList{"mousedown", "1"}));
    QTest::qWait(50);
    QVERIFY(Xdotool(At(From + QPoint(10, 0))));
    QVERIFY(Xdotool(At(To) + QStringList{"mouseup", "1"}));
    QTRY_COMPARE(FBox->SelectedText(), QStringLiteral("0.0.1----中国 电信\n9.9.9"));

    QApplication::clipboard()->clear();
    QVERIFY(Xdotool({"key", "ctrl+c"}));
    QTRY_COMPARE(QApplication::clipboard()->text(), QStringLiteral("0.0.1----中国 电信\n9.9.9"));
}

void TTextBoxTest::DoubleClickSelectsWord()
{
    ShowBox(QStringLiteral("alpha beta gamma"));
    QVERIFY(Xdotool(At(ScreenPoint(*FBox, 7)) + QStringList{"click", "--repeat", "2", "--delay", "50", "1"}));
    QTRY_COMPARE(FBox->SelectedText(), QStringLiteral("beta"));
}

// What the mouse selects becomes the X11 primary selection, which the
// middle button pastes where it clicks.
void TTextBoxTest::MiddleClickPastesSelection()
{
    ShowBox(QStringLiteral("abc def\n"));
    QVERIFY(Xdotool(At(ScreenPoint(*FBox, 4) - QPoint(2, 0)) + QStringList{"mousedown", "1"}));
    QVERIFY(Xdotool(At(ScreenPoint(*FBox, 7)) + QStringList{"mouseup", "1"}));
    QTRY_COMPARE(FBox->SelectedText(), QStringLiteral("def"));
    QTRY_COMPARE(QApplication::clipboard()->text(QClipboard::Selection), QStringLiteral("def"));
    QVERIFY(Xdotool(At(ScreenPoint(*FBox, 8)) + QStringList{"click", "2"}));
    QTRY_COMPARE(FBox->Lines(), (QStringList{"abc def", "def"}));
}

// A million lines scroll, take the caret to their end, and edit there.
void TTextBoxTest::MillionLines()
{
    constexpr int Count = 1'000'000;
    QStringList Lines;
    Lines.reserve(Count + 1);
    for (int I = 0; I < Count; ++I)
        Lines << QStringLiteral("10.%1.%2.%3").arg(I >> 16).arg((I >> 8) & 255).arg(I & 255);
    Lines << QString();
    ShowBox({});
    FBox->SetLines(Lines);
    QScrollBar* Vertical = FBox->verticalScrollBar();

    QVERIFY(Xdotool({"key", "ctrl+End"}));
    QTRY_COMPARE(Vertical->value(), Vertical->maximum());
    QVERIFY(Vertical->maximum() > Count - 20);
    QVERIFY(Xdotool({"type", "1.0.0.1"}));
    QTRY_COMPARE(FBox->Lines().back(), QStringLiteral("1.0.0.1"));

    // Three lines a notch of the wheel.
    const int Bottom = Vertical->value();
    QVERIFY(Xdotool(At(FBox->viewport()->mapToGlobal(QPoint(50, 50))) + QStringList{"click", "4"}));
    QTRY_COMPARE(Vertical->value(), Bottom - 3);
    QVERIFY(Xdotool({"key", "ctrl+Home", "Page_Down", "shift+Down", "ctrl+c"}));
    QTRY_COMPARE(QApplication::clipboard()->text(), Lines[Vertical->pageStep() - 1] + QLatin1Char('\n'));

    QVERIFY(Xdotool({"key", "ctrl+a", "ctrl+c"}));
    QTRY_COMPARE(QApplication::clipboard()->text().size(), FBox->CharacterCount());
}

namespace {

// What an input method sends: AComposed with the caret at ACaret in it,
// and ACommit taken into the text in place of what ARemove characters from
// AFrom (relative to the caret) hold.
void SendInputMethod(TTextBox& ABox, const QString& AComposed, int ACaret, const QString& ACommit = {},
                     int AFrom = 0, int ARemove = 0)
{
    QTextCharFormat Format;
    Format.setFontUnderline(true);
    const QList<QInputMethodEvent::Attribute> Attributes = {
        {QInputMethodEvent::TextFormat, 0, static_cast<int>(AComposed.size()), Format},
        {QInputMethodEvent::Cursor, ACaret, 1, QVariant()},
    };
    QInputMethodEvent Event(AComposed, Attributes);
    Event.setCommitString(ACommit, AFrom, ARemove);
    QCoreApplication::sendEvent(&ABox, &Event);
}

QRect CaretRectangle(const TTextBox& ABox)
{
    return static_cast<const QWidget&>(ABox).inputMethodQuery(Qt::ImCursorRectangle).toRect();
}

}  // namespace

// Pinyin typed through an input method: the syllables show at the caret,
// the caret among them, before the characters chosen are committed.
void TTextBoxTest::InputMethodComposesAtTheCaret()
{
    ShowBox(QStringLiteral("ab"));
    FBox->SetSelection(1, 1);
    const QRect Before = CaretRectangle(*FBox);
    SendInputMethod(*FBox, QStringLiteral("zhong"), 3);
    QCOMPARE(FBox->ComposedText(), QStringLiteral("zhong"));
    QCOMPARE(FBox->Lines(), QStringList{QStringLiteral("ab")});
    const QRect Composing = CaretRectangle(*FBox);
    QVERIFY2(Composing.left() > Before.left() + 10, "the caret stands inside the composed text");
    QCOMPARE(Composing.top(), Before.top());

    SendInputMethod(*FBox, {}, 0, QStringLiteral("中"));
    QCOMPARE(FBox->Lines(), QStringList{QStringLiteral("a中b")});
    QVERIFY(FBox->ComposedText().isEmpty());
    QCOMPARE(FBox->CaretPosition(), 2);

    // A method may replace what stands before the caret.
    SendInputMethod(*FBox, {}, 0, QStringLiteral("国"), -1, 1);
    QCOMPARE(FBox->Lines(), QStringList{QStringLiteral("a国b")});
    QVERIFY(Xdotool({"key", "ctrl+z"}));
    QTRY_COMPARE(FBox->Lines(), QStringList{QStringLiteral("a中b")});
}

// The input method's candidate window goes where the caret goes: each move
// of the caret, and each edit, tells the method where it stands now.
void TTextBoxTest::InputMethodFollowsTheCaret()
{
    ShowBox(QStringLiteral("1.0.0.1\n8.8.8.8\n9.9.9.9"));
    QInputMethod* Method = QGuiApplication::inputMethod();
    QTRY_COMPARE(QGuiApplication::focusObject(), FBox.get());
    QSignalSpy Told(Method, &QInputMethod::cursorRectangleChanged);
    const QRectF AtStart = Method->cursorRectangle();
    QVERIFY(Xdotool({"key", "Down", "End"}));
    QTRY_VERIFY(Method->cursorRectangle().top() > AtStart.top() && Method->cursorRectangle().left() > AtStart.left());
    QVERIFY(Told.count() >= 2);
    Told.clear();
    QVERIFY(Xdotool({"type", "0"}));
    QTRY_COMPARE(FBox->Lines()[1], QStringLiteral("8.8.8.80"));
    QVERIFY(Told.count() >= 1);
}

// A screen reader reads the text, the caret and the selection through the
// box's accessible text, and edits through it.
void TTextBoxTest::AssistiveToolsReadAndEdit()
{
    ShowBox(QStringLiteral("1.0.0.1\n8.8.8.8"));
    QAccessibleInterface* Accessible = QAccessible::queryAccessibleInterface(FBox.get());
    QVERIFY(Accessible);
    QCOMPARE(Accessible->role(), QAccessible::EditableText);
    QVERIFY(Accessible->state().multiLine && Accessible->state().editable);
    QCOMPARE(Accessible->text(QAccessible::Value), QStringLiteral("1.0.0.1\n8.8.8.8"));
    QAccessibleTextInterface* Text = Accessible->textInterface();
    QVERIFY(Text);
    QCOMPARE(Text->characterCount(), 15);
    QCOMPARE(Text->text(6, 10), QStringLiteral("1\n8."));

    Text->setSelection(0, 8, 15);
    QCOMPARE(FBox->SelectedText(), QStringLiteral("8.8.8.8"));
    int Start = -1, End = -1;
    Text->selection(0, &Start, &End);
    QCOMPARE(Start, 8);
    QCOMPARE(End, 15);
    QCOMPARE(Text->cursorPosition(), 15);
    QCOMPARE(Text->offsetAtPoint(Text->characterRect(9).center()), 9);

    Accessible->editableTextInterface()->replaceText(8, 15, QStringLiteral("9.9.9.9"));
    QCOMPARE(FBox->Lines(), (QStringList{"1.0.0.1", "9.9.9.9"}));
}

}  // namespace Tessarune::WindowTests

QTEST_MAIN(Tessarune::WindowTests::TTextBoxTest)
#include "TextBoxTest.moc"

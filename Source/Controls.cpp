#include "Controls.h"

#include <utility>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

namespace Tessarune::Controls {

namespace {

THooks Hooks;

// Line breaks as the text box keeps them: CR LF and a lone CR become LF.
QString WithLineFeeds(QString AText)
{
    AText.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    AText.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return AText;
}

// The box's text with LF line breaks, characters as typed (no-break spaces
// stay what they are). A line separator (what Shift+Enter types) breaks the
// line it is in where the box shows it, so it is a line break here too.
QString RawText(const QPlainTextEdit* AMemo)
{
    QString Text = AMemo->document()->toRawText();
    Text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    Text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return Text;
}

QString ApplicationTitle()
{
    return QCoreApplication::applicationName();
}

}  // namespace

// The lines Lines splits the text into, counted without making them.
int LineCount(const QPlainTextEdit* AMemo)
{
    const QString Text = RawText(AMemo);
    const qsizetype Breaks = Text.count(QLatin1Char('\n'));
    return static_cast<int>(Text.isEmpty() || Text.endsWith(QLatin1Char('\n')) ? Breaks : Breaks + 1);
}

QString Line(const QPlainTextEdit* AMemo, int AIndex)
{
    return Lines(AMemo).value(AIndex);
}

QStringList Lines(const QPlainTextEdit* AMemo)
{
    QStringList Result = RawText(AMemo).split(QLatin1Char('\n'));
    if (Result.back().isEmpty())
        Result.removeLast();
    return Result;
}

QString Text(const QPlainTextEdit* AMemo)
{
    return RawText(AMemo).replace(QLatin1String("\n"), QLatin1String("\r\n"));
}

bool IsEmpty(const QPlainTextEdit* AMemo)
{
    return AMemo->document()->isEmpty();
}

void SetText(QPlainTextEdit* AMemo, const QString& AText)
{
    AMemo->setPlainText(WithLineFeeds(AText));
}

void SetLines(QPlainTextEdit* AMemo, const QStringList& ALines)
{
    AMemo->setPlainText(ALines.isEmpty() ? QString() : ALines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

void AddLine(QPlainTextEdit* AMemo, const QString& ALine)
{
    QTextCursor Cursor(AMemo->document());
    Cursor.movePosition(QTextCursor::End);
    // A last line without its line break gets one first.
    const QString Break(QLatin1Char('\n'));
    const QString Last = AMemo->document()->lastBlock().text();
    const bool Broken = Last.isEmpty() || Last.endsWith(QChar::LineSeparator);
    Cursor.insertText((Broken ? QString() : Break) + WithLineFeeds(ALine) + Break);
}

void Clear(QPlainTextEdit* AMemo)
{
    AMemo->clear();
}

void SelectAllAndCopy(QPlainTextEdit* AMemo)
{
    AMemo->selectAll();
    const QString Copied = Text(AMemo);
    if (!Copied.isEmpty())
        QApplication::clipboard()->setText(Copied);
}

void InsertText(QPlainTextEdit* AMemo, const QString& AText)
{
    AMemo->insertPlainText(WithLineFeeds(AText));
}

void Paste(QPlainTextEdit* AMemo)
{
    InsertText(AMemo, QApplication::clipboard()->text());
}

void ClickInCode(QPushButton* AButton)
{
    AButton->click();
}

void ShowMessage(const QString& AText)
{
    if (Hooks.Message) {
        Hooks.Message(AText);
        return;
    }
    QMessageBox Box(QMessageBox::NoIcon, ApplicationTitle(), AText, QMessageBox::Ok);
    Box.exec();
}

QString ErrorText(const QString& AMessage)
{
    if (!AMessage.isEmpty() && AMessage.back() > QLatin1Char('.'))
        return AMessage + QLatin1Char('.');
    return AMessage;
}

void ShowError(const QString& AMessage)
{
    if (Hooks.Error) {
        Hooks.Error(ErrorText(AMessage));
        return;
    }
    QMessageBox Box(QMessageBox::Critical, ApplicationTitle(), ErrorText(AMessage), QMessageBox::Ok);
    Box.exec();
}

void OpenAddress(const QString& AAddress)
{
    if (Hooks.OpenAddress) {
        Hooks.OpenAddress(AAddress);
        return;
    }
    QDesktopServices::openUrl(QUrl(AAddress));
}

void SetHooks(THooks AHooks)
{
    Hooks = std::move(AHooks);
}

}  // namespace Tessarune::Controls

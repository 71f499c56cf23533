#include "Controls.h"

#include <utility>

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>
#include <QUrl>

#include "TextBox.h"

namespace Tessarune::Controls {

namespace {

THooks Hooks;

QString ApplicationTitle()
{
    return QCoreApplication::applicationName();
}

}  // namespace

// The box keeps the empty line after a final line break; it is no line here.
int LineCount(const TTextBox* AMemo)
{
    const QStringList& Lines = AMemo->Lines();
    return static_cast<int>(Lines.back().isEmpty() ? Lines.size() - 1 : Lines.size());
}

QString Line(const TTextBox* AMemo, int AIndex)
{
    return AIndex < LineCount(AMemo) ? AMemo->Lines().value(AIndex) : QString();
}

QStringList Lines(const TTextBox* AMemo)
{
    QStringList Result = AMemo->Lines();
    if (Result.back().isEmpty())
        Result.removeLast();
    return Result;
}

QString Text(const TTextBox* AMemo)
{
    return AMemo->Lines().join(QLatin1String("\r\n"));
}

bool IsEmpty(const TTextBox* AMemo)
{
    return AMemo->IsEmpty();
}

void SetText(TTextBox* AMemo, const QString& AText)
{
    AMemo->setPlainText(AText);
}

void SetLines(TTextBox* AMemo, QStringList ALines)
{
    ALines.append(QString());
    AMemo->SetLines(std::move(ALines));
}

void Clear(TTextBox* AMemo)
{
    AMemo->clear();
}

void SelectAllAndCopy(TTextBox* AMemo)
{
    AMemo->selectAll();
    const QString Copied = Text(AMemo);
    if (!Copied.isEmpty())
        QApplication::clipboard()->setText(Copied);
}

void InsertText(TTextBox* AMemo, const QString& AText)
{
    AMemo->insertPlainText(AText);
}

void Paste(TTextBox* AMemo)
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

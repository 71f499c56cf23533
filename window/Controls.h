// The operations the window's handlers are written against, over the
// widgets: multi-line text boxes, message and error boxes, the browser.
#pragma once

#include <functional>

#include <QString>
#include <QStringList>

class QPushButton;
class QWidget;

namespace Tessarune {
class TTextBox;
}

namespace Tessarune::Controls {

// ---- Multi-line text boxes -------------------------------------------------
// Lines end with a line break: CR LF, CR, LF, or a line or paragraph
// separator (U+2028, which Shift+Enter types elsewhere, U+2029). The text
// handed out joins the lines with CR LF.

// The number of lines; an empty last line is not counted, so an empty box has 0.
int LineCount(const TTextBox* AMemo);
// Line AIndex (from 0), whole, without its line break.
QString Line(const TTextBox* AMemo, int AIndex);
// Every line, as LineCount and Line give them.
QStringList Lines(const TTextBox* AMemo);
// The whole text, lines joined with CR LF.
QString Text(const TTextBox* AMemo);
// Whether the whole text is empty.
bool IsEmpty(const TTextBox* AMemo);
// Replaces the whole text.
void SetText(TTextBox* AMemo, const QString& AText);
// Replaces the whole text with ALines, each followed by a line break: what
// clearing the box and adding the lines one by one leaves.
void SetLines(TTextBox* AMemo, QStringList ALines);
void Clear(TTextBox* AMemo);
// Selects the whole text and puts it on the clipboard with CR LF line
// breaks; an empty box leaves the clipboard as it was.
void SelectAllAndCopy(TTextBox* AMemo);
// Inserts AText at the caret, replacing the selection.
void InsertText(TTextBox* AMemo, const QString& AText);
// Inserts the clipboard's text at the caret, replacing the selection.
void Paste(TTextBox* AMemo);

// ---- Buttons ---------------------------------------------------------------

// Runs the button's click handler, hidden or not.
void ClickInCode(QPushButton* AButton);

// ---- Boxes and the browser -------------------------------------------------

// A message box with an OK button and no icon, captioned with the
// application's name.
void ShowMessage(const QString& AText);
// The standard error box: error icon, the application's name as caption,
// and the message with a full stop added when it ends in a character above
// "." (so "LoadHeader Error" shows as "LoadHeader Error.").
void ShowError(const QString& AMessage);
// The text ShowError shows for AMessage.
QString ErrorText(const QString& AMessage);
// Asks the desktop to open AAddress in the default browser; a failure is
// left to the desktop.
void OpenAddress(const QString& AAddress);

// What tests put in place of the boxes and the browser; an empty function
// restores the real one.
struct THooks {
    std::function<void(const QString&)> Message;
    std::function<void(const QString&)> Error;
    std::function<void(const QString&)> OpenAddress;
};
void SetHooks(THooks AHooks);

}  // namespace Tessarune::Controls

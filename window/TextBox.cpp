#include "TextBox.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QFontMetricsF>
#include <QInputMethod>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBoundaryFinder>
#include <QTextCharFormat>
#include <QTextLayout>
#include <QThreadPool>

namespace Tessarune {

namespace {

// The blank around the text, as plain text boxes leave it.
constexpr int Margin = 4;
// How far one step of the horizontal scroll bar moves, in pixels.
constexpr int HorizontalStep = 20;
// Laid out lines kept for painting and measuring; more are laid out again.
constexpr qsizetype MostLayouts = 512;

bool IsLineBreak(QChar AChar)
{
    return AChar == QLatin1Char('\n') || AChar == QLatin1Char('\r') || AChar == QChar::LineSeparator ||
           AChar == QChar::ParagraphSeparator;
}

// The key combinations that move the caret, each with the one that selects
// as it moves.
enum class TMotion {
    NextCharacter,
    PreviousCharacter,
    NextWord,
    PreviousWord,
    NextLine,
    PreviousLine,
    NextPage,
    PreviousPage,
    LineStart,
    LineEnd,
    Start,
    End,
};

struct TMotionKey {
    QKeySequence::StandardKey Move;
    QKeySequence::StandardKey Select;
    TMotion Motion;
};

const TMotionKey MotionKeys[] = {
    {QKeySequence::MoveToNextChar, QKeySequence::SelectNextChar, TMotion::NextCharacter},
    {QKeySequence::MoveToPreviousChar, QKeySequence::SelectPreviousChar, TMotion::PreviousCharacter},
    {QKeySequence::MoveToNextWord, QKeySequence::SelectNextWord, TMotion::NextWord},
    {QKeySequence::MoveToPreviousWord, QKeySequence::SelectPreviousWord, TMotion::PreviousWord},
    {QKeySequence::MoveToNextLine, QKeySequence::SelectNextLine, TMotion::NextLine},
    {QKeySequence::MoveToPreviousLine, QKeySequence::SelectPreviousLine, TMotion::PreviousLine},
    {QKeySequence::MoveToNextPage, QKeySequence::SelectNextPage, TMotion::NextPage},
    {QKeySequence::MoveToPreviousPage, QKeySequence::SelectPreviousPage, TMotion::PreviousPage},
    {QKeySequence::MoveToStartOfLine, QKeySequence::SelectStartOfLine, TMotion::LineStart},
    {QKeySequence::MoveToStartOfBlock, QKeySequence::SelectStartOfBlock, TMotion::LineStart},
    {QKeySequence::MoveToEndOfLine, QKeySequence::SelectEndOfLine, TMotion::LineEnd},
    {QKeySequence::MoveToEndOfBlock, QKeySequence::SelectEndOfBlock, TMotion::LineEnd},
    {QKeySequence::MoveToStartOfDocument, QKeySequence::SelectStartOfDocument, TMotion::Start},
    {QKeySequence::MoveToEndOfDocument, QKeySequence::SelectEndOfDocument, TMotion::End},
};

// The editing key combinations the box takes before any shortcut.
const QKeySequence::StandardKey EditKeys[] = {
    QKeySequence::Undo,          QKeySequence::Redo,           QKeySequence::Cut,
    QKeySequence::Copy,          QKeySequence::Paste,          QKeySequence::SelectAll,
    QKeySequence::Delete,        QKeySequence::DeleteStartOfWord, QKeySequence::DeleteEndOfWord,
    QKeySequence::InsertParagraphSeparator, QKeySequence::InsertLineSeparator,
};

bool IsBackspace(const QKeyEvent* AEvent)
{
    return AEvent->key() == Qt::Key_Backspace && !(AEvent->modifiers() & ~Qt::ShiftModifier);
}

bool IsHandledKey(QKeyEvent* AEvent)
{
    if (IsBackspace(AEvent))
        return true;
    for (const TMotionKey& Key : MotionKeys)
        if (AEvent->matches(Key.Move) || AEvent->matches(Key.Select))
            return true;
    return std::any_of(std::begin(EditKeys), std::end(EditKeys),
                       [AEvent](QKeySequence::StandardKey AKey) { return AEvent->matches(AKey); });
}

QString MenuText(const char* AText, QKeySequence::StandardKey AKey)
{
    const QString Keys = QKeySequence(AKey).toString(QKeySequence::NativeText);
    return QLatin1String(AText) + (Keys.isEmpty() ? QString() : QLatin1Char('\t') + Keys);
}

}  // namespace

TTextBox::TTextBox(QWidget* AParent) : QAbstractScrollArea(AParent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    setAcceptDrops(true);
    viewport()->setCursor(Qt::IBeamCursor);
    FLineHeight = std::max(1, qCeil(QFontMetricsF(font()).lineSpacing()));
    UpdateScrollBars();
}

TTextBox::~TTextBox() = default;

// ---- The text ----------------------------------------------------------------

QStringList TTextBox::SplitLines(const QString& AText)
{
    QStringList Lines;
    qsizetype Start = 0;
    const qsizetype Size = AText.size();
    const QChar* Chars = AText.constData();
    for (qsizetype I = 0; I < Size; ++I) {
        if (!IsLineBreak(Chars[I]))
            continue;
        Lines.append(AText.mid(Start, I - Start));
        if (Chars[I] == QLatin1Char('\r') && I + 1 < Size && Chars[I + 1] == QLatin1Char('\n'))
            ++I;
        Start = I + 1;
    }
    Lines.append(AText.mid(Start));
    return Lines;
}

void TTextBox::SetLines(QStringList ALines)
{
    if (ALines.isEmpty())
        ALines.append(QString());
    // Assistive tools are told the whole text went and came: only those that listen.
    const QString Before = QAccessible::isActive() ? toPlainText() : QString();
    std::swap(FLines, ALines);
    ResetText();
    ReleaseLater(std::move(ALines));
    if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent Event(this, 0, Before, toPlainText());
        QAccessible::updateAccessibility(&Event);
    }
}

// Freeing a million lines takes a while, which the box need not wait for.
void TTextBox::ReleaseLater(QStringList ALines)
{
    constexpr qsizetype ManyLines = 1 << 16;
    if (ALines.size() >= ManyLines && ALines.isDetached())
        QThreadPool::globalInstance()->start([Lines = std::move(ALines)] {});
}

QString TTextBox::toPlainText() const
{
    return FLines.join(QLatin1Char('\n'));
}

void TTextBox::setPlainText(const QString& AText)
{
    SetLines(SplitLines(AText));
}

void TTextBox::insertPlainText(const QString& AText)
{
    ReplaceSelection(SplitLines(AText));
}

void TTextBox::clear()
{
    SetLines({});
}

void TTextBox::ResetText()
{
    if (!FComposed.isEmpty()) {
        FComposed.clear();
        QGuiApplication::inputMethod()->reset();
    }
    FCaret = FAnchor = {};
    FDesiredX = -1;
    for (std::vector<TEdit>* Steps : {&FUndo, &FRedo}) {
        for (TEdit& Edit : *Steps) {
            ReleaseLater(std::move(Edit.Removed));
            ReleaseLater(std::move(Edit.Inserted));
        }
        Steps->clear();
    }
    FWidest = 0;
    ForgetLayouts();
    UpdateScrollBars();
    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    viewport()->update();
}

TTextPoint TTextBox::Clamped(TTextPoint APoint) const
{
    APoint.Line = std::clamp<qsizetype>(APoint.Line, 0, LastLine());
    APoint.Column = std::clamp<qsizetype>(APoint.Column, 0, FLines[APoint.Line].size());
    return APoint;
}

qsizetype TTextBox::PositionOf(TTextPoint APoint) const
{
    qsizetype Position = APoint.Column;
    for (qsizetype I = 0; I < APoint.Line; ++I)
        Position += FLines[I].size() + 1;
    return Position;
}

TTextPoint TTextBox::PointOf(qsizetype APosition) const
{
    for (qsizetype I = 0; I < LastLine(); ++I) {
        if (APosition <= FLines[I].size())
            return {I, std::max<qsizetype>(APosition, 0)};
        APosition -= FLines[I].size() + 1;
    }
    return Clamped({LastLine(), APosition});
}

qsizetype TTextBox::CharacterCount() const
{
    return PositionOf(End());
}

QStringList TTextBox::Slice(TTextPoint AFrom, TTextPoint ATo) const
{
    if (AFrom.Line == ATo.Line)
        return {FLines[AFrom.Line].mid(AFrom.Column, ATo.Column - AFrom.Column)};
    QStringList Result;
    Result.reserve(ATo.Line - AFrom.Line + 1);
    Result.append(FLines[AFrom.Line].mid(AFrom.Column));
    Result.append(FLines.mid(AFrom.Line + 1, ATo.Line - AFrom.Line - 1));
    Result.append(FLines[ATo.Line].left(ATo.Column));
    return Result;
}

TTextPoint TTextBox::EndOf(TTextPoint AFrom, const QStringList& AInserted)
{
    if (AInserted.size() == 1)
        return {AFrom.Line, AFrom.Column + AInserted.front().size()};
    return {AFrom.Line + AInserted.size() - 1, AInserted.back().size()};
}

TTextPoint TTextBox::Replace(TTextPoint AFrom, TTextPoint ATo, const QStringList& AInserted)
{
    TellTextChange(AFrom, ATo, AInserted);
    const TTextPoint InsertedEnd = EndOf(AFrom, AInserted);
    QStringList New = AInserted;
    New.front().prepend(FLines[AFrom.Line].left(AFrom.Column));
    New.back().append(FLines[ATo.Line].mid(ATo.Column));
    const qsizetype Removed = ATo.Line - AFrom.Line + 1;
    if (New.size() == Removed) {
        for (qsizetype I = 0; I < Removed; ++I) {
            FLines[AFrom.Line + I] = std::move(New[I]);
            FLayouts.remove(AFrom.Line + I);
        }
    } else {
        FLines.remove(AFrom.Line, Removed);
        FLines.insert(AFrom.Line, New.size(), QString());
        std::move(New.begin(), New.end(), FLines.begin() + AFrom.Line);
        ForgetLayouts();
    }
    return InsertedEnd;
}

// ---- Editing -------------------------------------------------------------------

void TTextBox::ReplaceSelection(const QStringList& AInserted, TUndoKind AKind)
{
    ReplaceRange(std::min(FCaret, FAnchor), std::max(FCaret, FAnchor), AInserted, AKind);
}

void TTextBox::ReplaceRange(TTextPoint AFrom, TTextPoint ATo, const QStringList& AInserted, TUndoKind AKind)
{
    TEdit Edit;
    Edit.From = AFrom;
    Edit.Removed = Slice(AFrom, ATo);
    Edit.Inserted = AInserted.isEmpty() ? QStringList{QString()} : AInserted;
    Edit.CaretBefore = FCaret;
    Edit.AnchorBefore = FAnchor;
    Edit.Typed = AKind == TUndoKind::Typing && AFrom == ATo && Edit.Inserted.size() == 1;
    Apply(std::move(Edit));
}

void TTextBox::Apply(TEdit AEdit)
{
    FCaret = FAnchor = Replace(AEdit.From, EndOf(AEdit.From, AEdit.Removed), AEdit.Inserted);
    FRedo.clear();
    TEdit* Last = FUndo.empty() ? nullptr : &FUndo.back();
    if (AEdit.Typed && Last && Last->Typed && EndOf(Last->From, Last->Inserted) == AEdit.From)
        Last->Inserted.front() += AEdit.Inserted.front();
    else
        FUndo.push_back(std::move(AEdit));
    FDesiredX = -1;
    TextChanged();
}

void TTextBox::Revert(const TEdit& AEdit, bool ARedo)
{
    const QStringList& Old = ARedo ? AEdit.Removed : AEdit.Inserted;
    const QStringList& New = ARedo ? AEdit.Inserted : AEdit.Removed;
    const TTextPoint End = Replace(AEdit.From, EndOf(AEdit.From, Old), New);
    FCaret = ARedo ? End : AEdit.CaretBefore;
    FAnchor = ARedo ? End : AEdit.AnchorBefore;
    FDesiredX = -1;
    TextChanged();
}

void TTextBox::undo()
{
    if (FUndo.empty())
        return;
    TEdit Edit = std::move(FUndo.back());
    FUndo.pop_back();
    Revert(Edit, false);
    FRedo.push_back(std::move(Edit));
}

void TTextBox::redo()
{
    if (FRedo.empty())
        return;
    TEdit Edit = std::move(FRedo.back());
    FRedo.pop_back();
    Revert(Edit, true);
    Edit.Typed = false;
    FUndo.push_back(std::move(Edit));
}

void TTextBox::DeleteSelectionOr(TTextPoint AOtherEnd)
{
    if (HasSelection())
        ReplaceSelection({});
    else if (AOtherEnd != FCaret)
        ReplaceRange(std::min(FCaret, AOtherEnd), std::max(FCaret, AOtherEnd), {});
}

void TTextBox::selectAll()
{
    FAnchor = {};
    FCaret = End();
    FDesiredX = -1;
    viewport()->update();
}

QString TTextBox::SelectedText() const
{
    return Slice(std::min(FCaret, FAnchor), std::max(FCaret, FAnchor)).join(QLatin1Char('\n'));
}

void TTextBox::copy() const
{
    if (HasSelection())
        QApplication::clipboard()->setText(SelectedText());
}

void TTextBox::cut()
{
    if (!HasSelection())
        return;
    copy();
    ReplaceSelection({});
}

void TTextBox::paste()
{
    const QString Text = QApplication::clipboard()->text();
    if (!Text.isEmpty())
        insertPlainText(Text);
}

void TTextBox::SetSelection(qsizetype AAnchor, qsizetype ACaret)
{
    FAnchor = PointOf(AAnchor);
    MoveCaret(PointOf(ACaret), true);
}

QRect TTextBox::CursorRect(qsizetype APosition) const
{
    const TTextPoint Point = PointOf(APosition);
    const int X = Margin - horizontalScrollBar()->value() + qRound(ColumnX(Point));
    return {X, LineTop(Point.Line), 1, FLineHeight};
}

QString TTextBox::TextBetween(qsizetype AStart, qsizetype AEnd) const
{
    const TTextPoint From = PointOf(std::min(AStart, AEnd));
    return Slice(From, PointOf(std::max(AStart, AEnd))).join(QLatin1Char('\n'));
}

void TTextBox::ReplaceBetween(qsizetype AStart, qsizetype AEnd, const QString& AText)
{
    ReplaceRange(PointOf(std::min(AStart, AEnd)), PointOf(std::max(AStart, AEnd)), SplitLines(AText));
}

// ---- Caret and selection ----------------------------------------------------

void TTextBox::MoveCaret(TTextPoint ACaret, bool AKeepAnchor)
{
    // Text being composed stays with the caret's line.
    if (!FComposed.isEmpty())
        FLayouts.remove(FCaret.Line);
    FCaret = Clamped(ACaret);
    if (!AKeepAnchor)
        FAnchor = FCaret;
    FDesiredX = -1;
    EnsureVisible(FCaret);
    RestartBlinking();
    viewport()->update();
    CaretMoved();
}

void TTextBox::CaretMoved()
{
    updateMicroFocus();
    // A position costs a walk over the lines before it: only for a tool that listens.
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent Event(this, static_cast<int>(PositionOf(FCaret)));
        QAccessible::updateAccessibility(&Event);
    }
}

void TTextBox::TellTextChange(TTextPoint AFrom, TTextPoint ATo, const QStringList& AInserted)
{
    if (!QAccessible::isActive())
        return;
    const int Position = static_cast<int>(PositionOf(AFrom));
    const QString Removed = Slice(AFrom, ATo).join(QLatin1Char('\n'));
    const QString Inserted = AInserted.join(QLatin1Char('\n'));
    if (!Removed.isEmpty()) {
        QAccessibleTextRemoveEvent Event(this, Position, Removed);
        QAccessible::updateAccessibility(&Event);
    }
    if (!Inserted.isEmpty()) {
        QAccessibleTextInsertEvent Event(this, Position, Inserted);
        QAccessible::updateAccessibility(&Event);
    }
}

TTextPoint TTextBox::NextCharacter(TTextPoint APoint) const
{
    if (APoint.Column >= FLines[APoint.Line].size())
        return APoint.Line < LastLine() ? TTextPoint{APoint.Line + 1, 0} : APoint;
    return {APoint.Line, LayoutOf(APoint.Line)->nextCursorPosition(static_cast<int>(APoint.Column))};
}

TTextPoint TTextBox::PreviousCharacter(TTextPoint APoint) const
{
    if (APoint.Column == 0)
        return APoint.Line > 0 ? TTextPoint{APoint.Line - 1, FLines[APoint.Line - 1].size()} : APoint;
    return {APoint.Line, LayoutOf(APoint.Line)->previousCursorPosition(static_cast<int>(APoint.Column))};
}

// Backspace takes one code point back, so that a mark typed after a letter
// goes without the letter.
TTextPoint TTextBox::PreviousCodePoint(TTextPoint APoint) const
{
    if (APoint.Column == 0)
        return PreviousCharacter(APoint);
    const QString& Line = FLines[APoint.Line];
    const qsizetype Back =
        APoint.Column >= 2 && Line[APoint.Column - 1].isLowSurrogate() && Line[APoint.Column - 2].isHighSurrogate() ? 2 : 1;
    return {APoint.Line, APoint.Column - Back};
}

TTextPoint TTextBox::NextWord(TTextPoint APoint) const
{
    if (APoint.Column >= FLines[APoint.Line].size())
        return NextCharacter(APoint);
    return {APoint.Line,
            LayoutOf(APoint.Line)->nextCursorPosition(static_cast<int>(APoint.Column), QTextLayout::SkipWords)};
}

TTextPoint TTextBox::PreviousWord(TTextPoint APoint) const
{
    if (APoint.Column == 0)
        return PreviousCharacter(APoint);
    return {APoint.Line,
            LayoutOf(APoint.Line)->previousCursorPosition(static_cast<int>(APoint.Column), QTextLayout::SkipWords)};
}

// The place ALines lines up, as near as may be below the x the caret keeps;
// from the first line, its start.
TTextPoint TTextBox::LineAbove(TTextPoint APoint, qsizetype ALines) const
{
    if (APoint.Line == 0)
        return {0, 0};
    const qreal X = FDesiredX >= 0 ? FDesiredX : ColumnX(APoint);
    const qsizetype Line = std::max<qsizetype>(APoint.Line - ALines, 0);
    return {Line, LayoutOf(Line)->lineAt(0).xToCursor(X)};
}

TTextPoint TTextBox::LineBelow(TTextPoint APoint, qsizetype ALines) const
{
    if (APoint.Line == LastLine())
        return End();
    const qreal X = FDesiredX >= 0 ? FDesiredX : ColumnX(APoint);
    const qsizetype Line = std::min(APoint.Line + ALines, LastLine());
    return {Line, LayoutOf(Line)->lineAt(0).xToCursor(X)};
}

bool TTextBox::MoveByKey(QKeyEvent* AEvent)
{
    for (const TMotionKey& Key : MotionKeys) {
        const bool Select = AEvent->matches(Key.Select);
        if (!Select && !AEvent->matches(Key.Move))
            continue;
        const TTextPoint Start = std::min(FCaret, FAnchor);
        const TTextPoint Finish = std::max(FCaret, FAnchor);
        const qsizetype Page = std::max<qsizetype>(VisibleLineCount() - 1, 1);
        bool Vertical = false;
        TTextPoint Target = FCaret;
        switch (Key.Motion) {
        case TMotion::NextCharacter: Target = !Select && HasSelection() ? Finish : NextCharacter(FCaret); break;
        case TMotion::PreviousCharacter: Target = !Select && HasSelection() ? Start : PreviousCharacter(FCaret); break;
        case TMotion::NextWord: Target = NextWord(FCaret); break;
        case TMotion::PreviousWord: Target = PreviousWord(FCaret); break;
        case TMotion::NextLine: Target = LineBelow(FCaret, 1), Vertical = true; break;
        case TMotion::PreviousLine: Target = LineAbove(FCaret, 1), Vertical = true; break;
        case TMotion::NextPage: Target = LineBelow(FCaret, Page), Vertical = true; break;
        case TMotion::PreviousPage: Target = LineAbove(FCaret, Page), Vertical = true; break;
        case TMotion::LineStart: Target = {FCaret.Line, 0}; break;
        case TMotion::LineEnd: Target = {FCaret.Line, FLines[FCaret.Line].size()}; break;
        case TMotion::Start: Target = {}; break;
        case TMotion::End: Target = End(); break;
        }
        const qreal X = FDesiredX >= 0 ? FDesiredX : ColumnX(FCaret);
        MoveCaret(Target, Select);
        if (Vertical)
            FDesiredX = X;
        if (Select)
            UpdateSelectionClipboard();
        return true;
    }
    return false;
}

bool TTextBox::EditByKey(QKeyEvent* AEvent)
{
    if (IsBackspace(AEvent))
        DeleteSelectionOr(PreviousCodePoint(FCaret));
    else if (AEvent->matches(QKeySequence::Delete))
        DeleteSelectionOr(NextCharacter(FCaret));
    else if (AEvent->matches(QKeySequence::DeleteStartOfWord))
        DeleteSelectionOr(PreviousWord(FCaret));
    else if (AEvent->matches(QKeySequence::DeleteEndOfWord))
        DeleteSelectionOr(NextWord(FCaret));
    else if (AEvent->matches(QKeySequence::InsertParagraphSeparator) ||
             AEvent->matches(QKeySequence::InsertLineSeparator))
        ReplaceSelection({QString(), QString()});
    else if (AEvent->matches(QKeySequence::Undo))
        undo();
    else if (AEvent->matches(QKeySequence::Redo))
        redo();
    else if (AEvent->matches(QKeySequence::Cut))
        cut();
    else if (AEvent->matches(QKeySequence::Copy))
        copy();
    else if (AEvent->matches(QKeySequence::Paste))
        paste();
    else if (AEvent->matches(QKeySequence::SelectAll)) {
        selectAll();
        UpdateSelectionClipboard();
    } else if (IsTypedText(AEvent))
        ReplaceSelection(SplitLines(AEvent->text()), TUndoKind::Typing);
    else
        return false;
    return true;
}

bool TTextBox::IsTypedText(const QKeyEvent* AEvent)
{
    const QString Text = AEvent->text();
    // Control alone (and with Shift) makes shortcuts; with Alt it is AltGr on
    // Windows, which types characters such as @ on many keyboards.
    const Qt::KeyboardModifiers Modifiers = AEvent->modifiers() & ~Qt::KeypadModifier;
    const bool Shortcut = Modifiers == Qt::ControlModifier ||
                          Modifiers == (Qt::ControlModifier | Qt::ShiftModifier) || (Modifiers & Qt::MetaModifier);
    if (Text.isEmpty() || Shortcut)
        return false;
    return std::all_of(Text.begin(), Text.end(), [](QChar AChar) { return AChar.isPrint() || AChar.isSurrogate(); });
}

void TTextBox::SelectWordAt(TTextPoint APoint)
{
    const QString& Line = FLines[APoint.Line];
    if (Line.isEmpty())
        return MoveCaret(APoint, false);
    const qsizetype Column = std::min(APoint.Column, Line.size() - 1);
    QTextBoundaryFinder Finder(QTextBoundaryFinder::Word, Line);
    Finder.setPosition(Column);
    const qsizetype WordStart = Finder.isAtBoundary() ? Column : Finder.toPreviousBoundary();
    Finder.setPosition(Column);
    const qsizetype WordEnd = Finder.toNextBoundary();
    FAnchor = {APoint.Line, std::max<qsizetype>(WordStart, 0)};
    MoveCaret({APoint.Line, WordEnd < 0 ? Line.size() : WordEnd}, true);
    UpdateSelectionClipboard();
}

void TTextBox::SelectLineAt(TTextPoint APoint)
{
    FAnchor = {APoint.Line, 0};
    MoveCaret({APoint.Line, FLines[APoint.Line].size()}, true);
    UpdateSelectionClipboard();
}

void TTextBox::UpdateSelectionClipboard() const
{
    QClipboard* Clipboard = QApplication::clipboard();
    if (HasSelection() && Clipboard->supportsSelection())
        Clipboard->setText(SelectedText(), QClipboard::Selection);
}

// ---- Showing -----------------------------------------------------------------

std::shared_ptr<QTextLayout> TTextBox::LayoutOf(qsizetype ALine) const
{
    if (const auto Known = FLayouts.constFind(ALine); Known != FLayouts.constEnd())
        return *Known;
    if (FLayouts.size() >= MostLayouts)
        FLayouts.clear();
    auto Layout = std::make_shared<QTextLayout>(FLines[ALine], font());
    QTextOption Option;
    Option.setWrapMode(QTextOption::NoWrap);
    Layout->setTextOption(Option);
    if (!FComposed.isEmpty() && ALine == FCaret.Line) {
        Layout->setPreeditArea(static_cast<int>(FCaret.Column), FComposed);
        Layout->setFormats(FComposedFormats);
    }
    Layout->setCacheEnabled(true);
    Layout->beginLayout();
    QTextLine Line = Layout->createLine();
    Line.setPosition({0, 0});
    Layout->endLayout();
    FWidest = std::max(FWidest, Line.naturalTextWidth());
    FLayouts.insert(ALine, Layout);
    return Layout;
}

void TTextBox::ForgetLayouts()
{
    FLayouts.clear();
}

int TTextBox::LineTop(qsizetype ALine) const
{
    return Margin + static_cast<int>((ALine - FirstVisibleLine()) * FLineHeight);
}

qreal TTextBox::ColumnX(TTextPoint APoint) const
{
    return LayoutOf(APoint.Line)->lineAt(0).cursorToX(static_cast<int>(APoint.Column));
}

qreal TTextBox::CaretX() const
{
    const int ComposedCaret = FComposed.isEmpty() ? 0 : FComposedCaret;
    return LayoutOf(FCaret.Line)->lineAt(0).cursorToX(static_cast<int>(FCaret.Column) + ComposedCaret);
}

QRect TTextBox::CaretRect() const
{
    const int X = Margin - horizontalScrollBar()->value() + qRound(CaretX());
    return {X, LineTop(FCaret.Line), 1, FLineHeight};
}

TTextPoint TTextBox::PointAt(QPoint AViewportPoint, bool AOnCharacter) const
{
    const qsizetype Line = std::clamp<qsizetype>(
        FirstVisibleLine() + static_cast<qsizetype>(std::floor(double(AViewportPoint.y() - Margin) / FLineHeight)), 0,
        LastLine());
    const qreal X = AViewportPoint.x() - Margin + horizontalScrollBar()->value();
    const auto Mode = AOnCharacter ? QTextLine::CursorOnCharacter : QTextLine::CursorBetweenCharacters;
    return {Line, LayoutOf(Line)->lineAt(0).xToCursor(X, Mode)};
}

qsizetype TTextBox::FirstVisibleLine() const
{
    return verticalScrollBar()->value();
}

qsizetype TTextBox::VisibleLineCount() const
{
    return std::max(1, (viewport()->height() - Margin) / FLineHeight);
}

void TTextBox::UpdateScrollBars()
{
    const qsizetype Visible = VisibleLineCount();
    QScrollBar* Vertical = verticalScrollBar();
    Vertical->setRange(0, static_cast<int>(std::max<qsizetype>(FLines.size() - Visible, 0)));
    Vertical->setPageStep(static_cast<int>(Visible));
    Vertical->setSingleStep(1);
    QScrollBar* Horizontal = horizontalScrollBar();
    const int Width = viewport()->width();
    Horizontal->setRange(0, std::max(0, qCeil(FWidest) + 2 * Margin + 1 - Width));
    Horizontal->setPageStep(Width);
    Horizontal->setSingleStep(HorizontalStep);
}

void TTextBox::EnsureVisible(TTextPoint APoint)
{
    const qreal X = ColumnX(APoint);  // lays the line out, so that its width counts
    UpdateScrollBars();
    QScrollBar* Vertical = verticalScrollBar();
    const qsizetype First = FirstVisibleLine();
    const qsizetype Visible = VisibleLineCount();
    if (APoint.Line < First)
        Vertical->setValue(static_cast<int>(APoint.Line));
    else if (APoint.Line >= First + Visible)
        Vertical->setValue(static_cast<int>(APoint.Line - Visible + 1));
    QScrollBar* Horizontal = horizontalScrollBar();
    const int Width = std::max(viewport()->width() - 2 * Margin, 1);
    if (X < Horizontal->value())
        Horizontal->setValue(std::max(0, qFloor(X) - Width / 4));
    else if (X > Horizontal->value() + Width)
        Horizontal->setValue(qCeil(X) - Width + Width / 4);
}

void TTextBox::RestartBlinking()
{
    FCaretShown = true;
    const int FlashTime = QApplication::cursorFlashTime();
    if (hasFocus() && FlashTime > 0)
        FBlink.start(FlashTime / 2, this);
    else
        FBlink.stop();
}

void TTextBox::TextChanged()
{
    UpdateScrollBars();
    EnsureVisible(FCaret);
    RestartBlinking();
    viewport()->update();
    CaretMoved();
}

void TTextBox::PaintLine(QPainter& APainter, qsizetype ALine, const QRect& AClip) const
{
    const std::shared_ptr<QTextLayout> Layout = LayoutOf(ALine);
    const QPointF Origin(Margin - horizontalScrollBar()->value(), LineTop(ALine));
    QList<QTextLayout::FormatRange> Selections;
    const TTextPoint Start = std::min(FCaret, FAnchor);
    const TTextPoint Finish = std::max(FCaret, FAnchor);
    if (Start != Finish && Start.Line <= ALine && ALine <= Finish.Line) {
        QTextLayout::FormatRange Range;
        Range.start = static_cast<int>(ALine == Start.Line ? Start.Column : 0);
        Range.length = static_cast<int>((ALine == Finish.Line ? Finish.Column : FLines[ALine].size()) - Range.start);
        Range.format.setBackground(palette().brush(QPalette::Highlight));
        Range.format.setForeground(palette().brush(QPalette::HighlightedText));
        Selections.append(Range);
        if (ALine < Finish.Line) {  // the selected line break
            const qreal Width = QFontMetricsF(font()).horizontalAdvance(QLatin1Char(' '));
            APainter.fillRect(QRectF(Origin.x() + Layout->lineAt(0).naturalTextWidth(), Origin.y(), Width, FLineHeight),
                              palette().brush(QPalette::Highlight));
        }
    }
    Layout->draw(&APainter, Origin, Selections, AClip);
    const bool CaretShown = FComposed.isEmpty() || FComposedCaretShown;
    if (hasFocus() && FCaretShown && CaretShown && FCaret.Line == ALine)
        Layout->drawCursor(&APainter, Origin, static_cast<int>(FCaret.Column) + (FComposed.isEmpty() ? 0 : FComposedCaret), 1);
    if (FDropPoint.Line == ALine)
        Layout->drawCursor(&APainter, Origin, static_cast<int>(FDropPoint.Column), 1);
}

void TTextBox::paintEvent(QPaintEvent* AEvent)
{
    QPainter Painter(viewport());
    Painter.setPen(palette().color(QPalette::Text));
    const qreal WidestBefore = FWidest;
    const qsizetype First = FirstVisibleLine();
    const qsizetype Last = std::min(LastLine(), First + VisibleLineCount() + 1);
    for (qsizetype Line = First; Line <= Last; ++Line)
        PaintLine(Painter, Line, AEvent->rect());
    if (FWidest > WidestBefore)
        UpdateScrollBars();
}

void TTextBox::resizeEvent(QResizeEvent* AEvent)
{
    QAbstractScrollArea::resizeEvent(AEvent);
    UpdateScrollBars();
}

void TTextBox::scrollContentsBy(int, int)
{
    viewport()->update();
    updateMicroFocus(Qt::ImCursorRectangle);
}

void TTextBox::changeEvent(QEvent* AEvent)
{
    QAbstractScrollArea::changeEvent(AEvent);
    if (AEvent->type() == QEvent::FontChange) {
        FLineHeight = std::max(1, qCeil(QFontMetricsF(font()).lineSpacing()));
        FWidest = 0;
        ForgetLayouts();
        UpdateScrollBars();
        viewport()->update();
    }
}

void TTextBox::timerEvent(QTimerEvent* AEvent)
{
    if (AEvent->timerId() == FBlink.timerId()) {
        FCaretShown = !FCaretShown;
        viewport()->update();
    } else if (AEvent->timerId() == FScrollTimer.timerId()) {
        AutoScroll();
    } else {
        QAbstractScrollArea::timerEvent(AEvent);
    }
}

void TTextBox::focusInEvent(QFocusEvent* AEvent)
{
    QAbstractScrollArea::focusInEvent(AEvent);
    RestartBlinking();
    viewport()->update();
}

void TTextBox::focusOutEvent(QFocusEvent* AEvent)
{
    QAbstractScrollArea::focusOutEvent(AEvent);
    FBlink.stop();
    viewport()->update();
}

// ---- Keys and input methods ------------------------------------------------

bool TTextBox::event(QEvent* AEvent)
{
    if (AEvent->type() == QEvent::ShortcutOverride) {
        auto* Key = static_cast<QKeyEvent*>(AEvent);
        if (IsHandledKey(Key) || IsTypedText(Key)) {
            AEvent->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(AEvent);
}

void TTextBox::keyPressEvent(QKeyEvent* AEvent)
{
    if (MoveByKey(AEvent) || EditByKey(AEvent))
        AEvent->accept();
    else
        AEvent->ignore();
}

// What the input method commits replaces the selection, or the text it
// names around the caret; what it composes is shown at the caret until then.
void TTextBox::inputMethodEvent(QInputMethodEvent* AEvent)
{
    const bool Replaces = AEvent->replacementLength() > 0;
    if (Replaces) {
        const qsizetype LineSize = FLines[FCaret.Line].size();
        const qsizetype From = std::clamp<qsizetype>(FCaret.Column + AEvent->replacementStart(), 0, LineSize);
        const qsizetype To = std::clamp<qsizetype>(From + AEvent->replacementLength(), From, LineSize);
        FAnchor = {FCaret.Line, From};
        FCaret = {FCaret.Line, To};
    }
    if (!AEvent->commitString().isEmpty() || Replaces)
        ReplaceSelection(SplitLines(AEvent->commitString()), TUndoKind::Typing);
    else if (!AEvent->preeditString().isEmpty() && HasSelection())
        ReplaceSelection({QString()});
    FComposed = AEvent->preeditString();
    FComposedCaret = static_cast<int>(FComposed.size());
    FComposedCaretShown = true;
    FComposedFormats.clear();
    for (const QInputMethodEvent::Attribute& Attribute : AEvent->attributes()) {
        if (Attribute.type == QInputMethodEvent::Cursor) {
            FComposedCaret = std::clamp(Attribute.start, 0, static_cast<int>(FComposed.size()));
            FComposedCaretShown = Attribute.length != 0;
        } else if (Attribute.type == QInputMethodEvent::TextFormat) {
            const QTextCharFormat Format = qvariant_cast<QTextFormat>(Attribute.value).toCharFormat();
            if (Format.isValid())
                FComposedFormats.append({static_cast<int>(FCaret.Column) + Attribute.start, Attribute.length, Format});
        }
    }
    // Text composed without a format of the method's is underlined, as everywhere.
    if (!FComposed.isEmpty() && FComposedFormats.isEmpty()) {
        QTextCharFormat Underlined;
        Underlined.setFontUnderline(true);
        FComposedFormats.append({static_cast<int>(FCaret.Column), static_cast<int>(FComposed.size()), Underlined});
    }
    FLayouts.remove(FCaret.Line);
    EnsureVisible(FCaret);
    viewport()->update();
    updateMicroFocus();
    AEvent->accept();
}

QVariant TTextBox::inputMethodQuery(Qt::InputMethodQuery AQuery) const
{
    switch (AQuery) {
    case Qt::ImEnabled: return true;
    case Qt::ImHints: return QVariant::fromValue(Qt::ImhMultiLine);
    case Qt::ImFont: return font();
    case Qt::ImCursorRectangle: {
        const QRect Caret = CaretRect();
        return QRect(viewport()->mapTo(this, Caret.topLeft()), Caret.size());
    }
    case Qt::ImCursorPosition: return static_cast<int>(FCaret.Column);
    case Qt::ImAnchorPosition: return static_cast<int>(FAnchor.Line == FCaret.Line ? FAnchor.Column : FCaret.Column);
    case Qt::ImSurroundingText: return FLines[FCaret.Line];
    case Qt::ImTextBeforeCursor: return FLines[FCaret.Line].left(FCaret.Column);
    case Qt::ImTextAfterCursor: return FLines[FCaret.Line].mid(FCaret.Column);
    case Qt::ImCurrentSelection: return FAnchor.Line == FCaret.Line ? SelectedText() : QString();
    default: return QAbstractScrollArea::inputMethodQuery(AQuery);
    }
}

// ---- Mouse and drags ---------------------------------------------------------

void TTextBox::mousePressEvent(QMouseEvent* AEvent)
{
    // What is being composed is taken as it stands before the caret moves.
    if (!FComposed.isEmpty())
        QGuiApplication::inputMethod()->commit();
    const QPoint Point = AEvent->position().toPoint();
    FMousePoint = FPressPoint = Point;
    if (AEvent->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
        MoveCaret(PointAt(Point), false);
        const QString Text = QApplication::clipboard()->text(QClipboard::Selection);
        if (!Text.isEmpty())
            insertPlainText(Text);
        return;
    }
    if (AEvent->button() != Qt::LeftButton)
        return;
    const bool TripleClick = FLastDoubleClickTime >= 0 &&
                             static_cast<qint64>(AEvent->timestamp()) - FLastDoubleClickTime <
                                 QApplication::doubleClickInterval() &&
                             (Point - FLastDoubleClick).manhattanLength() < QApplication::startDragDistance();
    FLastDoubleClickTime = -1;
    if (TripleClick)
        return SelectLineAt(PointAt(Point));
    const TTextPoint OnCharacter = PointAt(Point, true);
    const bool Shift = AEvent->modifiers() & Qt::ShiftModifier;
    if (!Shift && HasSelection() && std::min(FCaret, FAnchor) <= OnCharacter && OnCharacter < std::max(FCaret, FAnchor)) {
        FDragPending = true;
        return;
    }
    MoveCaret(PointAt(Point), Shift);
    FSelecting = true;
}

void TTextBox::mouseMoveEvent(QMouseEvent* AEvent)
{
    if (!(AEvent->buttons() & Qt::LeftButton))
        return;
    FMousePoint = AEvent->position().toPoint();
    if (FDragPending) {
        if ((FMousePoint - FPressPoint).manhattanLength() >= QApplication::startDragDistance()) {
            FDragPending = false;
            StartDrag();
        }
        return;
    }
    if (!FSelecting)
        return;
    MoveCaret(PointAt(FMousePoint), true);
    if (viewport()->rect().contains(FMousePoint))
        FScrollTimer.stop();
    else if (!FScrollTimer.isActive())
        FScrollTimer.start(50, this);
}

void TTextBox::mouseReleaseEvent(QMouseEvent* AEvent)
{
    FScrollTimer.stop();
    if (FDragPending) {
        FDragPending = false;
        MoveCaret(PointAt(AEvent->position().toPoint()), false);
    }
    if (FSelecting) {
        FSelecting = false;
        UpdateSelectionClipboard();
    }
}

void TTextBox::mouseDoubleClickEvent(QMouseEvent* AEvent)
{
    if (AEvent->button() != Qt::LeftButton)
        return;
    FSelecting = false;
    FDragPending = false;
    FLastDoubleClick = AEvent->position().toPoint();
    FLastDoubleClickTime = static_cast<qint64>(AEvent->timestamp());
    SelectWordAt(PointAt(FLastDoubleClick, true));
}

// The mouse held beyond the box while selecting scrolls on, by the lines
// it is away.
void TTextBox::AutoScroll()
{
    if (!FSelecting) {
        FScrollTimer.stop();
        return;
    }
    MoveCaret(PointAt(FMousePoint), true);
}

void TTextBox::StartDrag()
{
    const TTextPoint Start = std::min(FCaret, FAnchor);
    const TTextPoint Finish = std::max(FCaret, FAnchor);
    auto* Data = new QMimeData;
    Data->setText(SelectedText());
    auto* Drag = new QDrag(this);
    Drag->setMimeData(Data);
    FDroppedHere = false;
    const Qt::DropAction Action = Drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
    if (Action == Qt::MoveAction && !FDroppedHere)
        ReplaceRange(Start, Finish, {});
}

bool TTextBox::DragFromHere(const QDropEvent* AEvent) const
{
    return AEvent->source() == this || AEvent->source() == viewport();
}

void TTextBox::dragEnterEvent(QDragEnterEvent* AEvent)
{
    if (AEvent->mimeData()->hasText())
        AEvent->acceptProposedAction();
    else
        AEvent->ignore();
}

void TTextBox::dragMoveEvent(QDragMoveEvent* AEvent)
{
    if (!AEvent->mimeData()->hasText()) {
        AEvent->ignore();
        return;
    }
    FDropPoint = PointAt(AEvent->position().toPoint());
    viewport()->update();
    AEvent->acceptProposedAction();
}

void TTextBox::dragLeaveEvent(QDragLeaveEvent*)
{
    FDropPoint = {-1, 0};
    viewport()->update();
}

// Dropped text goes where the mouse lets go and stays selected; text
// dragged within the box moves there.
void TTextBox::dropEvent(QDropEvent* AEvent)
{
    FDropPoint = {-1, 0};
    viewport()->update();
    if (!AEvent->mimeData()->hasText()) {
        AEvent->ignore();
        return;
    }
    TTextPoint Target = PointAt(AEvent->position().toPoint());
    if (DragFromHere(AEvent) && AEvent->dropAction() == Qt::MoveAction) {
        const TTextPoint Start = std::min(FCaret, FAnchor);
        const TTextPoint Finish = std::max(FCaret, FAnchor);
        if (Start <= Target && Target <= Finish) {
            AEvent->ignore();
            return;
        }
        ReplaceRange(Start, Finish, {});
        if (Target > Finish)
            Target = Target.Line == Finish.Line ? TTextPoint{Start.Line, Start.Column + Target.Column - Finish.Column}
                                                : TTextPoint{Target.Line - (Finish.Line - Start.Line), Target.Column};
        FDroppedHere = true;
    }
    ReplaceRange(Target, Target, SplitLines(AEvent->mimeData()->text()));
    FAnchor = Target;
    viewport()->update();
    AEvent->acceptProposedAction();
}

std::unique_ptr<QMenu> TTextBox::StandardMenu()
{
    auto Menu = std::make_unique<QMenu>();
    const auto Add = [&Menu](const char* AText, QKeySequence::StandardKey AKey, bool AEnabled, auto AAction) {
        QAction* Action = Menu->addAction(MenuText(AText, AKey), AAction);
        Action->setEnabled(AEnabled);
    };
    Add("&Undo", QKeySequence::Undo, !FUndo.empty(), [this] { undo(); });
    Add("&Redo", QKeySequence::Redo, !FRedo.empty(), [this] { redo(); });
    Menu->addSeparator();
    Add("Cu&t", QKeySequence::Cut, HasSelection(), [this] { cut(); });
    Add("&Copy", QKeySequence::Copy, HasSelection(), [this] { copy(); });
    Add("&Paste", QKeySequence::Paste, !QApplication::clipboard()->text().isEmpty(), [this] { paste(); });
    Add("Delete", QKeySequence::UnknownKey, HasSelection(), [this] { ReplaceSelection({}); });
    Menu->addSeparator();
    Add("Select All", QKeySequence::SelectAll, !IsEmpty(), [this] { selectAll(); });
    return Menu;
}

void TTextBox::contextMenuEvent(QContextMenuEvent* AEvent)
{
    StandardMenu()->exec(AEvent->globalPos());
}

}  // namespace Tessarune

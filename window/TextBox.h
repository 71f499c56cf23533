// A multi-line text box that keeps its text as a list of lines, so that a
// million lines are set, read, edited and shown at once: a text document
// would build a block structure per line first. It does what a plain text
// box does: caret and selection by keyboard and mouse, typing and input
// methods, cut, copy and paste, undo and redo, dragging text, scrolling both
// ways; lines are never wrapped, and Tab moves the focus on.
#pragma once

#include <memory>
#include <vector>

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QHash>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QTextLayout>

class QMenu;
class QMimeData;

namespace Tessarune {

// A place in the text: a line and a column in UTF-16 units within it.
struct TTextPoint {
    qsizetype Line = 0;
    qsizetype Column = 0;

    friend bool operator==(TTextPoint ALeft, TTextPoint ARight) { return ALeft.Line == ARight.Line && ALeft.Column == ARight.Column; }
    friend bool operator!=(TTextPoint ALeft, TTextPoint ARight) { return !(ALeft == ARight); }
    friend bool operator<(TTextPoint ALeft, TTextPoint ARight)
    {
        return ALeft.Line != ARight.Line ? ALeft.Line < ARight.Line : ALeft.Column < ARight.Column;
    }
    friend bool operator>(TTextPoint ALeft, TTextPoint ARight) { return ARight < ALeft; }
    friend bool operator<=(TTextPoint ALeft, TTextPoint ARight) { return !(ARight < ALeft); }
    friend bool operator>=(TTextPoint ALeft, TTextPoint ARight) { return !(ALeft < ARight); }
};

class TTextBox : public QAbstractScrollArea {
    Q_OBJECT

public:
    explicit TTextBox(QWidget* AParent = nullptr);
    ~TTextBox() override;

    // AText split into lines: CR LF, CR, LF and the line and paragraph
    // separators each end a line. A text ending in a break has an empty last
    // line; the empty text is one empty line.
    static QStringList SplitLines(const QString& AText);

    // The lines, at least one; text that ends with a line break has an
    // empty last line.
    const QStringList& Lines() const { return FLines; }
    // Replaces the whole text by ALines (an empty list is one empty line),
    // caret at the start, without an undo step.
    void SetLines(QStringList ALines);
    bool IsEmpty() const { return FLines.size() == 1 && FLines.front().isEmpty(); }
    // The text with LF line breaks.
    QString toPlainText() const;
    void setPlainText(const QString& AText);
    // Inserts AText at the caret in place of the selection, as one undo step.
    void insertPlainText(const QString& AText);
    void clear();

    void selectAll();
    bool HasSelection() const { return FCaret != FAnchor; }
    // The selected text with LF line breaks.
    QString SelectedText() const;
    void copy() const;
    void cut();
    void paste();
    void undo();
    void redo();

    // Positions count every character and one for each line break, from 0.
    qsizetype CharacterCount() const;
    qsizetype SelectionStart() const { return PositionOf(std::min(FCaret, FAnchor)); }
    qsizetype SelectionEnd() const { return PositionOf(std::max(FCaret, FAnchor)); }
    qsizetype CaretPosition() const { return PositionOf(FCaret); }
    // Selects from AAnchor to ACaret, the caret at ACaret, and scrolls it into view.
    void SetSelection(qsizetype AAnchor, qsizetype ACaret);
    // Where the caret stands at APosition, in the viewport's coordinates.
    QRect CursorRect(qsizetype APosition) const;
    // The position nearest to AViewportPoint.
    qsizetype PositionAt(QPoint AViewportPoint) const { return PositionOf(PointAt(AViewportPoint)); }
    // The text from position AStart to AEnd, with LF line breaks.
    QString TextBetween(qsizetype AStart, qsizetype AEnd) const;
    // Scrolls position APosition into view.
    void ScrollToPosition(qsizetype APosition) { EnsureVisible(PointOf(APosition)); }
    // Replaces the text from position AStart to AEnd by AText, as one undo step.
    void ReplaceBetween(qsizetype AStart, qsizetype AEnd, const QString& AText);
    // The text an input method is composing at the caret, not yet part of
    // the text: shown there, underlined as the input method asks.
    const QString& ComposedText() const { return FComposed; }

protected:
    bool event(QEvent* AEvent) override;
    void paintEvent(QPaintEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void scrollContentsBy(int ADeltaX, int ADeltaY) override;
    void changeEvent(QEvent* AEvent) override;
    void timerEvent(QTimerEvent* AEvent) override;
    void focusInEvent(QFocusEvent* AEvent) override;
    void focusOutEvent(QFocusEvent* AEvent) override;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void inputMethodEvent(QInputMethodEvent* AEvent) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery AQuery) const override;
    void mousePressEvent(QMouseEvent* AEvent) override;
    void mouseMoveEvent(QMouseEvent* AEvent) override;
    void mouseReleaseEvent(QMouseEvent* AEvent) override;
    void mouseDoubleClickEvent(QMouseEvent* AEvent) override;
    void contextMenuEvent(QContextMenuEvent* AEvent) override;
    void dragEnterEvent(QDragEnterEvent* AEvent) override;
    void dragMoveEvent(QDragMoveEvent* AEvent) override;
    void dragLeaveEvent(QDragLeaveEvent* AEvent) override;
    void dropEvent(QDropEvent* AEvent) override;

private:
    // One change of the text, kept for undo and redo: at From, Removed was
    // replaced by Inserted (both as lines, so a single line holds no break).
    struct TEdit {
        TTextPoint From;
        QStringList Removed;
        QStringList Inserted;
        TTextPoint CaretBefore;
        TTextPoint AnchorBefore;
        bool Typed = false;  // typed characters join the step before
    };
    enum class TUndoKind { Step, Typing };

    // ---- The text ----
    qsizetype LastLine() const { return FLines.size() - 1; }
    TTextPoint End() const { return {LastLine(), FLines.back().size()}; }
    TTextPoint Clamped(TTextPoint APoint) const;
    qsizetype PositionOf(TTextPoint APoint) const;
    TTextPoint PointOf(qsizetype APosition) const;
    QStringList Slice(TTextPoint AFrom, TTextPoint ATo) const;
    // Replaces the text from AFrom to ATo by AInserted; returns the end of
    // what was inserted.
    TTextPoint Replace(TTextPoint AFrom, TTextPoint ATo, const QStringList& AInserted);
    static TTextPoint EndOf(TTextPoint AFrom, const QStringList& AInserted);
    void ResetText();
    static void ReleaseLater(QStringList ALines);

    // ---- Editing, each an undo step ----
    void ReplaceSelection(const QStringList& AInserted, TUndoKind AKind = TUndoKind::Step);
    void ReplaceRange(TTextPoint AFrom, TTextPoint ATo, const QStringList& AInserted,
                      TUndoKind AKind = TUndoKind::Step);
    void Apply(TEdit AEdit);
    void Revert(const TEdit& AEdit, bool ARedo);
    void DeleteSelectionOr(TTextPoint AOtherEnd);

    // ---- Caret and selection ----
    void MoveCaret(TTextPoint ACaret, bool AKeepAnchor);
    // Tells input methods and assistive tools where the caret went.
    void CaretMoved();
    // Tells assistive tools of a change of the text, before it is made.
    void TellTextChange(TTextPoint AFrom, TTextPoint ATo, const QStringList& AInserted);
    TTextPoint NextCharacter(TTextPoint APoint) const;
    TTextPoint PreviousCharacter(TTextPoint APoint) const;
    TTextPoint PreviousCodePoint(TTextPoint APoint) const;
    TTextPoint NextWord(TTextPoint APoint) const;
    TTextPoint PreviousWord(TTextPoint APoint) const;
    TTextPoint LineAbove(TTextPoint APoint, qsizetype ALines) const;
    TTextPoint LineBelow(TTextPoint APoint, qsizetype ALines) const;
    bool MoveByKey(QKeyEvent* AEvent);
    bool EditByKey(QKeyEvent* AEvent);
    static bool IsTypedText(const QKeyEvent* AEvent);
    void SelectWordAt(TTextPoint APoint);
    void SelectLineAt(TTextPoint APoint);
    void UpdateSelectionClipboard() const;

    // ---- Showing ----
    std::shared_ptr<QTextLayout> LayoutOf(qsizetype ALine) const;
    void ForgetLayouts();
    int LineTop(qsizetype ALine) const;
    qreal ColumnX(TTextPoint APoint) const;
    // The caret's x within its line: inside the composed text while there is one.
    qreal CaretX() const;
    // The caret's rectangle in the viewport.
    QRect CaretRect() const;
    // The place nearest to AViewportPoint; with AOnCharacter, the place
    // before the character under it.
    TTextPoint PointAt(QPoint AViewportPoint, bool AOnCharacter = false) const;
    qsizetype FirstVisibleLine() const;
    qsizetype VisibleLineCount() const;
    void UpdateScrollBars();
    void EnsureVisible(TTextPoint APoint);
    void RestartBlinking();
    void TextChanged();
    void PaintLine(QPainter& APainter, qsizetype ALine, const QRect& AClip) const;

    // ---- Mouse and drags ----
    void AutoScroll();
    void StartDrag();
    bool DragFromHere(const QDropEvent* AEvent) const;
    std::unique_ptr<QMenu> StandardMenu();

    QStringList FLines{QString()};
    TTextPoint FCaret;
    TTextPoint FAnchor;
    qreal FDesiredX = -1;  // where up and down keep the caret, -1 where it stands

    std::vector<TEdit> FUndo;
    std::vector<TEdit> FRedo;

    int FLineHeight = 1;
    mutable qreal FWidest = 0;  // the widest line shown so far
    mutable QHash<qsizetype, std::shared_ptr<QTextLayout>> FLayouts;

    bool FCaretShown = true;
    QBasicTimer FBlink;
    QBasicTimer FScrollTimer;
    QPoint FMousePoint;       // where the mouse was last, in the viewport
    QPoint FPressPoint;       // where the left button went down
    bool FSelecting = false;  // the left button selects
    bool FDragPending = false;  // the left button went down in the selection
    TTextPoint FDropPoint{-1, 0};

    // What an input method composes at the caret: its text, where in it the
    // caret stands (hidden when the method says so), and how it is shown.
    QString FComposed;
    int FComposedCaret = 0;
    bool FComposedCaretShown = true;
    QList<QTextLayout::FormatRange> FComposedFormats;
    bool FDroppedHere = false;
    QPoint FLastDoubleClick;
    qint64 FLastDoubleClickTime = -1;
};

}  // namespace Tessarune

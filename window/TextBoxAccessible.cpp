/*
 * Exposes a TTextBox to Qt's accessibility as an editable text of many lines by passing Qt's text
 * and editable-text requests on to the box's own position-based methods. A factory, registered
 * once, builds one adapter for each TTextBox that Qt asks about. Through interface_cast, clients
 * reach both text interfaces on that same adapter. Positions cross between the two sides as ints,
 * cast from the box's own counts.
 */
#include "TextBoxAccessible.h"

#include <QAccessibleWidget>
#include <QScrollBar>

#include "TextBox.h"

namespace Tessarune {

namespace {

class TTextBoxAccessible final : public QAccessibleWidget,
                                 public QAccessibleTextInterface,
                                 public QAccessibleEditableTextInterface {
public:
    explicit TTextBoxAccessible(TTextBox* ABox) : QAccessibleWidget(ABox, QAccessible::EditableText) {}

    // Returns this same object seen through the requested interface. Other kinds fall back to
    // QAccessibleWidget, so the widget's default interfaces still answer.
    void* interface_cast(QAccessible::InterfaceType AType) override
    {
        if (AType == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        if (AType == QAccessible::EditableTextInterface)
            return static_cast<QAccessibleEditableTextInterface*>(this);
        return QAccessibleWidget::interface_cast(AType);
    }

    QAccessible::State state() const override
    {
        QAccessible::State State = QAccessibleWidget::state();
        State.editable = true;
        State.multiLine = true;
        State.selectableText = true;
        return State;
    }

    QString text(QAccessible::Text AKind) const override
    {
        return AKind == QAccessible::Value ? Box()->toPlainText() : QAccessibleWidget::text(AKind);
    }

    // ---- The text ----
    QString text(int AStart, int AEnd) const override { return Box()->TextBetween(AStart, AEnd); }
    int characterCount() const override { return static_cast<int>(Box()->CharacterCount()); }
    // No formatting is reported, so the whole text is one run from 0. For offset 3 in 10
    // characters the run is 0 to 10.
    QString attributes(int AOffset, int* AStart, int* AEnd) const override
    {
        *AStart = 0;
        *AEnd = std::max(AOffset, characterCount());
        return {};
    }

    // ---- The caret and the selection ----
    int cursorPosition() const override { return static_cast<int>(Box()->CaretPosition()); }
    // An empty selection at the position is how the caret is moved.
    void setCursorPosition(int APosition) override { Box()->SetSelection(APosition, APosition); }
    int selectionCount() const override { return Box()->HasSelection() ? 1 : 0; }
    // At most one selection exists, at index 0. Any other index, or no selection, gives 0 to 0.
    void selection(int AIndex, int* AStart, int* AEnd) const override
    {
        *AStart = *AEnd = 0;
        if (AIndex == 0 && Box()->HasSelection()) {
            *AStart = static_cast<int>(Box()->SelectionStart());
            *AEnd = static_cast<int>(Box()->SelectionEnd());
        }
    }
    void addSelection(int AStart, int AEnd) override { setSelection(0, AStart, AEnd); }
    // Collapsing onto the current caret drops the selection but keeps the caret where it is.
    void removeSelection(int) override { setCursorPosition(cursorPosition()); }
    void setSelection(int, int AStart, int AEnd) override { Box()->SetSelection(AStart, AEnd); }

    // ---- Places on the screen ----
    QRect characterRect(int AOffset) const override
    {
        const QRect Before = Box()->CursorRect(AOffset);
        const QRect After = Box()->CursorRect(AOffset + 1);
        // The width is the gap between the caret rects of this offset and the next. With carets at
        // x 40 and 48 on the same line, the width is 8. If the next caret sits on another line,
        // the width is 1.
        const int Width = After.top() == Before.top() ? std::max(1, After.left() - Before.left()) : 1;
        // CursorRect is in viewport coordinates, while Qt expects screen coordinates.
        return {Box()->viewport()->mapToGlobal(Before.topLeft()), QSize(Width, Before.height())};
    }
    int offsetAtPoint(const QPoint& AScreenPoint) const override
    {
        return static_cast<int>(Box()->PositionAt(Box()->viewport()->mapFromGlobal(AScreenPoint)));
    }
    void scrollToSubstring(int AStart, int AEnd) override
    {
        // The start is scrolled to last, so that scroll is the one that takes effect last.
        Box()->ScrollToPosition(AEnd);
        Box()->ScrollToPosition(AStart);
    }

    // ---- Editing ----
    void deleteText(int AStart, int AEnd) override { Box()->ReplaceBetween(AStart, AEnd, {}); }
    // An insertion is a replacement of the empty range at the offset.
    void insertText(int AOffset, const QString& AText) override { Box()->ReplaceBetween(AOffset, AOffset, AText); }
    void replaceText(int AStart, int AEnd, const QString& AText) override
    {
        Box()->ReplaceBetween(AStart, AEnd, AText);
    }

private:
    // widget() is the TTextBox given to the constructor, which is why the static_cast holds.
    TTextBox* Box() const { return static_cast<TTextBox*>(widget()); }
};

// The class name is ignored. A null return for other objects lets Qt try its other factories.
QAccessibleInterface* MakeAccessible(const QString&, QObject* AObject)
{
    if (auto* Box = qobject_cast<TTextBox*>(AObject))
        return new TTextBoxAccessible(Box);
    return nullptr;
}

}  // namespace

void InstallTextBoxAccessibility()
{
    // A function-local static is initialised only once, even across threads, so repeated calls
    // install the factory a single time.
    static const bool Installed = (QAccessible::installFactory(MakeAccessible), true);
    (void)Installed;
}

}  // namespace Tessarune

#include "Views/Theme/REditor.hpp"

#include "Views/Theme/PlainInput.hpp"
#include "Views/Theme/ScrollBars.hpp"
#include "Views/Theme/Theme.hpp"

#include <QApplication>
#include <QBasicTimer>
#include <QEvent>
#include <QFocusEvent>
#include <QPainter>
#include <QTimerEvent>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <cmath>

namespace quibo {
namespace {

// A QTextEdit that places its text (and the placeholder Qt draws at the same spot) inside the
// editor's padding, through its viewport margins, which it keeps protected, and that draws its
// own caret.
//
// Qt draws a text caret by inverting the pixels under it. The editor is transparent, and in the
// panel the white of the surface is laid in behind the content only after the content is drawn
// (so the surface can shape and fade it): the caret inverts transparent pixels, which come out
// white on white. The editor draws the caret itself, in the text colour over whatever lies below.
class EditorText : public QTextEdit {
public:
    explicit EditorText(QWidget* parent) : QTextEdit(parent) {
        setCursorWidth(0);  // Qt's own caret draws nothing
        auto restart = [this] { restartBlink(); };
        connect(this, &QTextEdit::cursorPositionChanged, this, restart);
        connect(this, &QTextEdit::textChanged, this, restart);
    }

    void setPadding(int left, int top, int right, int bottom) { setViewportMargins(left, top, right, bottom); }

    // The caret as it shows now, in the viewport's coordinates; empty while it is hidden.
    QRect caret() const { return caretShown() ? caretRect() : QRect(); }

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::Resize) return QTextEdit::event(event);
        // A caret in view stays in view through a resize, and so does one placed before the
        // editor had room to show anything (a request put in as its page is built): otherwise the
        // text would open wherever the scroll bar happened to stop while the editor took its size.
        const QRect shown = viewport()->rect();
        const bool keepCaret = shown.height() < cursorRect().height() || shown.intersects(cursorRect());
        const bool handled = QTextEdit::event(event);
        if (keepCaret) ensureCursorVisible();
        return handled;
    }
    void paintEvent(QPaintEvent* event) override {
        QTextEdit::paintEvent(event);
        if (!caretShown()) return;
        QPainter painter(viewport());
        painter.fillRect(caretRect(), isEnabled() ? Theme::text : Theme::textMuted);
    }
    void focusInEvent(QFocusEvent* event) override {
        QTextEdit::focusInEvent(event);
        restartBlink();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QTextEdit::focusOutEvent(event);
        blink_.stop();
        showCaret(false);
    }
    void timerEvent(QTimerEvent* event) override {
        if (event->timerId() != blink_.timerId()) return QTextEdit::timerEvent(event);
        showCaret(!caretOn_);
    }
    void scrollContentsBy(int dx, int dy) override {
        QTextEdit::scrollContentsBy(dx, dy);
        shownAt_ = caretRect();
    }

private:
    // Shown while the editor has the focus and its text can be edited; text that is only read
    // (the result's prompt) shows none, as a label would.
    bool caretShown() const { return caretOn_ && hasFocus() && (textInteractionFlags() & Qt::TextEditable); }
    QRect caretRect() const {
        const QRect at = cursorRect();
        return {at.x(), at.y(), caretWidth, at.height()};
    }

    // A caret that moves, or text typed, shows at once and starts its blink again.
    void restartBlink() {
        const int flash = QApplication::cursorFlashTime();
        if (hasFocus() && flash > 0) blink_.start(flash / 2, this);
        else blink_.stop();
        showCaret(hasFocus());
    }
    void showCaret(bool on) {
        caretOn_ = on;
        // Where it was and where it is: a move leaves nothing behind.
        viewport()->update(shownAt_.adjusted(-1, 0, 1, 0));
        shownAt_ = caretRect();
        viewport()->update(shownAt_.adjusted(-1, 0, 1, 0));
    }

    static constexpr int caretWidth = 1;
    QBasicTimer blink_;
    bool caretOn_ = false;
    QRect shownAt_;
};

}  // namespace

REditor::REditor(const QString& placeholder, const QFont& font, double inset, QWidget* parent)
    : QWidget(parent), edit_(new EditorText(this)), inset_(inset) {
    Theme::makePlainInput(edit_, font, Theme::textSecondary);
    edit_->setAcceptRichText(false);
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->setLineWrapMode(QTextEdit::WidgetWidth);
    Theme::makeSlimScrollBars(edit_);
    edit_->document()->setDocumentMargin(0);
    const int padding = int(std::lround(inset));
    static_cast<EditorText*>(edit_)->setPadding(padding + textIndent, padding, padding + textIndent, padding);
    setPlaceholder(placeholder);
    applyLineSpacing();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit_);
    setFocusProxy(edit_);
    edit_->installEventFilter(this);
    connect(edit_, &QTextEdit::textChanged, this, &REditor::textChanged);
}

void REditor::setText(const QString& text) {
    if (edit_->toPlainText() == text) return;
    edit_->setPlainText(text);
    applyLineSpacing();
}

void REditor::setPlaceholder(const QString& placeholder) { Theme::setPlaceholder(edit_, placeholder); }

void REditor::setFocused(bool focused) {
    if (focused && !edit_->hasFocus()) edit_->setFocus(Qt::OtherFocusReason);
    else if (!focused && edit_->hasFocus()) edit_->clearFocus();
}

// Lines the user adds take their format from the line they split, so formatting the text
// once, whenever it is replaced, is enough.
void REditor::applyLineSpacing() {
    // Formatting is neither a change of the text nor a step to undo.
    QSignalBlocker quiet(edit_);
    QTextDocument* document = edit_->document();
    const bool undo = document->isUndoRedoEnabled();
    document->setUndoRedoEnabled(false);
    QTextBlockFormat format;
    format.setLineHeight(Theme::lineSpacing, QTextBlockFormat::LineDistanceHeight);
    QTextCursor cursor(document);
    cursor.select(QTextCursor::Document);
    cursor.mergeBlockFormat(format);
    document->setUndoRedoEnabled(undo);
}

bool REditor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edit_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        Q_EMIT focusChanged(event->type() == QEvent::FocusIn);
    return QWidget::eventFilter(watched, event);
}

QRect REditor::caret() const {
    const QRect inViewport = static_cast<const EditorText*>(edit_)->caret();
    if (inViewport.isNull()) return {};
    return inViewport.translated(edit_->viewport()->mapTo(this, QPoint(0, 0)));
}

QSize REditor::sizeHint() const {
    const int padding = int(std::lround(inset_));
    const int line = QFontMetrics(edit_->font()).lineSpacing() + int(Theme::lineSpacing);
    return {240, 3 * line + 2 * padding};
}

}  // namespace quibo

#include "Views/Theme/REditor.hpp"

#include "Views/Theme/PlainInput.hpp"
#include "Views/Theme/ScrollBars.hpp"
#include "Views/Theme/Theme.hpp"

#include <QEvent>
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
// editor's padding, through its viewport margins, which it keeps protected.
class PaddedTextEdit : public QTextEdit {
public:
    using QTextEdit::QTextEdit;
    void setPadding(int left, int top, int right, int bottom) { setViewportMargins(left, top, right, bottom); }
};

}  // namespace

REditor::REditor(const QString& placeholder, const QFont& font, double inset, QWidget* parent)
    : QWidget(parent), edit_(new PaddedTextEdit(this)), inset_(inset) {
    Theme::makePlainInput(edit_, font, Theme::textSecondary);
    edit_->setAcceptRichText(false);
    edit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    edit_->setLineWrapMode(QTextEdit::WidgetWidth);
    Theme::makeSlimScrollBars(edit_);
    edit_->document()->setDocumentMargin(0);
    const int padding = int(std::lround(inset));
    static_cast<PaddedTextEdit*>(edit_)->setPadding(padding + textIndent, padding, padding + textIndent, padding);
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

QSize REditor::sizeHint() const {
    const int padding = int(std::lround(inset_));
    const int line = QFontMetrics(edit_->font()).lineSpacing() + int(Theme::lineSpacing);
    return {240, 3 * line + 2 * padding};
}

}  // namespace quibo

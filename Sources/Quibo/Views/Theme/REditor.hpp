#pragma once

// The multi-line plain-text editor: transparent (screens lay their own fill and outline round
// it), `inset` of padding on every side, 3 points between lines, and the placeholder in the
// secondary grey over the text's first line while the text is exactly empty (a single space
// hides it). The placeholder takes no clicks and is not read out apart from the editor's name.
//
// How a screen uses it:
//     auto* request = new REditor(tr("Describe the change…"), Theme::editor(), Theme::Space::md, this);
//     connect(request, &REditor::textChanged, model, ...);
//     request->setFocused(true);                     // the Boolean focus binding
//     connect(request, &REditor::focusChanged, ...);

#include <QTextEdit>
#include <QWidget>

namespace quibo {

class REditor : public QWidget {
    Q_OBJECT

public:
    // The platform's text view sets its first letter 5 points in from its padding; the
    // placeholder sits there too.
    static constexpr int textIndent = 5;

    REditor(const QString& placeholder, const QFont& font, double inset, QWidget* parent = nullptr);

    QString text() const { return edit_->toPlainText(); }
    void setText(const QString& text);
    QString placeholder() const { return edit_->placeholderText(); }
    void setPlaceholder(const QString& placeholder);
    double inset() const { return inset_; }
    bool isFocused() const { return edit_->hasFocus(); }
    void setFocused(bool focused);
    QTextEdit* textEdit() const { return edit_; }
    // The text caret as it shows at this moment, in the editor's coordinates: empty while it is
    // off in its blink, and while the editor has no focus. Drawn in the text colour.
    QRect caret() const;

    QSize sizeHint() const override;

Q_SIGNALS:
    void textChanged();
    void focusChanged(bool focused);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyLineSpacing();

    QTextEdit* edit_;
    double inset_;
};

}  // namespace quibo

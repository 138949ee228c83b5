#pragma once

// The search field of the history, notes and saved-prompt lists: a magnifying glass, a plain
// line edit and, only while there is text, a clear button ("Clear search") that empties it. A
// rounded input-grey box with a hairline outline that does not change with focus; nothing in it
// animates.
//
// How a screen uses it:
//     auto* search = new SearchField(tr("Search prompts"), this);
//     connect(search, &SearchField::textChanged, model, [model](const QString& query) { ... });

#include <QAbstractButton>
#include <QLineEdit>
#include <QWidget>

namespace quibo {

class SearchField : public QWidget {
    Q_OBJECT

public:
    static constexpr int horizontalPadding = 10;
    static constexpr int minimumHeight = 30;
    static constexpr int spacing = 6;
    static constexpr double symbolSize = 11;

    explicit SearchField(const QString& placeholder, QWidget* parent = nullptr);

    QString text() const { return edit_->text(); }
    void setText(const QString& text);
    QString placeholder() const { return edit_->placeholderText(); }
    void setPlaceholder(const QString& placeholder);

    QLineEdit* lineEdit() const { return edit_; }
    QAbstractButton* clearButton() const { return clear_; }

    QSize sizeHint() const override;

Q_SIGNALS:
    void textChanged(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* glass_;
    QLineEdit* edit_;
    QAbstractButton* clear_;
};

}  // namespace quibo

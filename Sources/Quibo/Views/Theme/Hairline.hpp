#pragma once

// A rule one point high in the border grey, as wide as its place; decoration, hidden from
// accessibility.
//
// How a screen uses it:
//     layout->addWidget(new Hairline(this));

#include <QWidget>

namespace quibo {

class Hairline : public QWidget {
    Q_OBJECT

public:
    explicit Hairline(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {1, 1}; }

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace quibo

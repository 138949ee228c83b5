#pragma once

// The small label over a field: caption text at medium weight in muted grey.
//
// How a screen uses it:
//     form->addWidget(new FieldLabel(tr("Title"), this));
//     form->addWidget(titleField);

#include <QLabel>

namespace quibo {

class FieldLabel : public QLabel {
    Q_OBJECT

public:
    explicit FieldLabel(const QString& text, QWidget* parent = nullptr);
};

}  // namespace quibo

#pragma once

// Which of several fields of a form has the keyboard focus, by name, shared between the fields
// and the screen. Setting it moves the focus to the field of that name; a field taking focus
// by click or Tab writes its name; focus leaving a field clears it.
//
// How a screen uses it:
//     auto* focus = new FocusState(this);
//     nameField->setFocusBinding(focus, "name");
//     pathField->setFocusBinding(focus, "path");
//     focus->setValue("path");                         // focus the path field

#include <QObject>
#include <QString>

#include <optional>

namespace quibo {

class FocusState : public QObject {
    Q_OBJECT

public:
    explicit FocusState(QObject* parent = nullptr) : QObject(parent) {}

    const std::optional<QString>& value() const { return value_; }
    void setValue(std::optional<QString> value) {
        if (value_ == value) return;
        value_ = std::move(value);
        Q_EMIT changed();
    }

Q_SIGNALS:
    void changed();

private:
    std::optional<QString> value_;
};

}  // namespace quibo

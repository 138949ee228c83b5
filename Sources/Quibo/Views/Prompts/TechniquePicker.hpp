#pragma once

// The technique picker in the composer's popover: every prompting technique as a checkbox with
// its title and description, two to a row, bound to the model's custom techniques. Each check
// box shows the model's set as it is now; a click inserts or removes that one technique.

#include "PromptTypes.hpp"

#include <QAbstractButton>
#include <QWidget>

#include <vector>

class QLabel;

namespace quibo {

class AppModel;

// One technique: a check box, the title and under it the wrapping description. The whole cell
// is the button; its tooltip is the description.
class TechniqueToggle : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int box = 14;
    static constexpr int boxGap = 8;
    static constexpr int titleSpacing = 3;

    TechniqueToggle(lumeno::PromptTechnique technique, QWidget* parent = nullptr);

    lumeno::PromptTechnique technique() const { return technique_; }
    QString title() const;
    QString description() const;
    QLabel* titleLabel() const { return title_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int firstLineHeight() const;

    lumeno::PromptTechnique technique_;
    QLabel* title_;
    QLabel* description_;
    bool keyboardFocus_ = false;
};

class TechniquePicker : public QWidget {
    Q_OBJECT

public:
    static constexpr int pickerWidth = 560;
    static constexpr int pickerHeight = 440;

    explicit TechniquePicker(AppModel& model, QWidget* parent = nullptr);

    // In the order of the techniques' declaration.
    const std::vector<TechniqueToggle*>& toggles() const { return toggles_; }

private:
    void sync();

    AppModel& model_;
    std::vector<TechniqueToggle*> toggles_;
};

}  // namespace quibo

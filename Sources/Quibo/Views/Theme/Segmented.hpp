#pragma once

// The segmented control: one segment per option on an input-grey track, the selected one on a
// white outlined card with black text, the others muted (secondary grey under the pointer). A
// click selects its option; with keyboard focus, Left and Right (Home, End) move the selection.
// A change of selection eases the cards and label colours over 0.12 s; hover alone changes at
// once. A selection that is not among the options selects no segment.
//
// How a screen uses it, with options of any type that compares equal:
//     auto* mode = new Segmented(this);
//     mode->setOptions<PromptMode>({PromptMode::Auto, PromptMode::Basic, PromptMode::Advanced},
//                                  [](PromptMode m) { return title(m); });
//     mode->setSelection(model->mode());
//     connect(mode, &Segmented::selectionChanged, this, [mode, model] {
//         model->setMode(*mode->selection<PromptMode>());
//     });

#include <QAbstractButton>
#include <QVariant>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

namespace quibo {

class SegmentItem;

class Segmented : public QWidget {
    Q_OBJECT

public:
    static constexpr int trackPadding = 2;
    static constexpr int itemSpacing = 2;
    static constexpr int itemPadding = 10;
    static constexpr int itemMinimumHeight = 22;

    explicit Segmented(QWidget* parent = nullptr);

    template <class Option>
    void setOptions(const std::vector<Option>& options, const std::function<QString(const Option&)>& label) {
        QVariantList values;
        QStringList labels;
        for (const Option& option : options) {
            values << QVariant::fromValue(option);
            labels << label(option);
        }
        setOptionValues(values, labels);
    }
    template <class Option>
    void setSelection(const Option& option) {
        setSelectionValue(QVariant::fromValue(option));
    }
    template <class Option>
    std::optional<Option> selection() const {
        if (!selection_.isValid()) return std::nullopt;
        return selection_.value<Option>();
    }

    // The same, untyped: `labels` has one entry per option.
    void setOptionValues(const QVariantList& options, const QStringList& labels);
    void setSelectionValue(const QVariant& selection);
    const QVariant& selectionValue() const { return selection_; }

    // The index of the selected option, or -1 when the selection is not among the options.
    int selectedIndex() const;
    // The index of the segment under the pointer, or -1.
    int hoveredIndex() const { return hovered_; }
    // The segment buttons, left to right.
    std::vector<QAbstractButton*> items() const;

    // A segment's label colour: black when selected, secondary grey under the pointer, else muted.
    static QColor labelColor(bool selected, bool hovered);

Q_SIGNALS:
    // The user picked another option.
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class SegmentItem;
    void pick(int index);
    void setHovered(int index);
    void sync(bool animate);

    QVariantList options_;
    QVariant selection_;
    int hovered_ = -1;
    bool keyboardFocus_ = false;
    std::vector<SegmentItem*> items_;
};

}  // namespace quibo

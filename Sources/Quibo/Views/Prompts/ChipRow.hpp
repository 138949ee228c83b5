#pragma once

// The result toolbar's chips, right-aligned in their order. The panel is 640 wide and the step
// picker grows with the number of steps, so when the chips do not all fit beside the pickers,
// whole chips give way rather than being cut, and the row never widens the page. They give way
// by their rank, the lowest first (the leftmost first among equals); the rest keep their order.
//
// How the result page uses it:
//     auto* chips = new ChipRow(bar);
//     chips->addChip(providerChip, 3);         // who built the prompt: the last to go
//     chips->setChipShown(updatedChip, plan.revisionOf.has_value());

#include <QWidget>

#include <vector>

namespace quibo {

class Chip;

class ChipRow : public QWidget {
    Q_OBJECT

public:
    explicit ChipRow(QWidget* parent = nullptr);

    // Takes the chip as a child of the row, shown; `rank` says how long it keeps its place.
    void addChip(Chip* chip, int rank = 0);
    // Whether the page wants the chip; whether it shows also depends on the room left.
    void setChipShown(Chip* chip, bool shown);
    bool isChipShown(const Chip* chip) const;
    // The chips placed on screen, the chip's text changed included; call after changing a chip.
    void relayout();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    struct Entry {
        Chip* chip;
        bool shown;
        int rank;
    };
    std::vector<Entry> entries_;
};

}  // namespace quibo

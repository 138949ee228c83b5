#include "Views/Prompts/ChipRow.hpp"

#include "Views/Theme/Chip.hpp"
#include "Views/Theme/Theme.hpp"

#include <algorithm>

namespace quibo {

ChipRow::ChipRow(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ChipRow::addChip(Chip* chip, int rank) {
    chip->setParent(this);
    entries_.push_back({chip, true, rank});
    relayout();
}

void ChipRow::setChipShown(Chip* chip, bool shown) {
    for (Entry& entry : entries_)
        if (entry.chip == chip) entry.shown = shown;
    relayout();
}

bool ChipRow::isChipShown(const Chip* chip) const {
    for (const Entry& entry : entries_)
        if (entry.chip == chip) return entry.shown;
    return false;
}

QSize ChipRow::sizeHint() const {
    int width = 0;
    int height = 0;
    for (const Entry& entry : entries_) {
        if (!entry.shown) continue;
        const QSize chip = entry.chip->sizeHint();
        width += (width > 0 ? Theme::Space::sm : 0) + chip.width();
        height = std::max(height, chip.height());
    }
    return {width, height};
}

QSize ChipRow::minimumSizeHint() const { return {0, sizeHint().height()}; }

void ChipRow::resizeEvent(QResizeEvent*) { relayout(); }

void ChipRow::relayout() {
    updateGeometry();
    // The chips that fit: while the wanted ones are too wide together, the lowest rank gives way.
    std::vector<const Entry*> placed;
    for (const Entry& entry : entries_)
        if (entry.shown) placed.push_back(&entry);
    auto widthOf = [](const std::vector<const Entry*>& chips) {
        int total = 0;
        for (const Entry* entry : chips) total += (total > 0 ? Theme::Space::sm : 0) + entry->chip->sizeHint().width();
        return total;
    };
    while (!placed.empty() && widthOf(placed) > width()) {
        auto lowest = std::min_element(placed.begin(), placed.end(),
                                       [](const Entry* a, const Entry* b) { return a->rank < b->rank; });
        placed.erase(lowest);
    }
    for (const Entry& entry : entries_)
        entry.chip->setVisible(std::find(placed.begin(), placed.end(), &entry) != placed.end());
    int right = width();
    for (auto entry = placed.rbegin(); entry != placed.rend(); ++entry) {
        const QSize size = (*entry)->chip->sizeHint();
        (*entry)->chip->setGeometry(right - size.width(), (height() - size.height()) / 2, size.width(), size.height());
        right -= size.width() + Theme::Space::sm;
    }
}

}  // namespace quibo

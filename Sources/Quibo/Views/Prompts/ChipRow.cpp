#include "Views/Prompts/ChipRow.hpp"

#include "Views/Theme/Chip.hpp"
#include "Views/Theme/Theme.hpp"

#include <algorithm>

namespace quibo {

ChipRow::ChipRow(QWidget* parent) : QWidget(parent) {
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ChipRow::addChip(Chip* chip) {
    chip->setParent(this);
    entries_.push_back({chip, true});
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
    int right = width();
    // Once a chip does not fit, the chips left of it give way too, so the order never changes.
    bool fits = true;
    for (auto entry = entries_.rbegin(); entry != entries_.rend(); ++entry) {
        if (!entry->shown) {
            entry->chip->hide();
            continue;
        }
        const QSize size = entry->chip->sizeHint();
        fits = fits && right >= size.width();
        entry->chip->setVisible(fits);
        if (!fits) continue;
        entry->chip->setGeometry(right - size.width(), (height() - size.height()) / 2, size.width(), size.height());
        right -= size.width() + Theme::Space::sm;
    }
}

}  // namespace quibo

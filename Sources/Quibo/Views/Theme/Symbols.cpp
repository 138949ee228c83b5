#include "Views/Theme/Symbols.hpp"

#include "Views/Theme/Fonts.hpp"
#include "Views/Theme/Theme.hpp"

#include <QPixmap>
#include <QtGlobal>

#include <mutex>
#include <set>
#include <string>
#include <utility>

namespace quibo::Theme {
namespace {

struct SymbolGlyph {
    std::string_view name;
    char16_t codepoint;  // in the Material Icons font
};

// Each design symbol and the Material icon closest to it in meaning and shape.
const std::vector<SymbolGlyph>& symbolTable() {
    static const std::vector<SymbolGlyph> table = {
        {"arrow.clockwise", 0xe5d5},            // refresh
        {"arrow.down.circle", 0xf181},          // arrow_circle_down
        {"arrow.right", 0xe5c8},                // arrow_forward
        {"arrow.up.forward", 0xf1e1},           // north_east
        {"bookmark", 0xe867},                   // bookmark_border
        {"checkmark", 0xe5ca},                  // check
        {"chevron.up.chevron.down", 0xe5d7},    // unfold_more
        {"clock.arrow.circlepath", 0xe889},     // history
        {"doc.on.doc", 0xe14d},                 // content_copy
        {"exclamationmark.circle", 0xe001},     // error_outline
        {"exclamationmark.triangle", 0xf083},   // warning_amber
        {"eye.slash", 0xe8f5},                  // visibility_off
        {"folder", 0xe2c7},                     // folder
        {"gearshape", 0xe8b8},                  // settings
        {"info.circle", 0xe88f},                // info_outline
        {"magnifyingglass", 0xe8b6},            // search
        {"mic", 0xe029},                        // mic
        {"mic.slash", 0xe02b},                  // mic_off
        {"note.text", 0xe26c},                  // notes
        {"pencil", 0xe3c9},                     // edit
        {"plus", 0xe145},                       // add
        {"slider.horizontal.3", 0xe429},        // tune
        {"sparkle", 0xe65f},                    // auto_awesome
        {"square.and.pencil", 0xe745},          // edit_note
        {"stop.fill", 0xe047},                  // stop
        {"text.append", 0xe261},                // short_text
        {"trash", 0xe92e},                      // delete_outline
        {"xmark", 0xe5cd},                      // close
        {"xmark.circle.fill", 0xe5c9},          // cancel
    };
    return table;
}

void reportUnknown(std::string_view name) {
    static std::mutex mutex;
    static std::set<std::string, std::less<>> reported;
    std::lock_guard lock(mutex);
    if (reported.insert(std::string(name)).second)
        qWarning("Quibo: no glyph for the symbol \"%.*s\".", int(name.size()), name.data());
}

}  // namespace

QString symbol(std::string_view name) {
    for (const SymbolGlyph& glyph : symbolTable())
        if (glyph.name == name) return QString(QChar(glyph.codepoint));
    reportUnknown(name);
    return {};
}

std::vector<std::string_view> symbolNames() {
    std::vector<std::string_view> names;
    for (const SymbolGlyph& glyph : symbolTable()) names.push_back(glyph.name);
    return names;
}

QFont symbolFont(double size) {
    QFont font = systemFont(size * symbolScale);
    font.setFamily(QString::fromUtf8(symbolFamily.data(), qsizetype(symbolFamily.size())));
    return font;
}

void drawSymbol(QPainter& painter, const QRectF& rect, std::string_view name, double size, const QColor& color) {
    const QString glyph = symbol(name);
    if (glyph.isEmpty()) return;
    painter.save();
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(symbolFont(size));
    painter.setPen(color);
    painter.drawText(rect, Qt::AlignCenter, glyph);
    painter.restore();
}

QIcon symbolIcon(std::string_view name, int size, const QColor& color) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    // The icon's pixels are the symbol's own box, so the glyph fills it as an icon should.
    drawSymbol(painter, QRectF(0, 0, size, size), name, size / symbolScale, color);
    painter.end();
    return QIcon(pixmap);
}

}  // namespace quibo::Theme

#pragma once

// The layer that holds a sheet: it covers the whole panel (the header with its page buttons
// and workspace menu, the banner and the page), dims it, and takes every click, while the
// panel's other parts take no keys. A sheet so blocks its window until it is answered: nothing
// beneath it can switch the page and throw away what is typed in it. Outside a panel (a page
// on its own) it covers the widget that opened it.
//
// The sheet hangs centred from the top of the host's content (below the panel's header), at its
// natural height (no more than the panel leaves), on a white card with a hairline edge. Escape
// anywhere in it is its Cancel, ahead of the panel's own use of the key (collapsing).
// The layer goes with the widget that opened it, so a sheet never outlives the page whose
// callbacks it calls.
//
// How a page opens and closes one:
//     sheet_ = new SheetOverlay(editor, this, [editor] { editor->cancel(); });
//     sheet_->show();
//     …
//     sheet_->dismiss();

#include <QPointer>
#include <QWidget>

#include <functional>
#include <vector>

namespace quibo {

class SheetOverlay : public QWidget {
    Q_OBJECT

public:
    static constexpr double dimming = 0.18;
    static constexpr int topMargin = 16;

    // `owner` opens the sheet: the layer covers the panel that holds it, or `owner` itself.
    // `cancel` is what Escape does.
    SheetOverlay(QWidget* sheet, QWidget* owner, std::function<void()> cancel);
    ~SheetOverlay() override;

    // Makes `host` the widget that sheets opened inside it cover, with the sheet hanging from
    // `sheetTop` (the bottom of its header): the panel calls it on itself.
    static void markHost(QWidget* host, int sheetTop = topMargin);
    // The open sheet layer on `host`, or null.
    static SheetOverlay* openOn(QWidget* host);

    QWidget* sheet() const { return sheet_; }
    QWidget* host() const { return parentWidget(); }

    // Closes the sheet: the panel beneath takes input again at once; the layer is deleted later.
    void dismiss();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    // Gives the parts of the host beneath the layer their input back.
    void release();

    QWidget* sheet_;
    std::function<void()> cancel_;
    // The host's parts this layer disabled, to be enabled again when it goes.
    std::vector<QPointer<QWidget>> blocked_;
};

}  // namespace quibo

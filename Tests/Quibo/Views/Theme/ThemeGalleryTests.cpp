// One render of every control of the design in every state, written to build/gallery.png for a
// person to look at. The checks of each control's pixels live in the controls' own tests.

#include "Views/Theme/Chip.hpp"
#include "Views/Theme/EmptyState.hpp"
#include "Views/Theme/FieldLabel.hpp"
#include "Views/Theme/Hairline.hpp"
#include "Views/Theme/IconButton.hpp"
#include "Views/Theme/KeyHint.hpp"
#include "Views/Theme/Label.hpp"
#include "Views/Theme/LoadingState.hpp"
#include "Views/Theme/QuiboMark.hpp"
#include "Views/Theme/RButton.hpp"
#include "Views/Theme/REditor.hpp"
#include "Views/Theme/RTextField.hpp"
#include "Views/Theme/RToggle.hpp"
#include "Views/Theme/ReduceMotion.hpp"
#include "Views/Theme/SearchField.hpp"
#include "Views/Theme/SectionHeader.hpp"
#include "Views/Theme/Segmented.hpp"
#include "Views/Theme/SettingsGroup.hpp"
#include "Views/Theme/SettingsRow.hpp"
#include "Views/Theme/StatusIndicator.hpp"
#include "Views/Theme/Theme.hpp"
#include "Views/Theme/Waveform.hpp"

#include "RenderTesting.hpp"
#include "WidgetEvents.hpp"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace quibo;

namespace {

// A cell of the gallery: the control over a caption naming its state, on white or on the
// notch's black.
QWidget* cell(QWidget* control, const QString& state, bool onNotch = false) {
    auto* box = new QWidget;
    box->setAutoFillBackground(true);
    QPalette palette = box->palette();
    palette.setColor(QPalette::Window, onNotch ? Theme::notch : Theme::background);
    box->setPalette(palette);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(6, 6, 6, 4);
    layout->setSpacing(4);
    layout->addWidget(control, 0, Qt::AlignLeft | Qt::AlignVCenter);
    layout->addWidget(Theme::label(state, Theme::systemFont(9), onNotch ? Theme::notchTextSecondary : Theme::textMuted, box));
    return box;
}

class Gallery {
public:
    Gallery() : grid_(new QGridLayout(&window_)) {
        window_.setAutoFillBackground(true);
        QPalette palette = window_.palette();
        palette.setColor(QPalette::Window, Theme::background);
        window_.setPalette(palette);
        grid_->setHorizontalSpacing(8);
        grid_->setVerticalSpacing(10);
        grid_->setContentsMargins(16, 16, 16, 16);
    }

    void row(const QString& name, const std::vector<QWidget*>& cells) {
        grid_->addWidget(Theme::label(name, Theme::heading(), Theme::text, &window_), row_, 0, Qt::AlignTop);
        auto* line = new QHBoxLayout;
        line->setSpacing(8);
        for (QWidget* c : cells) line->addWidget(c, 0, Qt::AlignTop);
        line->addStretch(1);
        grid_->addLayout(line, row_, 1);
        ++row_;
    }

    QWidget& window() { return window_; }

private:
    QWidget window_;
    QGridLayout* grid_;
    int row_ = 0;
};

RButton* button(const QString& title, ButtonKind kind, const char* symbol = "") {
    return new RButton(title, symbol, kind);
}

template <class Widget>
Widget* hovered(Widget* widget) {
    widget->resize(widget->sizeHint());
    quibo::testing::hover(widget);
    return widget;
}

template <class Widget>
Widget* pressed(Widget* widget) {
    widget->resize(widget->sizeHint());
    quibo::testing::press(widget);
    return widget;
}

template <class Widget>
Widget* disabled(Widget* widget) {
    widget->setEnabled(false);
    return widget;
}

QWidget* sized(QWidget* widget, int width, int height = -1) {
    widget->setFixedWidth(width);
    if (height > 0) widget->setFixedHeight(height);
    return widget;
}

// The editor has no fill of its own; the gallery lays it on the input grey as the composer does.
class EditorCard : public QWidget {
public:
    explicit EditorCard(REditor* editor) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(editor);
        setFixedSize(220, 84);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Theme::input);
    }
};

}  // namespace

TEST(ThemeGallery, RendersEveryControlInEveryState) {
    Theme::setReduceMotionOverride(true);  // every state shows at once
    Gallery gallery;

    gallery.row("QuiboMark", {cell(new QuiboMark(16, Theme::text), "16"), cell(new QuiboMark(28, Theme::text), "28"),
                              cell(new QuiboMark(16, Theme::notchTextSecondary), "notch rest", true),
                              cell(new QuiboMark(17.6, Theme::notchText), "notch hover", true)});

    for (ButtonKind kind : {ButtonKind::primary, ButtonKind::secondary, ButtonKind::ghost}) {
        const char* names[] = {"primary", "secondary", "ghost"};
        auto* loading = button("Optimize", kind, "sparkle");
        loading->setLoading(true);
        gallery.row(QString("RButton ") + names[int(kind)],
                    {cell(button("Optimize", kind, "sparkle"), "symbol"), cell(button("Copy", kind), "title only"),
                     cell(hovered(button("Copy", kind)), "hover"), cell(pressed(button("Copy", kind)), "pressed"),
                     cell(disabled(button("Copy", kind)), "disabled"), cell(loading, "loading")});
    }

    gallery.row("IconButton",
                {cell(new IconButton("clock.arrow.circlepath", "Prompt history"), "rest"),
                 cell(hovered(new IconButton("note.text", "Notes")), "hover"),
                 cell(new IconButton("bookmark", "Saved prompts", nullptr, true), "active"),
                 cell(disabled(new IconButton("gearshape", "Settings")), "disabled"),
                 cell(disabled(new IconButton("bookmark", "Saved prompts", nullptr, true)), "active disabled"),
                 cell(pressed(new IconButton("doc.on.doc", "Copy")), "pressed"),
                 cell(new IconButton("xmark", "Dismiss"), "xmark"), cell(new IconButton("trash", "Delete"), "trash")});

    auto* filled = new RTextField("Workspace name");
    filled->setText("quibo-desktop");
    auto* focused = new RTextField("Focused");
    {
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QApplication::sendEvent(focused->lineEdit(), &in);
    }
    auto* secure = new RTextField("Token");
    secure->setSecure(true);
    secure->setText("secret");
    auto* mono = new RTextField("/usr/bin/node");
    mono->setMono(true);
    mono->setText("/usr/local/bin/node");
    gallery.row("RTextField", {cell(sized(new RTextField("Placeholder"), 160), "empty"), cell(sized(filled, 160), "text"),
                               cell(sized(focused, 160), "focused"), cell(sized(secure, 120), "secure"),
                               cell(sized(mono, 200), "mono")});

    auto* written = new REditor("Describe the change…", Theme::editor(), Theme::Space::md);
    written->setText("Add rate limiting to /api/login\nlock the account for 15 minutes after five failures");
    auto* space = new REditor("Describe the change…", Theme::editor(), Theme::Space::md);
    space->setText(" ");
    gallery.row("REditor", {cell(new EditorCard(new REditor("Describe the change…", Theme::editor(), Theme::Space::md)),
                                 "empty"),
                            cell(new EditorCard(written), "text"), cell(new EditorCard(space), "one space")});

    auto* searching = new SearchField("Search prompts");
    searching->setText("login");
    gallery.row("SearchField", {cell(sized(new SearchField("Search prompts"), 200), "empty"),
                                cell(sized(searching, 200), "text + clear")});

    auto segmented = [](const QStringList& options, const QString& selection, int hover = -1) {
        auto* control = new Segmented;
        QVariantList values;
        for (const QString& o : options) values << o;
        control->setOptionValues(values, options);
        control->setSelectionValue(selection);
        control->resize(control->sizeHint());
        if (hover >= 0) quibo::testing::hover(control->items()[hover]);
        return control;
    };
    const QStringList modes = {"Auto", "Basic", "Advanced", "Custom"};
    gallery.row("Segmented", {cell(segmented(modes, "Basic"), "selected"), cell(segmented(modes, "Basic", 2), "hover Advanced"),
                              cell(segmented(modes, "None", 0), "no selection, hover"),
                              cell(segmented({"Only"}, "Only"), "single")});

    auto* on = new RToggle("Completion notifications", nullptr, true);
    gallery.row("RToggle", {cell(new RToggle("Off"), "off"), cell(on, "on"),
                            cell(disabled(new RToggle("Disabled", nullptr, true)), "disabled on"),
                            cell(disabled(new RToggle("Disabled")), "disabled off")});

    gallery.row("Headers", {cell(new SectionHeader("Models"), "SectionHeader"),
                            cell(sized(new SectionHeader("Models", "Quibo runs them entirely on this computer, "
                                                                   "so requests never leave it."),
                                       240),
                                 "with detail"),
                            cell(new FieldLabel("Title"), "FieldLabel"), cell(sized(new Hairline, 120, 1), "Hairline")});

    auto* group = new SettingsGroup;
    group->addRow(new SettingsRow("Ask for missing information", "Up to three questions before optimizing.", true,
                                  new RToggle("Ask for missing information", nullptr, true)));
    group->addRow(new SettingsRow("Main model", std::nullopt, true, new StatusIndicator(StatusKind::ready, "Ready")));
    group->addRow(new SettingsRow("Speech model", "Downloads once.", false, new RButton("Download", "arrow.down.circle",
                                                                                          ButtonKind::secondary)));
    gallery.row("SettingsGroup", {cell(sized(group, 440), "rows, dividers but the last")});

    gallery.row("StatusIndicator",
                {cell(new StatusIndicator(StatusKind::ready, "Ready"), "ready"),
                 cell(new StatusIndicator(StatusKind::busy, "Analyzing"), "busy"),
                 cell(new StatusIndicator(StatusKind::idle, "Not loaded"), "idle"),
                 cell(new StatusIndicator(StatusKind::ready), "no label"),
                 cell(new StatusIndicator(StatusKind::ready, std::nullopt, nullptr, Theme::notchText, Theme::notchTextMuted),
                      "notch ready", true),
                 cell(new StatusIndicator(StatusKind::busy, std::nullopt, nullptr, Theme::notchText, Theme::notchTextMuted),
                      "notch busy", true),
                 cell(new StatusIndicator(StatusKind::idle, std::nullopt, nullptr, Theme::notchText, Theme::notchTextMuted),
                      "notch idle", true)});

    gallery.row("EmptyState",
                {cell(sized(new EmptyState("text.append", "No prompt yet", "Write a request and choose Optimize.",
                                           "Open editor", [] {}),
                            260, 200),
                      "with action"),
                 cell(sized(new EmptyState("note.text", "No notes yet",
                                           "Notes belong to a workspace. Add one to keep decisions, conventions and "
                                           "context that every request should know about."),
                            330, 200),
                      "long detail, no action"),
                 cell(sized(new EmptyState("magnifyingglass", "Nothing saved", std::nullopt, "Open editor"), 200, 120),
                      "title only (no action)"),
                 cell(sized(new LoadingState("Loading history…"), 160, 120), "LoadingState")});

    gallery.row("Chip, KeyHint", {cell(new Chip("feature"), "Chip"), cell(new Chip("12 tasks"), "Chip"),
                                  cell(new KeyHint("Ctrl+Enter"), "KeyHint"), cell(new KeyHint("Esc"), "KeyHint")});

    auto* meter = new Waveform(Theme::text);
    meter->setLevels({0, 0.1f, 0.5f, 1, 2, std::numeric_limits<float>::quiet_NaN(), -1, 0.25f, 0.75f, 0.3f});
    auto* notchMeter = new Waveform(Theme::notchText);
    std::vector<float> speech;
    for (int i = 0; i < 14; ++i) speech.push_back(float(0.5 + 0.45 * std::sin(i * 0.9)));
    notchMeter->setLevels(speech);
    gallery.row("Waveform", {cell(meter, "0 .1 .5 1 2 NaN -1 .25 .75 .3"), cell(notchMeter, "14 bars on the notch", true),
                             cell(new Waveform(Theme::text), "empty")});

    QWidget& window = gallery.window();
    window.resize(window.sizeHint());
    window.show();
    quibo::testing::settle();
    const QImage image = quibo::testing::render(window, QWidget::DrawWindowBackground | QWidget::DrawChildren);
    const QString path = QStringLiteral(QUIBO_BINARY_DIR "/gallery.png");
    ASSERT_TRUE(image.save(path)) << path.toStdString();
    EXPECT_GT(image.width(), 600);
    Theme::setReduceMotionOverride(std::nullopt);
}

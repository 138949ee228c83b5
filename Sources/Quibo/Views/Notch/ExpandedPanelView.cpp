#include "Views/Notch/ExpandedPanelView.hpp"

#include "App/AppActions.hpp"
#include "Views/Notch/BannerView.hpp"
#include "Views/Prompts/ComposerView.hpp"
#include "Views/Prompts/PromptHistoryView.hpp"
#include "Views/Prompts/ResultView.hpp"
#include "Views/Theme/Hairline.hpp"
#include "Views/Theme/IconButton.hpp"
#include "Views/Theme/Label.hpp"
#include "Views/Theme/PressDimStyle.hpp"
#include "Views/Theme/QuiboMark.hpp"
#include "Views/Theme/SheetOverlay.hpp"
#include "Views/Theme/StatusIndicator.hpp"
#include "Views/Theme/Symbols.hpp"
#include "Views/Theme/Theme.hpp"
#include "Views/Workspaces/NoteEditor.hpp"  // NotesView.hpp converts its editor pointer inline
#include "Views/Workspaces/NotesView.hpp"
#include "Views/Workspaces/SavedPromptsView.hpp"
#include "Views/Workspaces/WorkspaceMenu.hpp"

#include "Text/Text.hpp"

#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPainter>
#include <QPixmap>
#include <QShortcut>
#include <QVBoxLayout>

#include <cmath>

namespace quibo {

using Route = AppModel::Route;

namespace {

// The mark and the name at the left of the header; it leads back and forth between the
// composer and the last result.
class LogoButton : public QAbstractButton {
public:
    explicit LogoButton(QWidget* parent) : QAbstractButton(parent), dim_(PressDimStyle::apply(this)) {
        setAccessibleName(QStringLiteral("Quibo"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        setFocusPolicy(Qt::TabFocus);
    }
    QSize sizeHint() const override {
        const QFontMetricsF metrics(Theme::title());
        const double width = ExpandedPanelView::logoMarkSize + ExpandedPanelView::logoSpacing +
                             metrics.horizontalAdvance(QStringLiteral("Quibo"));
        return {int(std::ceil(width)), int(std::ceil(metrics.height()))};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setOpacity(dim_->opacity());
        // Disabled, it reads as unavailable rather than as a heading.
        const QColor color = isEnabled() ? Theme::text : Theme::textMuted;
        const double side = ExpandedPanelView::logoMarkSize;
        QuiboMark::paint(painter, QRectF(0, (height() - side) / 2, side, side), color);
        painter.setFont(Theme::title());
        painter.setPen(color);
        painter.drawText(QRectF(side + ExpandedPanelView::logoSpacing, 0, width(), height()),
                         Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Quibo"));
    }

private:
    PressDimStyle* dim_;
};

class Divider : public QWidget {
public:
    explicit Divider(QWidget* parent) : QWidget(parent) {
        setFixedSize(ExpandedPanelView::dividerSize);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Theme::border); }
};

// Fades a widget along one animation, whatever Reduce Motion says (the page cross-fade), and
// takes the effect away once it is fully shown, so a settled page draws directly. A new fade
// of the same widget takes over from wherever the last one had got to.
class Fade : public QObject {
public:
    Fade(QWidget* widget, double from, double to, Theme::Motion::Animation animation, std::function<void()> done = {})
        : QObject(widget), widget_(widget), opacity_(widget, from), done_(std::move(done)) {
        setObjectName(QStringLiteral("quiboFade"));
        for (QObject* earlier : widget->findChildren<QObject*>(objectName(), Qt::FindDirectChildrenOnly))
            if (earlier != this) delete earlier;
        effect_ = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
        if (effect_) opacity_.set(effect_->opacity());
        else {
            effect_ = new QGraphicsOpacityEffect(widget);
            effect_->setOpacity(from);
            widget->setGraphicsEffect(effect_);
        }
        opacity_.setFollowsReduceMotion(false);
        opacity_.setOnChange([this] { step(); });
        opacity_.show(to, animation);
        // Already there (a page left before it had begun to show): finish at once.
        if (!opacity_.isAnimating()) QMetaObject::invokeMethod(this, [this] { step(); }, Qt::QueuedConnection);
    }

private:
    void step() {
        if (!effect_) return;
        effect_->setOpacity(opacity_.value());
        if (opacity_.isAnimating() || opacity_.value() != opacity_.target()) return;
        auto done = std::move(done_);
        if (opacity_.value() >= 1) widget_->setGraphicsEffect(nullptr);  // deletes the effect
        deleteLater();
        if (done) done();
    }

    QWidget* widget_;
    QPointer<QGraphicsOpacityEffect> effect_;
    MotionValue<double> opacity_;
    std::function<void()> done_;
};

}  // namespace

// A white layer over an opaque view: at alpha 1 − a it shows that view as if drawn at opacity a
// on the panel, with no graphics effect (an effect around the dismiss button's own would draw
// it out of place).
class Veil : public QWidget {
public:
    explicit Veil(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_TransparentForMouseEvents); }
    void setOpacity(double opacity) {
        if (opacity == opacity_) return;
        opacity_ = opacity;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (opacity_ >= 1) return;
        QPainter(this).fillRect(rect(), Theme::withOpacity(Theme::background, 1 - opacity_));
    }

private:
    double opacity_ = 1;
};

// The banner that was, drawn over its successor while it fades out: a picture of it rather than
// the view at a lower opacity, for the same reason as the veil.
class Afterimage : public QWidget {
public:
    explicit Afterimage(QWidget* parent) : QWidget(parent), opacity_(this, 0.0) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        opacity_.setOnChange([this] {
            update();
            if (opacity_.value() <= 0 && !opacity_.isAnimating()) picture_ = {};
        });
    }
    void fadeOut(QPixmap picture, double duration) {
        picture_ = std::move(picture);
        opacity_.set(1.0);
        opacity_.show(0.0, true, duration);
        raise();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (picture_.isNull() || opacity_.value() <= 0) return;
        QPainter painter(this);
        painter.setOpacity(opacity_.value());
        painter.drawPixmap(0, 0, picture_);
    }

private:
    QPixmap picture_;
    MotionValue<double> opacity_;
};

// Where the banner appears: it fades in and pushes the page down, and fades out while the page
// moves back up, both over the panel's 0.2 s (at once under Reduce Motion). A banner that
// replaces one on show eases in over the old one's text in the same time.
class ExpandedPanelView::BannerSlot : public QWidget {
public:
    BannerSlot(AppModel& model, QWidget* parent)
        : QWidget(parent), model_(model), afterimage_(new Afterimage(this)), veil_(new Veil(this)),
          height_(this, 0.0), opacity_(this, 0.0) {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        setFixedHeight(0);
        height_.setOnChange([this] { setFixedHeight(int(std::lround(height_.value()))); });
        opacity_.setOnChange([this] {
            veil_->setOpacity(opacity_.value());
            if (!model_.banner() && opacity_.value() <= 0 && !opacity_.isAnimating()) clear();
        });
        connect(&model_, &AppModel::bannerChanged, this, &BannerSlot::follow);
        follow();
    }

    BannerView* shown() const { return model_.banner() ? view_ : nullptr; }

protected:
    void resizeEvent(QResizeEvent*) override {
        veil_->setGeometry(rect());
        afterimage_->setGeometry(rect());
        if (!view_) return;
        const int natural = view_->heightForWidth(width());
        view_->setGeometry(0, 0, width(), natural);
        if (model_.banner() && !height_.isAnimating()) height_.set(natural);
    }

private:
    void follow() {
        const auto& banner = model_.banner();
        if (!banner) {
            height_.show(0.0, true, routeChange);
            opacity_.show(0.0, true, routeChange);
            return;
        }
        // Each banner value is a view of its own. One on show gives way to it by fading out
        // over it, so a new text or kind eases in rather than jumping.
        QPixmap replaced;
        if (view_ && !view_->isHidden() && opacity_.value() > 0) replaced = view_->grab();
        clear();
        view_ = new BannerView(*banner, [this] { model_.setBanner(std::nullopt); }, this);
        const int natural = view_->heightForWidth(width());
        view_->setGeometry(0, 0, width(), natural);
        view_->show();
        if (!replaced.isNull()) afterimage_->fadeOut(std::move(replaced), routeChange);
        veil_->raise();
        height_.show(double(natural), true, routeChange);
        opacity_.show(1.0, true, routeChange);
    }

    void clear() {
        if (!view_) return;
        view_->hide();
        view_->deleteLater();
        view_ = nullptr;
    }

    AppModel& model_;
    BannerView* view_ = nullptr;
    Afterimage* afterimage_;
    Veil* veil_;
    MotionValue<double> height_;
    MotionValue<double> opacity_;
};

ExpandedPanelView::ExpandedPanelView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    // Focus rests here when no control holds it, so Escape and the panel's shortcuts work as soon
    // as the panel opens; it is given here in code, never by a click. A click on a control that
    // takes no focus of its own (the workspace menu, the logo, a blank stretch) would otherwise
    // hand the focus to the panel, out of the editor the user was typing in.
    setFocusPolicy(Qt::NoFocus);
    // A sheet covers the whole panel: the header's page buttons would otherwise drop the page
    // under it, and what is typed in the sheet with it.
    SheetOverlay::markHost(this, headerHeight + 1);
    // Black text unless a control says otherwise.
    QPalette palette = this->palette();
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) palette.setColor(role, Theme::text);
    setPalette(palette);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setFixedHeight(headerHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(headerPadding, 0, headerPadding, 0);
    row->setSpacing(Theme::Space::sm);

    logo_ = new LogoButton(header);
    connect(logo_, &QAbstractButton::clicked, this,
            [this] { model_.setRoute(logoDestination(model_.route(), model_.plan().has_value())); });
    row->addWidget(logo_, 0, Qt::AlignVCenter);
    row->addWidget(new Divider(header), 0, Qt::AlignVCenter);

    workspaceMenu_ = new WorkspaceMenu(model_, header);
    row->addWidget(workspaceMenu_, 0, Qt::AlignVCenter);

    analysisBusy_ = new StatusIndicator(StatusKind::busy, tr("Analyzing"), header, Theme::text, Theme::textMuted);
    analysisBusy_->setToolTip(tr("Analyzing workspace"));
    row->addWidget(analysisBusy_, 0, Qt::AlignVCenter);
    analysisFailed_ = new QLabel(header);
    analysisFailed_->setFont(Theme::symbolFont(failureSymbolSize));
    analysisFailed_->setText(Theme::symbol("exclamationmark.circle"));
    Theme::setLabelColor(analysisFailed_, Theme::textSecondary);
    row->addWidget(analysisFailed_, 0, Qt::AlignVCenter);
    row->addStretch(1);

    // Like the logo, the header's buttons take the keyboard by Tab alone: clicked, the focus
    // stays where typing goes, and a space typed next never presses the page's button again.
    auto pageButton = [&](const char* symbol, const QString& help, Route page) {
        auto* button = new IconButton(symbol, help, header);
        button->setFocusPolicy(Qt::TabFocus);
        connect(button, &QAbstractButton::clicked, this,
                [this, page] { model_.setRoute(pageButtonDestination(model_.route(), page)); });
        row->addWidget(button, 0, Qt::AlignVCenter);
        return button;
    };
    history_ = pageButton("clock.arrow.circlepath", tr("Prompt history"), Route::history);
    notes_ = pageButton("note.text", tr("Notes"), Route::notes);
    saved_ = pageButton("bookmark", tr("Saved prompts"), Route::saved);
    settings_ = new IconButton("gearshape", tr("Settings (Ctrl+,)"), header);
    settings_->setFocusPolicy(Qt::TabFocus);
    connect(settings_, &QAbstractButton::clicked, this, [] { AppActions::openSettings(); });
    row->addWidget(settings_, 0, Qt::AlignVCenter);

    auto* openSettings = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma), this);
    openSettings->setContext(Qt::WidgetWithChildrenShortcut);
    connect(openSettings, &QShortcut::activated, this, [] { AppActions::openSettings(); });

    column->addWidget(header);
    column->addWidget(new Hairline(this));
    bannerSlot_ = new BannerSlot(model_, this);
    column->addWidget(bannerSlot_);

    pages_ = new QWidget(this);
    pageLayout_ = new QVBoxLayout(pages_);
    pageLayout_->setContentsMargins(0, 0, 0, 0);
    pageLayout_->setSpacing(0);
    column->addWidget(pages_, 1);

    pageRoute_ = model_.route();
    page_ = makePage(pageRoute_);
    pageLayout_->addWidget(page_);

    connect(&model_, &AppModel::routeChanged, this, &ExpandedPanelView::showRoute);
    connect(&model_, &AppModel::planChanged, this, &ExpandedPanelView::refreshHeader);
    connect(&model_, &AppModel::analysisChanged, this, &ExpandedPanelView::refreshAnalysis);
    refreshHeader();
    refreshAnalysis();

    // Shortcuts of every page are silenced through one filter, since the pages own them.
    qApp->installEventFilter(this);
}

ExpandedPanelView::~ExpandedPanelView() {
    if (qApp) qApp->removeEventFilter(this);
}

Route ExpandedPanelView::logoDestination(Route route, bool hasPlan) {
    if (!hasPlan) return Route::compose;
    return route == Route::compose ? Route::result : Route::compose;
}

bool ExpandedPanelView::logoEnabled(Route route, bool hasPlan) { return hasPlan || route != Route::compose; }

QString ExpandedPanelView::logoHelp(Route route) {
    return route == Route::compose ? tr("Back to the last result") : tr("Back to the editor");
}

Route ExpandedPanelView::pageButtonDestination(Route route, Route page) {
    return route == page ? Route::compose : page;
}

BannerView* ExpandedPanelView::banner() const { return bannerSlot_->shown(); }

bool ExpandedPanelView::keyboardLive() const { return model_.isExpanded() && model_.panelContentEnabled(); }

void ExpandedPanelView::refreshHeader() {
    const Route route = model_.route();
    const bool hasPlan = model_.plan().has_value();
    logo_->setEnabled(logoEnabled(route, hasPlan));
    logo_->setToolTip(logoHelp(route));
    // The open page's button changes with the route, over the panel's 0.2 s.
    history_->setActive(route == Route::history, routeChange);
    notes_->setActive(route == Route::notes, routeChange);
    saved_->setActive(route == Route::saved, routeChange);
}

QString ExpandedPanelView::failureToolTip(const std::string& message) {
    const QString text = QString::fromStdString(lumeno::text::shortened(message, failureTextCharacters, failureLines));
    QStringList lines;
    for (QString rest : text.split(QLatin1Char('\n'))) {
        while (rest.size() > failureLineLength) {
            int cut = rest.lastIndexOf(QLatin1Char(' '), failureLineLength);
            if (cut < failureLineLength / 2) cut = rest.at(failureLineLength - 1).isHighSurrogate() ? failureLineLength - 1 : failureLineLength;
            lines << rest.left(cut);
            rest = rest.mid(cut).trimmed();
        }
        lines << rest;
    }
    if (lines.size() > failureLines) {
        lines.resize(failureLines);
        QString& last = lines.back();
        if (last.size() >= failureLineLength) last.chop(1);
        if (!last.endsWith(QChar(0x2026))) last += QChar(0x2026);
    }
    return lines.join(QLatin1Char('\n'));
}

void ExpandedPanelView::refreshAnalysis() {
    const auto& analysis = model_.analysis();
    analysisBusy_->setVisible(analysis.kind == AppModel::AnalysisState::Kind::running);
    const bool failed = analysis.kind == AppModel::AnalysisState::Kind::failed;
    analysisFailed_->setVisible(failed);
    const QString message = failed ? failureToolTip(analysis.message) : QString();
    analysisFailed_->setToolTip(message);
    analysisFailed_->setAccessibleName(message);
}

QWidget* ExpandedPanelView::makePage(Route route) {
    switch (route) {
    case Route::compose: return new ComposerView(model_, pages_);
    case Route::result: return new ResultView(model_, pages_);
    case Route::history: return new PromptHistoryView(model_, pages_);
    case Route::notes: return new NotesView(model_, pages_);
    case Route::saved: return new SavedPromptsView(model_, pages_);
    }
    return new ComposerView(model_, pages_);
}

void ExpandedPanelView::showRoute() {
    refreshHeader();
    if (model_.route() == pageRoute_ && page_) return;
    QWidget* focus = QApplication::focusWidget();
    const bool focusInPage = focus && page_ && page_->isAncestorOf(focus);
    if (page_) retire(page_);
    if (focusInPage || focus == page_) setFocus(Qt::OtherFocusReason);

    pageRoute_ = model_.route();
    page_ = makePage(pageRoute_);
    pageLayout_->addWidget(page_);
    new Fade(page_, 0.0, 1.0, pageIn);
    page_->show();
}

void ExpandedPanelView::retire(QWidget* page) {
    // The old page fades out where it stood, above the new one, taking no input meanwhile.
    const QRect frame = page->geometry();
    pageLayout_->removeWidget(page);
    page->setGeometry(frame);
    page->setAttribute(Qt::WA_TransparentForMouseEvents);
    page->setEnabled(false);
    page->raise();
    new Fade(page, 1.0, 0.0, pageOut, [page] { page->deleteLater(); });
}

void ExpandedPanelView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && keyboardLive()) {
        model_.onCollapse()();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool ExpandedPanelView::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::Shortcut && type != QEvent::KeyPress && type != QEvent::KeyRelease) return false;
    if (keyboardLive()) return false;
    QWidget* owner = qobject_cast<QWidget*>(watched);
    if (auto* shortcut = qobject_cast<QShortcut*>(watched)) owner = qobject_cast<QWidget*>(shortcut->parent());
    if (auto* action = qobject_cast<QAction*>(watched)) {
        for (QObject* object : action->associatedObjects())
            if (auto* widget = qobject_cast<QWidget*>(object); widget && (widget == this || isAncestorOf(widget)))
                return true;
        return false;
    }
    // From the first frame of a collapse the panel is on its way out: its keys and shortcuts
    // must not act on a page the user no longer sees.
    return owner && (owner == this || isAncestorOf(owner));
}

}  // namespace quibo

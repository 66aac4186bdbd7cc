/*
 * Lays a child widget over the whole window, dims it except for a hole around one control, and
 * puts a card with the step's text next to that hole. startShowCase filters the steps and creates
 * the tour, whose constructor shows the first step by calling next(); presses, keys and the back
 * layer then drive the same method. m_current is the shared state: -1 before the first step, and
 * stepCount() or more once the tour is over. The tour hides and deletes itself at the end, so a
 * caller must not keep a plain pointer to it.
 */
#include "zo_tour.h"

#include "service/zo_globalvar.h"
#include "zo_theme.h"
#include "zo_layers.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace {
constexpr int kTourPadding = 8;
constexpr int kTourCardWidth = 300;
}  // namespace

ZoTour::ZoTour(QWidget* window, std::vector<ZoTourStep> steps) : QWidget(window), m_steps(std::move(steps))
{
    setObjectName(QStringLiteral("guidedTour"));
    // The overlay paints no background of its own, so the window stays visible through the dimming
    // and the hole.
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::StrongFocus);
    const zo_theme_color& pal = zo_theme::theme();
    m_card = new QWidget(this);
    m_card->setObjectName(QStringLiteral("tourCard"));
    m_card->setAutoFillBackground(true);
    QPalette p = m_card->palette();
    p.setColor(QPalette::Window, pal.panel);
    p.setColor(QPalette::WindowText, pal.text);
    m_card->setPalette(p);
    m_card->setFixedWidth(kTourCardWidth);
    auto* column = new QVBoxLayout(m_card);
    column->setContentsMargins(12, 10, 12, 10);
    m_title = new QLabel(m_card);
    m_title->setObjectName(QStringLiteral("tourTitle"));
    QFont f = m_title->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    m_title->setFont(f);
    m_title->setWordWrap(true);
    m_text = new QLabel(m_card);
    m_text->setObjectName(QStringLiteral("tourText"));
    m_text->setWordWrap(true);
    column->addWidget(m_title);
    column->addWidget(m_text);
    // A child widget is not resized along with its parent, so the window's resize events are
    // watched.
    window->installEventFilter(this);
    // The system back ends the tour.
    zoAddLayer(this, [this] {
        // Jumping past the last index makes next() skip its search and go straight to closing.
        m_current = stepCount();
        next();
    });
    // The size has to be set before next(), because placeCard() measures against it; the focus
    // brings key presses here.
    setGeometry(window->rect());
    raise();
    show();
    setFocus();
    next();
}

// Looked up afresh at each call, so a control that was made again is found. A `locate` that finds
// nothing gives null, with no fallback to `target`.
QWidget* ZoTour::targetOf(int i) const
{
    if (i < 0 || i >= stepCount())
        return nullptr;
    const ZoTourStep& s = m_steps[size_t(i)];
    return s.locate ? s.locate() : s.target.data();
}

void ZoTour::next()
{
    ++m_current;
    while (m_current < stepCount() && !targetOf(m_current))
        ++m_current;  // a control that went away is left out
    if (m_current >= stepCount()) {
        // Hiding takes effect at once, so currentShowCase() no longer finds this tour; deletion
        // waits for the event loop because the call may come from the tour's own event handler.
        hide();
        deleteLater();
        return;
    }
    showStep();
}

QRect ZoTour::highlight() const
{
    QWidget* target = targetOf(m_current);
    if (!target)
        return {};
    // The overlay starts at the window's top left corner, so window coordinates serve as its own.
    // The target must be a descendant of that window.
    const QRect r(target->mapTo(parentWidget(), QPoint(0, 0)), target->size());
    if (m_steps[size_t(m_current)].circle) {
        // The longer side sets the diameter: a 40x20 control gets a circle of 40 + 2 * 8 = 56.
        const int d = std::max(r.width(), r.height()) + 2 * kTourPadding;
        return QRect(r.center().x() - d / 2, r.center().y() - d / 2, d, d);
    }
    return r.adjusted(-kTourPadding, -kTourPadding, kTourPadding, kTourPadding);
}

void ZoTour::showStep()
{
    const ZoTourStep& s = m_steps[size_t(m_current)];
    m_title->setText(s.title);
    m_text->setText(s.description);
    placeCard();
    update();
}

// Centres the card under the highlight, or above it when the bottom would come nearer than 10 to
// the window's edge. The height depends on the wrapped text, so the labels must be filled first.
void ZoTour::placeCard()
{
    m_card->adjustSize();
    const QRect h = highlight();
    const int w = m_card->width();
    // The inner max keeps the upper bound from falling below the lower, which std::clamp requires:
    // a window 280 wide gives -30, raised to 10.
    int x = std::clamp(h.center().x() - w / 2, 10, std::max(10, width() - w - 10));
    int y = h.bottom() + 12;
    if (y + m_card->height() > height() - 10)
        y = std::max(10, h.top() - 12 - m_card->height());
    m_card->move(x, y);
}

bool ZoTour::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize) {
        setGeometry(parentWidget()->rect());
        if (m_current >= 0 && m_current < stepCount())
            placeCard();
    }
    return QWidget::eventFilter(watched, event);
}

void ZoTour::mousePressEvent(QMouseEvent* event)
{
    // Accepting the press keeps it from travelling on to the window beneath.
    event->accept();
    next();
}

void ZoTour::keyPressEvent(QKeyEvent*)
{
    next();
}

void ZoTour::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath dim;
    dim.addRect(rect());
    // If the control has gone since the step was shown, this is a null rect, the hole stays empty
    // and the whole window is dimmed.
    const QRect h = highlight();
    QPainterPath hole;
    if (m_current >= 0 && m_current < stepCount() && m_steps[size_t(m_current)].circle)
        hole.addEllipse(h);
    else
        hole.addRoundedRect(h, 8, 8);
    p.fillPath(dim.subtracted(hole), QColor(0, 0, 0, 160));
    p.setPen(QPen(QColor(255, 255, 255, 220), 2));
    p.drawPath(hole);
}

ZoTour* currentShowCase(QWidget* context)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        return nullptr;
    // Tours are direct children of their window. The visibility test leaves out one that has
    // closed but still awaits deletion.
    for (ZoTour* t : window->findChildren<ZoTour*>(QString(), Qt::FindDirectChildrenOnly))
        if (t->isVisible())
            return t;
    return nullptr;
}

ZoTour* startShowCase(QWidget* context, std::vector<ZoTourStep> steps)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        return nullptr;
    if (ZoTour* running = currentShowCase(context)) {
        running->hide();
        running->deleteLater();
    }
    // A step with `locate` stays even if its control cannot be found yet; next() decides that when
    // its turn comes.
    std::erase_if(steps, [](const ZoTourStep& s) { return !s.target && !s.locate; });
    if (steps.empty())
        return nullptr;
    return new ZoTour(window, std::move(steps));
}

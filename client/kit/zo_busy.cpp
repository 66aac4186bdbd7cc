#include "zo_busy.h"

#include "zo_layers.h"
#include "zo_progress.h"
#include "service/zo_task.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QList>
#include <QMouseEvent>
#include <QStyle>

namespace {

constexpr const char* kShowsItself = "zoBusyShowsItself";

// What a control keeps while it is busy: how many marks it has, its ring, and what the ring
// stands in front of. A child of the control, so it goes with it.
class ZoBusyState : public QObject {
public:
    explicit ZoBusyState(QWidget* control) : QObject(control), m_control(control)
    {
        setObjectName(QStringLiteral("zoBusyState"));
        control->installEventFilter(this);
    }

    static ZoBusyState* of(const QWidget* control)
    {
        return control ? control->findChild<ZoBusyState*>(QStringLiteral("zoBusyState"), Qt::FindDirectChildrenOnly) : nullptr;
    }

    bool busy() const { return m_marks > 0; }

    void add()
    {
        if (m_marks++ > 0)
            return;
        // The press that started the work, when it was a press on the control.
        const ZoPress last = zoLastPress();
        m_opener = last.receiver && (last.receiver == m_control || m_control->isAncestorOf(last.receiver)) ? last : ZoPress();
        m_startSerial = zoPressSerial();
        show();
    }

    void remove()
    {
        if (m_marks > 0 && --m_marks == 0)
            hide();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_control)
            return false;
        switch (event->type()) {
        case QEvent::Resize:
            if (m_ring)
                place();
            return false;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            // The second press of the double click that started the work is the rest of that
            // click, also when the work has ended before it came. Widgets are given it as the
            // double click event alone (which presses as a press does), or as a press and then
            // the double click.
            auto* press = static_cast<QMouseEvent*>(event);
            if (event->type() == QEvent::MouseButtonDblClick && press->button() == m_swallowing)
                return eat(event, true);
            const bool rest = press->spontaneous() && zoSecondPress(m_opener, press);
            m_opener = ZoPress();
            m_swallowing = busy() || rest ? press->button() : Qt::NoButton;
            return eat(event, m_swallowing != Qt::NoButton);
        }
        case QEvent::MouseButtonRelease: {
            if (m_opener.serial && static_cast<QMouseEvent*>(event)->button() == m_opener.button)
                m_opener.released = true;  // work started on the press: its click is whole now
            const bool swallowed = static_cast<QMouseEvent*>(event)->button() == m_swallowing;
            if (swallowed)
                m_swallowing = Qt::NoButton;
            return eat(event, busy() || swallowed);
        }
        case QEvent::Wheel:
            return eat(event, busy());
        case QEvent::KeyPress:
        case QEvent::KeyRelease: {
            // The keyboard may still leave the control, and the system back still goes its way.
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab || key->key() == Qt::Key_Escape ||
                key->key() == Qt::Key_Back)
                return false;
            // A key held down since before the work started starts nothing when it repeats.
            const bool held = key->isAutoRepeat() && zoKeyDownSerial(key->key()) <= m_startSerial;
            return eat(event, busy() || held);
        }
        default:
            return false;
        }
    }

private:
    static bool eat(QEvent* event, bool swallow)
    {
        if (!swallow)
            return false;
        event->accept();
        return true;
    }

    // How the ring stands on the control: in place of a button's label (its text and icon), around
    // a control about as wide as high (an icon), or at the end of a wider one (a row), in place of
    // what stands there.
    enum class Look { Label, Circle, End };

    Look look() const
    {
        auto* button = qobject_cast<QAbstractButton*>(m_control);
        if (button && !button->text().isEmpty())
            return Look::Label;
        return m_control->width() < 2 * m_control->height() ? Look::Circle : Look::End;
    }

    void place()
    {
        const QSize size = m_control->size();
        int side = 0;
        switch (m_look) {
        case Look::Circle:
            side = qMax(12, qMin(size.width(), size.height()));
            m_ring->setGeometry((size.width() - side) / 2, (size.height() - side) / 2, side, side);
            break;
        case Look::Label:
            side = qBound(12, size.height() - 8, 24);
            m_ring->setGeometry((size.width() - side) / 2, (size.height() - side) / 2, side, side);
            break;
        case Look::End:
            side = qBound(12, size.height() - 8, 24);
            m_ring->setGeometry(size.width() - side - 8, (size.height() - side) / 2, side, side);
            break;
        }
    }

    // Where a label's text (or picture) shows in the control: a label stretched along a row
    // keeps its text at one end.
    QRect shownPart(const QLabel* label) const
    {
        const QRect box(label->mapTo(m_control, label->contentsRect().topLeft()), label->contentsRect().size());
        if (label->text().isEmpty())
            return box;
        const int width = qMin(box.width(), label->fontMetrics().horizontalAdvance(label->text()));
        const Qt::Alignment align = QStyle::visualAlignment(label->layoutDirection(), label->alignment());
        int left = box.left();
        if (align & Qt::AlignRight)
            left = box.right() + 1 - width;
        else if (align & Qt::AlignHCenter)
            left = box.left() + (box.width() - width) / 2;
        return QRect(left, box.top(), width, box.height());
    }

    void show()
    {
        m_hadCursor = m_control->testAttribute(Qt::WA_SetCursor);
        m_cursor = m_control->cursor();
        m_control->setCursor(Qt::BusyCursor);
        m_ownLook = m_control->property(kShowsItself).toBool();
        if (m_ownLook)
            return;
        if (!m_ring) {
            m_ring = new ZoCircularProgress(m_control);
            m_ring->setObjectName(QStringLiteral("zoBusyRing"));
            m_ring->setAttribute(Qt::WA_TransparentForMouseEvents);
            m_ring->setMinimumSize(0, 0);
            m_ring->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
        }
        m_control->ensurePolished();
        m_look = look();
        // On a coloured button the ring takes the button's text colour.
        if (qobject_cast<QAbstractButton*>(m_control))
            m_ring->setColor(m_control->palette().color(m_control->foregroundRole()));
        if (m_look == Look::Label) {
            // The button keeps its size while its label gives way to the ring.
            auto* button = static_cast<QAbstractButton*>(m_control);
            m_minimum = button->minimumSize();
            m_maximum = button->maximumSize();
            button->setFixedSize(button->size());
            m_text = button->text();
            m_icon = button->icon();
            button->setText(QString());
            button->setIcon(QIcon());
        }
        place();
        if (m_look == Look::End) {
            const QRect ring = m_ring->geometry().adjusted(-4, 0, 0, 0);
            for (QLabel* label : m_control->findChildren<QLabel*>()) {
                if (label->isVisibleTo(m_control) && shownPart(label).intersects(ring)) {
                    label->hide();
                    m_hidden << label;
                }
            }
        }
        m_ring->show();
        m_ring->raise();
    }

    void hide()
    {
        if (m_hadCursor)
            m_control->setCursor(m_cursor);
        else
            m_control->unsetCursor();
        if (m_ownLook)
            return;
        if (m_ring)
            m_ring->hide();
        if (m_look == Look::Label) {
            // What the screen gave the button meanwhile (a new label) stays.
            auto* button = static_cast<QAbstractButton*>(m_control);
            if (button->text().isEmpty())
                button->setText(m_text);
            if (button->icon().isNull())
                button->setIcon(m_icon);
            button->setMinimumSize(m_minimum);
            button->setMaximumSize(m_maximum);
            m_text.clear();
            m_icon = QIcon();
        }
        for (const QPointer<QLabel>& label : std::as_const(m_hidden))
            if (label)
                label->show();
        m_hidden.clear();
    }

    QWidget* m_control;
    int m_marks = 0;
    ZoPress m_opener;
    quint64 m_startSerial = 0;
    Qt::MouseButton m_swallowing = Qt::NoButton;
    ZoCircularProgress* m_ring = nullptr;
    Look m_look = Look::End;
    QList<QPointer<QLabel>> m_hidden;
    QString m_text;
    QIcon m_icon;
    QSize m_minimum;
    QSize m_maximum;
    QCursor m_cursor;
    bool m_hadCursor = false;
    bool m_ownLook = false;  // the control shows its work itself
};

QCoro::Task<> zoBusyWork(QPointer<QWidget> control, std::function<QCoro::Task<>()> start)
{
    ZoBusyMark mark(control);
    QCoro::Task<> work = start();
    co_await std::move(work);
}

}  // namespace

ZoBusyMark::ZoBusyMark(QWidget* control) : m_control(control)
{
    if (!control)
        return;
    ZoBusyState* state = ZoBusyState::of(control);
    if (!state)
        state = new ZoBusyState(control);
    state->add();
}

ZoBusyMark::~ZoBusyMark()
{
    if (ZoBusyState* state = ZoBusyState::of(m_control))
        state->remove();
}

void zoBusyShowsItself(QWidget* control)
{
    if (control)
        control->setProperty(kShowsItself, true);
}

bool zoIsBusy(const QWidget* control)
{
    const ZoBusyState* state = ZoBusyState::of(control);
    return state && state->busy();
}

void zoRunBusy(QWidget* control, std::function<QCoro::Task<>()> start, std::function<void()> onError)
{
    if (!start || zoIsBusy(control))
        return;
    if (control)
        velnor::startTask(zoBusyWork(control, std::move(start)), control, std::move(onError));
    else
        velnor::startTask(zoBusyWork(control, std::move(start)), std::move(onError));
}

void zoOnPress(QAbstractButton* button, std::function<QCoro::Task<>()> start, std::function<void()> onError)
{
    if (!button)
        return;
    QObject::connect(button, &QAbstractButton::clicked, button,
                     [button, start = std::move(start), onError = std::move(onError)] { zoRunBusy(button, start, onError); });
}

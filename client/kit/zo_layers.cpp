#include "zo_layers.h"

#include <QApplication>
#include <QHash>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QStyleHints>
#include <QThread>
#include <QWidget>

namespace {

bool zoLayerDrawnOver(const QWidget* a, const QWidget* b);

// The presses noted for the rest of a click (zo_layers.h).
struct ZoPressLog {
    quint64 serial = 0;
    ZoPress lastPress;
    QHash<int, quint64> keyDown;
};

ZoPressLog& zoPressLog()
{
    static ZoPressLog log;
    return log;
}

// What a layer does with the system back; a child of the layer, so it goes with it. It also
// moves the keyboard into the layer when the layer comes over the widget that has it, and back
// when the layer goes.
class ZoLayerTag : public QObject {
public:
    // A page put in place of another (`isLayer` false) keeps only the rest of the click out: it
    // takes no system back and leaves the keyboard alone.
    ZoLayerTag(QWidget* layer, std::function<void()> back, std::function<bool()> open, bool isLayer = true)
        : QObject(layer), m_layer(layer), m_isLayer(isLayer), back(std::move(back)), open(std::move(open))
    {
        setObjectName(QStringLiteral("zoLayerTag"));
        layer->installEventFilter(this);
        if (layer->isVisible()) {
            noteShown();
            takeKeyboard();
        }
    }
    QWidget* layer() const { return m_layer; }
    QWidget* keyboardBefore() const { return m_keyboardBefore; }
    bool isLayer() const { return m_isLayer; }
    bool counts() const { return m_isLayer && m_layer->isVisible() && (!open || open()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_layer) {
            switch (event->type()) {
            case QEvent::Show:
                if (!event->spontaneous()) {
                    noteShown();
                    takeKeyboard();
                }
                break;
            case QEvent::ZOrderChange:
                // Shown first and raised after: over the keyboard only now.
                if (m_layer->isVisible()) {
                    noteShown();
                    takeKeyboard();
                }
                break;
            case QEvent::Hide:
                if (!event->spontaneous() && m_isLayer)
                    giveKeyboardBack();
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

public:
    // The rest of the click or key that was under way when the layer came: the press it may
    // still bring (whose release and double click go with it), and the presses made before.
    ZoPress opener;
    quint64 shownSerial = 0;
    Qt::MouseButton swallowing = Qt::NoButton;

private:
    void noteShown()
    {
        // A press on the layer itself did not bring it.
        const ZoPress& last = zoPressLog().lastPress;
        const bool ownPress = last.receiver && (last.receiver == m_layer || m_layer->isAncestorOf(last.receiver));
        opener = ownPress ? ZoPress() : last;
        shownSerial = zoPressLog().serial;
        swallowing = Qt::NoButton;
    }

    // A key typed after the layer came over the widget with the keyboard must not act on that
    // widget (a space would press a button nobody sees). A widget the layer does not cover (a
    // field beside a side pane) keeps it, and so does a widget of the layer itself (a field the
    // layer gave the keyboard to as it showed).
    void takeKeyboard()
    {
        if (!m_isLayer)
            return;
        QWidget* window = m_layer->window();
        QWidget* focused = window->focusWidget();
        if (!focused || focused == m_layer || m_layer->isAncestorOf(focused) || !focused->isVisible())
            return;
        const QRect covered(m_layer->mapTo(window, QPoint(0, 0)), m_layer->size());
        const QRect keyboard(focused->mapTo(window, QPoint(0, 0)), focused->size());
        if (!covered.intersects(keyboard) || !zoLayerDrawnOver(m_layer, focused))
            return;
        m_keyboardBefore = focused;
        // The widget the layer chose for the keyboard (set before it showed), else the layer.
        QWidget* chosen = m_layer->focusWidget();
        if (!chosen || !m_layer->isAncestorOf(chosen) || !chosen->isVisibleTo(m_layer) || !chosen->isEnabled())
            chosen = m_layer;
        chosen->setFocus(Qt::OtherFocusReason);
    }

    // Back where it was before the layer took it, when that is still there; the layer's own
    // handling (a dialog putting it back itself) comes to the same widget.
    void giveKeyboardBack()
    {
        QPointer<QWidget> before = m_keyboardBefore;
        m_keyboardBefore = nullptr;
        QWidget* focused = m_layer->window()->focusWidget();
        if (focused && focused != m_layer && !m_layer->isAncestorOf(focused))
            return;
        if (before && before->isVisible() && before->isEnabled() && before->window() == m_layer->window())
            before->setFocus(Qt::OtherFocusReason);
    }

    QWidget* m_layer;
    bool m_isLayer;
    QPointer<QWidget> m_keyboardBefore;

public:
    std::function<void()> back;
    std::function<bool()> open;
};

// Whether `a` is drawn over `b` (two widgets of one window): a widget over its ancestors, and of
// two branches under their closest common ancestor, the later child (the one raised last).
bool zoLayerDrawnOver(const QWidget* a, const QWidget* b)
{
    if (a == b || a->isAncestorOf(b))
        return false;
    if (b->isAncestorOf(a))
        return true;
    QList<const QWidget*> up;
    for (const QWidget* w = a; w; w = w->isWindow() ? nullptr : w->parentWidget())
        up.prepend(w);
    QList<const QWidget*> other;
    for (const QWidget* w = b; w; w = w->isWindow() ? nullptr : w->parentWidget())
        other.prepend(w);
    qsizetype i = 0;
    while (i < up.size() && i < other.size() && up[i] == other[i])
        ++i;
    if (i == 0 || i >= up.size() || i >= other.size())
        return false;
    const QObjectList& siblings = up[i - 1]->children();
    return siblings.indexOf(const_cast<QWidget*>(up[i])) > siblings.indexOf(const_cast<QWidget*>(other[i]));
}

ZoLayerTag* zoFrontLayerTag(QWidget* window)
{
    if (!window)
        return nullptr;
    ZoLayerTag* front = nullptr;
    const auto tags = window->findChildren<ZoLayerTag*>(QStringLiteral("zoLayerTag"));
    for (ZoLayerTag* tag : tags) {
        // A layer of a window of its own inside this one (a dialog window) is that window's.
        if (tag->layer()->window() != window || !tag->counts())
            continue;
        if (!front || zoLayerDrawnOver(tag->layer(), front->layer()))
            front = tag;
    }
    return front;
}

// The layer `widget` belongs to (the innermost one), or null.
ZoLayerTag* zoLayerTagOf(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (auto* tag = w->findChild<ZoLayerTag*>(QStringLiteral("zoLayerTag"), Qt::FindDirectChildrenOnly))
            return tag;
    return nullptr;
}

bool zoIsSystemBackKey(const QKeyEvent* key)
{
    return (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Back) && key->modifiers() == Qt::NoModifier;
}

// Sends the system back to the front-most layer of the window it is typed in. A key that a
// widget of that layer has (and may take for itself, as a field cancelling an edit does) goes
// its usual way up to the layer; the key anywhere else in the window goes to the layer at once.
// The mouse's back button is the system back too. It also keeps the rest of a click from a layer
// that came during it, and notes the presses for that (zo_layers.h).
class ZoLayerRouter : public QObject {
public:
    static void install()
    {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app)
            return;
        // The library may be loaded on another thread while the application object is made.
        if (QThread::currentThread() != app->thread()) {
            QMetaObject::invokeMethod(app, &ZoLayerRouter::install, Qt::QueuedConnection);
            return;
        }
        static QPointer<ZoLayerRouter> router;
        if (!router) {
            router = new ZoLayerRouter(app);
            app->installEventFilter(router);
        }
    }

protected:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            // A popup (a menu, a drop-down's list) is a layer of its own window: the rest of the
            // click that opened it neither closes it nor chooses in it.
            if (watched->isWidgetType()) {
                auto* popup = static_cast<QWidget*>(watched);
                if (popup->windowType() == Qt::Popup &&
                    !popup->findChild<ZoLayerTag*>(QStringLiteral("zoLayerTag"), Qt::FindDirectChildrenOnly))
                    new ZoLayerTag(popup, [popup] { popup->close(); }, {});
            }
            return false;
        case QEvent::KeyPress: {
            if (!watched->isWidgetType())
                return false;
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->spontaneous()) {
                if (!key->isAutoRepeat()) {
                    ZoPressLog& log = zoPressLog();
                    log.keyDown.insert(key->key(), ++log.serial);
                } else if (heldFromBefore(static_cast<QWidget*>(watched), key)) {
                    event->accept();
                    return true;
                }
            }
            return zoIsSystemBackKey(key) && route(static_cast<QWidget*>(watched), event);
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            if (!watched->isWidgetType())
                return false;
            if (static_cast<QMouseEvent*>(event)->button() != Qt::BackButton)
                return restOfClick(static_cast<QWidget*>(watched), static_cast<QMouseEvent*>(event));
            if (event->type() == QEvent::MouseButtonPress) {
                // As Escape typed: to the widget with the keyboard in the window it was pressed in.
                QWidget* window = static_cast<QWidget*>(watched)->window();
                QWidget* target = window->focusWidget() ? window->focusWidget() : window;
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(target, &press);
            }
            return true;
        default:
            return false;
        }
    }

private:
    // A key held down before the layer it now reaches came, repeating: not the layer's.
    static bool heldFromBefore(QWidget* receiver, const QKeyEvent* key)
    {
        ZoLayerTag* tag = zoLayerTagOf(receiver);
        if (!tag)
            tag = zoFrontLayerTag(receiver->window());
        return tag && zoKeyDownSerial(key->key()) <= tag->shownSerial;
    }

    // Notes a press, or swallows the second press of a double click begun before the layer it
    // lands on came, with its release. Widgets are given a double click's second press as the
    // double click event alone (which acts as a press), or as a press followed by it.
    static bool restOfClick(QWidget* receiver, QMouseEvent* event)
    {
        if (!event->spontaneous())
            return false;
        ZoLayerTag* tag = zoLayerTagOf(receiver);
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            if (event->type() == QEvent::MouseButtonDblClick && tag && tag->swallowing == event->button()) {
                event->accept();  // the press it follows went nowhere
                return true;
            }
            if (tag && tag->opener.serial) {
                // Whether the press that came before the layer has been released since.
                const ZoPress& last = zoPressLog().lastPress;
                if (last.serial == tag->opener.serial)
                    tag->opener.released = last.released;
                const bool second = zoSecondPress(tag->opener, event);
                tag->opener = ZoPress();  // only the press right after may be the rest
                if (second) {
                    tag->swallowing = event->button();
                    event->accept();
                    return true;
                }
            } else if (tag) {
                tag->swallowing = Qt::NoButton;
            }
            {
                ZoPressLog& log = zoPressLog();
                log.lastPress = ZoPress{++log.serial, event->timestamp(), event->globalPosition(), event->button(), receiver};
            }
            return false;
        case QEvent::MouseButtonRelease:
            if (ZoPress& last = zoPressLog().lastPress; last.serial && last.button == event->button())
                last.released = true;
            if (tag && tag->swallowing == event->button()) {
                tag->swallowing = Qt::NoButton;
                event->accept();
                return true;
            }
            return false;
        default:
            return false;
        }
    }

    static bool route(QWidget* receiver, QEvent* event)
    {
        ZoLayerTag* front = zoFrontLayerTag(receiver->window());
        if (!front)
            return false;
        if (receiver != front->layer() && front->layer()->isAncestorOf(receiver))
            return false;
        event->accept();
        // A copy: the layer (and with it what it does) may go while it closes.
        if (const std::function<void()> back = front->back)
            back();
        return true;
    }
};

void installLayerRouterAtStart()
{
    ZoLayerRouter::install();
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installLayerRouterAtStart)

ZoPress zoLastPress()
{
    return zoPressLog().lastPress;
}

bool zoSecondPress(const ZoPress& first, const QMouseEvent* event)
{
    if (!first.serial || !event || event->button() != first.button)
        return false;
    // A double click comes only once the first press's button has come up, also where the release
    // went to a layer that opened on the press and took it before it was noted.
    if (!first.released && event->type() != QEvent::MouseButtonDblClick)
        return false;
    const qint64 apart = qint64(event->timestamp()) - qint64(first.timestamp);
    if (apart < 0 || apart > QGuiApplication::styleHints()->mouseDoubleClickInterval())
        return false;
    const QPointF moved = event->globalPosition() - first.global;
    const int reach = qMax(1, QGuiApplication::styleHints()->mouseDoubleClickDistance());
    return qAbs(moved.x()) <= reach && qAbs(moved.y()) <= reach;
}

quint64 zoPressSerial()
{
    return zoPressLog().serial;
}

quint64 zoKeyDownSerial(int key)
{
    return zoPressLog().keyDown.value(key, 0);
}

void zoAddLayer(QWidget* layer, std::function<void()> back, std::function<bool()> open)
{
    if (!layer)
        return;
    new ZoLayerTag(layer, std::move(back), std::move(open));
    ZoLayerRouter::install();
}

void zoAddPage(QWidget* page)
{
    if (!page)
        return;
    new ZoLayerTag(page, {}, {}, false);
    ZoLayerRouter::install();
}

QWidget* zoFrontLayer(QWidget* context)
{
    ZoLayerTag* front = context ? zoFrontLayerTag(context->window()) : nullptr;
    return front ? front->layer() : nullptr;
}

bool zoSystemBack(QWidget* context)
{
    ZoLayerTag* front = context ? zoFrontLayerTag(context->window()) : nullptr;
    if (!front)
        return false;
    if (const std::function<void()> back = front->back)
        back();
    return true;
}

QWidget* zoKeyboardBefore(QWidget* layer)
{
    ZoLayerTag* tag = layer ? layer->findChild<ZoLayerTag*>(QStringLiteral("zoLayerTag"), Qt::FindDirectChildrenOnly) : nullptr;
    return tag ? tag->keyboardBefore() : nullptr;
}

void zoCloseLayers(QWidget* context)
{
    QWidget* window = context ? context->window() : nullptr;
    if (!window)
        return;
    QList<QPointer<QWidget>> layers;
    for (ZoLayerTag* tag : window->findChildren<ZoLayerTag*>(QStringLiteral("zoLayerTag")))
        if (tag->isLayer())
            layers << tag->layer();
    for (const QPointer<QWidget>& layer : layers) {
        if (!layer)
            continue;
        // Closed as its own close would (a page tells whoever waits for it), and gone for good
        // even where it would stay.
        const bool deletesItself = layer->testAttribute(Qt::WA_DeleteOnClose);
        if (!layer->close() || !deletesItself) {
            layer->hide();
            layer->deleteLater();
        }
    }
}

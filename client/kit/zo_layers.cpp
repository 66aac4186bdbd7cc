#include "zo_layers.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace {

bool zoLayerDrawnOver(const QWidget* a, const QWidget* b);

// What a layer does with the system back; a child of the layer, so it goes with it. It also
// moves the keyboard into the layer when the layer comes over the widget that has it, and back
// when the layer goes.
class ZoLayerTag : public QObject {
public:
    ZoLayerTag(QWidget* layer, std::function<void()> back, std::function<bool()> open)
        : QObject(layer), m_layer(layer), back(std::move(back)), open(std::move(open))
    {
        setObjectName(QStringLiteral("zoLayerTag"));
        layer->installEventFilter(this);
        if (layer->isVisible())
            takeKeyboard();
    }
    QWidget* layer() const { return m_layer; }
    QWidget* keyboardBefore() const { return m_keyboardBefore; }
    bool counts() const { return m_layer->isVisible() && (!open || open()); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == m_layer) {
            switch (event->type()) {
            case QEvent::Show:
                if (!event->spontaneous())
                    takeKeyboard();
                break;
            case QEvent::ZOrderChange:
                // Shown first and raised after: over the keyboard only now.
                if (m_layer->isVisible())
                    takeKeyboard();
                break;
            case QEvent::Hide:
                if (!event->spontaneous())
                    giveKeyboardBack();
                break;
            default:
                break;
            }
        }
        return QObject::eventFilter(watched, event);
    }

private:
    // A key typed after the layer came over the widget with the keyboard must not act on that
    // widget (a space would press a button nobody sees). A widget the layer does not cover (a
    // field beside a side pane) keeps it, and so does a widget of the layer itself (a field the
    // layer gave the keyboard to as it showed).
    void takeKeyboard()
    {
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

bool zoIsSystemBackKey(const QKeyEvent* key)
{
    return (key->key() == Qt::Key_Escape || key->key() == Qt::Key_Back) && key->modifiers() == Qt::NoModifier;
}

// Sends the system back to the front-most layer of the window it is typed in. A key that a
// widget of that layer has (and may take for itself, as a field cancelling an edit does) goes
// its usual way up to the layer; the key anywhere else in the window goes to the layer at once.
// The mouse's back button is the system back too.
class ZoLayerRouter : public QObject {
public:
    static void install()
    {
        static QPointer<ZoLayerRouter> router;
        if (!router && qApp) {
            router = new ZoLayerRouter(qApp);
            qApp->installEventFilter(router);
        }
    }

protected:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::KeyPress:
            return watched->isWidgetType() && zoIsSystemBackKey(static_cast<QKeyEvent*>(event)) &&
                   route(static_cast<QWidget*>(watched), event);
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            if (static_cast<QMouseEvent*>(event)->button() != Qt::BackButton || !watched->isWidgetType())
                return false;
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

}  // namespace

void zoAddLayer(QWidget* layer, std::function<void()> back, std::function<bool()> open)
{
    if (!layer)
        return;
    new ZoLayerTag(layer, std::move(back), std::move(open));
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

#include "zo_layers.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

namespace {

// What a layer does with the system back; a child of the layer, so it goes with it.
class ZoLayerTag : public QObject {
public:
    ZoLayerTag(QWidget* layer, std::function<void()> back, std::function<bool()> open)
        : QObject(layer), m_layer(layer), back(std::move(back)), open(std::move(open))
    {
        setObjectName(QStringLiteral("zoLayerTag"));
    }
    QWidget* layer() const { return m_layer; }
    bool counts() const { return m_layer->isVisible() && (!open || open()); }

private:
    QWidget* m_layer;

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

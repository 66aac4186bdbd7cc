#include "zo_plain_text.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPointer>
#include <QThread>

QLabel* zoPlain(QLabel* label)
{
    if (label)
        label->setTextFormat(Qt::PlainText);
    return label;
}

namespace {

// Qt shows every tooltip in one label of its own, a window of the tooltip type made when a tip is
// first shown and handed each next text while it shows. Left in its default format, that label
// lays out text that looks like markup as HTML: "<b>" turns bold and "<img src=…>" reads the named
// file, /dev/zero until memory runs out. The label is polished as it is made, before it is handed
// its first text: made plain then, it never lays out markup, for the first text or any later one.
class PlainToolTipLabels : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Polish || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->windowType() == Qt::ToolTip)
            zoPlain(qobject_cast<QLabel*>(widget));
        return false;
    }
};

}  // namespace

void installPlainToolTips()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // The library may be loaded on another thread while the application object is being made
    // (the program does so to start sooner): the filter is then installed from the application's.
    if (QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(app, &installPlainToolTips, Qt::QueuedConnection);
        return;
    }
    static QPointer<PlainToolTipLabels> filter;  // goes with the application object
    if (filter)
        return;
    filter = new PlainToolTipLabels(app);
    app->installEventFilter(filter);
}

Q_COREAPP_STARTUP_FUNCTION(installPlainToolTips)

#include "zo_plain_text.h"

#include <QCoreApplication>
#include <QHelpEvent>
#include <QLabel>
#include <QPointer>
#include <QTextDocument>
#include <QThread>
#include <QToolTip>

QLabel* zoPlain(QLabel* label)
{
    if (label)
        label->setTextFormat(Qt::PlainText);
    return label;
}

QString zoPlainTip(const QString& text)
{
    if (!Qt::mightBeRichText(text))
        return text;
    // Qt's own conversion: escaped, line breaks kept, wrapped as a tooltip wraps.
    return Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal);
}

namespace {

// Every widget's tooltip shows as typed: Qt would show one that looks like markup as rich text.
class PlainToolTipFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        const QString tip = widget->toolTip();
        if (tip.isEmpty() || !Qt::mightBeRichText(tip))
            return false;
        QToolTip::showText(static_cast<QHelpEvent*>(event)->globalPos(), zoPlainTip(tip), widget, QRect(),
                           widget->toolTipDuration());
        return true;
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
    static QPointer<PlainToolTipFilter> filter;  // goes with the application object
    if (filter)
        return;
    filter = new PlainToolTipFilter(app);
    app->installEventFilter(filter);
}

Q_COREAPP_STARTUP_FUNCTION(installPlainToolTips)

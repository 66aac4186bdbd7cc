#include "zo_form_wheel.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QPointer>
#include <QEvent>
#include <QScrollBar>
#include <QThread>
#include <QWheelEvent>

namespace {

class FormWheelRule : public QObject {
public:
    using QObject::QObject;

    // A control whose value the wheel steps (a scroll bar is the form's own).
    static bool steppedByWheel(const QObject* o)
    {
        if (qobject_cast<const QComboBox*>(o) || qobject_cast<const QAbstractSpinBox*>(o))
            return true;
        return qobject_cast<const QAbstractSlider*>(o) && !qobject_cast<const QScrollBar*>(o);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::Wheel && type != QEvent::Polish)
            return false;
        if (!steppedByWheel(watched))
            return false;
        auto* control = static_cast<QWidget*>(watched);
        if (type == QEvent::Polish) {
            // Drop-downs and spin boxes take the keyboard from a passing wheel by default, and the
            // application hands it over before anyone sees the turn; a click or Tab still gives it.
            const int policy = control->focusPolicy();
            if ((policy & Qt::WheelFocus) == Qt::WheelFocus)
                control->setFocusPolicy(Qt::FocusPolicy(policy & ~(Qt::WheelFocus & ~Qt::StrongFocus)));
            return false;
        }
        if (control->hasFocus())
            return false;
        // Left unaccepted, the turn goes on to the widgets around the control, up to the form's
        // scroll area when there is one.
        event->ignore();
        return true;
    }
};

void installFormWheelRuleAtStart()
{
    installFormWheelRule();
}

}  // namespace

void installFormWheelRule()
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return;
    // The library may be loaded on another thread while the application object is being made
    // (the program does so to start sooner): the rule is then installed from the application's.
    if (QThread::currentThread() != app->thread()) {
        QMetaObject::invokeMethod(app, &installFormWheelRule, Qt::QueuedConnection);
        return;
    }
    static QPointer<FormWheelRule> rule;  // goes with the application object
    if (rule)
        return;
    rule = new FormWheelRule(app);
    app->installEventFilter(rule);
}

Q_COREAPP_STARTUP_FUNCTION(installFormWheelRuleAtStart)

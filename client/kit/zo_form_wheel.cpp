#include "zo_form_wheel.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QPointer>
#include <QVariant>
#include <QEvent>
#include <QFocusEvent>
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

private:
    // Set on a widget that had the keyboard last by a click or Tab.
    static constexpr const char* kChosen = "_zoWheelChosen";

    // The keyboard came to `watched` for `reason`. Only a click or Tab hands a control to the wheel:
    // a dialog that gives its first field the keyboard as it opens does not. The keyboard that
    // comes back as it was, once a menu or a drop-down's list closes or the window comes to the
    // front again, changes nothing (nor does the keyboard leaving: only the widget that has it
    // counts).
    static void noteFocusIn(QObject* watched, Qt::FocusReason reason)
    {
        if (!watched->isWidgetType() || reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason)
            return;
        if (reason == Qt::MouseFocusReason || reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason)
            watched->setProperty(kChosen, true);
        else if (watched->property(kChosen).isValid())
            watched->setProperty(kChosen, QVariant());
    }

    // A click on the widget that has the keyboard (or on a part of it) chooses it as well: it
    // may have had the keyboard before, from a dialog that opened.
    static void notePress(QObject* watched, const QEvent* event)
    {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || !event->spontaneous() || !watched->isWidgetType())
            return;
        auto* pressed = static_cast<QWidget*>(watched);
        if (pressed == focus || focus->isAncestorOf(pressed) || (steppedByWheel(pressed) && pressed->isAncestorOf(focus)))
            focus->setProperty(kChosen, true);
    }

    // The keyboard is in `control` (or in a part of it, such as its text field), and came there
    // by a click or Tab.
    static bool chosenByUser(const QWidget* control)
    {
        const QWidget* focus = QApplication::focusWidget();
        return focus && focus->property(kChosen).toBool() && (control->hasFocus() || control->isAncestorOf(focus));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const QEvent::Type type = event->type();
        if (type == QEvent::FocusIn) {
            noteFocusIn(watched, static_cast<QFocusEvent*>(event)->reason());
            return false;
        }
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
            notePress(watched, event);
            return false;
        }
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
        if (chosenByUser(control))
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

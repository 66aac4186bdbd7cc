#pragma once
// Finding the dialogs, toasts and notes a screen opened, for tests that press their buttons.

#include "kit/zo_common_overlay.h"
#include "kit/zo_common_toast.h"
#include "kit/zo_list_load.h"

#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTest>
#include <QWidget>

namespace testsupport {

// The open dialog on top of the window, or null.
inline ZoDialog* topDialog(QWidget* window)
{
    ZoDialog* top = nullptr;
    for (auto* d : window->findChildren<ZoDialog*>())
        if (d->isVisible() && !d->isFinished())
            top = d;
    return top;
}

// The widget of type T (with this object name, when one is given) in the dialog on top of the
// window, or null while none shows.
template <class T>
T* inTopDialog(QWidget* window, const QString& name = QString())
{
    ZoDialog* d = topDialog(window);
    return d ? d->findChild<T*>(name) : nullptr;
}

// The helpers below wait, as QTRY_VERIFY does, for what they act on, act once, and answer whether
// they could: QVERIFY(pressInDialog(...)). (Inside QTRY_VERIFY they would act more than once: it
// evaluates its expression again after the wait.)

// Presses the button with this object name (the first button when the name is empty) in the
// dialog on top of the window, once it shows there.
inline bool pressInDialog(QWidget* window, const QString& name)
{
    QPushButton* b = nullptr;
    if (!QTest::qWaitFor([&] { return (b = inTopDialog<QPushButton>(window, name)) != nullptr; }))
        return false;
    b->click();
    return true;
}

// Dismisses the dialog on top of the window, as a press outside it does, once one shows.
inline bool dismissTopDialog(QWidget* window)
{
    ZoDialog* d = nullptr;
    if (!QTest::qWaitFor([&] { return (d = topDialog(window)) != nullptr; }))
        return false;
    d->dismiss();
    return true;
}

// Every visible text of a dialog (title and message), one per line; empty for none.
inline QString dialogText(ZoDialog* d)
{
    QStringList out;
    if (!d)
        return QString();
    for (auto* l : d->findChildren<QLabel*>())
        if (l->isVisibleTo(d) && !l->text().isEmpty())
            out << QString(l->text()).remove(QChar(0x200B));  // the break chances of long words
    return out.join('\n');
}

// The message of a message dialog as given, without the break chances the dialog puts into
// long words.
inline QString messageText(QWidget* dialog)
{
    auto* label = dialog ? dialog->findChild<QLabel*>(QStringLiteral("message")) : nullptr;
    return label ? QString(label->text()).remove(QChar(0x200B)) : QString();
}

// The note of a failed load on show in `page` (in a list's place), or null.
inline ZoListFailure* shownListFailure(QWidget* page)
{
    for (ZoListFailure* note : page->findChildren<ZoListFailure*>())
        if (note->isVisible())
            return note;
    return nullptr;
}

// The texts of the toasts shown over the window.
inline QStringList toastTexts(QWidget* window)
{
    QStringList out;
    for (auto* t : window->findChildren<ZoToast*>())
        out << t->text();
    return out;
}

// What a button, check box, menu entry or tab shows of its text: "&&" shows as "&", a single
// "&" marks the shortcut key and is not shown.
inline QString shownLabel(const QString& text)
{
    QString out;
    for (int i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                out += QLatin1Char('&');
                ++i;
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace testsupport

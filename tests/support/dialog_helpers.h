#pragma once
// Finding the dialogs and toasts a screen opened, for tests that press their buttons.

#include "common/zo_common_overlay.h"
#include "common/zo_common_toast.h"

#include <QLabel>
#include <QStringList>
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

// Every visible text of a dialog (title and message), one per line; empty for none.
inline QString dialogText(ZoDialog* d)
{
    QStringList out;
    if (!d)
        return QString();
    for (auto* l : d->findChildren<QLabel*>())
        if (l->isVisibleTo(d) && !l->text().isEmpty())
            out << l->text();
    return out.join('\n');
}

// The texts of the toasts shown over the window.
inline QStringList toastTexts(QWidget* window)
{
    QStringList out;
    for (auto* t : window->findChildren<ZoToast*>())
        out << t->text();
    return out;
}

}  // namespace testsupport

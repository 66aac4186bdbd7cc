#pragma once
// Finding the dialogs and toasts a screen opened, for tests that press their buttons.

#include "kit/zo_common_overlay.h"
#include "kit/zo_common_toast.h"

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

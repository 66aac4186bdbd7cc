#include "zo_dialog_save.h"

#include "zo_busy.h"
#include "zo_common_dialogs.h"
#include "zo_common_overlay.h"
#include "zo_common_toast.h"
#include "gen_l10n/app_localizations.h"
#include "service/zo_reply.h"
#include "service/zo_task.h"

#include <QAbstractButton>
#include <QApplication>
#include <optional>

ZoTellPlace::ZoTellPlace(QWidget* screen) : m_screen(screen), m_window(screen ? screen->window() : nullptr) {}

QWidget* ZoTellPlace::widget() const
{
    return m_screen ? m_screen.data() : m_window.data();
}

namespace {

// The dialog while its save runs: Confirm turns, the rest is off, and the keyboard waits on the
// dialog itself (on nothing that is off, and on nothing beneath it). Given back as it was when the
// save ends with the dialog still open.
class ZoSavingLook {
public:
    ZoSavingLook(const QList<QPointer<QWidget>>& off, QAbstractButton* confirm) : m_busy(std::in_place, confirm)
    {
        QWidget* focused = QApplication::focusWidget();
        for (const QPointer<QWidget>& w : off) {
            if (!w)
                continue;
            if (focused && (w == focused || w->isAncestorOf(focused))) {
                m_focus = focused;
                // The layer holding it keeps the keyboard, so the system back still reaches it.
                QWidget* keep = w->parentWidget();
                while (keep && !qobject_cast<ZoDialog*>(keep) && !keep->isWindow())
                    keep = keep->parentWidget();
                if (keep)
                    keep->setFocus(Qt::OtherFocusReason);
                focused = nullptr;
            }
            if (w->isEnabled()) {
                m_turnedOff << w;
                w->setEnabled(false);
            }
        }
    }

    void end()
    {
        m_busy.reset();
        for (const QPointer<QWidget>& w : std::as_const(m_turnedOff))
            if (w)
                w->setEnabled(true);
        m_turnedOff.clear();
        if (m_focus && m_focus->isVisible() && m_focus->isEnabled())
            m_focus->setFocus(Qt::OtherFocusReason);
    }

private:
    std::optional<ZoBusyMark> m_busy;
    QList<QPointer<QWidget>> m_turnedOff;
    QPointer<QWidget> m_focus;
};

}  // namespace

ZoDialogSave zoDialogSave(ZoDialog* dialog, QAbstractButton* confirm, QWidget* page)
{
    ZoDialogSave save;
    QPointer<ZoDialog> guard(dialog);
    if (dialog) {
        // Everything on the card but its title.
        for (QWidget* w : dialog->card()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w->objectName() != QLatin1String("titleRow"))
                save.off << w;
    }
    save.confirm = confirm;
    save.isOpen = [guard] { return guard && !guard->isFinished(); };
    save.close = [guard] {
        if (guard)
            guard->finish();
    };
    save.page = page;
    return save;
}

QCoro::Task<bool> zoSave(ZoDialogSave save)
{
    if (!save.send || zoIsBusy(save.confirm))
        co_return false;
    const ZoTellPlace place(save.page ? save.page.data() : save.confirm.data());
    ZoSavingLook look(save.off, save.confirm);
    QCoro::Task<bool> sending = save.send();
    const bool ok = co_await std::move(sending);
    // The answer of an account that has signed out meanwhile: nothing of it shows or is fetched.
    if (droppingAccountWork())
        co_return false;
    const bool open = save.isOpen && save.isOpen();
    look.end();
    QWidget* over = place.widget();
    if (ok) {
        if (open && save.close)
            save.close();
        if (save.page && save.rebuild)
            save.rebuild();
        if (over && !save.saved.isEmpty() && (!save.savedOnlyWhenLeft || !open))
            ShowToast(save.saved, over);
        co_return true;
    }
    if (over && !save.failed.isEmpty()) {
        if (save.failedAsMessage)
            ShowMessage(zhen(QStringLiteral("错误"), QStringLiteral("Error")), save.failed, false, {}, over);
        else
            ShowToast(save.failed, over);
    }
    co_return false;
}

void zoStartSave(ZoDialogSave save)
{
    velnor::startTask([](ZoDialogSave started) -> QCoro::Task<> {
        QCoro::Task<bool> saving = zoSave(std::move(started));
        co_await std::move(saving);
    }(std::move(save)));
}

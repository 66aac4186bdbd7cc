/*
 * Opens pages on behalf of a calling widget. Three of the openers pass their arguments straight on
 * to the page's own open function, while the back-office one builds its shell here, pushes it as a
 * full page and ends only when that page closes. The file-local placeholder widget keeps its user
 * menu in a row of its own, so the menu can be replaced without touching the text below.
 */
#include "account/zo_profile_pages.h"
#include "account/zo_help.h"
#include "workspace/af_main.h"
#include "shop/zo_orders.h"

#include "backoffice/zo_backends.h"

#include "service/zo_api.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_common_page.h"
#include "service/zo_task.h"
#include "kit/zo_user_menu.h"
#include "gen_l10n/app_localizations.h"
#include "state/root_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace {

// A plain page: a row for the title bar's user menu and a line saying what will be here.
class PlaceholderPage : public QWidget {
public:
    PlaceholderPage(Velnor_API* api, const QString& objectName, const QString& text, bool withUserMenu, bool showUser)
        : m_api(api), m_withUserMenu(withUserMenu), m_showUser(showUser)
    {
        setObjectName(objectName);
        auto* column = new QVBoxLayout(this);
        m_menuRow = new QHBoxLayout();
        m_menuRow->addStretch();
        column->addLayout(m_menuRow);
        column->addStretch();
        auto* label = zoPlain(new QLabel(text, this));
        label->setObjectName(QStringLiteral("placeholderText"));
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        column->addWidget(label);
        column->addStretch();
        rebuild();
    }
    // The light/dark action these pages hand to the user menu.
    void SwitchDarkLight()
    {
        rootStore().dispatch(ChangeThemeEvent());
        // The theme event goes first, so the new menu is made after the change has been
        // dispatched.
        rebuild();
    }
    void rebuild()
    {
        if (!m_withUserMenu)
            return;
        // The theme action runs from a callback held by this very menu, so deletion waits for the
        // event loop instead of destroying the caller under its feet. On the first call the
        // pointer is still null.
        if (m_menu)
            m_menu->deleteLater();
        QPointer<PlaceholderPage> self(this);
        m_menu = getUserMenu(
            m_api,
            [self] {
                if (self)
                    self->SwitchDarkLight();
            },
            m_showUser, this);
        m_menuRow->addWidget(m_menu);
    }

private:
    Velnor_API* m_api;
    bool m_withUserMenu;
    bool m_showUser;
    QHBoxLayout* m_menuRow;
    QPointer<QWidget> m_menu;
};

QString comingText()
{
    return zhen(QStringLiteral("此页面即将推出"), QStringLiteral("This page is coming soon"));
}

}  // namespace

void openZo_ChatOrders(QWidget* context, Velnor_API* api)
{
    Zo_ChatOrders::open(api, context);
}

QCoro::Task<> openZo_Chathelp(QWidget* context, Velnor_API* api)
{
    return Zo_Chathelp::open(context, api);
}

void openAIFlowHomepage(QWidget* context, Velnor_API* api, bool flag, const QString& title)
{
    openAIFlowWorkspace(context, api, flag, title);
}

// `title` is taken by value because a coroutine outlives the call that starts it, and a reference
// could dangle once it suspends.
QCoro::Task<> openVelnor_BackendAdmin(QWidget* context, Velnor_API* api, QString title)
{
    auto* shell = new Velnor_BackendAdmin(api, title);
    ZoFullPage* full = pushPage(context, shell, title);
    // The shell's title bar (menu button, title, user row) stands beside the back button.
    full->setTitleWidget(shell->titleBar());
    ZoPending<bool> closed;
    // Setting the captured copy resumes the co_await below; without this handler the task would
    // never end.
    full->onClosed = [closed] { closed.set(true); };
    co_await closed;
}

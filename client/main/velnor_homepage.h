#pragma once
// The home page: checks the saved sign-in once when it opens, shows the login page or the
// three-tab main page, completes every kind of sign-in and signs the user out.

#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QButtonGroup;
class QStackedLayout;
class QStackedWidget;
class Velnor_API;
#include "signin/zo_mobile_wechatlogin.h"

// The main page: recordings, Smart Chat and profile, with a bottom bar to switch between them.
class Velnor_main : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_main(Velnor_API* api, QWidget* parent = nullptr);
    int selectedIndex() const;
    void selectTab(int index);
    // The tab's page, built now if it was not yet.
    QWidget* page(int index) const;
    // Loads ahead what the page's first frame would otherwise load first: the fonts and icons of
    // its tab bar and of the recordings tab's header, in `context`'s font. Nothing is built.
    static void prepare(const QWidget* context);

private:
    // A tab's page is built when it is first shown (or asked for): a signed-in start shows the
    // recordings tab only, and the others take no time or memory until they are opened.
    QWidget* build(int index) const;

    Velnor_API* m_api;
    QStackedWidget* m_pages;
    QButtonGroup* m_tabs;
};

class VelnorHomePage : public QWidget {
    Q_OBJECT
public:
    VelnorHomePage(Velnor_API* api, QString title, QWidget* parent = nullptr);

    // Completes a sign-in; see the login page for what each way hands over. `dialog`, when
    // given, is closed after a successful sign-in (the password form's dialog).
    QCoro::Task<> onCode(QString kind, QString code, std::optional<Json> info, std::function<void()> done = {},
                         QPointer<QWidget> dialog = {});
    // Signs the user out (after asking, with `confirm`) and shows the login page. Without the
    // question it ends once the user is signed out, with it as soon as the question shows; then
    // `control` (what asked, when given) turns from the user's Confirm until the sign-out ends.
    QCoro::Task<> logout(bool confirm, QWidget* control = nullptr);
    QCoro::Task<> onInit();

    int pageIndex() const { return m_pageIndex; }
    bool isLoaded() const { return m_loaded; }
    QString title() const { return m_title; }
    Zo_Mobile_login* loginPage() const { return m_login; }
    Velnor_main* mainPage() const { return m_main; }

signals:
    void pageIndexChanged(int index);

private:
    void setPageIndex(int index);
    void build();
    void ensureLoginPage();
    // Ends the sign-in on the service and here: a logout the service refuses or never hears of
    // still forgets the token.
    QCoro::Task<> signOut();
    void showLoginFailed(const QString& detail = {});

    Velnor_API* m_api;
    QString m_title;
    int m_pageIndex = 0;
    bool m_loaded = false;
    QStackedLayout* m_stack;
    QWidget* m_progress;
    QPointer<Zo_Mobile_login> m_login;
    QPointer<Velnor_main> m_main;
    // Sign-ins begun (the one begun last is the one that counts) and those not ended yet.
    int m_signInRun = 0;
    int m_signInsUnderWay = 0;
};

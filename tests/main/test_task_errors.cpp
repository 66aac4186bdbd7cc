// ctest-label: screen
// Tasks the screens start without awaiting them: an error thrown inside one reaches the log as
// "Error: …", and the screen leaves its busy state.

#include "../workspace/diagram/log_capture.h"
#include "dialog_helpers.h"
#include "fixture.h"

#include "account/zo_me.h"
#include "shop/zo_orders.h"
#include "shop/zo_orders_history.h"
#include "account/zo_settings.h"
#include "account/zo_unregister_user.h"
#include "service/zo_globalvar.h"
#include "kit/zo_user_menu.h"
#include "main/velnor_homepage.h"
#include "velnor/plugin_registry.h"
#include "kit/zo_be_table.h"
#include "chat/zo_llm_chat_panel.h"

#include <QComboBox>
#include <QMenu>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolButton>
#include <stdexcept>

using namespace testsupport;

namespace {

// A network stack that fails outright on every request.
class BrokenNetwork : public QNetworkAccessManager {
public:
    using QNetworkAccessManager::QNetworkAccessManager;

protected:
    // QNetworkAccessManager passes its get, post and similar calls through this virtual, so
    // throwing here fails before a QNetworkReply exists. The exception comes out of the call that
    // issues the request, not as an error on a reply.
    QNetworkReply* createRequest(Operation, const QNetworkRequest& request, QIODevice*) override
    {
        // Only the URL's path goes into the text, without host or query, so a request to /logout
        // gives "network stack broke at /logout" whatever host the fixture uses.
        throw std::runtime_error("network stack broke at " + request.url().path().toStdString());
    }
};

// From this call on requests fail, so a case that first needs working ones must make them before
// it. The new manager is a child of api and is destroyed with it.
void breakNetwork(Velnor_API* api)
{
    api->httpClient = new BrokenNetwork(api);
}

// Clicks the named button in the topmost dialog without waiting, so the dialog must already be
// open. Returns false if there is no dialog or no such button.
bool press(QWidget* window, const char* name)
{
    ZoDialog* d = topDialog(window);
    auto* b = d ? d->findChild<QPushButton*>(name) : nullptr;
    if (b)
        b->click();
    return b != nullptr;
}

QCoro::Task<> brokenLogout(bool, QWidget*)
{
    throw std::runtime_error("logout broke");
    // Never reached, but it makes this function a coroutine: the throw is then stored in the task
    // and rethrown where the task is awaited, instead of leaving the call itself.
    co_return;
}

}  // namespace

class TestTaskErrors : public QObject {
    Q_OBJECT
private slots:
    void init();
    void errorsReachTheLog();
};

void TestTaskErrors::init()
{
    // These globals and the plugin registry are shared by the whole process, so they are set
    // before the test function runs.
    g_uiLanguage = QStringLiteral("en");
    g_region = QStringLiteral("zh");
    g_debugMode = false;
    velnor::PluginRegistry::instance().clear();
}

void TestTaskErrors::errorsReachTheLog()
{
    struct Case {
        const char* screen;
        const char* error;  // a part of the error's text
        // Drives the screen into the error; returns the check that its busy state has ended.
        std::function<std::function<bool()>(ServiceFixture&, QWidget&)> drive;
    };
    const std::vector<Case> cases{
        {"settings, area change", "logout broke",
         [](ServiceFixture& f, QWidget& w) -> std::function<bool()> {
             f.api->onLogout = brokenLogout;
             auto* page = new Zo_ChatSettings(f.api.get(), &w);
             page->show();
             // The signal is emitted by hand because QComboBox sends activated only for a user's
             // choice, not when code changes the index.
             emit page->areaBox()->activated(1);
             // On failure the QTRY macros execute a bare return, which does not compile in a
             // lambda that returns a std::function, hence the inner void lambda. A timeout
             // therefore leaves only that inner lambda, and the driver goes on to press().
             [&] { QTRY_VERIFY_WITH_TIMEOUT(topDialog(&w), 5000); }();
             press(&w, "confirm");
             return [] { return true; };
         }},
        {"profile tab, log out", "logout broke",
         [](ServiceFixture& f, QWidget& w) -> std::function<bool()> {
             f.api->onLogout = brokenLogout;
             auto* tab = new Velnor_MeContainer(f.api.get(), &w);
             tab->show();
             tab->findChild<QPushButton*>("logoutButton")->click();
             return [tab] { return !tab->isBusy(); };
         }},
        {"shop", "network stack broke at /getalltranscribestatus",
         [](ServiceFixture& f, QWidget& w) -> std::function<bool()> {
             // Broken before the shop is built, so that the requests it starts by itself fail too.
             breakNetwork(f.api.get());
             auto* shop = new Zo_ChatOrders(f.api.get(), false, QStringLiteral("null"), &w);
             shop->show();
             return [shop] { return !shop->isLoading(); };
         }},
        {"order history", "network stack broke at /get_all_orders",
         [](ServiceFixture& f, QWidget& w) -> std::function<bool()> {
             breakNetwork(f.api.get());
             (new Velnor_OrdersHistory(f.api.get(), &w))->show();
             return [] { return true; };
         }},
        {"account cancellation", "network stack broke at /deleteuser_dbdata",
         [](ServiceFixture& f, QWidget& w) -> std::function<bool()> {
             breakNetwork(f.api.get());
             auto* page = new Velnor_Unregister_User(f.api.get(), &w);
             page->show();
             page->applyButton()->click();
             press(&w, "confirm");
             // Both must hold: the work has ended and the button can be pressed again.
             return [page] { return !page->working() && page->applyButton()->isEnabled(); };
         }},
        {"bot panel, clear", "network stack broke at /clearbotmessages",
         [](ServiceFixture& f, QWidget& w) -> std::function<bool()> {
             breakNetwork(f.api.get());
             auto* chat = new Velnor_Common_Chat(f.api.get(), std::make_shared<Json>(Json{{"id", 1}, {"starters", "hi"}}), false,
                                                 false, Json::array(), {}, &w);
             chat->show();
             chat->findChild<QToolButton*>("clearAll")->click();
             press(&w, "confirm");
             // The end state is read from the message list: exactly one message must be there
             // after the failed clear.
             return [chat] { return chat->messages().size() == 1; };
         }},
        {"bot panel, attachment", "network stack broke at /botuploadfile",
         [](ServiceFixture& f, QWidget& w) -> std::function<bool()> {
             // The directory is deleted with its last owner. The picker lambda below holds a copy,
             // so the file still exists when the upload reads it after this driver has returned.
             auto dir = std::make_shared<QTemporaryDir>();
             const QString path = dir->filePath("notes.pdf");
             QFile file(path);
             file.open(QIODevice::WriteOnly);
             file.write("%PDF-1.4");
             file.close();
             breakNetwork(f.api.get());
             auto* chat = new Velnor_Common_Chat(f.api.get(), std::make_shared<Json>(Json{{"id", 1}}), true, false, Json::array(),
                                                 {}, &w);
             chat->pickFile = [path, dir]() -> QCoro::Task<QString> { co_return path; };
             chat->show();
             chat->findChild<QToolButton*>("attachFile")->click();
             return [chat] {
                 const Json a = chat->attachments();
                 // Requiring one entry keeps the check from passing on an empty list. The failed
                 // attachment stays listed, with its uploading flag turned off.
                 return a.size() == 1 && a[0]["uploading"] == false;
             };
         }},
        {"paged table, a page", "page fetch broke",
         [](ServiceFixture&, QWidget& w) -> std::function<bool()> {
             auto fetch = [](int, Velnor_table_display*) -> QCoro::Task<Json> {
                 throw std::runtime_error("page fetch broke");
                 // Unreachable, but needed to make the lambda a coroutine, so that the error
                 // arrives through the awaited task.
                 co_return Json();
             };
             auto* table = new Velnor_table_display({}, {}, Json::array({Json{{"field", "a"}, {"title", "A"}}}), fetch, 1, 0, 0,
                                                    1280, &w);
             table->show();
             return [table] { return !table->isLoading(); };
         }},
        {"home page, log out from the user menu", "network stack broke at /logout",
         [](ServiceFixture& f, QWidget& w) -> std::function<bool()> {
             // The login page shows (no saved sign-in to check); the client then holds a token,
             // so the logout is asked for.
             const QString token = f.api->accessToken;
             // The order matters: the token is emptied before the page is built, and it is put
             // back and the network broken only once the page has loaded. Breaking the network
             // earlier would make the loading requests fail as well.
             f.api->accessToken.clear();
             g_host = f.host();
             velnor::overrideHosts(f.host(), f.host(), f.host());
             auto* home = new VelnorHomePage(f.api.get(), QStringLiteral("PendrelCloud"), &w);
             home->show();
             [&] { QTRY_VERIFY_WITH_TIMEOUT(home->isLoaded(), 5000); }();
             velnor::overrideHosts({}, {}, {});
             f.api->accessToken = token;
             breakNetwork(f.api.get());
             QWidget* row = getUserMenu(f.api.get(), {}, true, &w);
             row->show();
             // The entry is picked by position, so this relies on logging out being the last
             // action of the menu.
             row->findChild<QMenu*>("userMenu")->actions().last()->trigger();
             [&] { QTRY_VERIFY_WITH_TIMEOUT(topDialog(&w), 5000); }();
             press(&w, "confirm");
             return [] { return true; };
         }},
    };

    for (const Case& c : cases) {
        // The fixture is declared before the window and so destroyed after it: the screens,
        // children of the window, go while their client still exists. The log capture starts after
        // the sign-in, so lines written during that are not searched.
        ServiceFixture f;
        f.signInDemo();
        LogCapture log;
        QWidget window;
        window.resize(1000, 800);
        window.show();
        const std::function<bool()> settled = c.drive(f, window);
        // The log comes first because a screen can look idle before its task has even started;
        // only after the error is logged does settled() say something about the end of the busy
        // state. The text is matched as a substring. A failure returns from the whole function, so
        // the cases after it do not run.
        QTRY_VERIFY2_WITH_TIMEOUT(!log.lines(QStringLiteral("Error: ")).filter(QString::fromLatin1(c.error)).isEmpty(), c.screen,
                                  10000);
        QTRY_VERIFY2(settled(), c.screen);
    }
}

QTEST_MAIN(TestTaskErrors)
#include "test_task_errors.moc"

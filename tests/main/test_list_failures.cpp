// ctest-label: screen
// Every page that loads a list from the service, with that list refused: the page says so in the
// list's place with Try again, shows none of the list, and Try again (pressed as a user does,
// the service answering again) shows the list.

#include "../backoffice/office_screen.h"
#include "dialog_helpers.h"
#include "fixture.h"
#include "kit/zo_be_table.h"

#include "backoffice/zo_be_odmmanager.h"
#include "backoffice/zo_be_product_manager.h"
#include "devices/zo_devices.h"
#include "records/zo_filelist.h"
#include "service/zo_globalvar.h"
#include "shop/zo_orders_history.h"
#include "smartchat/zo_chat.h"
#include "study/zo_server_files.h"
#include "kit/zo_treeview.h"
#include "workspace/af_bots.h"
#include "workspace/af_plugins.h"

#include <QPushButton>
#include <functional>
#include <optional>

using namespace testsupport;

namespace {

// The shown widgets of `page` named `name`.
int shown(QWidget* page, const char* name)
{
    int n = 0;
    // The search covers all descendants, and isVisible() is true only when every ancestor is shown
    // too, so cards kept on a hidden part of the page count as zero.
    for (QWidget* w : page->findChildren<QWidget*>(QLatin1String(name)))
        n += w->isVisible() ? 1 : 0;
    return n;
}

// One row of the test. `make` and `listed` belong together: most `listed` checks static_cast the
// widget to the class that `make` built, so changing one without the other is undefined behaviour.
struct ListPage {
    const char* name;
    // Also the key under which the fault is set. Two rows may share a path, as "study history" and
    // "recordings" do, because each run builds its own fixture.
    std::string path;  // what the page's list is asked for at
    bool office;       // the operator's back office
    // Returns a page without a parent; the test's layout takes it over.
    std::function<QWidget*(Velnor_API*)> make;
    // Has to be false for an empty list as well as a refused one, since the test checks it in both
    // directions.
    std::function<bool(QWidget*)> listed;  // the list is on show
};

const std::vector<ListPage>& listPages()
{
    // Built once, on the first call, so an index stored by the data function still means the same
    // row in the test: 0 is "own bots", 5 is "study history".
    static const std::vector<ListPage> pages{
        {"own bots", "/botlist", false, [](Velnor_API* api) -> QWidget* { return new AIFlow_Botsmanager(api, QString()); },
         [](QWidget* p) { return shown(p, "botCard") > 0; }},
        {"API plugins", "/pluginlist", false, [](Velnor_API* api) -> QWidget* { return new AIFlow_Pluginmanager(api); },
         [](QWidget* p) { return shown(p, "pluginCard") > 0; }},
        {"order history", "/get_all_orders", false, [](Velnor_API* api) -> QWidget* { return new Velnor_OrdersHistory(api); },
         [](QWidget* p) { return !static_cast<Velnor_OrdersHistory*>(p)->cards().isEmpty(); }},
        {"pens", "/getdevices", false, [](Velnor_API* api) -> QWidget* { return new Velnor_Devices(api); },
         [](QWidget* p) { return !static_cast<Velnor_Devices*>(p)->tiles().isEmpty(); }},
        {"conversations", "/grouplist", false, [](Velnor_API* api) -> QWidget* { return new Velnor_Chat(api); },
         [](QWidget* p) { return static_cast<Velnor_Chat*>(p)->leftBar()->tree()->isVisible(); }},
        {"study history", "/getdevrecordex", false,
         [](Velnor_API* api) -> QWidget* {
             return new Velnor_ServerFile(api, QStringLiteral("SPT000042"), QStringLiteral("SPOTTING"), QStringLiteral("Dictionary pen"));
         },
         [](QWidget* p) {
             auto* page = static_cast<Velnor_ServerFile*>(p);
             // The order matters: front() is reached only once loading has ended and there is a
             // root. A root without children does not count as a list.
             return !page->loading() && !page->roots().empty() && !page->roots().front()->children.empty();
         }},
        {"recordings", "/getdevrecordex", false,
         [](Velnor_API* api) -> QWidget* { return new Velnor_FileList(api, QStringLiteral("APP"), QStringLiteral("APP")); },
         [](QWidget* p) { return static_cast<Velnor_FileList*>(p)->treeView()->rowCount() > 0; }},
        {"dealers", "/backend/getodmlist", true, [](Velnor_API* api) -> QWidget* { return new Velnor_ODMManager(api); },
         [](QWidget* p) { return !static_cast<Velnor_ODMManager*>(p)->cards().isEmpty(); }},
        {"products", "/backend/getbenefits", true,
         [](Velnor_API* api) -> QWidget* { return new Velnor_Backend_Product_Manager(api); },
         [](QWidget* p) { return static_cast<Velnor_Backend_Product_Manager*>(p)->table()->model()->rowCount() > 0; }},
    };
    return pages;
}


}  // namespace

class TestListFailures : public QObject {
    Q_OBJECT
private slots:
    void init() { g_uiLanguage = QStringLiteral("en"); }
    void refusedListSaysSoAndTriesAgain_data();
    void refusedListSaysSoAndTriesAgain();
};

void TestListFailures::refusedListSaysSoAndTriesAgain_data()
{
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < listPages().size(); ++i)
        QTest::newRow(listPages()[i].name) << int(i);
}

void TestListFailures::refusedListSaysSoAndTriesAgain()
{
    QFETCH(int, index);
    const ListPage& row = listPages()[std::size_t(index)];
    // Only one of the two fixtures is built per row. They are declared before `ownWindow`, so that
    // window and the page in it are destroyed while the fixture's api still exists.
    std::optional<OfficeScreen> office;
    std::optional<ServiceFixture> user;
    QWidget ownWindow;
    ServiceFixture* f = nullptr;
    QWidget* window = &ownWindow;
    if (row.office) {
        f = &office.emplace();
        window = &office->window;
    } else {
        f = &user.emplace();
        f->signInDemo();
        ownWindow.resize(1280, 900);
        // The page is added through window->layout() below, which would be null for a plain
        // QWidget without this.
        new QVBoxLayout(&ownWindow);
    }
    g_navigatorKey = window;
    standin::Fault refused;
    refused.status = 500;
    // Enough for a page that asks several times to be refused each time; clearFaults() ends the
    // refusal.
    refused.times = 1000;
    // Set before the page is made, since a page may ask for its list as soon as it is constructed.
    f->standin.fault(row.path, refused);
    QWidget* page = row.make(f->api.get());
    window->layout()->addWidget(page);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));

    // Assigned inside the polled condition below, which ends the test if it stays null, so it can
    // be dereferenced afterwards.
    ZoListFailure* note = nullptr;
    QTRY_VERIFY2((note = shownListFailure(page)), "no note of the failed load");
    QVERIFY(note->tryAgainButton()->isVisible());
    // Checked only after the note has appeared: earlier, a list that was still loading would pass
    // as well.
    QVERIFY(!row.listed(page));

    // Lifted before the click, so that the request it starts is answered.
    f->standin.clearFaults();
    QTest::mouseClick(note->tryAgainButton(), Qt::LeftButton);
    QTRY_VERIFY2(row.listed(page), "the list did not show after Try again");
    // Looked up afresh instead of through `note`, which the page may have deleted by now.
    QTRY_VERIFY(!shownListFailure(page));
    g_navigatorKey = nullptr;
}

QTEST_MAIN(TestListFailures)
#include "test_list_failures.moc"

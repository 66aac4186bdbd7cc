// ctest-label: screen
// The back-office shell driven through its widgets: the menu and its dividers, page switching,
// dealer changes, the narrow layout's drawer, the drag bar and the light/dark switch.

#include "office_screen.h"

#include "backoffice/zo_backends.h"
#include "backoffice/zo_be_users.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "state/root_state.h"
#include "kit/zo_be_table.h"
#include "kit/zo_drawer.h"

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>

using namespace testsupport;

namespace {

// A bare brace list has no type for QCOMPARE or a data row's << to deduce, and the macro would
// split it at its commas; the call's parentheses and return type settle both.
QList<int> ids(std::initializer_list<int> list)
{
    return QList<int>(list);
}

// Picks the dealer selector's entry named `name`, as the operator does.
void chooseDealer(QWidget* shell, const QString& name)
{
    auto* box = shell->findChild<QComboBox*>("dealerSelector");
    QVERIFY(box);
    const int index = box->findText(name);
    // A failed check in this helper returns from the helper alone; the calling test goes on to its
    // next line.
    QVERIFY2(index >= 0, qPrintable(name));
    box->setCurrentIndex(index);
    // Qt sends activated() for a user's choice and not for setCurrentIndex(), so it is emitted by
    // hand. The change makes the shell build a new selector, so `box` is not touched after this.
    emit box->activated(index);
}

// Clicks the menu entry with this id, waiting until a rebuild has produced its button. The lookup
// is repeated for the click instead of keeping a pointer that a rebuild could make stale.
void press(Velnor_BackendAdmin* shell, int id)
{
    // The rows of the last build (those it replaced are hidden until they are deleted).
    auto find = [&]() -> QPushButton* {
        // Old and new rows share an object name for a while, so findChild() could return a
        // replaced one. isHidden() reads the button's own flag, unlike isVisible(), which also
        // depends on its parents.
        for (auto* b : shell->menu()->findChildren<QPushButton*>(QStringLiteral("menu_%1").arg(id)))
            if (!b->isHidden())
                return b;
        return nullptr;
    };
    QTRY_VERIFY2(find(), qPrintable(QString::number(id)));
    find()->click();
}

}  // namespace

// QTest runs the slots in this order, with init() before and cleanup() after each one and each
// data row. The tests build their own OfficeScreen, whose `api` is the client the shell uses and
// whose `standin` answers and counts its requests. The interface language and the theme in
// rootStore() are process-wide and outlive a test, which is why those two are reset here.
class TestBackofficeShell : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void dividers_data();
    void dividers();
    void opensWithFullMenuAndNoPage();
    void dealerChangeReloadsOnlyThePageOnScreen();
    void narrowWindowPutsMenuInDrawer();
    void dragClamp_data();
    void dragClamp();
    void dragAndResizeKeepLeftWidth();
    void themeSwitchRedraws();
    void closingClearsOnlyItsOwnRebuild();
};

void TestBackofficeShell::init()
{
    // opensWithFullMenuAndNoPage() leaves the language at "zh"; without this, the tests after it
    // would look for English texts in a Chinese interface.
    g_uiLanguage = "en";
}

void TestBackofficeShell::cleanup()
{
    // The event names no target brightness, so it is sent just when a test has left the store
    // dark, as themeSwitchRedraws() does.
    if (rootStore().state().theme.brightness == Brightness::Dark)
        rootStore().dispatch(ChangeThemeEvent());
}

void TestBackofficeShell::dividers_data()
{
    QTest::addColumn<QList<int>>("shown");
    QTest::addColumn<QList<int>>("bar");  // -1 is a divider line
    // A line follows each of the groups 1, 2 to 5, 6 to 7 and 9, and the last entry, 10, has none
    // after it.
    QTest::newRow("every entry") << ids({1, 2, 3, 4, 5, 6, 7, 9, 10}) << ids({1, -1, 2, 3, 4, 5, -1, 6, 7, -1, 9, -1, 10});
    QTest::newRow("no home: nothing leads") << ids({2, 10}) << ids({2, -1, 10});
    // The groups between 1 and 9 are empty, so their lines collapse into the one after 1. The line
    // after 9 stays although 10 is not shown: a trailing divider is not trimmed.
    QTest::newRow("empty groups: never two in a row") << ids({1, 9}) << ids({1, -1, 9, -1});
    QTest::newRow("one entry") << ids({6}) << ids({6, -1});
    QTest::newRow("nothing") << ids({}) << ids({});
}

void TestBackofficeShell::dividers()
{
    QFETCH(QList<int>, shown);
    QFETCH(QList<int>, bar);
    Velnor_BackendMenu menu;
    menu.rebuild(Velnor_BackendAdmin::menuList(), 0, [&](int id) { return shown.contains(id); });
    QCOMPARE(menu.items(), bar);

    // The client's menu filter decides for an operator the service did not confirm.
    OfficeScreen o;
    o.api->isBackendUser = false;
    o.api->menuFilter = Json::array();
    // A filter row is an array with the id first. In the "nothing" case the filter stays an empty
    // array, which must hide all entries and not count as having no filter.
    for (int id : shown)
        o.api->menuFilter.push_back(Json::array({id, "x"}));
    // The same menu object is rebuilt, so this also shows that items() is replaced by a rebuild
    // and not added to.
    menu.rebuild(Velnor_BackendAdmin::menuList(), 0, [&](int id) { return Velnor_BackendAdmin::entryShown(o.api.get(), id); });
    QCOMPARE(menu.items(), bar);
}

void TestBackofficeShell::opensWithFullMenuAndNoPage()
{
    OfficeScreen o;
    auto* shell = o.show(new Velnor_BackendAdmin(o.api.get(), "Backend Management"));
    QCOMPARE(shell->menu()->items(), ids({1, -1, 2, 3, 4, 5, -1, 6, 7, -1, 9, -1, 10}));
    // 0 stands for no selection; the shell then shows the empty page.
    QCOMPARE(shell->selectedId(), 0);
    QCOMPARE(shell->currentPage()->objectName(), QStringLiteral("emptyPage"));
    QVERIFY(shell->findChild<QComboBox*>("dealerSelector"));
    QVERIFY(shell->findChild<QToolButton*>("userMenuButton"));

    press(shell, 7);  // listed, selectable, no page
    QCOMPARE(shell->selectedId(), 7);
    QCOMPARE(shell->currentPage()->objectName(), QStringLiteral("emptyPage"));
    // The first check sees a request still on its way, the second one that has already arrived;
    // together they show that none was sent.
    QCOMPARE(requestsUnderWay(o.api.get(), "/backend/getuserlist"), 0);
    QCOMPARE(o.standin.count("/backend/getuserlist"), 0);

    press(shell, 2);
    QVERIFY(qobject_cast<Velnor_Backend_Users*>(shell->currentPage()));
    QTRY_COMPARE(o.standin.count("/backend/getuserlist"), 1);
    // The selected entry is drawn in the selected colour, the others in the text colour.
    auto colourOf = [&](int id) {
        QString style;
        for (auto* b : shell->menu()->findChildren<QPushButton*>(QStringLiteral("menu_%1").arg(id)))
            if (!b->isHidden())
                style = b->findChild<QLabel*>("menuLabel")->styleSheet();
        // With no visible row the style stays empty, and the contains() checks below fail instead
        // of passing by chance.
        return style;
    };
    QVERIFY(colourOf(2).contains(zo_theme::theme().selected.name()));
    QVERIFY(colourOf(1).contains(zo_theme::theme().text.name()));

    // The page keeps its state while its entry stays selected; a rebuild does not reload it.
    QWidget* users = shell->currentPage();
    shell->rebuild();
    // Comparing the pointers shows that the page object itself survived the rebuild, not just that
    // a page of the same kind is there.
    QCOMPARE(shell->currentPage(), users);

    // Labels follow the interface language.
    g_uiLanguage = "zh";
    // menuList() picks its labels when it is called, so a change of language shows without
    // building a new shell.
    QCOMPARE(Velnor_BackendAdmin::menuList()[0].value("name", std::string()), std::string("首页"));
    QCOMPARE(Velnor_BackendAdmin::menuList()[8].value("name", std::string()), std::string("下级分成管理"));
}

void TestBackofficeShell::dealerChangeReloadsOnlyThePageOnScreen()
{
    OfficeScreen o;
    auto* shell = o.show(new Velnor_BackendAdmin(o.api.get(), "Backend Management"));
    press(shell, 2);
    QTRY_COMPARE(o.standin.count("/backend/getuserlist"), 1);
    // A QPointer turns null when its widget is deleted, which lets the test notice that the old
    // title bar row is gone.
    QPointer<QWidget> row = shell->findChild<QWidget*>("userMenuRow");

    chooseDealer(shell, "North Dealer");
    QCOMPARE(o.api->odmId, 2);
    QTRY_COMPARE(o.standin.count("/backend/getuserlist"), 2);
    QCOMPARE(o.param("/backend/getuserlist", "odmid"), "2");
    QCOMPARE(o.param("/backend/getuserlist", "page"), "1");
    // The shell rebuilt its title bar: a new selector showing the choice.
    QTRY_VERIFY(!row);
    QCOMPARE(shell->findChild<QComboBox*>("dealerSelector")->currentText(), QStringLiteral("North Dealer"));

    // Users, then devices: the closed users page hears no more dealer changes.
    press(shell, 3);
    QCOMPARE(shell->currentPage()->objectName(), QStringLiteral("Velnor_Backend_Devices"));
    chooseDealer(shell, "No item");
    QCOMPARE(o.api->odmId, -1);
    press(shell, 10);
    chooseDealer(shell, "华东经销商");
    QCOMPARE(o.api->odmId, 1);
    QCOMPARE(requestsUnderWay(o.api.get(), "/backend/getuserlist"), 0);
    // Still 2, the first load and one reload, after two more dealer changes made from other pages.
    QCOMPARE(o.standin.count("/backend/getuserlist"), 2);

    // A reload installed in the client's slot by someone else still runs, and before the shell's rebuild.
    QStringList order;
    o.api->onOdmChanged = [&] { order << "page"; };
    // The init capture copies the shell's function before the slot is overwritten; reading the
    // slot inside the lambda would make it call itself without end.
    o.api->onOdmRefresh = [&, previous = o.api->onOdmRefresh] {
        order << "shell";
        previous();
    };
    chooseDealer(shell, "North Dealer");
    QCOMPARE(order, QStringList({"page", "shell"}));
    // Both lambdas refer to `order`, which is destroyed before `o`. Emptying the slots keeps them
    // from being called during teardown.
    o.api->onOdmChanged = nullptr;
    o.api->onOdmRefresh = nullptr;
}

void TestBackofficeShell::narrowWindowPutsMenuInDrawer()
{
    OfficeScreen o;
    auto* shell = o.show(new Velnor_BackendAdmin(o.api.get(), "Backend Management"));
    shell->dragTo(300);
    QCOMPARE(shell->leftWidth(), 300.0);
    QVERIFY(!shell->menuButton()->isVisible());

    o.window.resize(700, 800);
    QTRY_VERIFY(shell->isNarrow());
    QVERIFY(shell->menuButton()->isVisible());
    // The menu widget itself moves into the drawer; no second menu is built, so press() works the
    // same in both layouts.
    QCOMPARE(shell->drawer()->content(), shell->menu());
    QVERIFY(!shell->drawer()->isOpen());
    QCOMPARE(shell->currentPage()->width(), shell->width());

    shell->menuButton()->click();
    QVERIFY(shell->drawer()->isOpen());
    press(shell, 2);  // from the drawer: the page switches, the drawer stays open
    QVERIFY(qobject_cast<Velnor_Backend_Users*>(shell->currentPage()));
    QVERIFY(shell->drawer()->isOpen());
    QCOMPARE(shell->currentPage()->width(), shell->width());
    // The open drawer stays in front of the page chosen in it.
    const QPoint inPanel = shell->drawer()->mapTo(shell->window(), QPoint(20, 100));
    QCOMPARE(shell->window()->childAt(inPanel)->window(), shell->window());
    // childAt() returns the topmost visible child at that point, so a widget belonging to the page
    // would mean that the page had been put over the drawer.
    QVERIFY(!shell->currentPage()->isAncestorOf(shell->window()->childAt(inPanel)));

    o.window.resize(1200, 800);
    QTRY_VERIFY(!shell->isNarrow());
    QVERIFY(!shell->drawer()->isOpen());
    QVERIFY(!shell->menuButton()->isVisible());
    QCOMPARE(shell->menu()->parentWidget(), shell->currentPage()->parentWidget());
    QCOMPARE(shell->menu()->width(), 300);
    // The dragged width of 300 outlives the narrow layout; with the 5 pixels of the bar the page
    // starts at 305.
    QCOMPARE(shell->currentPage()->x(), 305);
    QCOMPARE(shell->currentPage()->width(), shell->width() - 305);
}

void TestBackofficeShell::dragClamp_data()
{
    QTest::addColumn<qreal>("x");
    QTest::addColumn<qreal>("total");
    QTest::addColumn<qreal>("left");
    // In a body of 1000 the left width is held between 120 and 760, so 300 passes unchanged, -40
    // becomes 120 and 5000 becomes 760.
    QTest::newRow("inside") << 300.0 << 1000.0 << 300.0;
    QTest::newRow("past the left edge") << -40.0 << 1000.0 << 120.0;
    QTest::newRow("past the right edge") << 5000.0 << 1000.0 << 760.0;
    // In a body of 300 the lower limit of 120 no longer applies: 100 is kept, and the range is 0
    // to the full 300.
    QTest::newRow("small body, inside") << 100.0 << 300.0 << 100.0;
    QTest::newRow("small body, negative") << -5.0 << 300.0 << 0.0;
    QTest::newRow("small body, too far") << 900.0 << 300.0 << 300.0;
    QTest::newRow("no body") << 50.0 << 0.0 << 0.0;
}

void TestBackofficeShell::dragClamp()
{
    QFETCH(qreal, x);
    QFETCH(qreal, total);
    QFETCH(qreal, left);
    QCOMPARE(Velnor_BackendAdmin::clampLeftWidth(x, total), left);
}

void TestBackofficeShell::dragAndResizeKeepLeftWidth()
{
    OfficeScreen o;
    o.window.resize(1000, 700);
    auto* shell = o.show(new Velnor_BackendAdmin(o.api.get(), "Backend Management"));
    QCOMPARE(shell->leftWidth(), 260.0);
    // Left part, bar and right part fill the shell exactly; in a shell 1000 wide the right part
    // gets 1000 - 5 - 260 = 735.
    QCOMPARE(shell->rightWidth(), shell->width() - 5 - 260.0);

    // Dragging the bar with the mouse: the pointer's x in the body becomes the left width.
    auto* bar = shell->findChild<QWidget*>("dragBar");
    QVERIFY(bar && bar->isVisible());
    QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(2, 10));
    // A move event has no button of its own, hence NoButton; the left button being held is told by
    // the next argument. Positions are relative to the bar, which stands at 260, so 142 is 402 in
    // the body. The 2 pixels of the grab point are not taken off.
    QMouseEvent move(QEvent::MouseMove, QPointF(2 + 140, 10), bar->mapToGlobal(QPointF(2 + 140, 10)), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    // With the bar now at 402, this point lies at 544 in the body; the width staying 402 shows
    // that the release does not move the bar again.
    QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(142, 10));
    QCOMPARE(shell->leftWidth(), 402.0);
    QCOMPARE(bar->x(), 402);

    o.window.resize(1400, 700);
    QTRY_COMPARE(shell->width(), 1400);
    QCOMPARE(shell->leftWidth(), 402.0);
    // The extra width goes to the right part alone: 1400 - 5 - 402 = 993.
    QCOMPARE(shell->rightWidth(), 1400 - 5 - 402.0);
    QCOMPARE(shell->currentPage()->width(), 1400 - 5 - 402);
}

void TestBackofficeShell::themeSwitchRedraws()
{
    OfficeScreen o;
    auto* shell = o.show(new Velnor_BackendAdmin(o.api.get(), "Backend Management"));
    QCOMPARE(shell->palette().color(QPalette::Window), zo_theme::light().background);
    shell->findChild<QToolButton*>("themeSwitch")->click();
    QCOMPARE(rootStore().state().theme.brightness, Brightness::Dark);
    QCOMPARE(shell->palette().color(QPalette::Window), zo_theme::dark().background);
    // The switch is rebuilt with the title bar, and the replaced button lingers until it is
    // deleted. The new one shows the mode it would change to, so the dark theme has the
    // "light_mode" glyph.
    QTRY_COMPARE(shell->findChildren<QToolButton*>("themeSwitch").size(), 1);
    QCOMPARE(shell->findChild<QToolButton*>("themeSwitch")->property("glyph").toString(), "light_mode");
}

void TestBackofficeShell::closingClearsOnlyItsOwnRebuild()
{
    OfficeScreen o;
    auto* shell = o.show(new Velnor_BackendAdmin(o.api.get(), "Backend Management"));
    QVERIFY(o.api->onOdmRefresh);
    delete shell;
    // The slot must be emptied along with the shell, or the next dealer change would call into a
    // deleted object.
    QVERIFY(!o.api->onOdmRefresh);

    auto* first = o.show(new Velnor_BackendAdmin(o.api.get(), "Backend Management"));
    bool mine = false;
    // Someone else takes over the slot while the shell is open; deleting the shell must leave this
    // function in place.
    o.api->onOdmRefresh = [&] { mine = true; };
    delete first;
    QVERIFY(o.api->onOdmRefresh);
    // A filled slot does not tell whose function it holds, so it is run to find out.
    o.api->onOdmRefresh();
    QVERIFY(mine);
}

QTEST_MAIN(TestBackofficeShell)
#include "test_backoffice_shell.moc"

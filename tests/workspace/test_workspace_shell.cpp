// ctest-label: screen
// The workspace shell: wide and narrow layouts, menu selection, the theme switch and what it loads
// when it opens; and the profile tab's way in.

#include "dialog_helpers.h"
#include "fake_web_view.h"
#include "fixture.h"

#include "workspace/af_flow.h"
#include "workspace/af_main.h"
#include "account/zo_profile_pages.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "state/root_state.h"
#include "kit/zo_drawer.h"

#include <QToolButton>

#include <QLabel>
#include <QPushButton>

using namespace testsupport;

namespace {

struct Shell {
    Shell(ServiceFixture& f, int width)
    {
        window = std::make_unique<QWidget>();
        window->resize(width, 800);
        g_navigatorKey = window.get();
        page = new AIFlowHomepage(f.api.get(), false, QStringLiteral("AI Flow"), window.get());
        page->resize(width, 800);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void tap(int index)
    {
        QWidget* row = page->leftBar()->findChild<QWidget*>(QStringLiteral("menuRow%1").arg(index));
        QVERIFY2(row, qPrintable(QString::number(index)));
        QTest::mouseClick(row, Qt::LeftButton);
    }
    std::unique_ptr<QWidget> window;
    AIFlowHomepage* page;
};

}  // namespace

class TestWorkspaceShell : public QObject {
    Q_OBJECT
private slots:
    void init()
    {
        g_uiLanguage = QStringLiteral("en");
        // The dashboard's web view: without one its failure would lie over the page as a dialog.
        FakeWebView::install();
    }
    void layouts_data();
    void layouts();
    void selection();
    void themeSwitch();
    void titleRowAnswersWithTheDrawerOpen();
    void loadsAtOpenAndShowsTemplateTab();
    void menuFollowsLanguage();
    void openedFromProfile();
};

void TestWorkspaceShell::layouts_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("narrow");
    QTest::addColumn<double>("right");
    QTest::newRow("767 uses the drawer") << 767 << true << 767.0;
    QTest::newRow("768 is wide") << 768 << false << 503.0;
    QTest::newRow("1500") << 1500 << false << 1235.0;
}

void TestWorkspaceShell::layouts()
{
    QFETCH(int, width);
    QFETCH(bool, narrow);
    QFETCH(double, right);
    ServiceFixture f;
    Shell s(f, width);
    QCOMPARE(s.page->isNarrow(), narrow);
    QCOMPARE(s.page->rightWidth(), right);
    auto* menuButton = s.page->findChild<QWidget*>("workspaceMenuButton");
    QCOMPARE(menuButton->isVisible(), narrow);
    QCOMPARE(s.page->leftBar()->width(), 260);
    if (narrow) {
        QCOMPARE(s.page->drawer()->content(), s.page->leftBar());
        QTest::mouseClick(menuButton, Qt::LeftButton);
        QVERIFY(s.page->drawer()->isOpen());
        s.tap(6);  // choosing does not close the drawer
        QVERIFY(s.page->drawer()->isOpen());
        QCOMPARE(s.page->selected(), 6);
    } else {
        QVERIFY(s.page->leftBar()->isVisible());
        QCOMPARE(s.page->rightPage()->width(), int(right));
    }
}

void TestWorkspaceShell::selection()
{
    ServiceFixture f;
    Shell s(f, 1200);
    QCOMPARE(s.page->selected(), 0);
    QCOMPARE(s.page->rightPage()->objectName(), QStringLiteral("AIFlow_Dashboard"));
    for (int i : {2, 3, 7, 10}) {  // dividers have no row; the heading does nothing
        if (i == 3)
            s.tap(3);
        else
            s.page->select(i);
        QCOMPARE(s.page->selected(), 0);
    }
    s.tap(4);
    QCOMPARE(s.page->rightPage()->objectName(), QStringLiteral("AIFlow_Botsmanager"));
    s.tap(1);
    QCOMPARE(s.page->rightPage()->objectName(), QStringLiteral("AIFlow_Botsmanager_SHARED"));
    s.tap(6);
    QVERIFY(qobject_cast<AIFlow_Flowmanager*>(s.page->rightPage()));
    QPointer<QWidget> flows = s.page->rightPage();
    s.tap(6);  // the same entry keeps its page
    QCOMPARE(s.page->rightPage(), flows.data());
    // Rows are exactly 50 high; the selected one is drawn in the selected colour.
    QWidget* row = s.page->leftBar()->findChild<QWidget*>("menuRow6");
    QCOMPARE(row->height(), 50);
    QVERIFY(row->findChild<QLabel*>("menuText")->styleSheet().contains(zo_theme::theme().selected.name()));
    // ... and only its name: no tinted row, no bold, the icon as on any other row.
    QVERIFY(!row->autoFillBackground());
    QVERIFY(!row->findChild<QLabel*>("menuText")->font().bold());
    const QImage chosenIcon = row->findChild<QLabel*>("menuIcon")->pixmap().toImage();
    s.tap(4);
    QWidget* unchosen = s.page->leftBar()->findChild<QWidget*>("menuRow6");
    QVERIFY(unchosen->findChild<QLabel*>("menuText")->styleSheet().contains(zo_theme::theme().text.name()));
    QCOMPARE(unchosen->findChild<QLabel*>("menuIcon")->pixmap().toImage(), chosenIcon);
    s.tap(6);
    // Every entry is one line at font size 19; a long one ends in an ellipsis that fits the row.
    bool cut = false;
    for (QLabel* text : s.page->leftBar()->findChildren<QLabel*>("menuText")) {
        QVERIFY(!text->text().contains(QLatin1Char('\n')));
        QCOMPARE(text->font().pixelSize(), 19);
        if (text->text() != text->toolTip()) {
            cut = true;
            QVERIFY(text->text().endsWith(QChar(0x2026)));
            QTRY_VERIFY(text->fontMetrics().horizontalAdvance(text->text()) <= text->width());
        }
    }
    QVERIFY(cut);  // "Vector Knowledge Base Management" does not fit 260
}

void TestWorkspaceShell::themeSwitch()
{
    ServiceFixture f;
    Shell s(f, 1200);
    const Brightness before = rootStore().state().theme.brightness;
    const QColor bg = s.page->leftBar()->palette().color(QPalette::Window);
    s.page->SwitchDarkLight();
    QVERIFY(rootStore().state().theme.brightness != before);
    QVERIFY(s.page->leftBar()->palette().color(QPalette::Window) != bg);
    QCOMPARE(s.page->leftBar()->palette().color(QPalette::Window), zo_theme::theme().background);
    QCOMPARE(s.page->rightPage()->palette().color(QPalette::Window), zo_theme::theme().background);
    QCOMPARE(s.page->rightPage()->palette().color(QPalette::WindowText), zo_theme::theme().text);
    s.page->SwitchDarkLight();
    QCOMPARE(rootStore().state().theme.brightness, before);
}

// At 700 pixels the drawer holds the menu; while it is open, the first click on the title row's
// light/dark switch switches (the drawer does not swallow it), and the drawer stays usable.
void TestWorkspaceShell::titleRowAnswersWithTheDrawerOpen()
{
    FakeWebView::install();  // the dashboard's web view
    ServiceFixture f;
    f.signInDemo();
    Shell s(f, 700);
    QVERIFY(s.page->isNarrow());
    QTRY_VERIFY2(!topDialog(s.window.get()), qPrintable(dialogText(topDialog(s.window.get()))));
    auto* menuButton = s.page->findChild<QWidget*>("workspaceMenuButton");
    QVERIFY(menuButton);
    QTest::mouseClick(menuButton, Qt::LeftButton);
    QVERIFY(s.page->drawer()->isOpen());
    auto* theme = s.page->findChild<QToolButton*>("themeSwitch");
    QVERIFY(theme && theme->isVisible());
    const Brightness before = rootStore().state().theme.brightness;
    // Clicked where it shows in the window, as a pointer would: whatever lies on top takes it.
    const QPoint at = theme->mapTo(s.window.get(), theme->rect().center());
    QCOMPARE(s.window->childAt(at), static_cast<QWidget*>(theme));
    QTest::mouseClick(s.window->windowHandle(), Qt::LeftButton, {}, at);
    QTRY_VERIFY(rootStore().state().theme.brightness != before);
    // The drawer's panel is still where the menu is chosen.
    QVERIFY(s.page->drawer()->isOpen());
    s.tap(6);
    QCOMPARE(s.page->selected(), 6);
    s.page->SwitchDarkLight();
    QCOMPARE(rootStore().state().theme.brightness, before);
}

void TestWorkspaceShell::loadsAtOpenAndShowsTemplateTab()
{
    ServiceFixture f;
    f.signInDemo();
    f.api->isBackendUser = false;
    // A slow check: the flow list is already open when it answers.
    standin::Fault answer;
    answer.body = R"({"code":0})";
    f.standin.fault("/checkbackenduser", answer);
    f.standin.hold("/checkbackenduser");
    Shell s(f, 1200);
    s.tap(6);
    auto* flows = qobject_cast<AIFlow_Flowmanager*>(s.page->rightPage());
    QVERIFY(flows);
    auto* templates = flows->findChild<QPushButton*>("flowTemplates");
    QVERIFY(!templates->isVisible());
    QTRY_COMPARE(f.standin.held("/checkbackenduser"), 1);
    QVERIFY(!f.api->isBackendUser);
    f.standin.release("/checkbackenduser");
    QTRY_VERIFY(f.api->isBackendUser);
    QTRY_VERIFY(templates->isVisible());
    QCOMPARE(f.api->odmId, -1);
}

void TestWorkspaceShell::menuFollowsLanguage()
{
    QCOMPARE(AIFlowHomepage::menu()[6]["name"], Json("FLOW Management"));
    QCOMPARE(AIFlowHomepage::menu()[2]["name"], Json("-"));
    g_uiLanguage = QStringLiteral("zh");
    QCOMPARE(AIFlowHomepage::menu()[6]["name"], Json("FLOW管理"));
    QCOMPARE(AIFlowHomepage::menu().size(), size_t(12));
}

void TestWorkspaceShell::openedFromProfile()
{
    ServiceFixture f;
    f.signInDemo();
    auto window = std::make_unique<QWidget>();
    window->resize(1200, 800);
    g_navigatorKey = window.get();
    window->show();
    openAIFlowHomepage(window.get(), f.api.get(), false, QStringLiteral("AI Flow"));
    QTRY_VERIFY(window->findChild<AIFlowHomepage*>());
}

QTEST_MAIN(TestWorkspaceShell)
#include "test_workspace_shell.moc"

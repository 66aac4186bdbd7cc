// The language picker, the settings page, the first-run wizard and account cancellation, driven
// through their widgets against the stand-in.

#include "../workspace/diagram/log_capture.h"
#include "dialog_helpers.h"
#include "fake_web_view.h"
#include "fixture.h"

#include "account/zo_settings.h"
#include "account/zo_startup_wizard.h"
#include "account/zo_unregister_user.h"
#include "kit/restartwidget.h"
#include "kit/zo_bottom_sheet.h"
#include "kit/zo_common_page.h"
#include "service/zo_globalvar.h"
#include "service/zo_prefs.h"
#include "kit/zo_select_language.h"
#include "service/zo_task.h"

#include <QAbstractItemModelTester>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QToolButton>
#include <QWheelEvent>
#include <QtTest/qtestspontaneevent.h>

using namespace testsupport;
using velnor::Preferences;

namespace {

// Presses the dialog button with this object name on the window's top dialog.
bool press(QWidget* window, const char* name)
{
    // False means that no dialog is open or that it has no such button. True means only that the
    // button was found: click() does nothing on a disabled one.
    ZoDialog* d = topDialog(window);
    if (!d)
        return false;
    auto* b = d->findChild<QPushButton*>(name);
    if (!b)
        return false;
    b->click();
    return true;
}

// A sheet that has finished may still be a child of the window for a while, so it is passed over;
// otherwise a test that opens several pickers in a row could get the old one. Null when none is
// open.
ZoBottomSheet* openSheet(QWidget* window)
{
    for (auto* s : window->findChildren<ZoBottomSheet*>())
        if (s->isVisible() && !s->isFinished())
            return s;
    return nullptr;
}

// The row is scrolled into view first, because the click goes to a point of the viewport and a row
// such as 78 would otherwise lie outside it.
void clickRow(Velnor_Select_language* list, int row)
{
    QListView* view = list->list();
    const QModelIndex index = list->model()->index(row);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}

}  // namespace

// The tests find widgets by object name and drive them with clicks and keys, so those names are
// part of what they rely on. Logout, quitting and the web view are replaced by recorders or a
// fake, which lets a test count what would have happened.
class TestAccountPages : public QObject {
    Q_OBJECT
private slots:
    void init();
    void languageTableRows();
    void pickerStartRow_data();
    void pickerStartRow();
    void pickerReturnsRowOrNothing();
    void pickerByKeyboard();
    void settingsShowsLanguage_data();
    void settingsShowsLanguage();
    void settingsAreaChange();
    void settingsUiLanguage();
    void settingsWheelChangesNothing();
    void settingsFailedOptionUpdate();
    void wizardDefaults_data();
    void wizardDefaults();
    void wizardStart();
    void wizardPictures();
    void wizardReject();
    void cancellation();
    void cancellationStopsAtTheFailedStep_data();
    void cancellationStopsAtTheFailedStep();
    void cancellationRunsToItsEnd_data();
    void cancellationRunsToItsEnd();
};

// Qt Test calls this before each test function and each data row. The language, region and debug
// flag are globals that some tests change, so every run has to start from the same values.
void TestAccountPages::init()
{
    g_uiLanguage = "en";
    g_region = "zh";
    g_debugMode = false;
    FakeWebView::install();
}

// Fixes the size, order and content of the table. Other tests here choose rows by number, such as
// 7 for Japanese and 2 for German, so a row inserted before those would break them as well.
void TestAccountPages::languageTableRows()
{
    const auto& table = languageTable();
    QCOMPARE(table.size(), 88);
    QSet<QString> codes;
    for (const auto& row : table) {
        QCOMPARE(row.keys(), (QStringList{"en_desc", "language", "org_desc", "zh_desc"}));
        for (const QString& v : row)
            QVERIFY(!v.isEmpty());
        codes << row["language"];
    }
    // 88 rows with two languages listed twice leave 88 - 2 = 86 different codes.
    QCOMPARE(codes.size(), 86);
    // Tamil and Welsh stand twice, the same each time.
    QCOMPARE(table[28], table[78]);
    QCOMPARE(table[28]["org_desc"], QStringLiteral("தமிழ்"));
    QCOMPARE(table[38], table[83]);
    QCOMPARE(table[38]["en_desc"], QStringLiteral("Welsh"));
    QCOMPARE(table[0]["language"], QStringLiteral("en"));
    QCOMPARE(table[1], (LanguageEntry{{"language", "zh"}, {"zh_desc", "中文"}, {"en_desc", "Chinese"}, {"org_desc", "中文"}}));
    QCOMPARE(table[75]["en_desc"], QStringLiteral("Amharic"));
    QCOMPARE(table[80]["org_desc"], QStringLiteral("ଓଡ଼ିଆ"));
    QCOMPARE(table[87]["language"], QStringLiteral("zu"));
}

// A code that stands twice must open on its first row: "ta" gives 28, not 78. A code not in the
// table, or an empty one, falls back to row 0.
void TestAccountPages::pickerStartRow_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("row");
    QTest::newRow("unknown code selects en") << "xx" << 0;
    QTest::newRow("empty code selects en") << "" << 0;
    QTest::newRow("zh") << "zh" << 1;
    QTest::newRow("ta: its first row") << "ta" << 28;
    QTest::newRow("cy: its first row") << "cy" << 38;
    QTest::newRow("last row") << "zu" << 87;
}

void TestAccountPages::pickerStartRow()
{
    QFETCH(QString, code);
    Velnor_Select_language list(code, "Choose");
    // The tester watches the model for as long as it lives and reports a breach of the item model
    // rules as a test failure.
    QAbstractItemModelTester tester(list.model());
    QTEST(list.selectedIndex(), "row");
    // The check mark is drawn from the model's data, so the model must agree with selectedIndex()
    // about the chosen row.
    QCOMPARE(list.model()->index(list.selectedIndex()).data(LanguageListModel::SelectedRole).toBool(), true);
}

// Covers the ways out of the picker by mouse: the button hands over the selected row, while the
// close button and a tap outside give an empty entry. An empty entry therefore means that nothing
// was chosen.
void TestAccountPages::pickerReturnsRowOrNothing()
{
    QWidget window;
    window.resize(800, 700);
    window.show();
    // The button at once returns the start row; a tap on a row moves the check mark first.
    {
        // The picker starts on row 0 because "xx" is unknown, so getting Tamil back can only be
        // the result of the tap. The sheet is already open when the call returns, and the task is
        // kept until the end to read the choice.
        auto pick = showSelectLanguage(&window, "Choose", "xx", "Title");
        ZoBottomSheet* sheet = openSheet(&window);
        QVERIFY(sheet);
        // The panel takes nearly the full height: about 658 of the window's 700 pixels.
        QVERIFY(sheet->panel()->height() >= int(window.height() * 0.94));
        auto* list = sheet->findChild<Velnor_Select_language*>();
        clickRow(list, 78);
        QCOMPARE(list->selectedIndex(), 78);
        QVERIFY(!sheet->isFinished());  // a tap does not close the sheet
        list->button()->click();
        // waitFor runs the event loop until the picker's task ends, so the click that ends it has
        // to come first.
        const LanguageEntry row = QCoro::waitFor(std::move(pick));
        QCOMPARE(row, languageTable()[28]);  // row 79 holds the same texts as row 29
    }
    {
        auto pick = showSelectLanguage(&window, "Choose", "ta", "Title");
        auto* list = openSheet(&window)->findChild<Velnor_Select_language*>();
        QCOMPARE(list->selectedIndex(), 28);
        // The selected row opens in sight, away from the edges.
        QListView* view = list->list();
        const QModelIndex selected = view->model()->index(28, 0);
        QTRY_VERIFY(view->viewport()->rect().contains(view->visualRect(selected)));
        // Being visible is not enough: the row must start below the top quarter of the list, so
        // that rows before it are in sight as well.
        QVERIFY(view->visualRect(selected).top() > view->viewport()->height() / 4);
        openSheet(&window)->findChild<QToolButton*>("sheetClose")->click();
        // Row 28 was selected all along, yet closing gives an empty entry: the selection counts
        // only once it is handed over.
        QVERIFY(QCoro::waitFor(std::move(pick)).isEmpty());
    }
    {
        // A tap outside the sheet closes it without a value too.
        auto pick = showSelectLanguage(&window, "Choose", "en", "Title");
        // The first row is selected: it stands whole at the top.
        QListView* view = openSheet(&window)->findChild<Velnor_Select_language*>()->list();
        QCoreApplication::processEvents();  // the scroll to the selected row, queued as the sheet opened
        QCOMPARE(view->verticalScrollBar()->value(), 0);
        // The sheet object covers more than its panel. The panel is about 658 pixels high in a
        // window of 700, so a click at y = 5 lands in the strip above it.
        QTest::mouseClick(openSheet(&window), Qt::LeftButton, {}, QPoint(10, 5));
        QVERIFY(QCoro::waitFor(std::move(pick)).isEmpty());
    }
}

// Enter hands over the chosen row, whether a tap or the arrow keys chose it.
void TestAccountPages::pickerByKeyboard()
{
    QWidget window;
    window.resize(800, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    {
        auto pick = showSelectLanguage(&window, "Choose", "en", "Title");
        ZoBottomSheet* sheet = openSheet(&window);
        QVERIFY(sheet);
        auto* list = sheet->findChild<Velnor_Select_language*>();
        QVERIFY(list);
        clickRow(list, 3);
        QCOMPARE(list->selectedIndex(), 3);
        // The key goes to the native window and not to a chosen widget, so keyboard focus decides
        // who gets it, as with real typing. The test would fail if the focus were somewhere that
        // does not handle Enter.
        QTest::keyClick(window.windowHandle(), Qt::Key_Return);
        QCOMPARE(QCoro::waitFor(std::move(pick)), languageTable()[3]);
    }
    {
        auto pick = showSelectLanguage(&window, "Choose", "en", "Title");
        ZoBottomSheet* sheet = openSheet(&window);
        QVERIFY(sheet);
        auto* list = sheet->findChild<Velnor_Select_language*>();
        QVERIFY(list);
        const int start = list->selectedIndex();
        // No row is clicked before these keys, so the list has to take the arrows as soon as the
        // sheet opens. Two presses move the choice from start to start + 2.
        QTest::keyClick(window.windowHandle(), Qt::Key_Down);
        QTest::keyClick(window.windowHandle(), Qt::Key_Down);
        QCOMPARE(list->selectedIndex(), start + 2);
        // The Enter key of the number pad is a key of its own in Qt, different from Key_Return, so
        // it is tried separately.
        QTest::keyClick(window.windowHandle(), Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(QCoro::waitFor(std::move(pick)), languageTable()[start + 2]);
    }
}

// The name is shown in the language of the interface: "ja" reads "Japanese" or "日语". An unknown
// option falls back to Chinese here, unlike the picker, which falls back to English.
void TestAccountPages::settingsShowsLanguage_data()
{
    QTest::addColumn<QString>("ui");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("shown");
    QTest::newRow("en interface") << "en" << "ja" << "Japanese";
    QTest::newRow("zh interface") << "zh" << "ja" << "日语";
    QTest::newRow("unknown option: Chinese row") << "en" << "qq" << "Chinese";
}

void TestAccountPages::settingsShowsLanguage()
{
    QFETCH(QString, ui);
    QFETCH(QString, option);
    g_uiLanguage = ui;
    ServiceFixture f;
    // The option is set before the page is made, since the button's text is checked straight after
    // construction.
    f.api->userOptions["defaulttranscribelanguage"] = option.toStdString();
    Zo_ChatSettings page(f.api.get());
    QTEST(page.languageButton()->text(), "shown");
    QCOMPARE(page.uiLanguageBox()->currentText(), ui == "en" ? QStringLiteral("English") : QStringLiteral("中文"));
}

// Goes through the change of area twice, first cancelled and then confirmed. The recorder notes
// "ask" or "quiet" for each logout, and the builder counts how often the interface is made; it
// runs once on construction, so 1 means no restart.
void TestAccountPages::settingsAreaChange()
{
    ServiceFixture f;
    auto& prefs = Preferences::instance();
    QStringList logouts;
    f.api->onLogout = [&](bool confirm, QWidget*) {
        logouts << (confirm ? "ask" : "quiet");
        return velnor::finishedTask();
    };
    int builds = 0;
    RestartWidget root([&](QWidget* parent) {
        ++builds;
        return new QWidget(parent);
    });
    root.resize(900, 700);
    root.show();
    auto* page = new Zo_ChatSettings(f.api.get(), root.child());
    page->resize(900, 700);
    page->show();
    QCOMPARE(page->areaBox()->currentData().toString(), QStringLiteral("zh"));

    // Cancelled: nothing changes.
    page->changeArea(1);
    // While the question is open the box must still show the old area; it may not run ahead of the
    // answer.
    QCOMPARE(page->areaBox()->currentData().toString(), QStringLiteral("zh"));
    QVERIFY(press(&root, "cancel") || press(&root, "Cancel"));
    QCOMPARE(g_region, QStringLiteral("zh"));
    QVERIFY(!prefs.contains("uselocal"));
    QVERIFY(logouts.isEmpty());
    QCOMPARE(builds, 1);

    // Confirmed: logged out without a question, area stored, the interface rebuilt.
    page->changeArea(1);
    QVERIFY(dialogText(topDialog(&root)).contains("switch the area"));
    QVERIFY(press(&root, "confirm"));
    // The restart comes at the end of the change, after the logout, so the test waits for the
    // second build before it reads the region and the preferences.
    QTRY_COMPARE(builds, 2);
    QCOMPARE(logouts, QStringList{"quiet"});
    QCOMPARE(g_region, QStringLiteral("en"));
    QCOMPARE(prefs.getString("uselocal"), std::optional<QString>("en"));
    QCOMPARE(prefs.getBool("restartapp"), std::optional<bool>(true));
}

// Unlike the area, the language is changed without a question, and the second build is there as
// soon as the call returns. The language is stored under "local", the area under "uselocal"; the
// two keys are easily confused.
void TestAccountPages::settingsUiLanguage()
{
    ServiceFixture f;
    int builds = 0;
    RestartWidget root([&](QWidget* parent) {
        ++builds;
        return new QWidget(parent);
    });
    auto* page = new Zo_ChatSettings(f.api.get(), root.child());
    page->changeUiLanguage(1);  // "Chinese"
    QCOMPARE(builds, 2);
    QCOMPARE(Preferences::instance().getString("local"), std::optional<QString>("zh"));
    QCOMPARE(Preferences::instance().getBool("restartapp"), std::optional<bool>(true));
}

// A notch of the wheel over the drop-downs of the settings page, which sits in no scroll area,
// neither restarts the interface nor asks to change the area.
void TestAccountPages::settingsWheelChangesNothing()
{
    ServiceFixture f;
    int builds = 0;
    RestartWidget root([&](QWidget* parent) {
        ++builds;
        return new QWidget(parent);
    });
    root.resize(900, 700);
    root.show();
    root.activateWindow();
    // The page is opened in an active window so that keyboard focus is really given out; a
    // drop-down that took it would be a likelier target for the wheel.
    QVERIFY(QTest::qWaitForWindowActive(&root));
    // Opened as the profile tab opens it: the keyboard goes to the page, not to a drop-down.
    auto* page = new Zo_ChatSettings(f.api.get());
    pushPage(root.child(), page, page->title());
    for (const char* name : {"uiLanguage", "usageArea"}) {
        // A QPointer turns null when its widget is deleted. If the wheel did restart the
        // interface, the check below would report it instead of reading a deleted box.
        QPointer<QComboBox> box = page->findChild<QComboBox*>(name);
        QVERIFY(box);
        box->setCurrentIndex(0);
        // Down a notch: the next entry, were the wheel to choose.
        const QPoint at = box->rect().center();
        QWheelEvent wheel(at, box->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        // Marks the event as coming from the window system, as a real wheel's would. It is passed
        // to notify() directly because sendEvent() would clear that mark.
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(box, &wheel);
        QVERIFY2(box, "the interface started over");
        QCOMPARE(box->currentIndex(), 0);
    }
    QCOMPARE(builds, 1);
    QVERIFY(!topDialog(&root));
    // A missing key counts as false here: the restart flag must simply not have been set.
    QVERIFY(!Preferences::instance().getBool("restartapp").value_or(false));
}

// Three rounds on one page: a change the service accepts, one it refuses and a picker closed
// without a choice. The page, the client's options, the preferences and the request count have to
// agree after each.
void TestAccountPages::settingsFailedOptionUpdate()
{
    ServiceFixture f;
    f.signInDemo();
    QWidget window;
    window.resize(900, 700);
    window.show();
    auto* page = new Zo_ChatSettings(f.api.get(), &window);
    page->resize(900, 700);
    page->show();
    QCOMPARE(page->languageButton()->text(), QStringLiteral("Chinese"));

    // Accepted: the option goes to the service and its three mirrors to the preferences, the
    // service's split length among them.
    QVERIFY(wait(f.api->checkuser()));
    LogCapture log;
    FinishedReplies done(f.api.get());
    page->languageButton()->click();
    auto* list = openSheet(&window)->findChild<Velnor_Select_language*>();
    clickRow(list, 7);  // Japanese
    list->button()->click();
    // The reply finishes before its results are stored, so each effect is waited for in turn. The
    // log is checked only after the preferences have arrived, when an error would have been
    // written.
    QTRY_COMPARE(done.count("/setuseroption"), 1);
    QTRY_COMPARE(Preferences::instance().getString("defaulttranscribelanguage"), std::optional<QString>("ja"));
    QTRY_COMPARE(Preferences::instance().getInt("splitpackage"), std::optional<qint64>(30));
    QVERIFY(log.lines("setuseroption error").isEmpty());
    QVERIFY(!topDialog(&window));  // the service took it: nothing to report
    QCOMPARE(page->languageButton()->text(), QStringLiteral("Japanese"));
    QTRY_VERIFY(f.standin.withData([](standin::Json& d) {
        return d["users"][0]["options"].value("defaulttranscribelanguage", "") == "ja";
    }));

    // Refused: reported, and the page shows what the service kept.
    f.standin.fault("/setuseroption", {500, "{}"});
    page->languageButton()->click();
    list = openSheet(&window)->findChild<Velnor_Select_language*>();
    clickRow(list, 2);  // German
    list->button()->click();
    QTRY_VERIFY(topDialog(&window));
    QVERIFY(dialogText(topDialog(&window)).contains("Failed to save"));
    // German was picked, but the 500 means the service still holds Japanese. Both the button and
    // userOptions must show that, or the page would claim a setting that was never saved.
    QCOMPARE(page->languageButton()->text(), QStringLiteral("Japanese"));
    QCOMPARE(f.api->userOptions.value("defaulttranscribelanguage", ""), std::string("ja"));

    // Closing the picker changes nothing and sends nothing.
    press(&window, "confirm");
    page->languageButton()->click();
    openSheet(&window)->findChild<QToolButton*>("sheetClose")->click();
    // The count of 2 stands for the accepted change and the refused one. Nothing is under way
    // either, so a third request cannot be on its way while the count is read.
    QCOMPARE(requestsUnderWay(f.api.get(), "/setuseroption"), 0);
    QCOMPARE(f.standin.count("/setuseroption"), 2);
    QCOMPARE(page->languageButton()->text(), QStringLiteral("Japanese"));
}

// The language of the interface decides both suggestions: an English one starts with the area "en"
// and the language "en", a Chinese one with "zh" for both.
void TestAccountPages::wizardDefaults_data()
{
    QTest::addColumn<QString>("ui");
    QTest::addColumn<QString>("area");
    QTest::addColumn<QString>("areaName");
    QTest::addColumn<QString>("language");
    QTest::newRow("English interface") << "en" << "en" << "North America" << "en";
    QTest::newRow("Chinese interface") << "zh" << "zh" << "中国大陆" << "zh";
}

void TestAccountPages::wizardDefaults()
{
    QFETCH(QString, ui);
    g_uiLanguage = ui;
    ServiceFixture f;
    FakeWebView* web = FakeWebView::install();
    Velnor_Startup_Wizard wizard(f.api.get());
    // The fake counts the views it is asked to make. The count is 0 after construction and 1 after
    // the jump to the last page, so the view is made when it is first needed.
    QCOMPARE(web->created, 0);  // no web engine until the privacy page shows
    QTEST(wizard.chosenArea().code, "area");
    QTEST(wizard.chosenArea().name, "areaName");
    QTEST(wizard.chosenLanguage().value("language"), "language");
    QCOMPARE(wizard.pageCount(), 3);
    // Pages and dots count from 0, so dot 2 belongs to the third and last page.
    wizard.findChild<QToolButton*>("wizardDot2")->click();
    QCOMPARE(wizard.currentPage(), 2);
    QCOMPARE(web->created, 1);
}

namespace {
// The labels are told apart by their "image" property, which holds the asset's path. Null when no
// label carries that name.
QLabel* wizardPicture(QWidget* wizard, const QString& name)
{
    for (auto* label : wizard->findChildren<QLabel*>())
        if (label->property("image").toString() == name)
            return label;
    return nullptr;
}
}  // namespace

void TestAccountPages::wizardPictures()
{
    // The second page's picture comes once the wizard has been on screen, or when its page is
    // asked for sooner; in either case in the place kept for it.
    ServiceFixture f;
    FakeWebView::install();
    for (bool onScreen : {true, false}) {
        QWidget window;
        window.resize(1000, 800);
        auto* wizard = new Velnor_Startup_Wizard(f.api.get(), &window);
        wizard->resize(1000, 800);
        // The first picture must be there right after construction, while the second has only its
        // minimum size of 350 by 220 set. Space kept in advance means the layout does not jump
        // when the picture arrives.
        QLabel* first = wizardPicture(wizard, "assets/images/local.png");
        QLabel* second = wizardPicture(wizard, "assets/images/defaultlanguage.png");
        QVERIFY(first && second);
        QVERIFY(!first->pixmap().isNull());
        const QSize kept = second->minimumSize();
        QCOMPARE(kept, QSize(350, 220));
        if (onScreen) {
            window.show();
            QTRY_VERIFY_WITH_TIMEOUT(!second->pixmap().isNull(), 10000);
        } else {
            // The window is never shown in this round, so the picture cannot come from the wizard
            // being on screen. It must be there as soon as showPage() returns.
            wizard->showPage(1);
            QVERIFY(!second->pixmap().isNull());
        }
        // The size is compared in device-independent pixels: on a screen with a ratio of 2, a
        // pixmap of 700 by 440 counts as 350 by 220.
        QCOMPARE(second->pixmap().deviceIndependentSize().toSize(), kept);
        QCOMPARE(second->sizeHint(), kept);
    }
}

// Runs the whole wizard once in normal mode and once in debug mode: refused without consent, a
// language picked, consent given, then started. The modes differ only in the host the client ends
// up with.
void TestAccountPages::wizardStart()
{
    ServiceFixture f;
    FakeWebView* web = FakeWebView::install();
    // Three different hosts are set so that the final one tells which was chosen. The override is
    // global, which is why the last line of the test clears it.
    velnor::overrideHosts("cn.host:1", "overseas.host:2", "test.host:3");
    auto& prefs = Preferences::instance();
    for (bool debug : {false, true}) {
        g_debugMode = debug;
        // The first pass moves the client to the area's host, so it is put back here for the
        // second one.
        f.api->host = "test.host:3";
        QWidget window;
        window.resize(1000, 800);
        auto* wizard = new Velnor_Startup_Wizard(f.api.get(), &window);
        wizard->resize(1000, 800);
        window.show();
        QStringList titles;
        wizard->onDone = [&](const QString& t) { titles << t; };

        // Start without the consent: a reminder, nothing written.
        wizard->showPage(2);
        wizard->findChild<QPushButton*>("wizardStart")->click();
        QVERIFY(dialogText(topDialog(&window)).contains("Please agree to the user privacy Agreement"));
        QVERIFY(!prefs.contains("firstrun"));
        QVERIFY(!prefs.contains("splitpackage"));
        QVERIFY(titles.isEmpty());
        press(&window, "confirm");

        // A language picked, the picker closed empty the second time: the first pick stays.
        wizard->showPage(1);
        wizard->findChild<QPushButton*>("wizardLanguage")->click();
        auto* list = openSheet(&window)->findChild<Velnor_Select_language*>();
        clickRow(list, 7);
        list->button()->click();
        QTRY_COMPARE(wizard->chosenLanguage().value("language"), QStringLiteral("ja"));
        wizard->findChild<QPushButton*>("wizardLanguage")->click();
        openSheet(&window)->findChild<QToolButton*>("sheetClose")->click();
        QCOMPARE(wizard->chosenLanguage().value("language"), QStringLiteral("ja"));

        // The box takes a tick once the policy shows, not while it loads.
        wizard->showPage(2);
        auto* agree = wizard->findChild<QCheckBox*>("wizardAgree");
        // The policy has not finished loading in the fake view, so this click must leave the box
        // empty: nobody can agree to a text that is not shown yet.
        agree->click();
        QVERIFY(!agree->isChecked());
        // The fake view never loads anything by itself; the test reports the end of loading in its
        // place, and that enables the box.
        web->last->onLoadingChanged(false);
        QVERIFY(agree->isEnabled());
        agree->click();
        QVERIFY(agree->isChecked());
        // This start goes through. The picked language is stored for transcription, while the area
        // "en", suggested for the English interface, becomes the region and is stored under
        // "uselocal".
        wizard->findChild<QPushButton*>("wizardStart")->click();
        QCOMPARE(titles, QStringList{"Pendrel Cloud"});
        QCOMPARE(prefs.getBool("firstrun"), std::optional<bool>(false));
        QCOMPARE(prefs.getString("defaulttranscribelanguage"), std::optional<QString>("ja"));
        QCOMPARE(prefs.getInt("splitpackage"), std::optional<qint64>(30));
        QCOMPARE(prefs.getString("uselocal"), std::optional<QString>("en"));
        QCOMPARE(prefs.getBool("firstrunsetoption"), std::optional<bool>(true));
        QCOMPARE(g_region, QStringLiteral("en"));
        // Debug mode keeps the test host; otherwise the chosen area's host.
        QCOMPARE(f.api->host, debug ? QStringLiteral("test.host:3") : QStringLiteral("overseas.host:2"));
        // The keys are removed so that the next pass can again check that a start without consent
        // writes nothing.
        for (const char* key : {"firstrun", "defaulttranscribelanguage", "splitpackage", "uselocal", "firstrunsetoption"})
            prefs.remove(key);
    }
    velnor::overrideHosts({}, {}, {});
}

// Confirming the rejection would end the test program, so the quit function is replaced by a
// counter. quitApp() gives access to one function shared by all wizards, hence the copy that is
// put back at the end.
void TestAccountPages::wizardReject()
{
    ServiceFixture f;
    int quits = 0;
    auto saved = Velnor_Startup_Wizard::quitApp();
    Velnor_Startup_Wizard::quitApp() = [&] { ++quits; };
    QWidget window;
    window.resize(1000, 800);
    auto* wizard = new Velnor_Startup_Wizard(f.api.get(), &window);
    window.show();
    wizard->showPage(2);
    // Dismissing the message keeps the wizard; confirming it ends the program.
    wizard->findChild<QPushButton*>("wizardReject")->click();
    QVERIFY(dialogText(topDialog(&window)).contains("the application will exit"));
    // Dismissing the dialog is an answer of its own, apart from the confirm button, and must count
    // as no.
    QVERIFY(dismissTopDialog(&window));
    QCOMPARE(quits, 0);
    wizard->findChild<QPushButton*>("wizardReject")->click();
    QVERIFY(press(&window, "confirm"));
    QTRY_COMPARE(quits, 1);
    Velnor_Startup_Wizard::quitApp() = saved;
}

// Goes through the account's cancellation from the question to the logout. A second page lies
// under the one being tested, because success has to close every page and not just the top one.
void TestAccountPages::cancellation()
{
    ServiceFixture f;
    f.signInDemo();
    QStringList logouts;
    f.api->onLogout = [&](bool confirm, QWidget*) {
        logouts << (confirm ? "ask" : "quiet");
        return velnor::finishedTask();
    };
    QWidget window;
    window.resize(900, 700);
    window.show();
    auto* under = pushPage(&window, new QWidget, "Profile page above the root");
    ZoFullPage* full = pushPage(&window, new Velnor_Unregister_User(f.api.get()), Velnor_Unregister_User::title());
    // Guards turn null once their page is deleted, so the test can wait for both pages to go
    // without touching freed memory.
    QPointer<ZoFullPage> guardUnder(under), guardFull(full);
    auto* page = qobject_cast<Velnor_Unregister_User*>(full->page());
    // The warning is drawn in red.
    const QImage warning = page->findChild<QLabel*>("warningIcon")->pixmap().toImage();
    int red = 0, other = 0;
    for (int y = 0; y < warning.height(); ++y)
        for (int x = 0; x < warning.width(); ++x) {
            const QColor c = warning.pixelColor(x, y);
            // Only nearly opaque pixels are counted, which leaves out the soft edges. A pixel of
            // (230, 0, 0) adds to red and one of (0, 0, 0) to other; the icon passes with more
            // than 100 red ones and no other.
            if (c.alpha() > 200)
                ++(c.red() > 200 && c.green() < 60 && c.blue() < 60 ? red : other);
        }
    QVERIFY(red > 100);
    QCOMPARE(other, 0);

    // Cancel sends nothing.
    page->applyButton()->click();
    QVERIFY(dialogText(topDialog(&window)).contains("Are you sure you want to cancel the account?"));
    QVERIFY(press(&window, "cancel"));
    // The question alone must not put the page to work. With nothing under way and a count of 0,
    // no deletion was started before the user agreed.
    QVERIFY(!page->working());
    QCOMPARE(requestsUnderWay(f.api.get()), 0);
    QCOMPARE(f.standin.count("/deleteuser_dbdata"), 0);

    // Confirmed: both steps, then every page goes and the user is logged out without a question.
    page->applyButton()->click();
    QVERIFY(press(&window, "confirm"));
    QTRY_VERIFY(!guardFull && !guardUnder);
    QCOMPARE(f.standin.count("/deleteuser_dbdata"), 1);
    QCOMPARE(f.standin.count("/deleteuser_clouddata"), 1);
    QCOMPARE(logouts, QStringList{"quiet"});
}

// Two deletions that can fail and two things to do afterwards make four rows. Each deletion has
// its own message, so the user learns which one failed.
void TestAccountPages::cancellationStopsAtTheFailedStep_data()
{
    QTest::addColumn<QString>("failing");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("then");  // what the user does next: try again, or leave
    for (const char* then : {"try again", "leave"}) {
        QTest::newRow(qPrintable(QStringLiteral("records refused, %1").arg(then)))
            << "/deleteuser_dbdata" << "Failed to delete user historical data" << then;
        QTest::newRow(qPrintable(QStringLiteral("cloud storage refused, %1").arg(then)))
            << "/deleteuser_clouddata" << "Failed to delete user cloud storage data" << then;
    }
}

// A refused deletion ends the cancellation there: nothing turns any more, the refused step says it
// failed and a step after it that it never ran, and the page offers to try again (from the
// refused step, without asking again) or to leave.
void TestAccountPages::cancellationStopsAtTheFailedStep()
{
    QFETCH(QString, failing);
    QFETCH(QString, message);
    QFETCH(QString, then);
    const bool recordsFail = failing == "/deleteuser_dbdata";
    ServiceFixture f;
    f.signInDemo();
    QStringList logouts;
    f.api->onLogout = [&](bool confirm, QWidget*) {
        logouts << (confirm ? "ask" : "quiet");
        return velnor::finishedTask();
    };
    QWidget window;
    window.resize(900, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QPointer<ZoFullPage> full = pushPage(&window, new Velnor_Unregister_User(f.api.get()), Velnor_Unregister_User::title());
    auto* page = qobject_cast<Velnor_Unregister_User*>(full->page());
    QVERIFY(page);

    // The request itself succeeds with status 200, and the refusal is the code 1 in the body. A
    // page that looked only at the HTTP status would go on to the next step.
    f.standin.fault(failing.toStdString(), {200, R"({"code":1,"msg":"no"})"});
    QTest::mouseClick(page->applyButton(), Qt::LeftButton);
    QVERIFY(pressInDialog(&window, "confirm"));
    QTRY_VERIFY(dialogText(topDialog(&window)).contains(message));
    QCOMPARE(f.standin.count("/deleteuser_dbdata"), 1);
    // The steps run one after the other: when the records are refused the cloud storage is never
    // asked, and when the cloud is refused the records are already gone.
    QCOMPARE(f.standin.count("/deleteuser_clouddata"), recordsFail ? 0 : 1);
    QVERIFY(pressInDialog(&window, "confirm"));
    QTRY_VERIFY(!topDialog(&window));

    // Nothing turns; each row says how its step ended.
    for (const char* spinner : {"step1Running", "step2Running", "applySpinner"}) {
        auto* turning = page->findChild<QWidget*>(QString::fromLatin1(spinner));
        // isVisibleTo(page) tells whether the widget would show if the page did, so the result
        // does not depend on whether the page itself is on screen.
        QVERIFY2(turning && !turning->isVisibleTo(page), spinner);
    }
    // Puts a label's state into one string: empty when it is missing or hidden, "<mark>" when it
    // is visible without text, as an icon is, and otherwise its text. One comparison then covers
    // both visibility and wording.
    auto shown = [page](const char* name) {
        auto* label = page->findChild<QLabel*>(QString::fromLatin1(name));
        return label && label->isVisibleTo(page) ? (label->text().isEmpty() ? QStringLiteral("<mark>") : label->text())
                                                 : QString();
    };
    QCOMPARE(page->step1(), int(recordsFail ? Velnor_Unregister_User::Failed : Velnor_Unregister_User::Done));
    QCOMPARE(page->step2(), int(recordsFail ? Velnor_Unregister_User::Idle : Velnor_Unregister_User::Failed));
    QCOMPARE(shown("step1Done"), recordsFail ? QString() : QStringLiteral("<mark>"));
    QCOMPARE(shown("step1Failed"), recordsFail ? QStringLiteral("<mark>") : QString());
    QCOMPARE(shown("step1Outcome"), recordsFail ? QStringLiteral("Failed") : QString());
    QCOMPARE(shown("step2Failed"), recordsFail ? QString() : QStringLiteral("<mark>"));
    // The second step has two ways of not succeeding. "Not run" goes with the state Idle, after
    // the first step failed; "Failed" means that it was asked and refused.
    QCOMPARE(shown("step2Outcome"), recordsFail ? QStringLiteral("Not run") : QStringLiteral("Failed"));
    QVERIFY(!page->working());
    QVERIFY(page->applyButton()->isEnabled());
    QCOMPARE(shown("applyLabel"), QStringLiteral("Try Again"));
    QVERIFY(page->leaveButton()->isVisible());
    QCOMPARE(page->leaveButton()->text(), QStringLiteral("Back"));
    QCOMPARE(requestsUnderWay(f.api.get()), 0);

    // The fault is lifted before the user acts, so a second try can succeed.
    f.standin.clearFaults();
    if (then == "leave") {
        QTest::mouseClick(page->leaveButton(), Qt::LeftButton);
        QTRY_VERIFY(!full);
        QCOMPARE(requestsUnderWay(f.api.get()), 0);
        // Leaving after a failed step is no logout: the account has not been cancelled, so the
        // user stays signed in.
        QVERIFY(logouts.isEmpty());
        return;
    }
    // Again from the refused step: the records are not asked for twice.
    QTest::mouseClick(page->applyButton(), Qt::LeftButton);
    QTRY_COMPARE(logouts, QStringList{"quiet"});
    // When the records were refused they are asked for twice and the cloud once. When the cloud
    // was refused, the records stay at one request and the cloud gets the second.
    QCOMPARE(f.standin.count("/deleteuser_dbdata"), recordsFail ? 2 : 1);
    QCOMPARE(f.standin.count("/deleteuser_clouddata"), recordsFail ? 1 : 2);
    QTRY_VERIFY(!full);
    QTRY_VERIFY(toastTexts(&window).contains("The account has been cancelled"));
}

// Two deletions to hold and four events make eight rows. Two more let the cloud's deletion fail,
// once with the page closed and once with it kept, since the failure must be reported in both
// cases.
void TestAccountPages::cancellationRunsToItsEnd_data()
{
    QTest::addColumn<QString>("held");    // the deletion the stand-in holds
    QTest::addColumn<QString>("meanwhile");  // what happens to the page while it is held
    QTest::addColumn<bool>("cloudFails");
    for (const char* held : {"/deleteuser_dbdata", "/deleteuser_clouddata"})
        for (const char* meanwhile : {"Escape", "back arrow", "mouse back", "page closed"})
            QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(held, meanwhile))) << held << meanwhile << false;
    QTest::newRow("page closed, the cloud's deletion fails") << "/deleteuser_clouddata" << "page closed" << true;
    QTest::newRow("Escape, the cloud's deletion fails") << "/deleteuser_clouddata" << "Escape" << true;
}

// Once confirmed, the cancellation runs to its end whatever the user presses: Back and Escape
// leave the page where it is and say why, a page closed by the program stops nothing, and the
// end is told (signed out, or which deletion failed).
void TestAccountPages::cancellationRunsToItsEnd()
{
    QFETCH(QString, held);
    QFETCH(QString, meanwhile);
    QFETCH(bool, cloudFails);
    ServiceFixture f;
    f.signInDemo();
    QStringList logouts;
    f.api->onLogout = [&](bool confirm, QWidget*) {
        logouts << (confirm ? "ask" : "quiet");
        return velnor::finishedTask();
    };
    QWidget window;
    window.resize(900, 700);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QPointer<ZoFullPage> full = pushPage(&window, new Velnor_Unregister_User(f.api.get()), Velnor_Unregister_User::title());
    auto* page = qobject_cast<Velnor_Unregister_User*>(full->page());
    if (cloudFails)
        f.standin.fault("/deleteuser_clouddata", {200, R"({"code":1,"msg":"no"})"});
    f.standin.hold(held.toStdString());
    page->applyButton()->click();
    QVERIFY(press(&window, "confirm"));
    QTRY_COMPARE(f.standin.held(held.toStdString()), 1);

    const QString wait = QStringLiteral("The account is being cancelled, please wait");
    // The page may be gone by the second round, so closing is tried only while the guard is still
    // set.
    for (int i = 0; i < 2; ++i) {  // twice: once more while the first answer shows
        if (meanwhile == QLatin1String("Escape"))
            QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
        else if (meanwhile == QLatin1String("back arrow"))
            QTest::mouseClick(full->findChild<QToolButton*>("back"), Qt::LeftButton);
        else if (meanwhile == QLatin1String("mouse back"))
            QTest::mouseClick(page, Qt::BackButton);
        else if (full)
            full->close();
    }
    if (meanwhile != QLatin1String("page closed")) {
        QVERIFY(full && full->isVisible());
        // Two attempts but one toast: the notice must not pile up when the user keeps pressing.
        QCOMPARE(toastTexts(&window).count(wait), 1);
    } else {
        QTRY_VERIFY(!full);
    }

    // Only now can the held deletion be answered. Whatever happened to the page in the meantime,
    // the records are deleted exactly once.
    f.standin.release(held.toStdString());
    QCOMPARE(f.standin.count("/deleteuser_dbdata"), 1);
    if (cloudFails) {
        // The message is looked for on the window, not on the page, because in one of these rows
        // the page no longer exists.
        QTRY_VERIFY(dialogText(topDialog(&window)).contains("Failed to delete user cloud storage data"));
        QVERIFY(logouts.isEmpty());
        QCOMPARE(f.standin.count("/deleteuser_clouddata"), 1);
        if (full) {
            // The page may be left again, and says what is done: the records are gone.
            QVERIFY(pressInDialog(&window, "confirm"));
            QCOMPARE(page->step1(), int(Velnor_Unregister_User::Done));
            // The same key that was turned down during the work must close the page now that the
            // cancellation has ended.
            QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
            QTRY_VERIFY(!full);
        }
        return;
    }
    QTRY_COMPARE(logouts, QStringList{"quiet"});
    QCOMPARE(f.standin.count("/deleteuser_clouddata"), 1);
    QTRY_VERIFY(!full);
    // The toast belongs to the window too, so the user is told of the end even when the page was
    // closed long before.
    QTRY_VERIFY(toastTexts(&window).contains("The account has been cancelled"));
}

QTEST_MAIN(TestAccountPages)
#include "test_account_pages.moc"

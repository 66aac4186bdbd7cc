// ctest-label: screen
// ctest-cost: 20
// Every page the program pushes over its window, opened the way its screen opens it, against the
// stand-in: it shows a back arrow, and the back arrow, Escape and the mouse's back button each
// close that page alone and hand the keyboard back to the screen below, which stays as it was.
// The screen below is itself a pushed page whose field has the keyboard when the page comes.

#include "dialog_helpers.h"
#include "fake_web_view.h"
#include "fixture.h"
#include "leave_page.h"

#include "account/zo_me.h"
#include "account/zo_profile_pages.h"
#include "backoffice/zo_be_importfile.h"
#include "backoffice/zo_be_odm_detail.h"
#include "backoffice/zo_be_odmmanager.h"
#include "backoffice/zo_be_productions_import.h"
#include "devices/zo_devices.h"
#include "devices/zo_spotting_pen.h"
#include "kit/zo_bottom_sheet.h"
#include "kit/zo_common_page.h"
#include "kit/zo_layers.h"
#include "kit/zo_popupwindow.h"
#include "kit/zo_treeview.h"
#include "records/zo_filelist.h"
#include "records/zo_filelist_state.h"
#include "records/zo_kavo_player.h"
#include "records/zo_kavo_summary.h"
#include "service/zo_globalvar.h"
#include "service/zo_task.h"
#include "shop/zo_orders.h"
#include "study/zo_playaudio.h"
#include "study/zo_server_files.h"
#include "study/zo_spotting_files.h"
#include "workspace/af_bot_design.h"
#include "workspace/af_bot_design_config.h"
#include "workspace/af_flow_design.h"
#include "workspace/af_flow_design_test.h"
#include "workspace/af_flow_designer_entry.h"
#include "workspace/af_gpts_chat.h"
#include "workspace/af_main.h"
#include "workspace/af_qa_detail.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabBar>
#include <QTemporaryDir>
#include <QToolButton>
#include <QVBoxLayout>

using namespace testsupport;

namespace {

constexpr const char* kPen = "SPT000042";

// The fixture of the running test (the back office's pages need its stand-in).
ServiceFixture* fixture = nullptr;

// The page in front over the window, or null.
ZoFullPage* frontPage(QWidget* window) { return ZoFullPage::top(window); }

// The node of the recordings tab whose file path ends with `tail`, or null.
TreeNodePtr recording(Velnor_FileList* list, const QString& tail)
{
    for (const auto& day : list->state()->roots)
        for (const auto& n : day->children)
            if (n->filePath.endsWith(tail))
                return n;
    return nullptr;
}

// The screen below: a page of its own holding a field with the keyboard and the screen that
// pushes the page under test.
struct Below {
    ZoFullPage* page = nullptr;
    QLineEdit* field = nullptr;
    QVBoxLayout* column = nullptr;
};

// One pushed page: `prepare` puts the screen that opens it under it (and may push pages of its
// own, the last of which is then the screen below), `open` opens it as that screen does.
struct Case {
    std::function<void(Velnor_API* api, Below& below)> prepare;
    std::function<void(Velnor_API* api, Below& below)> open;
    // The button that answers the question the page asks before it is left, when it asks one.
    QString answer = {};
};

QWidget* onlyChild(Below& below, QWidget* screen)
{
    below.column->addWidget(screen);
    screen->show();
    return screen;
}

template <class T>
T* screenOf(Below& below)
{
    return below.page ? below.page->findChild<T*>() : nullptr;
}

void clickRow(Below& below, const char* name)
{
    auto* me = screenOf<Velnor_MeContainer>(below);
    QVERIFY2(me, "the profile tab is not there");
    auto* row = me->findChild<QPushButton*>(QLatin1String(name));
    QVERIFY2(row, name);
    row->click();
}

void tapRecording(Below& below, const QString& tail)
{
    auto* list = screenOf<Velnor_FileList>(below);
    QVERIFY2(list, "the recordings tab is not there");
    QTRY_VERIFY(!list->isLoading() && recording(list, tail));
    const TreeNodePtr node = recording(list, tail);
    QTRY_VERIFY(!node->devtype.isEmpty());
    list->treeView()->tapRow(list->state()->controller()->indexOfItem(*node));
}

// The dictionary pen's page with its study history shown, pushed over the screen below.
void openPenHistory(Velnor_API* api, Below& below)
{
    Velnor_Spotting_Pen* pen = openSpottingPen(below.page, api, QString::fromLatin1(kPen), QStringLiteral("Dictionary pen"));
    QVERIFY(pen);
    pen->bottomBar()->button(1)->click();
    auto* history = qobject_cast<Velnor_ServerFile*>(pen->currentPage());
    QVERIFY(history);
    QTRY_VERIFY(!history->loading());
}

// Runs an opener that answers when its page closes, leaving the answer.
QCoro::Task<> whenClosed(QCoro::Task<bool> opened)
{
    co_await std::move(opened);
}

// The pen tab with its pens loaded; a tap on the first pen shows its card.
void penTab(Velnor_API* api, Below& below)
{
    auto* devices = new Velnor_Devices(api);
    QSignalSpy loads(devices, &Velnor_Devices::loaded);
    onlyChild(below, devices);
    QVERIFY(loads.count() > 0 || loads.wait(30000));
}

// The pen card's "Quota Usage Record" row, tapped as the mouse does.
void tapQuotaUsage(Below& below)
{
    auto* devices = screenOf<Velnor_Devices>(below);
    QVERIFY2(devices, "the pen tab is not there");
    devices->tapTile(0);
    QTRY_VERIFY(currentPopupMenu());
    QWidget* row = nullptr;
    QTRY_VERIFY((row = currentPopupMenu()->findChild<QWidget*>(QStringLiteral("cardUsage"))) && row->isVisible());
    QTest::mouseClick(row, Qt::LeftButton);
}

// Signs the fixture's client in as the back office's operator.
void enterBackOffice(Velnor_API* api)
{
    QVERIFY(fixture);
    api->accessToken = QString::fromStdString(fixture->standin.issueToken("operator@velnor.test"));
    QVERIFY(wait(api->switchtobackend()));
    api->isBackendUser = true;
    api->odmId = -1;
    QVERIFY(wait(api->gettoplevelodmlist()));
    api->backendMode = true;
}

// The back office's dealer page with its dealer cards.
void dealerPage(Velnor_API* api, Below& below)
{
    enterBackOffice(api);
    if (QTest::currentTestFailed())
        return;
    auto* dealers = new Velnor_ODMManager(api);
    onlyChild(below, dealers);
    QTRY_VERIFY(!dealers->cards().isEmpty());
}

// The edit button of the first dealer card, which opens the dealer's page.
void openDealer(Below& below)
{
    auto* dealers = screenOf<Velnor_ODMManager>(below);
    QVERIFY2(dealers, "the dealer page is not there");
    QVERIFY(!dealers->cards().isEmpty());
    auto* edit = dealers->cards().front()->findChild<QToolButton*>(QStringLiteral("editDealer"));
    QVERIFY2(edit, "no edit button on the dealer card");
    edit->click();
}

// A dealer's page pushed over the dealer page, with its device cards shown.
void dealerDetail(Velnor_API* api, Below& below)
{
    dealerPage(api, below);
    if (QTest::currentTestFailed())
        return;
    openDealer(below);
    if (QTest::currentTestFailed())
        return;
    Velnor_ODM_Detail* detail = nullptr;
    QTRY_VERIFY((detail = below.page->window()->findChild<Velnor_ODM_Detail*>()));
    QTRY_VERIFY(!detail->deviceCards().isEmpty());
}

// A button of the dealer page's first device card.
void tapDeviceCard(Below& below, const char* name)
{
    auto* detail = below.page ? below.page->window()->findChild<Velnor_ODM_Detail*>() : nullptr;
    QVERIFY2(detail, "the dealer's page is not there");
    QVERIFY(!detail->deviceCards().isEmpty());
    auto* button = detail->deviceCards().front()->findChild<QToolButton*>(QLatin1String(name));
    QVERIFY2(button, name);
    button->click();
}

TreeNodePtr studyNode()
{
    auto node = std::make_shared<TreeNodeData>();
    node->label = QStringLiteral("09:00:00 12s");
    node->text = QStringLiteral("apple\n\nTranslation:苹果");
    node->audioUrl = QStringLiteral("SPT000042/2026-12-14/727365465-3.json");
    node->devtype = QStringLiteral("SPOTTING");
    return node;
}

std::map<QString, Case> cases()
{
    std::map<QString, Case> out;
    auto profile = [](Velnor_API* api, Below& b) { onlyChild(b, new Velnor_MeContainer(api)); };
    out["settings"] = {profile, [](Velnor_API*, Below& b) { clickRow(b, "rowSettings"); }};
    out["shop"] = {profile, [](Velnor_API*, Below& b) { clickRow(b, "rowShop"); }};
    out["help"] = {profile, [](Velnor_API*, Below& b) { clickRow(b, "rowHelp"); }};
    out["privacy"] = {profile, [](Velnor_API*, Below& b) { clickRow(b, "rowPrivacy"); }};
    out["account-cancellation"] = {profile, [](Velnor_API*, Below& b) { clickRow(b, "rowCancelAccount"); }};
    out["order-history"] = {[](Velnor_API* api, Below& b) { onlyChild(b, new Zo_ChatOrders(api)); },
                            [](Velnor_API*, Below& b) {
                                auto* shop = screenOf<Zo_ChatOrders>(b);
                                QVERIFY(shop);
                                shop->orderHistory();
                            }};
    auto recordings = [](Velnor_API* api, Below& b) {
        onlyChild(b, new Velnor_FileList(api, QStringLiteral("APP"), QStringLiteral("APP")));
    };
    out["recording-player"] = {recordings, [](Velnor_API*, Below& b) { tapRecording(b, QStringLiteral("727367400.mp3")); }};
    out["study-record-view"] = {recordings, [](Velnor_API*, Below& b) { tapRecording(b, QStringLiteral("727365465-3.json")); }};
    out["dictionary-pen"] = {[](Velnor_API*, Below&) {},
                             [](Velnor_API* api, Below& b) {
                                 QVERIFY(openSpottingPen(b.page, api, QString::fromLatin1(kPen), QStringLiteral("Dictionary pen")));
                             }};
    // Over the pen's page: its Escape must not reach the pen page under it.
    out["study-history-record"] = {openPenHistory, [](Velnor_API* api, Below& b) {
                                       auto* history = b.page ? b.page->window()->findChild<Velnor_ServerFile*>() : nullptr;
                                       QVERIFY(history);
                                       Q_UNUSED(api);
                                       history->openFile(studyNode());
                                   }};
    out["study-summary"] = {[](Velnor_API* api, Below& b) {
                                openPenHistory(api, b);
                                auto* history = b.page->window()->findChild<Velnor_ServerFile*>();
                                QVERIFY(history);
                                history->openFile(studyNode());
                                QTRY_VERIFY(b.page->window()->findChild<Velnor_AudioPlayer*>());
                            },
                            [](Velnor_API*, Below& b) {
                                auto* record = b.page->window()->findChild<Velnor_AudioPlayer*>();
                                QVERIFY(record);
                                QTRY_VERIFY(!record->categoryButtons().isEmpty());
                                record->chooseTemplate(QStringLiteral("word_list"));
                            }};
    auto none = [](Velnor_API*, Below&) {};
    out["gpts-app"] = {none, [](Velnor_API* api, Below& b) { openAIFlowWorkspace(b.page, api, false, QStringLiteral("AI Flow")); }};
    // Left with a change (Publish ticked): it asks first, and Yes stores the flow.
    out["flow-designer"] = {none,
                            [](Velnor_API* api, Below& b) {
                                QVERIFY(wait(api->getflowlist()));
                                QVERIFY(!api->flowList.empty());
                                const Json& e = api->flowList.front();
                                Json route{{"isnew", false},         {"name", e["name"]},      {"callid", e["callid"]},
                                           {"content", e["content"]}, {"flowtype", e["type"]}, {"flowalias", e["alias"]},
                                           {"description", e["description"]}};
                                velnor::startTask(whenClosed(openAIFlowDesignHomepage(b.page, api, true, std::move(route))));
                                auto* designer = b.page->window()->findChild<AIFlowDesignHomepage*>();
                                auto* publish = designer ? designer->findChild<QCheckBox*>(QStringLiteral("publishSwitch")) : nullptr;
                                QVERIFY2(publish, "the designer has no Publish switch");
                                publish->click();
                            },
                            QStringLiteral("yes")};
    out["bot-designer"] = {none, [](Velnor_API* api, Below& b) {
                               velnor::startTask(openBotDesigner(b.page, api, std::make_shared<Json>(Json{{"id", 1}, {"name", "会议助手"}})));
                           }};
    out["bot-chat"] = {none, [](Velnor_API* api, Below& b) { openGPTsChat(b.page, api, Json{{"id", 1}, {"name", "会议助手"}}); }};
    out["knowledge-base"] = {none, [](Velnor_API* api, Below& b) {
                                 velnor::startTask(openAIFlowQADetail(b.page, api, Json{{"title", "产品手册"}, {"isnew", false}, {"id", 1}}));
                             }};
    out["back-office"] = {none, [](Velnor_API* api, Below& b) {
                              velnor::startTask(openVelnor_BackendAdmin(b.page, api, QStringLiteral("Backend Management")));
                          }};
    out["quota-usage-record"] = {penTab, [](Velnor_API*, Below& b) { tapQuotaUsage(b); }};
    out["dealer-detail"] = {dealerPage, [](Velnor_API*, Below& b) { openDealer(b); }};
    out["production-test"] = {dealerDetail, [](Velnor_API*, Below& b) { tapDeviceCard(b, "productionTest"); }};
    out["device-list-import"] = {dealerDetail, [](Velnor_API*, Below& b) { tapDeviceCard(b, "importFile"); }};
    return out;
}

// A layer opened over a pushed page: `page` names the case that pushes the page, `open` opens the
// layer over it as the user does and answers it (null when it did not come).
struct LayerCase {
    QString page;
    std::function<QWidget*(QWidget* window)> open;
};

template <class T>
T* shown(QWidget* window, const QString& name = QString())
{
    for (T* w : window->findChildren<T*>(name))
        if (w->isVisible())
            return w;
    return nullptr;
}

Velnor_Kavo_AudioPlayer* loadedPlayer(QWidget* window)
{
    Velnor_Kavo_AudioPlayer* player = nullptr;
    if (!QTest::qWaitFor([&] { return (player = shown<Velnor_Kavo_AudioPlayer>(window)) && player->translationChip()->isVisible(); }, 30000))
        return nullptr;
    return player;
}

// The player's "Translation" sheet, open.
ZoBottomSheet* translationSheet(QWidget* window)
{
    Velnor_Kavo_AudioPlayer* player = loadedPlayer(window);
    if (!player)
        return nullptr;
    QTest::mouseClick(player->translationChip(), Qt::LeftButton);
    ZoBottomSheet* sheet = nullptr;
    QTest::qWaitFor([&] { return (sheet = shown<ZoBottomSheet>(window, QStringLiteral("translateSheet"))) != nullptr; });
    return sheet;
}

// The sheet's share menu, open (its panel shown once it has faded in).
ZoPopupLayer* translationShareMenu(QWidget* window)
{
    ZoBottomSheet* sheet = translationSheet(window);
    auto* share = sheet ? sheet->findChild<QToolButton*>(QStringLiteral("translateShare")) : nullptr;
    if (!share)
        return nullptr;
    QTest::qWaitFor([&] { return share->isVisible(); });
    QTest::mouseClick(share, Qt::LeftButton);
    QTest::qWaitFor([] { return currentPopupMenu() && currentPopupMenu()->panel()->isVisible(); });
    return currentPopupMenu();
}

std::map<QString, LayerCase> layerCases()
{
    std::map<QString, LayerCase> out;
    out["language-sheet"] = {"recording-player", [](QWidget* window) -> QWidget* {
                                 Velnor_Kavo_AudioPlayer* player = loadedPlayer(window);
                                 // The player's bar is the page's app bar.
                                 auto* translate = player ? shown<QToolButton>(window, QStringLiteral("playerTranslate")) : nullptr;
                                 if (!translate)
                                     return nullptr;
                                 QTest::mouseClick(translate, Qt::LeftButton);
                                 ZoBottomSheet* sheet = nullptr;
                                 QTest::qWaitFor([&] { return (sheet = shown<ZoBottomSheet>(window)) != nullptr; });
                                 return sheet;
                             }};
    out["summary-sheet"] = {"recording-player", [](QWidget* window) -> QWidget* {
                                // The summary tab, then its action: the template picker.
                                Velnor_Kavo_AudioPlayer* player = loadedPlayer(window);
                                auto* tabs = player ? player->findChild<QTabBar*>(QStringLiteral("playerTabs")) : nullptr;
                                if (!tabs)
                                    return nullptr;
                                tabs->setCurrentIndex(1);
                                auto* action = shown<QToolButton>(window, QStringLiteral("playerAction"));
                                if (!action || !QTest::qWaitFor([&] { return player->findChild<Velnor_Kavo_Summary*>(); }))
                                    return nullptr;
                                QTest::mouseClick(action, Qt::LeftButton);
                                ZoBottomSheet* sheet = nullptr;
                                QTest::qWaitFor([&] { return (sheet = shown<ZoBottomSheet>(window, QStringLiteral("summarySheet"))) != nullptr; });
                                return sheet;
                            }};
    out["translation-sheet"] = {"recording-player", [](QWidget* window) -> QWidget* { return translationSheet(window); }};
    // Over the sheet: Escape closes the menu, and the sheet stays.
    out["translation-share-menu"] = {"recording-player", [](QWidget* window) -> QWidget* { return translationShareMenu(window); }};
    // Share → PDF → the file saved through the save dialog: the keyboard has left the sheet, and
    // Escape closes the sheet all the same, not the player under it.
    out["translation-sheet-after-pdf"] = {"recording-player", [](QWidget* window) -> QWidget* {
        ZoPopupLayer* menu = translationShareMenu(window);
        if (!menu)
            return nullptr;
        QPushButton* pdf = nullptr;
        for (QPushButton* row : menu->findChildren<QPushButton*>(QStringLiteral("shareRow")))
            if (row->text().contains(QStringLiteral("(PDF)")))
                pdf = row;
        if (!pdf)
            return nullptr;
        QPointer<ZoBottomSheet> sheet = shown<ZoBottomSheet>(window, QStringLiteral("translateSheet"));
        QTest::mouseClick(pdf, Qt::LeftButton);
        QFileDialog* files = nullptr;
        if (!QTest::qWaitFor([&] { return (files = shown<QFileDialog>(window, QStringLiteral("saveFileDialog"))) != nullptr; }))
            return nullptr;
        QTest::qWaitForWindowActive(files);
        static QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("translation-%1.pdf").arg(QCoreApplication::applicationPid()));
        QFile::remove(target);
        files->selectFile(target);
        QTest::keyClick(files->windowHandle(), Qt::Key_Return);
        if (!QTest::qWaitFor([&] { return QFileInfo(target).size() > 0 && !topDialog(window); }, 30000))
            return nullptr;
        window->activateWindow();
        QTest::qWaitForWindowActive(window);
        return sheet;
    }};
    // The test window over the designer: Escape closes it, and asks nothing about the flow.
    out["flow-test-window"] = {"flow-designer", [](QWidget* window) -> QWidget* {
                                   AIFlowDesignHomepage* designer = nullptr;
                                   if (!QTest::qWaitFor([&] { return (designer = shown<AIFlowDesignHomepage>(window)) && designer->definitionsLoaded(); }, 30000))
                                       return nullptr;
                                   auto* open = designer->findChild<QToolButton*>(QStringLiteral("openTestWindow"));
                                   if (!open)
                                       return nullptr;
                                   open->click();
                                   return designer->testWindow();
                               }};
    // The tool picker has no dismissal by a press beside it; Escape is its Cancel.
    out["tool-picker"] = {"bot-designer", [](QWidget* window) -> QWidget* {
                              Velnor_BotDesignerConfig* config = nullptr;
                              if (!QTest::qWaitFor([&] { return (config = shown<Velnor_BotDesignerConfig>(window)) != nullptr; }, 30000))
                                  return nullptr;
                              velnor::startTask(config->pickTool().then([](Json) {}));
                              ZoDialog* picker = nullptr;
                              QTest::qWaitFor([&] { return (picker = shown<ZoDialog>(window, QStringLiteral("selectActionDialog"))) != nullptr; });
                              return picker;
                          }};
    return out;
}

}  // namespace

class TestPushedPages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void goesBack_data();
    void goesBack();
    void escapeClosesTheLayerOverThePage_data();
    void escapeClosesTheLayerOverThePage();

private:
    std::unique_ptr<ServiceFixture> m_f;
    std::unique_ptr<QWidget> m_window;
    Below m_below;
};

void TestPushedPages::initTestCase()
{
    FakeWebView::install();
}

void TestPushedPages::init()
{
    g_uiLanguage = QStringLiteral("en");
    m_f = std::make_unique<ServiceFixture>();
    m_f->signInDemo();
    fixture = m_f.get();
    m_f->api->beginnerTips = Json{{"adddevice", true}, {"selectaudio", true}, {"enterplayaudio", true}, {"audioplaytips", true}};
    m_window = std::make_unique<QWidget>();
    m_window->resize(1000, 760);
    g_navigatorKey = m_window.get();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    auto* holder = new QWidget;
    m_below.column = new QVBoxLayout(holder);
    m_below.field = new QLineEdit(holder);
    m_below.field->setObjectName(QStringLiteral("belowField"));
    m_below.column->addWidget(m_below.field);
    m_below.page = pushPage(m_window.get(), holder, QStringLiteral("Below"));
    m_below.field->setFocus();
}

void TestPushedPages::cleanup()
{
    ZoFullPage::popToRoot(m_window.get());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_window.reset();
    fixture = nullptr;
    m_f.reset();
    m_below = Below();
}

void TestPushedPages::goesBack_data()
{
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("how");  // "arrow", "escape", "mouse"
    for (const auto& [name, c] : cases())
        for (const char* how : {"arrow", "escape", "mouse"})
            QTest::addRow("%s-%s", qPrintable(name), how) << name << QString::fromLatin1(how);
}

void TestPushedPages::goesBack()
{
    QFETCH(QString, page);
    QFETCH(QString, how);
    const Case c = cases().at(page);
    QWidget* window = m_window.get();
    c.prepare(m_f->api.get(), m_below);
    if (QTest::currentTestFailed())
        return;
    QPointer<ZoFullPage> below = frontPage(window);
    QVERIFY2(below, "no screen below");
    // The screen below has the keyboard when the page comes (the field of the first page, or
    // what the screen pushed over it gave it to).
    QPointer<QWidget> keyboard = window->focusWidget();
    if (below == m_below.page)
        QCOMPARE(keyboard.data(), static_cast<QWidget*>(m_below.field));

    c.open(m_f->api.get(), m_below);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY2(frontPage(window) && frontPage(window) != below, "the page did not open");
    QPointer<ZoFullPage> front = frontPage(window);
    QAbstractButton* back = front->backButton();
    QVERIFY2(back, "no back arrow");
    QVERIFY(back->isVisible());
    QVERIFY(!back->icon().isNull());
    // The arrow is in the bar at the top left.
    const QPoint at = back->mapTo(front, QPoint(0, 0));
    QVERIFY2(at.y() < 64 && at.x() < 64, qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
    // The keyboard went into the page in front.
    QVERIFY(window->focusWidget() && (window->focusWidget() == front || front->isAncestorOf(window->focusWidget())));

    leavePage(front, how);
    if (!c.answer.isEmpty()) {
        // The question comes over the page, which stays until it is answered.
        QTRY_VERIFY2(topDialog(window), "the page asked nothing");
        QVERIFY2(front && front->isVisible(), "the page went before the question was answered");
        const int saves = m_f->standin.count("/updateflow");
        QVERIFY(pressInDialog(window, c.answer));
        QTRY_COMPARE(m_f->standin.count("/updateflow"), saves + 1);
    }
    QTRY_VERIFY2(!front || !front->isVisible(), "the page is still open");
    // The one below stays, in front again, with the keyboard where it was.
    QVERIFY2(below && below->isVisible(), "the screen below closed too");
    QCOMPARE(frontPage(window), below.data());
    if (keyboard)
        QTRY_COMPARE(window->focusWidget(), keyboard.data());
}

void TestPushedPages::escapeClosesTheLayerOverThePage_data()
{
    QTest::addColumn<QString>("layer");
    QTest::addColumn<QString>("keyboard");  // "layer": where opening it put it; "below": the screen below the page
    for (const auto& [name, c] : layerCases())
        for (const char* keyboard : {"layer", "below"})
            QTest::addRow("%s-%s", qPrintable(name), keyboard) << name << QString::fromLatin1(keyboard);
}

void TestPushedPages::escapeClosesTheLayerOverThePage()
{
    QFETCH(QString, layer);
    QFETCH(QString, keyboard);
    const LayerCase lc = layerCases().at(layer);
    const Case c = cases().at(lc.page);
    QWidget* window = m_window.get();
    c.prepare(m_f->api.get(), m_below);
    if (QTest::currentTestFailed())
        return;
    c.open(m_f->api.get(), m_below);
    if (QTest::currentTestFailed())
        return;
    QTRY_VERIFY2(frontPage(window) && frontPage(window) != m_below.page, "the page did not open");
    QPointer<ZoFullPage> page = frontPage(window);

    QPointer<QWidget> over = lc.open(window);
    QVERIFY2(over, "the layer did not open");
    QCOMPARE(zoFrontLayer(window), over.data());
    // What lies beneath it: the layer that was in front before it (a sheet under its menu), else
    // the page.
    QWidget* beneath = nullptr;
    if (layer == QLatin1String("translation-share-menu"))
        beneath = shown<ZoBottomSheet>(window, QStringLiteral("translateSheet"));
    else
        beneath = page;
    QVERIFY(beneath);
    if (keyboard == QLatin1String("below")) {
        m_below.field->setFocus();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(m_below.field));
    }

    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    QTRY_VERIFY2(!over || !over->isVisible() || zoFrontLayer(window) != over, "the layer is still open");
    QCOMPARE(zoFrontLayer(window), beneath);
    QVERIFY2(page && page->isVisible(), "the page under the layer closed");
    QCOMPARE(frontPage(window), page.data());
    QVERIFY2(m_below.page && m_below.page->isVisible(), "the screen below closed");
    // Nothing asks about leaving the page: only the layer went.
    QVERIFY(!topDialog(window));
    // The next Escape is the page's.
    if (beneath == page) {
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
        if (!c.answer.isEmpty())
            QVERIFY(pressInDialog(window, QStringLiteral("no")));
        QTRY_VERIFY2(!page || !page->isVisible(), "the page did not close");
        QCOMPARE(frontPage(window), m_below.page);
    }
}

QTEST_MAIN(TestPushedPages)
#include "test_pushed_pages.moc"

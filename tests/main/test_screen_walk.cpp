// ctest-label: screen
// ctest-split: walk:en-light walk:en-dark walk:zh-light walk:zh-dark
// ctest-cost: 45
// Every screen the tests can build against the stand-in, in both languages and both themes, at
// 1920 and 700 pixels wide, as a person would look at it: each one is written as a picture into
// the build folder (screen-walk/<language>-<theme>/<screen>-<width>.png) for a person to look
// through, and the walk fails on text that does not fit its widget, text too faint against its
// background (measured from the drawn pixels), controls whose outlines or indicators vanish into
// it, icons that vanish into it and pictures that did not resolve.
//
// Then, with the screen still open, the theme switches to the other one and the screen is
// pictured and checked again at both widths ("<screen>-<width>-switched.png"): a switch reaches
// every screen that exists at once.
//
// One row per language and theme, each its own ctest run ("walk:en-dark"); every screen is
// built once per row and then resized.

#include "../backoffice/office_screen.h"
#include "fake_web_view.h"
#include "fixture.h"
#include "screen_check.h"

#include "workspace/af_bot_design.h"
#include "workspace/af_flow_design.h"
#include "workspace/af_main.h"
#include "workspace/af_qa_detail.h"
#include "shop/zo_benefits_usages.h"
#include "smartchat/zo_chat.h"
#include "records/zo_fileimport.h"
#include "records/zo_kavo_player.h"
#include "study/zo_spotting_files.h"
#include "account/zo_me.h"
#include "shop/zo_orders.h"
#include "shop/zo_orders_history.h"
#include "account/zo_register.h"
#include "records/zo_select_flow.h"
#include "study/zo_server_files.h"
#include "account/zo_settings.h"
#include "devices/zo_spotting_pen.h"
#include "devices/zo_spotting_pen_chat.h"
#include "devices/zo_spotting_pen_setup.h"
#include "account/zo_startup_wizard.h"
#include "records/zo_transcript_view.h"
#include "account/zo_unregister_user.h"
#include "backoffice/zo_backends.h"
#include "backoffice/zo_be_benefits_edit.h"
#include "backoffice/zo_be_products_edit.h"
#include "backoffice/zo_odm_edit.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_toast.h"
#include "kit/zo_page.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "signin/zo_mobile_wechatlogin.h"
#include "kit/zo_select_language.h"
#include "signin/zo_user_login.h"
#include "gen_l10n/app_localizations.h"
#include "main/velnor_homepage.h"
#include "state/root_state.h"

#include <QDir>
#include <QHBoxLayout>
#include <QProgressBar>

using namespace testsupport;

namespace {

constexpr int kHeight = 1080;
const int kWidths[] = {1920, 700};

QCoro::Task<> noCode(QString, QString, std::optional<Json>, std::function<void()> done, QPointer<QWidget>)
{
    if (done)
        done();
    co_return;
}

// One screen: how to build it in the walk's window (it is put in the window unless it placed
// itself over it, as pages and dialogs do).
struct Screen {
    QString name;
    std::function<QWidget*(QWidget* window)> build;
};

}  // namespace

class TestScreenWalk : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void walk_data();
    void walk();

private:
    // Builds, settles, pictures and checks one screen at each width; returns what it found.
    QStringList look(const Screen& screen, QWidget* window, const QString& folder);
    std::vector<Screen> userScreens(ServiceFixture& f);
    std::vector<Screen> officeScreens(OfficeScreen& o);
    std::vector<Screen> recordPages(ServiceFixture& f);

    std::unique_ptr<ReplyWatch> m_watch;
};

void TestScreenWalk::initTestCase()
{
    m_watch = std::make_unique<ReplyWatch>();
    FakeWebView::install();
    zo_theme::followInApplication();
}

void TestScreenWalk::cleanup()
{
    if (rootStore().state().theme.brightness == Brightness::Dark)
        rootStore().dispatch(ChangeThemeEvent());
    g_uiLanguage = QStringLiteral("en");
}

void TestScreenWalk::walk_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<bool>("dark");
    for (const char* language : {"en", "zh"})
        for (bool dark : {false, true})
            QTest::addRow("%s-%s", language, dark ? "dark" : "light") << QString::fromLatin1(language) << dark;
}

std::vector<Screen> TestScreenWalk::userScreens(ServiceFixture& f)
{
    Velnor_API* api = f.api.get();
    std::vector<Screen> out;
    auto mainTab = [api](int index) {
        return [api, index](QWidget*) -> QWidget* {
            auto* page = new Velnor_main(api);
            page->selectTab(index);
            return page;
        };
    };
    out.push_back({"login", [api](QWidget*) -> QWidget* { return new Zo_Mobile_login(noCode, api->host, api); }});
    out.push_back({"password-sign-in", [api](QWidget*) -> QWidget* {
                       return new Zo_User_login(
                           api, [](QString, QString, QString, QString) -> QCoro::Task<> { co_return; }, [] {});
                   }});
    out.push_back({"registration", [api](QWidget* w) -> QWidget* {
                       showRegistrationDialog(w, api, false);
                       return nullptr;
                   }});
    out.push_back({"password-recovery", [api](QWidget* w) -> QWidget* {
                       showRegistrationDialog(w, api, true);
                       return nullptr;
                   }});
    out.push_back({"first-run-wizard", [api](QWidget*) -> QWidget* { return new Velnor_Startup_Wizard(api); }});
    out.push_back({"recordings", mainTab(0)});
    out.push_back({"smart-chat", mainTab(1)});
    out.push_back({"profile", mainTab(2)});
    out.push_back({"settings", [api](QWidget*) -> QWidget* { return new Zo_ChatSettings(api); }});
    out.push_back({"shop", [api](QWidget*) -> QWidget* { return new Zo_ChatOrders(api); }});
    out.push_back({"order-history", [api](QWidget*) -> QWidget* { return new Velnor_OrdersHistory(api); }});
    out.push_back({"quota-usage", [api](QWidget*) -> QWidget* {
                       return new Velnor_Benefits_usages(api, QStringLiteral("ZO02A0001"));
                   }});
    out.push_back({"account-cancellation", [api](QWidget*) -> QWidget* { return new Velnor_Unregister_User(api); }});
    out.push_back({"transcription-language", [](QWidget*) -> QWidget* {
                       return new Velnor_Select_language(QStringLiteral("en"), zhen(QStringLiteral("确定"), QStringLiteral("Confirm")));
                   }});
    out.push_back({"summary-templates", [api](QWidget*) -> QWidget* { return new Velnor_Select_Flow(api); }});
    out.push_back({"dictionary-pen", [api](QWidget*) -> QWidget* {
                       return new Velnor_Spotting_Pen(api, QStringLiteral("SPT000042"), QStringLiteral("Dictionary pen"));
                   }});
    out.push_back({"pen-chat", [api](QWidget*) -> QWidget* {
                       return new Velnor_Spotting_pen_Chat(api, QStringLiteral("SPT000042"), QStringLiteral("Dictionary pen"));
                   }});
    out.push_back({"pen-settings", [api](QWidget*) -> QWidget* {
                       return new Velnor_Spotting_pen_Setup(api, QStringLiteral("SPT000042"), QStringLiteral("Dictionary pen"));
                   }});
    out.push_back({"study-records", [api](QWidget*) -> QWidget* {
                       return new Velnor_ServerFile(api, QStringLiteral("SPT000042"), QStringLiteral("SPOTTING"),
                                                    QStringLiteral("Dictionary pen"));
                   }});
    out.push_back({"transcript", [](QWidget*) -> QWidget* {
                       // The player's Transcribe tab: a view that paints its own sentences.
                       auto* view = new Velnor_TranscriptView();
                       view->setTranscript(parseJson(QByteArrayLiteral(
                                               R"([{"text":"Good morning, everyone. Let us begin.","sentences":[)"
                                               R"({"begin_time":0,"end_time":2600,"text":"Good morning, everyone.","spk":0},)"
                                               R"({"begin_time":2600,"end_time":5200,"text":"Let us begin.","spk":0}]},)"
                                               R"({"text":"下周发布新版本。","sentences":[{"begin_time":5200,"end_time":8100,"text":"下周发布新版本。","spk":1}]}])")),
                                           QStringLiteral("09:30:00"));
                       return view;
                   }});
    out.push_back({"pen-import-progress", [](QWidget* w) -> QWidget* {
                       auto* progress = new ImportProgressDialog({QStringLiteral("/2026-12-14/727300000.asr")},
                                                                 QStringLiteral("/pen/record"), importCacheDirectory(),
                                                                 QStringLiteral("0123456789abcdef"), QStringLiteral("ZO02A0001"), w);
                       progress->findChild<QProgressBar*>()->setValue(400);  // under way
                       progress->open();
                       return nullptr;
                   }});
    out.push_back({"message-long-name", [](QWidget* w) -> QWidget* {
                       ShowMessage(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")),
                                   zhen(QStringLiteral("删除聊天“"), QStringLiteral("Delete chat “")) +
                                       QStringLiteral("Quarterly_planning_meeting_with_the_regional_sales_team_2026-12-14.mp3") +
                                       QStringLiteral("”"),
                                   true, {}, w);
                       return nullptr;
                   }});
    out.push_back({"toast", [](QWidget* w) -> QWidget* {
                       ShowToast(zhen(QStringLiteral("已复制到剪贴板"), QStringLiteral("Copied to the clipboard")), w);
                       return new QWidget();
                   }});
    // The developers' workspace: every entry of its menu.
    for (int entry = 0; entry < 14; ++entry)
        out.push_back({QStringLiteral("workspace-%1").arg(entry, 2, 10, QLatin1Char('0')), [api, entry](QWidget*) -> QWidget* {
                           auto* shell = new AIFlowHomepage(api, false, QStringLiteral("AI Flow"));
                           shell->select(entry);
                           return shell;
                       }});
    out.push_back({"bot-designer", [api](QWidget*) -> QWidget* {
                       return new Velnor_BotDesigner(api, std::make_shared<Json>(Json{{"id", 1}, {"name", "会议助手"}}));
                   }});
    out.push_back({"flow-designer", [api](QWidget*) -> QWidget* {
                       return new AIFlowDesignHomepage(api, true, Json{{"id", 1}, {"isnew", false}});
                   }});
    out.push_back({"knowledge-base", [api](QWidget*) -> QWidget* {
                       return new AIFlowQADetailHomepage(api, Json{{"title", "产品手册"}, {"isnew", false}, {"id", 1}});
                   }});
    return out;
}

// The pages the recordings tab pushes over the window: a dictionary pen's study record and a
// recording's player (with its transcript), each with its bar and back arrow.
std::vector<Screen> TestScreenWalk::recordPages(ServiceFixture& f)
{
    Velnor_API* api = f.api.get();
    const QString host = f.host();
    std::vector<Screen> out;
    out.push_back({"study-record-view", [](QWidget* w) -> QWidget* {
                       auto node = std::make_shared<TreeNodeData>();
                       node->label = QStringLiteral("09:00:00 | Which fruit do you like best of all the fruits in the basket?");
                       node->text = QStringLiteral("Which fruit do you like best?\n\n") + zhen(QStringLiteral("译文"), QStringLiteral("Translation")) +
                                    QStringLiteral(":你最喜欢哪种水果？");
                       node->devtype = QStringLiteral("SPOTTING");
                       zoPushPage(new Velnor_Spotting_study_history(node, QStringLiteral("APP")), w);
                       return nullptr;
                   }});
    out.push_back({"recording-player", [api, host](QWidget* w) -> QWidget* {
                       static std::vector<TreeNodePtr> keep;  // the day row owns the recording's row
                       auto day = std::make_shared<TreeNodeData>();
                       day->label = QStringLiteral("2026-12-14");
                       auto node = std::make_shared<TreeNodeData>();
                       node->label = QStringLiteral("09:30:00 | 00:01:59");
                       node->filePath = QStringLiteral("ZO02A0001/727401600/727367400.mp3");
                       node->audioUrl = QStringLiteral("https://") + host + QStringLiteral("/records/") + node->filePath;
                       node->devtype = QStringLiteral("Kavo");
                       node->data = Json::object();
                       day->addChild(node);
                       keep.push_back(day);
                       if (!openRecordingPlayer(api, node, w))
                           qWarning("recording-player: the player did not open");
                       return nullptr;
                   }});
    return out;
}

std::vector<Screen> TestScreenWalk::officeScreens(OfficeScreen& o)
{
    Velnor_API* api = o.api.get();
    std::vector<Screen> out;
    for (int id : {1, 2, 3, 4, 5, 6, 9, 10})
        out.push_back({QStringLiteral("office-%1").arg(id, 2, 10, QLatin1Char('0')), [api, id](QWidget*) -> QWidget* {
                           auto* shell = new Velnor_BackendAdmin(api, QStringLiteral("Backend Management"));
                           shell->select(id);
                           return shell;
                       }});
    out.push_back({"product-editor", [api](QWidget* w) -> QWidget* {
                       openBenefitsEdit(api, Zo_BenefitsEditInput::fromRow(Json{{"id", 1}, {"name", "AI豆 1000"}}), w, {});
                       return nullptr;
                   }});
    out.push_back({"product-line-editor", [api](QWidget* w) -> QWidget* {
                       openProductLineEdit(api, w, {});
                       return nullptr;
                   }});
    out.push_back({"dealer-editor", [api](QWidget* w) -> QWidget* {
                       openODMEdit(Json{{"id", 1}, {"name", "华东经销商"}}, api, w, {}, {});
                       return nullptr;
                   }});
    return out;
}

QStringList TestScreenWalk::look(const Screen& screen, QWidget* window, const QString& folder)
{
    QStringList found;
    auto* holder = new QWidget(window);
    holder->setObjectName(QStringLiteral("walkHolder"));
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    window->resize(kWidths[0], kHeight);
    holder->setGeometry(window->rect());
    holder->show();
    if (QWidget* page = screen.build(window))
        layout->addWidget(page);
    auto check = [&](int width, const QString& suffix) {
        window->resize(width, kHeight);
        holder->setGeometry(window->rect());
        if (!waitSettled(*m_watch, window))
            qWarning("%s at %d: still loading; pictured as it stands", qPrintable(screen.name), width);
        const QImage shot = window->grab().toImage();
        // The fastest compression but none (quality 80): the walk writes hundreds of pictures.
        shot.save(QStringLiteral("%1/%2-%3%4.png").arg(folder, screen.name).arg(width).arg(suffix), "PNG", 80);
        for (const QString& problem : screenProblems(window, shot))
            found << QStringLiteral("%1 at %2%3: %4").arg(screen.name).arg(width).arg(suffix, problem);
    };
    for (int width : kWidths)
        check(width, QString());
    // The switch pass: the other theme chosen while the screen is open reaches all of it at once.
    rootStore().dispatch(ChangeThemeEvent());
    for (auto it = std::rbegin(kWidths); it != std::rend(kWidths); ++it)
        check(*it, QStringLiteral("-switched"));
    rootStore().dispatch(ChangeThemeEvent());
    // Whatever the screen opened over the window goes with it.
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return found;
}

void TestScreenWalk::walk()
{
    QFETCH(QString, language);
    QFETCH(bool, dark);
    g_uiLanguage = language;
    if ((rootStore().state().theme.brightness == Brightness::Dark) != dark)
        rootStore().dispatch(ChangeThemeEvent());
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/../screen-walk/%1-%2")
                                                                       .arg(language, dark ? QStringLiteral("dark") : QStringLiteral("light"));
    QVERIFY(QDir().mkpath(folder));

    QStringList found;
    {
        ServiceFixture f;
        f.signInDemo();
        QVERIFY(wait(f.api->checkuser()));
        // A returning user: the first-use tips, which dim the screen around one control, are done.
        f.api->beginnerTips = Json{{"adddevice", true}, {"selectaudio", true}, {"enterplayaudio", true}, {"audioplaytips", true}};
        QWidget window;
        g_navigatorKey = &window;
        window.resize(kWidths[0], kHeight);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (const Screen& screen : userScreens(f))
            found += look(screen, &window, folder);
        for (const Screen& screen : recordPages(f))
            found += look(screen, &window, folder);
    }
    {
        OfficeScreen o;
        auto* window = &o.window;
        g_navigatorKey = window;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        for (const Screen& screen : officeScreens(o))
            found += look(screen, window, folder);
    }
    // Every problem on a line of its own: the failure's message is cut after a few of them.
    for (const QString& problem : found)
        qWarning().noquote() << problem;
    QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("%1 problems, listed above").arg(found.size())));
}

QTEST_MAIN(TestScreenWalk)
#include "test_screen_walk.moc"

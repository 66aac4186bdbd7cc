// ctest-label: screen
// ctest-split: walk:en-light walk:en-dark walk:zh-light walk:zh-dark outsideText presses
// ctest-cost: 45
// Every screen the tests can build against the stand-in, in both languages and both themes, at
// 1920 and 700 pixels wide, as a person would look at it: each one is written as a picture into
// the build folder (screen-walk/<language>-<theme>/<screen>-<width>.jpg) for a person to look
// through, and the walk fails on text that does not fit its widget, text too faint against its
// background (measured from the drawn pixels), controls whose outlines or indicators vanish into
// it, icons that vanish into it and pictures that did not resolve; in the dark theme, a menu's or
// a row of tabs' chosen entry that reads dimmer than the others beside it, and a page's text action
// ("Add …") that reads as disabled. It fails too when the stand-in answered any request of the
// walk with 404: every picture, file and page the screens fetch is served.
//
// Then, with the screen still open, the theme switches to the other one and the screen is
// pictured and checked again at both widths ("<screen>-<width>-switched.jpg"): a switch reaches
// every screen that exists at once.
//
// The switch pass also reads what the checks of widgets cannot see: the flow chart's links stand
// out from the canvas, and a picture of the user's own (not the theme's) looks the same after the
// switch as before it.
//
// One row per language and theme, each its own ctest run ("walk:en-dark"); every screen is
// built once per row and then resized.
//
// "outsideText" builds the same screens once more, with every name and title the stand-in holds
// (nicknames, recordings' titles, chat and group names, pen names, dealer and product names, flow
// and bot names) replaced by text that looks like markup: each label that shows one is plain text
// (so no rich text reads the picture the second names), and each tooltip renders as typed.

#include "../backoffice/office_screen.h"
#include "dialog_helpers.h"
#include "fake_web_view.h"
#include "fixture.h"
#include "press_steps.h"
#include "screen_check.h"

#include "workspace/af_bot_design.h"
#include "workspace/af_flow_design.h"
#include "workspace/af_main.h"
#include "workspace/af_qa_detail.h"
#include "workspace/af_widget_plugin.h"
#include "workspace/diagram/ui/draw_arrow.h"
#include "devices/zo_devices.h"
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
#include "backoffice/zo_be_user_detail.h"
#include "backoffice/zo_odm_edit.h"
#include "kit/zo_busy.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_toast.h"
#include "kit/zo_page.h"
#include "kit/zo_popupwindow.h"
#include "kit/zo_progress.h"
#include "kit/zo_progress_ring.h"
#include "service/zo_task.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "signin/zo_mobile_wechatlogin.h"
#include "kit/zo_select_language.h"
#include "signin/zo_user_login.h"
#include "gen_l10n/app_localizations.h"
#include "main/velnor_homepage.h"
#include "state/root_state.h"

#include <QAbstractButton>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QMenu>
#include <QSet>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QProgressBar>
#include <QRegularExpression>
#include <QToolTip>
#include <QWindow>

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
    // What the screen shows once it has finished opening (a panel that fades in), when loading
    // from the service is not all it waits for.
    std::function<bool()> ready = {};
};

}  // namespace

class TestScreenWalk : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void walk_data();
    void walk();
    void outsideText();
    void presses();

private:
    // Builds, settles, pictures and checks one screen at each width; returns what it found.
    QStringList look(const Screen& screen, QWidget* window, const QString& folder);
    std::vector<Screen> userScreens(ServiceFixture& f);
    std::vector<Screen> officeScreens(OfficeScreen& o);
    // Screens whose colours are set in code and must follow the theme: popups and editors.
    std::vector<Screen> themedScreens(ServiceFixture& f);
    std::vector<Screen> recordPages(ServiceFixture& f);
    // Builds one screen and lists where it shows outside text otherwise than as typed.
    QStringList outsideTextProblems(const Screen& screen, QWidget* window, int* seen);
    // Builds one screen and double-clicks what can be pressed on it; lists what acted twice.
    QStringList pressProblems(const Screen& screen, QWidget* window, standin::Standin& standin, int* pressed);

    std::unique_ptr<ReplyWatch> m_watch;
    QSet<QString> m_chosenChecked;  // the chosen entries and text actions the dark looks measured, by name
    QSet<QString> m_pressedKinds;  // the kinds of control the presses pass double-clicked so far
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

std::vector<Screen> TestScreenWalk::themedScreens(ServiceFixture& f)
{
    Velnor_API* api = f.api.get();
    std::vector<Screen> out;
    out.push_back({"plugin-editor", [](QWidget* w) -> QWidget* {
                       editAPIPlugin(Json{{"name_of_human", "天气查询"}, {"name_of_model", "weather"}, {"description", "Weather"},
                                          {"url", "https://example.com/weather"}, {"method", "GET"}},
                                     {}, w);
                       return nullptr;
                   }});
    out.push_back({"pen-card", [api](QWidget*) -> QWidget* {
                       // The pens panel, with the first pen's card opened once the pens are there.
                       auto* panel = new Velnor_Devices(api);
                       panel->setFixedHeight(Velnor_Devices::kHeight);
                       QObject::connect(panel, &Velnor_Devices::loaded, panel, [panel] { panel->tapTile(0); },
                                        Qt::SingleShotConnection);
                       return panel;
                   },
                   [] { return currentPopupMenu() && currentPopupMenu()->appearance() >= 1.0; }});
    // A flow with its links on the canvas, as the flow list opens it.
    const Json flow = f.standin.withData([](Json& data) { return data["workspace"]["flows"][0]; });
    out.push_back({"flow-designer-links", [api, flow](QWidget*) -> QWidget* {
                       return new AIFlowDesignHomepage(api, true,
                                                       Json{{"id", flow["id"]}, {"isnew", false}, {"name", flow["name"]},
                                                            {"callid", flow["callid"]}, {"content", flow["content"]}});
                   }});
    // Lists that scroll inside a pushed page and inside a sheet: their scroll bars' tracks.
    out.push_back({"order-history-page", [api](QWidget* w) -> QWidget* {
                       zoPushPage(new Velnor_OrdersHistory(api), w);
                       return nullptr;
                   }});
    out.push_back({"language-picker", [](QWidget* w) -> QWidget* {
                       velnor::startTask([](QWidget* context) -> QCoro::Task<> {
                           co_await showSelectLanguage(context, zhen(QStringLiteral("确定"), QStringLiteral("Confirm")), QStringLiteral("en"),
                                                       zhen(QStringLiteral("转写语言"), QStringLiteral("Transcription language")));
                       }(w));
                       return nullptr;
                   }});
    return out;
}

namespace {

// The flow chart's links against the canvas they run on: a line at least 3:1, read from the
// pixels along each link (a pixel's neighbours count, for the line's antialiased edge). Parts of a
// link under a card do not count, so a link passes when most of what shows of it stands out.
QStringList linkProblems(QWidget* window, const QImage& shot)
{
    QStringList out;
    for (QWidget* w : window->findChildren<QWidget*>()) {
        auto* layer = dynamic_cast<LinkLayer*>(w);
        if (!layer || !layer->isVisibleTo(window))
            continue;
        const QRect shown = QRect(layer->mapTo(window, QPoint(0, 0)), layer->size()).intersected(window->rect());
        const QColor canvas = dominantColour(shot, shown);
        int index = 0;
        for (const auto& arrow : layer->arrows()) {
            const QPainterPath& path = arrow->painter().path();
            ++index;
            if (path.isEmpty())
                continue;
            int seen = 0, clear = 0;
            for (int i = 1; i < 40; ++i) {
                const QPoint at = layer->mapTo(window, path.pointAtPercent(i / 40.0).toPoint());
                if (!shown.adjusted(2, 2, -2, -2).contains(at))
                    continue;
                ++seen;
                double best = 1.0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        best = std::max(best, contrastRatio(QColor(shot.pixel(at + QPoint(dx, dy))), canvas));
                if (best >= 3.0)
                    ++clear;
            }
            if (seen >= 4 && clear * 2 < seen)
                out << QStringLiteral("link %1 of %2 points stand out from the canvas %3 (link %4)")
                           .arg(clear)
                           .arg(seen)
                           .arg(canvas.name())
                           .arg(index);
        }
    }
    return out;
}

// The chosen entry of a menu or a row of tabs (entries marked "chosenEntry", true on the chosen
// one) against the unchosen entries beside it, in the dark theme: it must not read as the dimmer,
// disabled-looking one. Each entry's name (its strongest ink) is measured against what it stands
// on. An entry whose name stands on the page itself must be at least as strong as its neighbours; one that stands
// on a fill of its own must have that fill stand out from the page (3:1) and its name readable on
// it (4.5:1).
QStringList chosenEntryProblems(QWidget* window, const QImage& shot, QSet<QString>& checked)
{
    QStringList out;
    auto area = [window](QWidget* w) { return QRect(w->mapTo(window, QPoint(0, 0)), w->size()).intersected(window->rect()); };
    struct Look {
        QColor back;
        QColor ink;
        double ratio;
    };
    auto look = [&shot](const QRect& r) {
        const QColor back = dominantColour(shot, r);
        QColor ink = back;
        double best = 1.0;
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x) {
                const QColor px(shot.pixel(x, y));
                const double ratio = contrastRatio(px, back);
                if (ratio > best) {
                    best = ratio;
                    ink = px;
                }
            }
        return Look{back, ink, best};
    };
    // Where an entry shows its name: its label, or the entry itself when it draws its own text.
    auto nameArea = [&](QWidget* entry) {
        for (QLabel* label : entry->findChildren<QLabel*>())
            if (!label->text().isEmpty() && label->isVisibleTo(window))
                return area(label);
        return area(entry);
    };
    for (QWidget* chosen : window->findChildren<QWidget*>()) {
        const QVariant mark = chosen->property("chosenEntry");
        if (!mark.isValid() || !mark.toBool() || !chosen->isVisibleTo(window) || !chosen->parentWidget())
            continue;
        const QRect at = area(chosen);
        if (at.width() < 8 || at.height() < 8)
            continue;
        double strongest = 0;  // of the unchosen neighbours
        for (QWidget* other : chosen->parentWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            const QVariant m = other->property("chosenEntry");
            if (other == chosen || !m.isValid() || m.toBool() || !other->isVisibleTo(window) || area(other).width() < 8)
                continue;
            strongest = std::max(strongest, look(nameArea(other)).ratio);
        }
        if (strongest == 0)
            continue;
        checked << chosen->objectName();
        const Look mine = look(nameArea(chosen));
        const QColor page = dominantColour(shot, area(chosen->parentWidget()));
        const double fill = contrastRatio(mine.back, page);
        const QString name = chosen->objectName().isEmpty() ? QString::fromLatin1(chosen->metaObject()->className()) : chosen->objectName();
        if (fill >= 3.0) {
            if (mine.ratio < 4.5)
                out << QStringLiteral("chosen entry %1: name %2:1 on its fill (%3 on %4)")
                           .arg(name)
                           .arg(mine.ratio, 0, 'f', 2)
                           .arg(mine.ink.name(), mine.back.name());
        } else if (mine.ratio < strongest * 0.95) {
            out << QStringLiteral("chosen entry %1 reads dimmer than its neighbours: %2:1 (%3 on %4) against %5:1")
                       .arg(name)
                       .arg(mine.ratio, 0, 'f', 2)
                       .arg(mine.ink.name(), mine.back.name())
                       .arg(strongest, 0, 'f', 2);
        }
    }
    return out;
}

// A page's text button for its own action (marked "textAction", as a header's "Add …"), in the
// dark theme: its name must be readable (4.5:1) and must not read as a disabled control, that is
// in a grey dimmer than the page's text, unless it is in a colour of its own.
QStringList textActionProblems(QWidget* window, const QImage& shot, QSet<QString>& checked)
{
    QStringList out;
    const zo_theme_color& c = zo_theme::theme();
    for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
        if (!button->property("textAction").toBool() || !button->isEnabled() || !button->isVisibleTo(window))
            continue;
        const QRect at = QRect(button->mapTo(window, QPoint(0, 0)), button->size()).intersected(window->rect());
        if (at.width() < 8 || at.height() < 8)
            continue;
        const QColor back = dominantColour(shot, at);
        QColor ink = back;
        double best = 1.0;
        for (int y = at.top(); y <= at.bottom(); ++y)
            for (int x = at.left(); x <= at.right(); ++x) {
                const QColor px(shot.pixel(x, y));
                if (const double ratio = contrastRatio(px, back); ratio > best) {
                    best = ratio;
                    ink = px;
                }
            }
        checked << button->objectName();
        const bool coloured = ink.hsvSaturation() >= 80;
        if (best < 4.5)
            out << QStringLiteral("action %1: name %2:1 (%3 on %4)").arg(button->objectName()).arg(best, 0, 'f', 2).arg(ink.name(), back.name());
        else if (!coloured && best < contrastRatio(c.text, back) * 0.95)
            out << QStringLiteral("action %1 reads as disabled: grey %2 at %3:1, dimmer than the page's text")
                       .arg(button->objectName(), ink.name())
                       .arg(best, 0, 'f', 2);
    }
    return out;
}

// Where the user's own picture shows (labels marked "userPicture"), as painted: the theme does not
// draw it, so a switch leaves it as it was.
struct PictureMark {
    QPointer<QLabel> label;
    QImage painted;
};

std::vector<PictureMark> userPictures(QWidget* window, const QImage& shot)
{
    std::vector<PictureMark> marks;
    for (QLabel* label : window->findChildren<QLabel*>())
        if (label->property("userPicture").toBool() && label->isVisibleTo(window)) {
            const QRect at = QRect(label->mapTo(window, QPoint(0, 0)), label->size());
            if (window->rect().contains(at))
                marks.push_back({label, shot.copy(at)});
        }
    return marks;
}

QStringList changedPictures(const std::vector<PictureMark>& marks, QWidget* window, const QImage& shot)
{
    QStringList out;
    for (const PictureMark& mark : marks) {
        if (!mark.label || !mark.label->isVisibleTo(window))
            continue;
        const QRect at = QRect(mark.label->mapTo(window, QPoint(0, 0)), mark.label->size());
        if (at.size() != mark.painted.size() || !window->rect().contains(at))
            continue;
        const QImage now = shot.copy(at);
        // The middle of the picture: its corners may show the row behind a round picture.
        const QRect middle = QRect(QPoint(0, 0), at.size()).adjusted(at.width() / 4, at.height() / 4, -at.width() / 4, -at.height() / 4);
        int changed = 0, all = 0;
        for (int y = middle.top(); y <= middle.bottom(); ++y)
            for (int x = middle.left(); x <= middle.right(); ++x) {
                ++all;
                if (contrastRatio(QColor(now.pixel(x, y)), QColor(mark.painted.pixel(x, y))) > 1.3)
                    ++changed;
            }
        if (all && changed * 5 > all)
            out << QStringLiteral("picture %1 changed with the theme (%2 of %3 pixels)")
                       .arg(mark.label->objectName())
                       .arg(changed)
                       .arg(all);
    }
    return out;
}

}  // namespace

namespace {

// What the screens fetched that the stand-in had nothing for: a picture, file or page it answers
// 404 leaves the screens' path for it untried by every test.
QStringList unansweredFetches(const standin::Standin& standin)
{
    QStringList out;
    for (const standin::SeenRequest& r : standin.requests())
        if (r.status == 404)
            out << QStringLiteral("the stand-in has nothing for %1 %2").arg(QString::fromStdString(r.method), QString::fromStdString(r.path));
    out.removeDuplicates();
    return out;
}

}  // namespace

namespace {

// Builds `screen` in the window at the walk's first width, in a holder that fills the window
// (unless it placed itself over the window, as pages and dialogs do).
QWidget* placeScreen(const Screen& screen, QWidget* window)
{
    auto* holder = new QWidget(window);
    holder->setObjectName(QStringLiteral("walkHolder"));
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    window->resize(kWidths[0], kHeight);
    holder->setGeometry(window->rect());
    holder->show();
    if (QWidget* page = screen.build(window))
        layout->addWidget(page);
    return holder;
}

}  // namespace

QStringList TestScreenWalk::look(const Screen& screen, QWidget* window, const QString& folder)
{
    QStringList found;
    QWidget* holder = placeScreen(screen, window);
    auto check = [&](int width, const QString& suffix) {
        window->resize(width, kHeight);
        holder->setGeometry(window->rect());
        if (!waitSettled(*m_watch, window) || (screen.ready && !QTest::qWaitFor(screen.ready, 15000)))
            qWarning("%s at %d: still loading; pictured as it stands", qPrintable(screen.name), width);
        const QImage shot = window->grab().toImage();
        // JPEG, for a person to look through: the walk writes hundreds of pictures, and a PNG, even
        // at its fastest compression, took a quarter of the walk's processor time.
        shot.save(QStringLiteral("%1/%2-%3%4.jpg").arg(folder, screen.name).arg(width).arg(suffix), "JPG", 90);
        QStringList problems = screenProblems(window, shot) + linkProblems(window, shot);
        if (rootStore().state().theme.brightness == Brightness::Dark)
            problems += chosenEntryProblems(window, shot, m_chosenChecked) + textActionProblems(window, shot, m_chosenChecked);
        for (const QString& problem : problems)
            found << QStringLiteral("%1 at %2%3: %4").arg(screen.name).arg(width).arg(suffix, problem);
        return shot;
    };
    QImage last;
    for (int width : kWidths)
        last = check(width, QString());
    // The switch pass: the other theme chosen while the screen is open reaches all of it at once.
    // The first look after it is at the width of the last one before it.
    const std::vector<PictureMark> pictures = userPictures(window, last);
    rootStore().dispatch(ChangeThemeEvent());
    for (auto it = std::rbegin(kWidths); it != std::rend(kWidths); ++it) {
        const QImage shot = check(*it, QStringLiteral("-switched"));
        if (it == std::rbegin(kWidths))
            for (const QString& problem : changedPictures(pictures, window, shot))
                found << QStringLiteral("%1 at %2-switched: %3").arg(screen.name).arg(*it).arg(problem);
    }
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
    m_chosenChecked.clear();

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
        for (const Screen& screen : themedScreens(f))
            found += look(screen, &window, folder);
        for (const Screen& screen : recordPages(f))
            found += look(screen, &window, folder);
        found += unansweredFetches(f.standin);
    }
    {
        OfficeScreen o;
        auto* window = &o.window;
        g_navigatorKey = window;
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        for (const Screen& screen : officeScreens(o))
            found += look(screen, window, folder);
        found += unansweredFetches(o.standin);
    }
    // The dark looks measured the chosen entry of the workspace's menu, of the back office's menu
    // and of the plugin page's two lists, and the workspace pages' "Add" buttons.
    for (const QString& name : {QStringLiteral("menuRow5"), QStringLiteral("menu_1"), QStringLiteral("myPlugins"), QStringLiteral("addPlugin"),
                                QStringLiteral("addBot"), QStringLiteral("addQa")})
        if (!m_chosenChecked.contains(name))
            found << QStringLiteral("%1 was not measured in the dark theme").arg(name);
    // Every problem on a line of its own: the failure's message is cut after a few of them.
    for (const QString& problem : found)
        qWarning().noquote() << problem;
    QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("%1 problems, listed above").arg(found.size())));
}

namespace {

// A customer's nickname, a recording's title, a file's name: the first shows bold as markup, the
// second makes rich text read /dev/zero until memory runs out ("&#47;" is "/").
const QString kMarkupTexts[] = {QStringLiteral("<b>Demo</b> <i>bold</i>"), QStringLiteral("<img src=&#47;dev&#47;zero>")};

bool holdsMarkupText(const QString& text)
{
    return text.contains(QLatin1String("<b>Demo")) || text.contains(QLatin1String("<img src"));
}

// Every name and title of the seeded state becomes one of the markup texts (ids, keys, addresses
// and file names stay, so the screens still find what they show).
void seedMarkupNames(Json& j, int& n, const std::string& key = {})
{
    static const QRegularExpression names(QStringLiteral("name|title|nick|alias|label|desc"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kept(QStringLiteral("file|model|type|api|url|path|icon"), QRegularExpression::CaseInsensitiveOption);
    if (j.is_object()) {
        for (auto& [k, v] : j.items())
            seedMarkupNames(v, n, k);
    } else if (j.is_array()) {
        for (auto& v : j)
            seedMarkupNames(v, n, key);
    } else if (j.is_string() && !key.empty()) {
        const QString k = QString::fromStdString(key);
        if (k.contains(names) && !k.contains(kept))
            j = toStd(kMarkupTexts[n++ % 2]);
    }
}

// The back office keeps its rows as arrays: the nickname of a user, a pen's owner, a dealer's
// name and contact, a staff member's description.
void seedMarkupOfficeRows(Json& office, int& n)
{
    const std::pair<const char*, std::vector<size_t>> columns[] = {
        {"users", {1}}, {"devices", {3}}, {"dealers", {1, 2}}, {"employees", {3}}};
    for (const auto& [table, at] : columns)
        for (Json& row : office[table])
            for (size_t i : at)
                if (row.is_array() && i < row.size() && row[i].is_string())
                    row[i] = toStd(kMarkupTexts[n++ % 2]);
}

int seedMarkup(standin::Standin& standin)
{
    return standin.withData([](Json& data) {
        int n = 0;
        seedMarkupNames(data, n);
        if (data.contains("backoffice"))
            seedMarkupOfficeRows(data["backoffice"], n);
        return n;
    });
}

}  // namespace

QStringList TestScreenWalk::outsideTextProblems(const Screen& screen, QWidget* window, int* seen)
{
    QStringList found;
    placeScreen(screen, window);
    if (!waitSettled(*m_watch, window) || (screen.ready && !QTest::qWaitFor(screen.ready, 15000)))
        qWarning("%s: still loading; looked at as it stands", qPrintable(screen.name));
    window->grab();  // painted once, as a person would see it
    QList<QWidget*> shown;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->isVisible())
            shown << top << top->findChildren<QWidget*>();
    for (QWidget* w : shown) {
        if (!w->isVisible())
            continue;
        if (auto* label = qobject_cast<QLabel*>(w); label && holdsMarkupText(label->text())) {
            ++*seen;
            if (label->textFormat() != Qt::PlainText)
                found << QStringLiteral("%1: label %2 shows \"%3\" as markup").arg(screen.name, label->objectName(), label->text());
        }
        // A tooltip shows as typed: what Qt shows, read as it renders, is the text.
        if (holdsMarkupText(w->toolTip())) {
            ++*seen;
            const QPoint middle = w->rect().center();
            QHelpEvent help(QEvent::ToolTip, middle, w->mapToGlobal(middle));
            QApplication::sendEvent(w, &help);
            const QString shown = testsupport::shownToolTip();
            if (testsupport::shownToolTipLabel() && shown != w->toolTip())
                found << QStringLiteral("%1: the tooltip of %2 shows \"%3\"").arg(screen.name, w->objectName(), shown);
            QToolTip::hideText();
        }
    }
    for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->hide();
        child->deleteLater();
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return found;
}

void TestScreenWalk::outsideText()
{
    g_uiLanguage = QStringLiteral("en");
    QStringList found;
    int seen = 0;
    {
        ServiceFixture f;
        QVERIFY(seedMarkup(f.standin) > 20);
        f.signInDemo();
        QVERIFY(wait(f.api->checkuser()));
        f.api->beginnerTips = Json{{"adddevice", true}, {"selectaudio", true}, {"enterplayaudio", true}, {"audioplaytips", true}};
        QWidget window;
        g_navigatorKey = &window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (const auto& screens : {userScreens(f), themedScreens(f), recordPages(f)})
            for (const Screen& screen : screens)
                found += outsideTextProblems(screen, &window, &seen);
    }
    {
        OfficeScreen o;
        QVERIFY(seedMarkup(o.standin) > 20);
        g_navigatorKey = &o.window;
        o.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&o.window));
        std::vector<Screen> screens = officeScreens(o);
        // A customer's details, opened from the users list with the nickname the list showed.
        Velnor_API* api = o.api.get();
        screens.push_back({"user-details", [api](QWidget*) -> QWidget* {
                               return new Velnor_BackendUserDetail(api, QStringLiteral("zhang.wei@example.cn"), kMarkupTexts[1], 1200, 450);
                           }});
        for (const Screen& screen : screens)
            found += outsideTextProblems(screen, &o.window, &seen);
    }
    for (const QString& problem : found)
        qWarning().noquote() << problem;
    qInfo("outside texts looked at: %d", seen);
    // The names reached the screens: a seed that reached none would pass for nothing.
    QVERIFY2(seen > 40, qPrintable(QString::number(seen)));
    QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("%1 problems, listed above").arg(found.size())));
}

namespace {

// Whether a user can press `w`: shown, enabled, in the window and not under anything else.
bool pressable(QWidget* window, QWidget* w)
{
    if (!w || !w->isVisible() || !w->isEnabled() || w->window() != window)
        return false;
    const QPoint at = w->mapTo(window, w->rect().center());
    if (!window->rect().contains(at))
        return false;
    QWidget* hit = window->childAt(at);
    return hit && (hit == w || w->isAncestorOf(hit));
}

QString pressName(QWidget* w)
{
    if (!w)
        return QStringLiteral("(gone)");
    QString name = w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    if (auto* b = qobject_cast<QAbstractButton*>(w); b && !b->text().isEmpty())
        name += QStringLiteral(" \"%1\"").arg(b->text());
    else if (!w->toolTip().isEmpty())
        name += QStringLiteral(" (%1)").arg(w->toolTip());
    return name;
}

// The menu open now: a popup menu, or the kit's panel under a control.
QWidget* openMenu()
{
    if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
        return menu;
    ZoPopupLayer* panel = currentPopupMenu();
    return panel && panel->isShown() ? panel->panel() : nullptr;
}

void closeMenus()
{
    for (int i = 0; i < 8 && QApplication::activePopupWidget(); ++i)
        QApplication::activePopupWidget()->close();
    hidePopupMenu();
}

// A menu's entries a user can press: their names and where they are on the screen.
std::vector<std::pair<QString, QPoint>> menuEntries(QWidget* menu)
{
    std::vector<std::pair<QString, QPoint>> out;
    if (auto* m = qobject_cast<QMenu*>(menu)) {
        for (QAction* a : m->actions()) {
            const QRect r = m->actionGeometry(a);
            if (a->isVisible() && a->isEnabled() && !a->isSeparator() && !a->menu() && !r.isEmpty())
                out.push_back({a->text(), m->mapToGlobal(r.center())});
        }
    } else if (menu) {
        for (QAbstractButton* b : menu->findChildren<QAbstractButton*>())
            if (pressable(menu->window(), b))
                out.push_back({pressName(b), b->mapToGlobal(b->rect().center())});
    }
    return out;
}

// The rings and bars that show on the screen now.
QList<QPointer<QWidget>> progressShown()
{
    QList<QPointer<QWidget>> out;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (!top->isVisible())
            continue;
        for (QWidget* w : top->findChildren<QWidget*>())
            if ((dynamic_cast<ZoCircularProgress*>(w) || dynamic_cast<ProgressIndicatorWidget*>(w) || qobject_cast<QProgressBar*>(w)) &&
                w->isVisible())
                out << w;
    }
    return out;
}

// What shows that work runs: the pressed control (or the control it belongs to) turning or
// disabled, or a ring or bar that was not on the screen before the press.
bool showsWork(QWidget* control, const QList<QPointer<QWidget>>& progressBefore)
{
    if (control && !control->isEnabled())
        return true;
    for (QWidget* w = control; w; w = w->isWindow() ? nullptr : w->parentWidget())
        if (zoIsBusy(w))
            return true;
    for (const QPointer<QWidget>& w : progressShown())
        if (!progressBefore.contains(w))
            return true;
    return false;
}

unsigned long long lastSerial(const standin::Standin& standin)
{
    const std::vector<standin::SeenRequest> seen = standin.requests();
    return seen.empty() ? 0 : seen.back().serial;
}

// Presses on one screen, double clicks on the window system's clock, against a stand-in that
// holds every answer while a press is looked at.
struct PressWalk {
    QString screen;
    QWidget* window;
    standin::Standin& standin;
    const ReplyWatch& watch;
    QStringList found;
    int pressed = 0;
    inline static ulong clock = 200'000'000;

    // A request for a file (a picture): each view that shows one fetches it.
    static bool forFile(const standin::SeenRequest& r) { return r.path.substr(r.path.rfind('/') + 1).find('.') != std::string::npos; }

    // The requests of the service since `after` that the stand-in received more than once.
    QStringList twice(unsigned long long after) const
    {
        std::map<std::string, int> seen;
        for (const standin::SeenRequest& r : standin.requests())
            if (r.serial > after && !forFile(r))
                ++seen[r.method + " " + r.target + "\n" + r.body];
        QStringList out;
        for (const auto& [request, n] : seen)
            if (n > 1) {
                QString line = QString::fromStdString(request.substr(0, request.find('\n')));
                line.remove(QRegularExpression(QStringLiteral("access_token=[^&]*&?")));
                out << line;
            }
        return out;
    }

    // A request since `after` is held, other than for a file (a picture).
    bool workUnderWay(unsigned long long after) const
    {
        for (const standin::SeenRequest& r : standin.requests())
            if (r.serial > after && r.status == 0 && !forFile(r))
                return true;
        return false;
    }

    // The requests the screen has under way have reached the stand-in (held there).
    bool arrived() const
    {
        const int held = standin.held("*");
        return held >= std::min(watch.open(), 6);
    }

    // Double clicks at the place `where` gives (looked up at the first press), as `what`: the
    // steps, then the look at what the stand-in received. `after` runs last, with the layer the
    // presses opened that holds entries to press (a menu, a message or form), if any. `control`
    // is what should show that the press's work runs.
    void doubleClick(PressSteps& steps, const QString& what, std::function<std::optional<QPoint>()> where, QPointer<QWidget> control,
                     std::function<void(QWidget* layer)> after)
    {
        auto at = std::make_shared<QPoint>();
        auto mark = std::make_shared<unsigned long long>(0);
        auto menuAfterFirst = std::make_shared<QPointer<QWidget>>();
        auto shownBefore = std::make_shared<QList<QPointer<QWidget>>>();
        auto target = std::make_shared<QPointer<QWidget>>();  // what the first press landed on
        auto progressBefore = std::make_shared<QList<QPointer<QWidget>>>();
        auto skipped = std::make_shared<bool>(false);
        steps.addNext({
            [=, this] {
                const std::optional<QPoint> place = where();
                *skipped = !place;
                if (*skipped)
                    return;
                *at = *place;
                *shownBefore = shown();
                *target = window->childAt(window->mapFromGlobal(*at));
                *progressBefore = progressShown();
                standin.hold("*");
                *mark = lastSerial(standin);
                ++pressed;
                systemMouse(window, *at, QEvent::MouseButtonPress, clock += 1000);
            },
            [=, this] {
                if (!*skipped)
                    systemMouse(window, *at, QEvent::MouseButtonRelease, clock += 40);
            },
            [=, &steps] {
                if (*skipped)
                    return;
                steps.turns();
                *menuAfterFirst = openMenu();
            },
            [=, this] {
                if (!*skipped)
                    systemMouse(window, *at, QEvent::MouseButtonPress, clock += 60);
            },
            [=, this] {
                if (!*skipped)
                    systemMouse(window, *at, QEvent::MouseButtonRelease, clock += 40);
            },
            [=, this, &steps] {
                if (*skipped)
                    return;
                steps.turns();
                QWidget* menu = openMenu();
                if (*menuAfterFirst && menu != *menuAfterFirst)
                    found << QStringLiteral("%1: the second press of a double click on %2 closed the menu the first opened").arg(screen, what);
                steps.wait([this] { return arrived(); }, 5000);
                for (const QString& request : twice(*mark))
                    found << QStringLiteral("%1: a double click on %2 sent %3 twice").arg(screen, what, request);
                QWidget* opened = newLayer(*shownBefore);
                if (workUnderWay(*mark) && !showsWork(control, *progressBefore) && !showsWork(*target, *progressBefore) && !opened)
                    found << QStringLiteral("%1: %2 shows nothing while its request runs").arg(screen, what);
                if (after)
                    after(menu ? menu : qobject_cast<ZoDialog*>(opened));
            },
        });
    }

    // What shows over the window now: its children and the other windows.
    QList<QPointer<QWidget>> shown() const
    {
        QList<QPointer<QWidget>> out;
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible())
                out << child;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != window && top->isVisible())
                out << top;
        return out;
    }
    // What a press opened over the screen (a dialog, a page, a window), if anything: that shows
    // that it acted.
    QWidget* newLayer(const QList<QPointer<QWidget>>& earlier) const
    {
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (child->isVisible() && !earlier.contains(child))
                return child;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != window && top->isVisible() && !earlier.contains(top) && top->windowType() != Qt::ToolTip &&
                top->windowType() != Qt::Popup)
                return top;
        return nullptr;
    }

    // What the screen holds as built: what presses open over it goes after them.
    QList<QPointer<QWidget>> before;
    void noteScreen()
    {
        before = shown();
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!before.contains(child))
                before << child;
    }

    // Lets the held answers go and closes what the presses opened over the screen.
    void settle()
    {
        standin.release("*");
        // Until no reply is open, over two turns in a row: a finished reply may start the next.
        int quiet = 0;
        QElapsedTimer clock;
        clock.start();
        while (quiet < 2 && clock.elapsed() < 15000) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            quiet = watch.open() == 0 ? quiet + 1 : 0;
        }
        closeMenus();
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (!before.contains(child)) {
                child->hide();
                child->deleteLater();
            }
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != window && top->isVisible() && !before.contains(top) && top->windowType() != Qt::ToolTip)
                top->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    // What tells controls apart for the walk: controls of one kind (the same name in the same place
    // a list, the same menu of a shell on every page it opens) are pressed once in the walk.
    QString kindOf(const QAbstractButton* b) const
    {
        QString chain;
        for (const QWidget* w = b; w && w != window; w = w->parentWidget())
            chain += QLatin1String(w->metaObject()->className()) + QLatin1Char('<');
        return QStringLiteral("%1|%2|%3|%4")
            .arg(chain, b->objectName(), b->toolTip(), b->objectName().isEmpty() ? b->text() : QString());
    }

    // The controls a user can press now, one of each kind, the last made first: a screen's own
    // actions before the tabs and menus that lead away from it.
    QList<QPointer<QAbstractButton>> controls() const
    {
        QList<QPointer<QAbstractButton>> out;
        QSet<QString> kinds;
        const QList<QAbstractButton*> all = window->findChildren<QAbstractButton*>();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (pressable(window, *it) && !kinds.contains(kindOf(*it))) {
                kinds << kindOf(*it);
                out << *it;
            }
        return out;
    }

    // Double-clicks each control, and each entry of a menu it opens. A press that leaves the
    // screen (a tab, a menu's page, a dialog's Cancel) has the screen built again for the rest.
    void pressAll(const std::function<void()>& rebuild, QSet<QString>& done)
    {
        int builds = 0;
        noteScreen();
        for (;;) {
            const QList<QPointer<QAbstractButton>> now = controls();
            QPointer<QAbstractButton> control;
            for (const QPointer<QAbstractButton>& c : now)
                if (!done.contains(kindOf(c))) {
                    control = c;
                    break;
                }
            if (!control)
                break;
            done << kindOf(control);
            pressOne(control);
            settle();
            // The screen as it was, for what is left to press.
            bool left = false;
            for (const QPointer<QAbstractButton>& c : now)
                left = left || (c && c != control && !done.contains(kindOf(c)) && !pressable(window, c)) ||
                       (!c);
            if (rootStore().state().theme.brightness == Brightness::Dark) {
                rootStore().dispatch(ChangeThemeEvent());
                left = true;
            }
            if (left && builds++ < 40) {
                rebuild();
                noteScreen();
            }
        }
    }

    void pressOne(QPointer<QAbstractButton> control)
    {
        const QString what = pressName(control);
        PressSteps steps;
        auto where = [this, control]() -> std::optional<QPoint> {
            if (!pressable(window, control))
                return std::nullopt;
            return control->mapToGlobal(control->rect().center());
        };
        doubleClick(steps, what, where, control.data(), [this, &steps, what, where, control](QWidget* layer) {
            const size_t entries = menuEntries(layer).size();
            const bool menu = layer && layer == openMenu();
            closeMenus();
            // Each entry of the menu, message or form the control opens, opened again by a click
            // first; the control shows what runs after a message or form has closed.
            std::vector<std::function<void()>> more;
            for (size_t i = 0; i < entries; ++i) {
                auto entry = std::make_shared<std::optional<std::pair<QString, QPoint>>>();
                more.push_back([this, &steps, where] {
                    steps.waiting([this] { settle(); });
                    if (const std::optional<QPoint> at = where())
                        systemMouse(window, *at, QEvent::MouseButtonPress, clock += 1000);
                });
                more.push_back([this, where] {
                    if (const std::optional<QPoint> at = where())
                        systemMouse(window, *at, QEvent::MouseButtonRelease, clock += 40);
                });
                more.push_back([this, &steps, entry, i, what, menu, control] {
                    steps.turns();
                    // What the layer asks for as it opens (not held now) has its answer before the
                    // entry is pressed, so it is not counted as the entry's.
                    steps.wait([this] { return watch.open() == 0; }, 5000);
                    const auto all = menuEntries(menu ? openMenu() : topDialog(window));
                    if (i < all.size())
                        *entry = all[i];
                    const QString name = QStringLiteral("%1 → %2").arg(what, *entry ? (*entry)->first : QString());
                    doubleClick(steps, name, [entry]() -> std::optional<QPoint> {
                        if (!*entry)
                            return std::nullopt;
                        return (*entry)->second;
                    }, control.data(), [](QWidget*) { closeMenus(); });
                });
            }
            steps.addNext(std::move(more));
        });
        steps.add([] { closeMenus(); });
        if (!steps.run(120000))
            found << QStringLiteral("%1: the presses on %2 did not end").arg(screen, what);
    }
};

}  // namespace

QStringList TestScreenWalk::pressProblems(const Screen& screen, QWidget* window, standin::Standin& standin, int* pressed)
{
    auto clear = [window] {
        closeMenus();
        for (QWidget* child : window->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            child->hide();
            child->deleteLater();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    };
    auto build = [&] {
        clear();
        placeScreen(screen, window);
        if (!waitSettled(*m_watch, window) || (screen.ready && !QTest::qWaitFor(screen.ready, 15000)))
            qWarning("%s: still loading; pressed as it stands", qPrintable(screen.name));
    };
    build();
    PressWalk walk{screen.name, window, standin, *m_watch};
    walk.pressAll(build, m_pressedKinds);
    *pressed += walk.pressed;
    standin.release("*");
    clear();
    return walk.found;
}

void TestScreenWalk::presses()
{
    g_uiLanguage = QStringLiteral("en");
    // A press that opens a page in the browser opens nothing here.
    QObject sink;
    for (const char* scheme : {"http", "https", "mailto", "file"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), &sink, "deleteLater");
    QStringList found;
    int pressed = 0;
    QElapsedTimer clock;
    clock.start();
    size_t userCount = 0;
    {
        ServiceFixture f;
        userCount = userScreens(f).size() + themedScreens(f).size() + recordPages(f).size();
    }
    // Each screen against a stand-in of its own: what one screen's presses stored or deleted
    // leaves the next one as seeded.
    for (size_t i = 0; i < userCount; ++i) {
        ServiceFixture f;
        f.signInDemo();
        QVERIFY(wait(f.api->checkuser()));
        f.api->beginnerTips = Json{{"adddevice", true}, {"selectaudio", true}, {"enterplayaudio", true}, {"audioplaytips", true}};
        std::vector<Screen> screens = userScreens(f);
        for (auto& more : {themedScreens(f), recordPages(f)})
            screens.insert(screens.end(), more.begin(), more.end());
        QWidget window;
        g_navigatorKey = &window;
        window.resize(kWidths[0], kHeight);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        found += pressProblems(screens[i], &window, f.standin, &pressed);
    }
    size_t officeCount = 0;
    {
        OfficeScreen o;
        officeCount = officeScreens(o).size();
    }
    for (size_t i = 0; i < officeCount; ++i) {
        OfficeScreen o;
        g_navigatorKey = &o.window;
        o.window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&o.window));
        found += pressProblems(officeScreens(o)[i], &o.window, o.standin, &pressed);
    }
    for (const QString& problem : found)
        qWarning().noquote() << problem;
    qInfo("controls and menu entries double-clicked: %d in %lld ms", pressed, qint64(clock.elapsed()));
    QVERIFY2(pressed > 200, qPrintable(QString::number(pressed)));
    QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("%1 problems, listed above").arg(found.size())));
}

QTEST_MAIN(TestScreenWalk)
#include "test_screen_walk.moc"

// ctest-label: screen
// ctest-cost: 20
// Two people on one computer: account A signs in, uses the program and signs out, then account B
// (a new registration, with nothing of its own on the service yet) signs in. What B's screens show
// and what the stand-in receives under B's token must hold nothing of A's.

#include "dialog_helpers.h"
#include "fake_web_view.h"
#include "fixture.h"

#include "account/zo_help.h"
#include "chat/zo_llm_chat_panel.h"
#include "devices/zo_spotting_pen.h"
#include "devices/zo_spotting_pen_chat.h"
#include "kit/zo_message_sendbar.h"
#include "records/zo_kavo_summary.h"
#include "shop/zo_orders_history.h"
#include "state/root_state.h"
#include "study/zo_server_files.h"
#include "workspace/af_bots.h"
#include "workspace/af_gpts_chat.h"

#include "account/zo_me.h"
#include "account/zo_register.h"
#include "devices/zo_devices.h"
#include "kit/zo_avatar.h"
#include "kit/zo_common_page.h"
#include "kit/zo_treeview.h"
#include "main/velnor_homepage.h"
#include "records/zo_filelist.h"
#include "records/zo_filelist_state.h"
#include "records/zo_recording_names.h"
#include "records/zo_recording_owner.h"
#include "service/zo_globalvar.h"
#include "service/zo_paths.h"
#include "signin/zo_mobile_wechatlogin.h"
#include "signin/zo_user_login.h"
#include "smartchat/zo_chat.h"
#include "smartchat/zo_chat_right.h"
#include "smartchat/zo_chat_state.h"
#include "smartchat/zo_chat_tree.h"
#include "velnor/plugin_registry.h"
#include "workspace/zo_add_actions.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QLabel>
#include <QButtonGroup>
#include <QPlainTextEdit>
#include <QToolButton>
#include <QPushButton>
#include <QTemporaryDir>

using namespace testsupport;
namespace rec = velnor::recording;

namespace {

const char* const kA = "demo@velnor.test";
const char* const kB = "newcomer@velnor.test";
const char* const kOperator = "operator@velnor.test";

const char* const kKeyOfA = "0123456789abcdef0123456789abcdef";  // the demo account's recording key

// B: a fresh registration, as the service's registration makes one, with its own recording key
// or the one given.
void registerB(standin::Standin& s, const char* recordingKey = "00112233445566778899aabbccddeeff")
{
    s.withData([recordingKey](standin::Json& d) {
        standin::Json b = d["users"][0];
        b["id"] = 50;
        b["email"] = kB;
        b["username"] = "Newcomer";
        b["appid"] = "";
        b["all_charge_token"] = 0;
        b["all_free_token"] = 1000;
        b["free_token_usage"] = 0;
        b["charge_token_usage"] = 0;
        b["last_chatid"] = 0;
        b["appenckey"] = recordingKey;
        d["users"].push_back(b);
    });
}

// The names on the bot cards a bots page shows.
QStringList botCards(QWidget* page)
{
    QStringList out;
    if (!page)
        return {QStringLiteral("no page")};
    for (QLabel* name : page->findChildren<QLabel*>(QStringLiteral("botName")))
        if (name->isVisibleTo(page))
            out << name->text();
    return out;
}

// Every request under the token whose address or body holds `text`.
QStringList sentWithNaming(const standin::Standin& s, const QString& token, const std::string& text)
{
    QStringList out;
    for (const standin::SeenRequest& r : s.requests())
        if (r.param("access_token").value_or("") == token.toStdString()
            && (r.target.find(text) != std::string::npos || r.body.find(text) != std::string::npos))
            out << QString::fromStdString(r.path);
    return out;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// An MP3 of `size` bytes (at least two frames): MPEG-1 layer III frames of 417 bytes in a row,
// each a header and filler, the last one cut short.
QByteArray mp3(qsizetype size)
{
    QByteArray frame("\xFF\xFB\x90\x64", 4);
    frame.append(QByteArray(417 - frame.size(), 'a'));
    return frame.repeated(int(qMax<qsizetype>(size, 421) / frame.size()) + 1).left(qMax<qsizetype>(size, 421));
}

// The program as a user starts it: a home page on a service client, in a window of its own.
struct Session {
    explicit Session(ServiceFixture& f, Velnor_API* client = nullptr) : api(client ? client : f.api.get())
    {
        g_host = f.host();
        velnor::overrideHosts(f.host(), f.host(), f.host());
        g_region = "zh";
        g_uiLanguage = "en";
        g_debugMode = false;
        window.resize(1000, 800);
        page = new VelnorHomePage(api, "PendrelCloud", &window);
        page->resize(1000, 800);
        window.show();
    }
    ~Session() { velnor::overrideHosts({}, {}, {}); }

    // Signs the account in through a WeChat code, as the login page hands one over; returns the
    // token the client then holds.
    QString signIn(ServiceFixture& f, const char* email)
    {
        const std::string code = std::string("code-") + email;
        f.standin.withData([&](standin::Json& d) { d["wechat_codes"][code] = email; });
        [&] { QTRY_VERIFY(page->isLoaded()); }();
        QCoro::waitFor(page->onCode(QString::fromStdString(code), QStringLiteral("state"), std::nullopt));
        [&] { QTRY_COMPARE(page->pageIndex(), 1); }();
        return api->accessToken;
    }

    void signOut()
    {
        QCoro::waitFor(page->logout(false));
        QCOMPARE(page->pageIndex(), 0);
    }

    // The recordings tab once its reload (with the local scan) has ended.
    Velnor_FileList* recordings()
    {
        Velnor_main* main = page->mainPage();
        if (!main)
            return nullptr;
        auto* tab = qobject_cast<Velnor_FileList*>(main->page(0));
        if (tab)
            [&] { QTRY_VERIFY(!tab->isLoading()); }();
        return tab;
    }

    Velnor_MeContainer* profile()
    {
        Velnor_main* main = page->mainPage();
        if (!main)
            return nullptr;
        main->selectTab(2);
        return qobject_cast<Velnor_MeContainer*>(main->page(2));
    }

    Velnor_API* api;
    QWidget window;
    VelnorHomePage* page;
};

// The file paths of the recording rows the tree shows.
QStringList shownRecordings(Velnor_FileList* tab)
{
    QStringList out;
    ZoTreeView* tree = tab ? tab->treeView() : nullptr;
    if (!tree)
        return {QStringLiteral("no tree")};
    for (int r = 0; r < tree->rowCount(); ++r)
        if (TreeNodePtr n = tree->nodeAtRow(r); n && !n->audioUrl.isEmpty())
            out << n->filePath;
    return out;
}

// The rows of the recordings tree: recordings and day headings alike.
int treeRows(Velnor_FileList* tab)
{
    ZoTreeView* tree = tab ? tab->treeView() : nullptr;
    return tree ? tree->rowCount() : -1;
}

// The save paths the upload ledger holds as sent whole for the account of `accountKey`.
QStringList ledgerOf(const QString& accountKey)
{
    QFile f(velnor::documentsDir() + QStringLiteral("/PendrelCloud/uploads.json"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    const Json all = Json::parse(f.readAll().toStdString(), nullptr, false);
    QStringList out;
    if (all.is_object() && all.contains(accountKey.toStdString()) && all[accountKey.toStdString()].is_object())
        for (const auto& [path, length] : all[accountKey.toStdString()].items())
            out << QString::fromStdString(path);
    return out;
}

// The requests the stand-in saw under a token (to one path, or all).
QStringList sentWith(const standin::Standin& s, const QString& token, const std::string& path = {})
{
    QStringList out;
    for (const standin::SeenRequest& r : s.requests())
        if (r.param("access_token").value_or("") == token.toStdString() && (path.empty() || r.path == path))
            out << QString::fromStdString(r.path);
    return out;
}

// The password form opened from the login page's "Login/Register", once its captcha is known.
Zo_User_login* openTwoUsersSignInForm(Session& s, ServiceFixture& f)
{
    Zo_Mobile_login* login = s.page->loginPage();
    auto* button = login ? login->findChild<QPushButton*>("passwordLogin") : nullptr;
    if (!button)
        return nullptr;
    button->click();
    QPointer<Zo_User_login> form;
    auto ready = [&] {
        for (auto* candidate : s.window.findChildren<Zo_User_login*>())
            if (candidate->isVisible())
                form = candidate;
        return form && f.standin.withData([&](standin::Json& d) { return d["captchas"].contains(form->captchaKey().toStdString()); });
    };
    return QTest::qWaitFor(ready, 30000) ? form.data() : nullptr;
}

void fillTwoUsersSignInForm(Zo_User_login* form, ServiceFixture& f, const char* email, const char* password)
{
    const std::string captcha =
        f.standin.withData([&](standin::Json& d) { return d["captchas"][form->captchaKey().toStdString()].get<std::string>(); });
    form->findChild<QLineEdit*>("email")->setText(QString::fromLatin1(email));
    form->findChild<QLineEdit*>("password")->setText(QString::fromLatin1(password));
    form->findChild<QLineEdit*>("captchaText")->setText(QString::fromStdString(captcha));
}

// What the demo account keeps on the service: its chats' ids, its pens and its recordings.
struct DemoData {
    QList<int> chats;
    QStringList pens, recordings;
};

DemoData demoData(standin::Standin& s)
{
    return s.withData([](standin::Json& d) {
        DemoData out;
        for (const standin::Json& c : d["chat"]["chats"])
            out.chats << c.value("id", -1);
        for (const standin::Json& p : d["devices"]["pens"])  // [.., .., .., devid, ..]
            if (p.is_array() && p.size() > 3 && p[3].is_string())
                out.pens << QString::fromStdString(p[3].get<std::string>());
        for (const standin::Json& r : d["records"]["files"])
            out.recordings << QString::fromStdString(r.value("file", std::string()));
        return out;
    });
}

// Every screen of the operator's main page once its lists have come: the profile names the
// operator, and the recordings tab, the pens and the Smart Chat tree hold nothing of the demo's.
void checkOperatorSeesNothingOfDemo(Session& s, const DemoData& demo)
{
    QVERIFY(!demo.chats.isEmpty() && !demo.pens.isEmpty() && !demo.recordings.isEmpty());
    QVERIFY(s.page->mainPage());
    Velnor_FileList* tab = s.recordings();
    QVERIFY(tab);
    auto* pens = s.page->mainPage()->findChild<Velnor_Devices*>();
    QVERIFY(pens);
    Velnor_MeContainer* me = s.profile();
    QVERIFY(me);
    auto* name = me->findChild<QLabel*>("userName");
    QVERIFY(name);
    QTRY_COMPARE(name->text(), QStringLiteral("Operator"));
    s.page->mainPage()->selectTab(1);
    auto* chat = qobject_cast<Velnor_Chat*>(s.page->mainPage()->page(1));
    QVERIFY(chat && chat->state());
    QTRY_VERIFY(chat->state()->treeReady);
    QTRY_COMPARE(requestsUnderWay(s.api), 0);
    tab->refresh();
    tab = s.recordings();
    QVERIFY(tab);
    QTRY_COMPARE(requestsUnderWay(s.api), 0);
    QCOMPARE(pens->deviceCount(), 0);
    for (const QString& shown : shownRecordings(tab))
        for (const QString& pen : demo.pens)
            QVERIFY2(!shown.contains(pen), qPrintable(shown));
    for (const QString& recording : demo.recordings)
        QVERIFY2(!shownRecordings(tab).contains(recording), qPrintable(recording));
    for (int id : demo.chats)
        QVERIFY2(!chat->state()->getnode(id + chat_tree::ChatNodeOffset), qPrintable(QString::number(id)));
    QCOMPARE(jsonString(s.api->userInfo, "email"), QString::fromLatin1(kOperator));
}

}  // namespace

class TestTwoUsers : public QObject {
    Q_OBJECT
private slots:
    void init();
    void importedRecordingNeitherListedNorUploadedForNextAccount_data();
    void importedRecordingNeitherListedNorUploadedForNextAccount();
    void recordingClaimedUnderEarlierKeyStaysItsOwners();
    void importedRecordingKeepsItsOwnerAfterRestart();
    void recordingsWithoutOwnerGoToFirstAccountSignedIn();
    void uploadOfSignedOutAccountSendsNoFurtherPiece();
    void penFoldersScannedOnlyForNextAccountsOwnPens();
    void backOfficeEntryOnlyAfterCheckForSignedInUser();
    void nextAccountsScreensShowNothingOfPreviousAccount();
    void toolPickerOffersOnlySignedInAccountsFlowsAndPlugins();
    void botsPageAndBotChatOfNextAccountHoldNoneOfPreviousAccountsBots();
    void previousAccountsLateReplyNeverReplacesNextAccountsList();
    void dictionaryPenPagesCloseWithTheirAccountAndNothingOfThemGoesOut();
    void recordingSummaryAndTranslationStayWithTheirAccount();
    void ordersAndHelpHistoryOfNextAccountShowNoneOfPreviousAccounts();
    void completedSignInClosesEverySignInLayer_data();
    void completedSignInClosesEverySignInLayer();
    void signOutMidReplyAndMidRequestLeavesNothingBehind();
};

void TestTwoUsers::init()
{
    velnor::PluginRegistry::instance().clear();
}

void TestTwoUsers::importedRecordingNeitherListedNorUploadedForNextAccount_data()
{
    QTest::addColumn<bool>("sameRecordingKey");
    QTest::newRow("own recording keys") << false;
    QTest::newRow("the same recording key") << true;
}

// A imports two recordings: the service takes the first and refuses the second, which stays on
// this computer only. After A's logout B's tree holds nothing (no day heading either) and nothing
// is uploaded or titled under B's token, also once B's pens arrive and the tab is refreshed; what
// this computer sent for A stays A's. The same holds when the service hands both accounts the
// same recording key.
void TestTwoUsers::importedRecordingNeitherListedNorUploadedForNextAccount()
{
    QFETCH(bool, sameRecordingKey);
    ServiceFixture f;
    if (sameRecordingKey)
        registerB(f.standin, kKeyOfA);
    else
        registerB(f.standin);
    Session s(f);
    const QString tokenA = s.signIn(f, kA);
    const QString keyOfA = s.api->accountKey();
    Velnor_FileList* tab = s.recordings();
    QVERIFY(tab);
    QTemporaryDir outside;
    writeFile(outside.filePath("sent.mp3"), mp3(3000));
    QVERIFY(QCoro::waitFor(tab->importAudioFiles({outside.filePath("sent.mp3")})));
    QTRY_COMPARE(sentWith(f.standin, tokenA, "/uploadlocalfile").size(), 1);
    QTRY_COMPARE(tab->state()->runningUploads(), 0);
    QCOMPARE(ledgerOf(keyOfA).size(), 1);
    writeFile(outside.filePath("meeting.mp3"), mp3(4000));
    f.standin.fault("/uploadlocalfile", {503, "{}", 0, false, -1});
    QVERIFY(QCoro::waitFor(tab->importAudioFiles({outside.filePath("meeting.mp3")})));
    QTRY_COMPARE(sentWith(f.standin, tokenA, "/uploadlocalfile").size(), 2);
    QTRY_COMPARE(tab->state()->runningUploads(), 0);
    const QStringList ofA = shownRecordings(tab).filter("/APP/");
    QCOMPARE(ofA.size(), 1);

    s.signOut();
    f.standin.clearFaults();
    const QString tokenB = s.signIn(f, kB);
    QVERIFY(tokenB != tokenA);
    tab = s.recordings();
    QVERIFY(tab);
    QCOMPARE(shownRecordings(tab), QStringList());
    tab->refresh();
    tab = s.recordings();
    QVERIFY(tab);
    QCOMPARE(shownRecordings(tab), QStringList());
    QCOMPARE(tab->state()->runningUploads(), 0);  // an upload would have begun with the scan
    QCOMPARE(requestsUnderWay(s.api, "/uploadlocalfile"), 0);
    QCOMPARE(sentWith(f.standin, tokenB, "/uploadlocalfile"), QStringList());
    QCOMPARE(sentWith(f.standin, tokenB, "/setaudiofiletitle"), QStringList());
    QCOMPARE(treeRows(tab), 0);
    // A's files stay where they were, and what was sent for A stays A's.
    QVERIFY(QFile::exists(Velnor_FileListState::recordDirectory() + ofA.first()));
    QVERIFY(s.api->accountKey() != keyOfA);
    QCOMPARE(ledgerOf(s.api->accountKey()), QStringList());
    QCOMPARE(ledgerOf(keyOfA).size(), 1);
}

// A recording the previous version claimed for A, under the key it made of the recording key the
// service hands out: A's first scan takes it over, and B, handed the same recording key, neither
// lists nor sends it.
void TestTwoUsers::recordingClaimedUnderEarlierKeyStaysItsOwners()
{
    ServiceFixture f;
    registerB(f.standin, kKeyOfA);
    const QString folder = Velnor_FileListState::recordDirectory() + "/APP/2026-12-03";
    const qint64 n = rec::kBase2050 - QDateTime(QDate(2026, 12, 3), QTime(9, 0), rec::localZone()).toSecsSinceEpoch();
    const QString audio = folder + QStringLiteral("/%1.mp3").arg(n);
    writeFile(audio, mp3(2000));
    writeFile(folder + QStringLiteral("/%1.title").arg(n), "notes of A");
    const QByteArray earlierKey =
        QCryptographicHash::hash(QByteArray("appenckey:") + kKeyOfA, QCryptographicHash::Sha256).toHex();
    writeFile(rec::ownerFilePath(audio), earlierKey);
    const QString relative = QStringLiteral("/APP/2026-12-03/%1.mp3").arg(n);

    Session s(f);
    const QString tokenA = s.signIn(f, kA);
    QCOMPARE(s.api->earlierAccountKey().toLatin1(), earlierKey);
    Velnor_FileList* tab = s.recordings();
    QVERIFY(tab);
    const QString saved = Velnor_FileListState::savePathOf(relative.mid(1));
    QVERIFY(shownRecordings(tab).contains(relative) || shownRecordings(tab).contains(saved));
    QTRY_COMPARE(sentWith(f.standin, tokenA, "/uploadlocalfile").size(), 1);
    QTRY_COMPARE(tab->state()->runningUploads(), 0);
    s.signOut();

    f.standin.fault("/uploadlocalfile", {503, "{}", 0, false, -1});  // were it sent, it would stay listed
    const QString tokenB = s.signIn(f, kB);
    QCOMPARE(s.api->earlierAccountKey().toLatin1(), earlierKey);
    tab = s.recordings();
    QVERIFY(tab);
    QCOMPARE(shownRecordings(tab).filter(QString::number(n)), QStringList());
    QCOMPARE(tab->state()->runningUploads(), 0);
    QCOMPARE(sentWith(f.standin, tokenB, "/uploadlocalfile"), QStringList());
    QVERIFY(QFile::exists(audio));
}

// After a restart (a new client reading the same folders) B still does not see A's recording,
// and A, signed in again, finds it and sends it under A's token.
void TestTwoUsers::importedRecordingKeepsItsOwnerAfterRestart()
{
    ServiceFixture f;
    registerB(f.standin);
    QString relative;
    {
        Session s(f);
        s.signIn(f, kA);
        Velnor_FileList* tab = s.recordings();
        QVERIFY(tab);
        QTemporaryDir outside;
        writeFile(outside.filePath("interview.mp3"), mp3(3000));
        f.standin.fault("/uploadlocalfile", {503, "{}", 0, false, -1});
        QVERIFY(QCoro::waitFor(tab->importAudioFiles({outside.filePath("interview.mp3")})));
        QTRY_COMPARE(shownRecordings(tab).filter("/APP/").size(), 1);
        relative = shownRecordings(tab).filter("/APP/").first();
        QTRY_COMPARE(tab->state()->runningUploads(), 0);
        s.signOut();
        f.standin.clearFaults();
    }
    for (const char* email : {kB, kA}) {
        const bool owner = std::string(email) == kA;
        Velnor_API restarted(f.host());
        restarted.protocol = QStringLiteral("https");
        QTRY_VERIFY(restarted.prefs != nullptr);
        Session s(f, &restarted);
        const QString token = s.signIn(f, email);
        Velnor_FileList* tab = s.recordings();
        QVERIFY(tab);
        // Listed under its local path, or under its save path once it has been sent.
        const QString saved = Velnor_FileListState::savePathOf(relative.mid(1));
        QVERIFY(!saved.isEmpty());
        QCOMPARE(shownRecordings(tab).contains(relative) || shownRecordings(tab).contains(saved), owner);
        if (owner) {
            QTRY_COMPARE(sentWith(f.standin, token, "/uploadlocalfile").size(), 1);
            QTRY_COMPARE(sentWith(f.standin, token, "/setaudiofiletitle").size(), 1);
            QCOMPARE(f.standin.lastRequest("/setaudiofiletitle")->body.find("interview") != std::string::npos, true);
        } else {
            QCOMPARE(tab->state()->runningUploads(), 0);  // an upload would have begun with the scan
            QCOMPARE(sentWith(f.standin, token, "/uploadlocalfile"), QStringList());
        }
        QTRY_COMPARE(tab->state()->runningUploads(), 0);
        s.signOut();
    }
}

// A record folder as earlier versions made it, without owners: its recordings go to the first
// account signed in after the change, and stay that account's.
void TestTwoUsers::recordingsWithoutOwnerGoToFirstAccountSignedIn()
{
    ServiceFixture f;
    registerB(f.standin);
    const QString folder = Velnor_FileListState::recordDirectory() + "/APP/2026-12-01";
    const qint64 n = rec::kBase2050 - QDateTime(QDate(2026, 12, 1), QTime(9, 0), rec::localZone()).toSecsSinceEpoch();
    writeFile(folder + QStringLiteral("/%1.mp3").arg(n), mp3(2000));
    writeFile(folder + QStringLiteral("/%1.title").arg(n), "old notes");
    const QString relative = QStringLiteral("/APP/2026-12-01/%1.mp3").arg(n);

    Session s(f);
    const QString tokenB = s.signIn(f, kB);
    Velnor_FileList* tab = s.recordings();
    QVERIFY(tab);
    const QString saved = Velnor_FileListState::savePathOf(relative.mid(1));
    QVERIFY(shownRecordings(tab).contains(relative) || shownRecordings(tab).contains(saved));
    QTRY_COMPARE(sentWith(f.standin, tokenB, "/uploadlocalfile").size(), 1);
    QTRY_COMPARE(tab->state()->runningUploads(), 0);
    s.signOut();

    // The service's list of A does not hold it, and A's scan leaves it alone.
    const QString tokenA = s.signIn(f, kA);
    tab = s.recordings();
    QVERIFY(tab);
    QCOMPARE(shownRecordings(tab).filter(QString::number(n)), QStringList());
    QCOMPARE(sentWith(f.standin, tokenA, "/uploadlocalfile"), QStringList());
}

// An upload in pieces that is under way when its account signs out sends no further piece, under
// any token: B signing in meanwhile gets none of it.
void TestTwoUsers::uploadOfSignedOutAccountSendsNoFurtherPiece()
{
    ServiceFixture f;
    registerB(f.standin);
    Session s(f);
    const QString tokenA = s.signIn(f, kA);
    Velnor_FileList* tab = s.recordings();
    QVERIFY(tab);
    QTemporaryDir outside;
    writeFile(outside.filePath("long.mp3"), mp3(3 * Velnor_FileListState::kPieceBytes + 10));
    f.standin.hold("/uploadlocalfile");
    QVERIFY(QCoro::waitFor(tab->importAudioFiles({outside.filePath("long.mp3")})));
    QTRY_COMPARE(f.standin.held("/uploadlocalfile"), 1);

    s.signOut();
    const QString tokenB = s.signIn(f, kB);
    QVERIFY(s.recordings());
    f.standin.release("/uploadlocalfile");
    QTRY_COMPARE(f.standin.count("/uploadlocalfile"), 1);
    QTRY_COMPARE(requestsUnderWay(s.api, "/uploadlocalfile"), 0);
    QCOMPARE(sentWith(f.standin, tokenA, "/uploadlocalfile").size(), 1);
    QCOMPARE(sentWith(f.standin, tokenB, "/uploadlocalfile"), QStringList());
    QCOMPARE(sentWith(f.standin, tokenB, "/setaudiofiletitle"), QStringList());
    QCOMPARE(f.standin.count("/uploadlocalfile"), 1);
}

// A's pen folder is entered only while that pen is in the signed-in account's list: B's first
// scan, before B's own (empty) list of pens has come, neither lists nor uploads what A imported
// from the pen.
void TestTwoUsers::penFoldersScannedOnlyForNextAccountsOwnPens()
{
    ServiceFixture f;
    registerB(f.standin);
    const QString penFile = Velnor_FileListState::recordDirectory() + "/ZO02A0001/2026-12-02/"
                            + QString::number(rec::kBase2050 - 1796000000) + ".mp3";
    writeFile(penFile, mp3(1500));
    Session s(f);
    const QString tokenA = s.signIn(f, kA);
    Velnor_FileList* tab = s.recordings();
    QVERIFY(tab);
    auto* pens = s.page->mainPage()->findChild<Velnor_Devices*>();
    QVERIFY(pens);
    QTRY_VERIFY(pens->deviceCount() > 0);
    QTRY_VERIFY(!shownRecordings(tab).filter("ZO02A0001").isEmpty());
    QTRY_COMPARE(tab->state()->runningUploads(), 0);
    QCOMPARE(sentWith(f.standin, tokenA, "/uploadlocalfile").size(), 1);

    s.signOut();
    f.standin.hold("/getdevices");
    const QString tokenB = s.signIn(f, kB);
    tab = s.recordings();
    QVERIFY(tab);
    QCOMPARE(shownRecordings(tab), QStringList());
    f.standin.release("/getdevices");
    pens = s.page->mainPage()->findChild<Velnor_Devices*>();
    QVERIFY(pens);
    QTRY_COMPARE(sentWith(f.standin, tokenB, "/getdevices").size(), 1);
    QTRY_COMPARE(requestsUnderWay(s.api), 0);
    QCOMPARE(pens->deviceCount(), 0);
    QCOMPARE(shownRecordings(tab), QStringList());
    QCOMPARE(sentWith(f.standin, tokenB, "/uploadlocalfile"), QStringList());
}

// The operator's back-office entry goes with the operator: after the operator's logout (plain, or
// from inside the back office) B's profile shows no Backend Management row and B sends no
// back-office request; each time the operator enters again the dealer selector is fetched anew.
void TestTwoUsers::backOfficeEntryOnlyAfterCheckForSignedInUser()
{
    ServiceFixture f;
    registerB(f.standin);
    Session s(f);
    for (const bool fromBackOffice : {false, true}) {
        const QString tokenOp = s.signIn(f, kOperator);
        Velnor_MeContainer* me = s.profile();
        QVERIFY(me);
        auto* row = me->findChild<QPushButton*>("rowBackOffice");
        auto* avatar = me->findChild<ZoAvatar*>();
        QVERIFY(row && avatar);
        QVERIFY(!row->isVisible());
        const int checks = sentWith(f.standin, tokenOp, "/checkbackenduser").size();
        QTest::mousePress(avatar, Qt::LeftButton);
        QTRY_COMPARE(sentWith(f.standin, tokenOp, "/checkbackenduser").size(), checks + 1);
        QTest::mouseRelease(avatar, Qt::LeftButton);
        QTRY_VERIFY(row->isVisible());
        const int fetched = f.standin.count("/backend/getodmlist");
        row->click();
        QTRY_VERIFY(s.api->backendMode);
        QCOMPARE(f.standin.count("/backend/getodmlist"), fetched + 1);
        if (!fromBackOffice) {
            ZoFullPage* office = nullptr;
            for (auto* p : s.window.findChildren<ZoFullPage*>())
                if (p->isVisible())
                    office = p;
            QVERIFY(office);
            office->close();
            QTRY_VERIFY(!s.api->backendMode);
        }
        s.signOut();
        QVERIFY(!s.api->isBackendUser);
        QVERIFY(!s.api->backendMode);
        QVERIFY(!s.api->topOdmLoaded);

        const QString tokenB = s.signIn(f, kB);
        me = s.profile();
        QVERIFY(me);
        row = me->findChild<QPushButton*>("rowBackOffice");
        QVERIFY(row);
        QVERIFY(!row->isVisible());
        QTRY_COMPARE(requestsUnderWay(s.api), 0);
        QCOMPARE(sentWith(f.standin, tokenB, "/backend/switchtobackend"), QStringList());
        QCOMPARE(sentWith(f.standin, tokenB, "/backend/getodmlist"), QStringList());
        s.signOut();
    }
}

// B's first screens: the profile card names B, the Smart Chat tree lists none of A's chats once
// B's list has come, and no request under B's token names a chat of A.
void TestTwoUsers::nextAccountsScreensShowNothingOfPreviousAccount()
{
    ServiceFixture f;
    registerB(f.standin);
    Session s(f);
    s.signIn(f, kA);
    s.page->mainPage()->selectTab(1);
    auto* chat = qobject_cast<Velnor_Chat*>(s.page->mainPage()->page(1));
    QVERIFY(chat && chat->state());
    QTRY_VERIFY(chat->state()->treeReady);
    QVERIFY(!s.api->chatList.empty());
    QStringList chatsOfA;
    for (const Json& c : s.api->chatList)
        chatsOfA << QString::number(c.value("id", -1));
    Velnor_MeContainer* me = s.profile();
    QVERIFY(me);
    auto* name = me->findChild<QLabel*>("userName");
    QVERIFY(name);
    QCOMPARE(name->text(), QStringLiteral("Demo"));
    s.signOut();

    const QString tokenB = s.signIn(f, kB);
    me = s.profile();
    QVERIFY(me);
    name = me->findChild<QLabel*>("userName");
    QVERIFY(name);
    QCOMPARE(name->text(), QStringLiteral("Newcomer"));
    QVERIFY(!me->findChild<QWidget*>("developerConsole") || !me->findChild<QWidget*>("developerConsole")->isVisible());

    s.page->mainPage()->selectTab(1);
    chat = qobject_cast<Velnor_Chat*>(s.page->mainPage()->page(1));
    QVERIFY(chat && chat->state());
    QTRY_VERIFY(chat->state()->treeReady);
    QTRY_COMPARE(requestsUnderWay(s.api), 0);
    for (const QString& id : chatsOfA)
        QVERIFY2(!chat->state()->getnode(id.toInt() + chat_tree::ChatNodeOffset), qPrintable(id));
    for (const standin::SeenRequest& r : f.standin.requests())
        if (r.param("access_token").value_or("") == tokenB.toStdString())
            QVERIFY2(!chatsOfA.contains(QString::fromStdString(r.param("chatid").value_or("-1"))), r.target.c_str());
}

// The bot editor's tool picker loads the flows and plugins only when the client holds none: after
// A's sign-out it asks again under B's token and offers none of A's.
void TestTwoUsers::toolPickerOffersOnlySignedInAccountsFlowsAndPlugins()
{
    ServiceFixture f;
    registerB(f.standin);
    Session s(f);
    const QString tokenA = s.signIn(f, kA);
    auto items = [](QComboBox* box) {
        QStringList out;
        for (int i = 0; box && i < box->count(); ++i)
            out << box->itemText(i);
        return out;
    };
    QStringList flowsOfA;
    {
        Velnor_Select_Actions picker(s.api);
        QTRY_COMPARE(sentWith(f.standin, tokenA, "/flowlist").size(), 1);
        QTRY_COMPARE(requestsUnderWay(s.api), 0);
        flowsOfA = items(picker.flowChoice());
        QVERIFY(!flowsOfA.isEmpty());
        QVERIFY(!items(picker.pluginChoice()).isEmpty());
    }
    s.signOut();
    const QString tokenB = s.signIn(f, kB);
    Velnor_Select_Actions picker(s.api);
    QTRY_COMPARE(sentWith(f.standin, tokenB, "/flowlist").size(), 1);
    QTRY_COMPARE(sentWith(f.standin, tokenB, "/pluginlist").size(), 1);
    QTRY_COMPARE(requestsUnderWay(s.api), 0);
    for (const QString& flow : flowsOfA)
        QVERIFY2(!items(picker.flowChoice()).contains(flow), qPrintable(flow));
    QVERIFY(picker.flowChoice() && picker.flowChoice()->count() <= 1);  // the "No flows" placeholder at most
    QVERIFY(picker.pluginChoice() && picker.pluginChoice()->count() <= 1);
}

// A lists and runs one of A's own bots; after A's sign-out the bot chat is gone, B's bots page
// (once B's list has come) shows none of A's own bots, and nothing goes to A's bots under B's token.
void TestTwoUsers::botsPageAndBotChatOfNextAccountHoldNoneOfPreviousAccountsBots()
{
    ServiceFixture f;
    registerB(f.standin);
    Session s(f);
    const QString tokenA = s.signIn(f, kA);
    QStringList botsOfA;
    Json botOfA;
    {
        AIFlow_Botsmanager own(s.api, QString(), &s.window);
        own.show();
        QTRY_VERIFY(!own.loading());
        botsOfA = botCards(&own);
        QVERIFY(!botsOfA.isEmpty());
        QVERIFY(!s.api->botList.empty());
        botOfA = s.api->botList[0];
    }
    QPointer<ZoFullPage> chatPage = openGPTsChat(s.page, s.api, botOfA);
    QVERIFY(chatPage);
    auto* chat = chatPage->findChild<AIFlow_GPTs_chat*>();
    QVERIFY(chat && chat->chat() && chat->chat()->messageBar());
    chat->chat()->messageBar()->field()->setPlainText(QStringLiteral("a question of A"));
    chat->chat()->messageBar()->sendButton()->click();
    QTRY_COMPARE(sentWith(f.standin, tokenA, "/bot").size(), 1);
    QTRY_VERIFY(!chat->chat()->isSending());

    s.signOut();
    QTRY_VERIFY(!chatPage);
    const QString tokenB = s.signIn(f, kB);
    AIFlow_Botsmanager own(s.api, QString(), &s.window);
    own.show();
    QTRY_VERIFY(!own.loading());
    QTRY_COMPARE(requestsUnderWay(s.api), 0);
    for (const QString& name : botsOfA)
        QVERIFY2(!botCards(&own).contains(name), qPrintable(name));
    QCOMPARE(sentWith(f.standin, tokenB, "/bot"), QStringList());
    QCOMPARE(sentWithNaming(f.standin, tokenB, "a question of A"), QStringList());
}

// A reply to a request A made before signing out (here A's own bots, the sign-out not reaching
// the service so A's token still works) arrives after B's own list: B's page, drawn again,
// still shows B's list, and the client holds none of A's bots.
void TestTwoUsers::previousAccountsLateReplyNeverReplacesNextAccountsList()
{
    ServiceFixture f;
    registerB(f.standin);
    Session s(f);
    s.signIn(f, kA);
    const standin::Json dataOfA = f.standin.withData([](standin::Json& d) { return d["chat"]["bots"]; });
    f.standin.hold("/botlist", 1);
    {
        AIFlow_Botsmanager own(s.api, QString(), &s.window);
        QTRY_COMPARE(f.standin.held("/botlist"), 1);
    }
    f.standin.fault("/logout", {503, "{}", 0, false, -1});
    s.signOut();
    f.standin.clearFaults();

    s.signIn(f, kB);
    AIFlow_Botsmanager own(s.api, QString(), &s.window);
    own.show();
    QTRY_VERIFY(!own.loading());
    const QStringList ofB = botCards(&own);
    f.standin.release("/botlist");
    QTRY_COMPARE(requestsUnderWay(s.api), 0);
    emit rootStore().themeChanged();  // the page draws its list again
    QCOMPARE(botCards(&own), ofB);
    for (const standin::Json& bot : dataOfA)
        if (bot.value("bottype", "") != "SHARED")
            for (const standin::Json& held : s.api->botList)
                QVERIFY2(held.value("id", -1) != bot.value("id", -2), held.dump().c_str());
}

// A opens the dictionary pen's pages (study history, pen chat); A's sign-out closes them, and B
// (with no pens) sends nothing about that pen.
void TestTwoUsers::dictionaryPenPagesCloseWithTheirAccountAndNothingOfThemGoesOut()
{
    const char* const pen = "SPT000042";
    ServiceFixture f;
    registerB(f.standin);
    FakeWebView::install();
    Session s(f);
    const QString tokenA = s.signIn(f, kA);
    QPointer<Velnor_Spotting_Pen> page = openSpottingPen(s.page, s.api, QString::fromLatin1(pen), QStringLiteral("Dictionary pen"), {});
    QVERIFY(page && page->bottomBar());
    page->bottomBar()->button(1)->click();
    auto* history = qobject_cast<Velnor_ServerFile*>(page->currentPage());
    QVERIFY(history);
    QTRY_VERIFY(!history->loading());
    QVERIFY(!history->roots().empty());
    page->bottomBar()->button(2)->click();
    auto* penChat = qobject_cast<Velnor_Spotting_pen_Chat*>(page->currentPage());
    QVERIFY(penChat);
    QTRY_VERIFY(!penChat->isLoading());
    QVERIFY(penChat->messages().size() > 0);
    QVERIFY(!sentWithNaming(f.standin, tokenA, pen).isEmpty());

    s.signOut();
    QTRY_VERIFY(!page);
    const QString tokenB = s.signIn(f, kB);
    QVERIFY(s.recordings());
    auto* pens = s.page->mainPage()->findChild<Velnor_Devices*>();
    QVERIFY(pens);
    QTRY_COMPARE(sentWith(f.standin, tokenB, "/getdevices").size(), 1);
    QTRY_COMPARE(requestsUnderWay(s.api), 0);
    QCOMPARE(pens->deviceCount(), 0);
    QCOMPARE(sentWithNaming(f.standin, tokenB, pen), QStringList());
}

// A's cloud recording with a stored summary and translation: A's summary tab shows both; B's
// recordings tab lists none of A's recordings and nothing under B's token names them.
void TestTwoUsers::recordingSummaryAndTranslationStayWithTheirAccount()
{
    const QString meeting = QStringLiteral("ZO02A0001/727401600/727367400.mp3");
    ServiceFixture f;
    registerB(f.standin);
    Session s(f);
    const QString tokenA = s.signIn(f, kA);
    Velnor_FileList* tab = s.recordings();
    QVERIFY(tab);
    QVERIFY(!shownRecordings(tab).isEmpty());
    {
        auto node = std::make_shared<TreeNodeData>();
        node->filePath = meeting;
        node->text = QStringLiteral("whole text");
        Velnor_Kavo_Summary summary(node, s.api, [](int) {}, &s.window);
        summary.show();
        QTRY_VERIFY(!summary.isLoading() && !summary.summary().isEmpty());
        QVERIFY(summary.haveTranslate());
        QTRY_COMPARE(requestsUnderWay(s.api), 0);
    }
    QVERIFY(!sentWithNaming(f.standin, tokenA, "727367400").isEmpty());

    s.signOut();
    const QString tokenB = s.signIn(f, kB);
    tab = s.recordings();
    QVERIFY(tab);
    QTRY_COMPARE(requestsUnderWay(s.api), 0);
    QCOMPARE(shownRecordings(tab), QStringList());
    QCOMPARE(sentWithNaming(f.standin, tokenB, "727367400"), QStringList());
    QCOMPARE(sentWithNaming(f.standin, tokenB, "ZO02A0001"), QStringList());
}

// A's orders and an exchange on the help page; B's order history and help page, once their
// lists have come, show none of them.
void TestTwoUsers::ordersAndHelpHistoryOfNextAccountShowNoneOfPreviousAccounts()
{
    ServiceFixture f;
    registerB(f.standin);
    Session s(f);
    const QString tokenA = s.signIn(f, kA);
    {
        Velnor_OrdersHistory orders(s.api, &s.window);
        orders.show();
        QTRY_VERIFY(!orders.cards().isEmpty());
    }
    Velnor_MeContainer* me = s.profile();
    QVERIFY(me);
    auto openHelp = [&s, me]() -> QPointer<Zo_Chathelp> {
        QCoro::waitFor(Zo_Chathelp::open(me, s.api));
        return s.window.findChild<Zo_Chathelp*>();
    };
    QPointer<Zo_Chathelp> help = openHelp();
    QVERIFY(help && help->chat() && help->chat()->messageBar());
    help->chat()->messageBar()->field()->setPlainText(QStringLiteral("help for A"));
    help->chat()->messageBar()->sendButton()->click();
    QTRY_COMPARE(sentWith(f.standin, tokenA, "/addsupportmsg").size(), 1);

    s.signOut();
    QTRY_VERIFY(!help);
    const QString tokenB = s.signIn(f, kB);
    Velnor_OrdersHistory orders(s.api, &s.window);
    orders.show();
    QTRY_COMPARE(sentWith(f.standin, tokenB, "/get_all_orders").size(), 1);
    QTRY_COMPARE(requestsUnderWay(s.api), 0);
    QCOMPARE(orders.cards().size(), 0);
    me = s.profile();
    QVERIFY(me);
    QCoro::waitFor(Zo_Chathelp::open(me, s.api));
    help = s.window.findChild<Zo_Chathelp*>();
    QVERIFY(help && help->chat());
    QCOMPARE(sentWith(f.standin, tokenB, "/getsupporthistory").size(), 1);
    for (const Json& m : help->chat()->messages())
        QVERIFY2(m.dump().find("help for A") == std::string::npos, m.dump().c_str());
}

void TestTwoUsers::completedSignInClosesEverySignInLayer_data()
{
    QTest::addColumn<bool>("operatorFirst");
    QTest::newRow("the demo's sign-in completes under the other layers") << false;
    QTest::newRow("the operator signs in while the demo's is under way") << true;
}

// The demo's password sign-in waits for a slow service; its form is closed with Escape; the form
// is opened again, "Register User" over it, and the Apple page. When a sign-in completes (the
// demo's, or the operator's begun meanwhile in the second form), every one of those layers
// closes, and the demo's late answer signs nobody in and shows nothing. The operator, signed in
// then or after the demo's sign-out, sees nothing of the demo's anywhere.
void TestTwoUsers::completedSignInClosesEverySignInLayer()
{
    QFETCH(bool, operatorFirst);
    ServiceFixture f;
    FakeWebView::install();
    const DemoData demo = demoData(f.standin);
    Session s(f);
    QTRY_VERIFY(s.page->isLoaded());
    QCOMPARE(s.page->pageIndex(), 0);

    f.standin.hold("/login", 1);
    QPointer<Zo_User_login> first = openTwoUsersSignInForm(s, f);
    QVERIFY(first);
    fillTwoUsersSignInForm(first, f, kA, "Demo1234");
    first->findChild<QPushButton*>("loginButton")->click();
    QTRY_COMPARE(f.standin.held("/login"), 1);
    QTest::keyClick(&s.window, Qt::Key_Escape);
    QTRY_VERIFY(!first || !first->isVisible());

    QPointer<Zo_User_login> second = openTwoUsersSignInForm(s, f);
    QVERIFY(second);
    second->findChild<QPushButton*>("registerUser")->click();
    QPointer<RegisterDialog> registration;
    QTRY_VERIFY((registration = s.window.findChild<RegisterDialog*>()) && registration->isVisible());
    s.page->loginPage()->openAppleDialog();
    QPointer<ZoDialog> apple = s.page->loginPage()->appleDialog();
    QVERIFY(apple && apple->isVisible());

    if (operatorFirst) {
        // The second form, under the registration, signs the operator in.
        fillTwoUsersSignInForm(second, f, kOperator, "Operator1234");
        second->findChild<QPushButton*>("loginButton")->click();
    } else {
        f.standin.release("/login");
    }
    QTRY_COMPARE(s.page->pageIndex(), 1);
    QTRY_VERIFY(!registration && !second && !apple);
    QVERIFY(!first);
    QCOMPARE(topDialog(&s.window), nullptr);
    QVERIFY(s.page->mainPage() && s.page->mainPage()->isVisible());

    if (operatorFirst) {
        const QString operatorToken = s.api->accessToken;
        f.standin.release("/login");
        QTRY_COMPARE(f.standin.held("/login"), 0);
        QTRY_COMPARE(requestsUnderWay(s.api, "/login"), 0);
        QCOMPARE(s.api->accessToken, operatorToken);
        QCOMPARE(topDialog(&s.window), nullptr);  // no "Login failed" for the demo's late answer
    } else {
        Velnor_MeContainer* me = s.profile();
        QVERIFY(me && me->findChild<QLabel*>("userName"));
        QTRY_COMPARE(me->findChild<QLabel*>("userName")->text(), QStringLiteral("Demo"));
        QVERIFY(!shownRecordings(s.recordings()).isEmpty());
        s.signOut();
        s.signIn(f, kOperator);
    }
    checkOperatorSeesNothingOfDemo(s, demo);
}

// The demo account signs out while a Smart Chat answer streams and the recordings' refresh waits
// for the service: both end as the sign-out does, nothing of them shows (no message, no toast),
// also once the service lets them go, and the next account's chat holds none of it.
void TestTwoUsers::signOutMidReplyAndMidRequestLeavesNothingBehind()
{
    ServiceFixture f;
    registerB(f.standin);
    Session s(f);
    const QString tokenA = s.signIn(f, kA);
    Velnor_FileList* tab = s.recordings();
    QVERIFY(tab);
    s.page->mainPage()->selectTab(1);
    auto* chat = qobject_cast<Velnor_Chat*>(s.page->mainPage()->page(1));
    QVERIFY(chat && chat->state() && chat->rightPane());
    QTRY_VERIFY(chat->state()->treeReady && !chat->state()->isLoading);
    f.standin.withData([](standin::Json& d) { d["stream_script"]["/chat"] = {{"holdAfter", 1}}; });
    chat->rightPane()->input()->setPlainText(QStringLiteral("a question of A"));
    QTest::keyClick(chat->rightPane()->input(), Qt::Key_Return);
    QTRY_VERIFY(chat->state()->isSending && !chat->state()->replyText.isEmpty());
    f.standin.hold("/getdevrecordex");
    tab->refresh();
    QTRY_COMPARE(f.standin.held("/getdevrecordex"), 1);
    QVERIFY(requestsUnderWay(s.api) >= 2);

    s.signOut();
    QCOMPARE(requestsUnderWay(s.api), 0);
    QCOMPARE(topDialog(&s.window), nullptr);
    QCOMPARE(toastTexts(&s.window), QStringList());
    QTRY_VERIFY(!s.page->mainPage());

    f.standin.release("/chat");
    f.standin.release("/getdevrecordex");
    QTRY_COMPARE(f.standin.held("/chat") + f.standin.held("/getdevrecordex"), 0);
    const QString tokenB = s.signIn(f, kB);
    QVERIFY(tokenB != tokenA);
    s.page->mainPage()->selectTab(1);
    chat = qobject_cast<Velnor_Chat*>(s.page->mainPage()->page(1));
    QVERIFY(chat && chat->state());
    QTRY_VERIFY(chat->state()->treeReady);
    QTRY_COMPARE(requestsUnderWay(s.api), 0);
    QCOMPARE(topDialog(&s.window), nullptr);
    QCOMPARE(toastTexts(&s.window), QStringList());
    QVERIFY(!chat->state()->isSending);
    QVERIFY(chat->state()->replyText.isEmpty());
    QVERIFY(QString::fromStdString(s.api->chatMessages.dump()).indexOf("a question of A") < 0);
    QCOMPARE(sentWithNaming(f.standin, tokenA, "a question of A").size(), 1);
    QCOMPARE(sentWithNaming(f.standin, tokenB, "a question of A"), QStringList());
}

QTEST_MAIN(TestTwoUsers)
#include "test_two_users.moc"

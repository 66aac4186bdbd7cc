// ctest-label: screen
// The Smart Chat right pane against the stand-in: sending, the streamed answer, failures, keys,
// stop, deleting records, the model menu, organising chats into a group and the exports.

#include "../workspace/diagram/log_capture.h"
#include "fixture.h"
#include "screen_check.h"

#include "smartchat/zo_chat.h"
#include "smartchat/zo_chat_right.h"
#include "smartchat/zo_chat_state.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_dialogs.h"
#include "service/zo_globalvar.h"
#include "kit/zo_icons.h"
#include "kit/zo_lazy_list.h"
#include "markdown/zo_markdown_view.h"
#include "kit/zo_treeview.h"
#include "state/root_state.h"

#include <QFileDialog>
#include <QStyle>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTest>

using namespace chat_tree;
using testsupport::ServiceFixture;

namespace {

constexpr int Off = ChatNodeOffset;

ZoDialog* topDialog(QWidget* window)
{
    ZoDialog* top = nullptr;
    for (auto* d : window->findChildren<ZoDialog*>())
        if (d->isVisible() && !d->isFinished())
            top = d;
    return top;
}

QStringList toastTexts(QWidget* window)
{
    QStringList out;
    for (auto* t : window->findChildren<ZoToast*>())
        out << t->text();
    return out;
}

std::string line(const Json& j)
{
    return j.dump() + "\n";
}

}  // namespace

// Notes, at the first paint of a chat's list of records, how many records exist as widgets and
// how many of those are in sight.
class FirstRecordsFrame : public QObject {
public:
    explicit FirstRecordsFrame(std::function<int()> inSightNow) : m_inSightNow(std::move(inSightNow))
    {
        qApp->installEventFilter(this);
    }
    ~FirstRecordsFrame() override { qApp->removeEventFilter(this); }

    bool seen = false;
    int built = 0;
    int inSight = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (seen || e->type() != QEvent::Paint || watched->objectName() != QLatin1String("lazyListCanvas"))
            return false;
        auto* list = qobject_cast<ZoLazyList*>(static_cast<QWidget*>(watched)->parentWidget()->parentWidget());
        if (!list || list->builtCount() == 0)
            return false;
        seen = true;
        built = list->builtCount();
        inSight = m_inSightNow();
        return false;
    }

private:
    std::function<int()> m_inSightNow;
};

class TestChatMessages : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void recordsShowAndEmptyChat();
    void streamedAnswerSavesUnsavedChat_data();
    void streamedAnswerSavesUnsavedChat();
    void failedAnswers_data();
    void failedAnswers();
    void keys();
    void noSecondSendWhileStreaming();
    void noChatOpenSendsNothing();
    void stopEndsTheAnswer();
    void deleteRecord();
    void modelMenu();
    void organiseMovesMarkedChats_data();
    void organiseMovesMarkedChats();
    void organiseMessagesAndMarksKept();
    void exports_data();
    void exports();
    void exportsThroughSaveDialog();
    void questionShowsWhole();
    void questionRowShowsUserPicture();
    void typingAndInputDiagnostics();
    void lateRecordsOfAnotherChatDropped_data();
    void lateRecordsOfAnotherChatDropped();
    void longChatMakesOnlyWhatIsInSight();
    void longChatKeepsWhatIsInSightInPlace();
    void leftChatKeepsNoRecordWidgets();

private:
    void open(int lastChat);
    Velnor_ChatState& st() { return *m_page->state(); }
    Velnor_ChatRight* right() { return m_page->rightPane(); }
    // The message of the dialog on top, after waiting for one.
    QString dialogText();
    void press(const QString& button);
    void script(const Json& s)
    {
        m_f->standin.withData([&](Json& d) { d["stream_script"]["/chat"] = s; });
    }
    void withChats(const std::function<void(Json& chat)>& f)
    {
        m_f->standin.withData([&](Json& d) { f(d["chat"]); });
    }
    void typeAndEnter(const QString& text, Qt::KeyboardModifiers mods = {});
    int postedChats();
    // The body of the last message sent.
    Json lastPostedChat();
    // A chat of `count` records, each with a formula, code and a table.
    void addLongChat(int id, int count);
    // The rows whose widgets show in the message list now.
    std::vector<int> rowsInSight();

    std::unique_ptr<ServiceFixture> m_f;
    std::unique_ptr<Velnor_Chat> m_page;
};

void TestChatMessages::initTestCase()
{
    g_uiLanguage = QStringLiteral("en");
}

void TestChatMessages::init()
{
    m_f = std::make_unique<ServiceFixture>();
    m_f->signInDemo();
    withChats([](Json& c) { c["stream_delay_ms"] = 0; });
}

void TestChatMessages::cleanup()
{
    m_page.reset();
    m_f.reset();
}

void TestChatMessages::open(int lastChat)
{
    m_f->api->userInfo = Json{{"last_chatid", lastChat}};
    m_page = std::make_unique<Velnor_Chat>(m_f->api.get());
    g_navigatorKey = m_page.get();
    m_page->resize(1000, 700);
    m_page->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
    QTRY_VERIFY(st().treeReady);
    QTRY_VERIFY(!st().isLoading);
}

QString TestChatMessages::dialogText()
{
    ZoDialog* d = nullptr;
    [&] { QTRY_VERIFY((d = topDialog(m_page.get()))); }();
    auto* label = d ? d->findChild<QLabel*>("message") : nullptr;
    return label ? QString(label->text()).remove(QChar(0x200B)) : QString();  // without the break chances
}

void TestChatMessages::press(const QString& button)
{
    ZoDialog* d = nullptr;
    QTRY_VERIFY((d = topDialog(m_page.get())));
    d->findChild<QPushButton*>(button)->click();
}

void TestChatMessages::typeAndEnter(const QString& text, Qt::KeyboardModifiers mods)
{
    right()->input()->setFocus();
    right()->input()->setPlainText(text);
    QTest::keyClick(right()->input(), Qt::Key_Return, mods);
}

int TestChatMessages::postedChats()
{
    int n = 0;
    for (const auto& r : m_f->standin.requests())
        n += r.method == "POST" && r.path == "/chat";
    return n;
}

Json TestChatMessages::lastPostedChat()
{
    Json out;
    for (const auto& r : m_f->standin.requests())
        if (r.method == "POST" && r.path == "/chat")
            out = Json::parse(r.body, nullptr, false);
    return out;
}

// ------------------------------------------------------------------------------------------------

void TestChatMessages::recordsShowAndEmptyChat()
{
    open(4);
    QCOMPARE(st().currentNodeId, 4 + Off);
    QCOMPARE(right()->recordCount(), 1);
    auto* item = right()->item(0);
    QVERIFY(item);
    QCOMPARE(item->question(), QStringLiteral("欧拉公式是什么？"));
    QVERIFY(item->answer()->markdown().contains("e^{i\\pi}"));
    QVERIFY(right()->exportMdButton()->isVisible());
    QVERIFY(!right()->stopButton()->isVisible());

    // A chat without records: no rows, the export row and the input stay.
    withChats([](Json& c) { c["chats"].push_back(Json{{"id", 9}, {"chatname", "Empty"}, {"group_id", -1}}); });
    m_page.reset();
    open(9);
    QCOMPARE(st().currentNodeId, 9 + Off);
    QCOMPARE(right()->recordCount(), 0);
    QVERIFY(right()->exportMdButton()->isVisible());
    QVERIFY(right()->sendButton()->isEnabled());
}

void TestChatMessages::streamedAnswerSavesUnsavedChat_data()
{
    QTest::addColumn<int>("group");
    QTest::newRow("in group 3") << 3;
    QTest::newRow("ungrouped") << UngroupedRootId;
}

void TestChatMessages::streamedAnswerSavesUnsavedChat()
{
    QFETCH(int, group);
    open(77);  // a chat that no longer exists: the unsaved chat opens
    QCOMPARE(st().currentNodeId, UnsavedChatId);
    if (group != UngroupedRootId)
        st().newchat(st().getnode(group));
    QCOMPARE(st().currentNode()->parent->id, group);

    // Pieces split inside a line and inside the bytes of "中".
    const std::string body = line({{"code", 1}, {"respid", 7}, {"content", "a"}})
                             + line({{"code", 1}, {"respid", 7}, {"content", "b中"}})
                             + line({{"code", 1}, {"respid", 7}, {"content", "c"}})
                             + line({{"code", 0}, {"chatname", "hello chat"}, {"id", 57}, {"msgid", 900}});
    const size_t zhong = body.find("中");
    Json splits = Json::array({10, zhong + 1, zhong + 2, body.find("{\"code\":0") - 3});
    script({{"body", body}, {"splits", splits}, {"delayMs", 40}});

    QSignalSpy live(&st(), &Velnor_ChatState::replyStream);
    typeAndEnter(QStringLiteral("hello"));
    QVERIFY(st().isSending);
    QVERIFY(right()->stopButton()->isVisible());
    QVERIFY(right()->input()->toPlainText().isEmpty());
    QTRY_COMPARE(postedChats(), 1);
    const Json sent = lastPostedChat();
    QCOMPARE(sent["chatid"], Json(-1));
    QCOMPARE(sent["model"], Json("ali"));
    QCOMPARE(sent["content"], Json("hello"));

    QTRY_VERIFY(!st().isSending);
    QStringList texts;
    for (const auto& args : live)
        texts << args.at(0).toString();
    QCOMPARE(texts, (QStringList{"", "a", "ab中", "ab中c"}));
    QCOMPARE(right()->lastAnswer()->markdown(), QStringLiteral("ab中c"));
    QCOMPARE(m_f->api->chatMessages.back()["id"], Json(900));
    QCOMPARE(m_f->api->chatMessages.back()["request"], Json("hello"));
    QCOMPARE(st().currentNodeId, 57 + Off);
    TreeNodePtr node = st().getnode(57 + Off);
    QVERIFY(node);
    QCOMPARE(node->label, QStringLiteral("hello chat"));
    QCOMPARE(node->parent->id, group);
    QVERIFY(!st().getnode(UnsavedChatId));
    if (group == UngroupedRootId) {
        QVERIFY(node->parent->expanded);
        QCOMPARE(m_f->standin.count("/addtogroup"), 0);
    } else {
        QTRY_COMPARE(m_f->standin.count("/addtogroup"), 1);
        const auto req = m_f->standin.lastRequest("/addtogroup");
        QCOMPARE(req->param("chat_id").value_or(""), std::string("57"));
        QCOMPARE(req->param("group_id").value_or(""), std::to_string(group));
    }
    // The pane is built again once the chat has its place (after the group's request).
    QTRY_VERIFY(right()->exportMdButton()->isVisible());
    QTRY_VERIFY(right()->sendButton()->isEnabled());
}

void TestChatMessages::failedAnswers_data()
{
    QTest::addColumn<Json>("script");
    QTest::addColumn<QString>("message");
    QTest::newRow("request refused")
        << Json{{"status", 500}, {"body", "oops"}} << QStringLiteral("ErrorInformation:Exception");
    QTest::newRow("connection dropped midway")
        << Json{{"body", line({{"code", 1}, {"respid", 1}, {"content", "part"}}) + line({{"code", 1}, {"content", "more"}})},
                {"dropAfter", 40}}
        << QStringLiteral("ErrorInformation:Exception");
    QTest::newRow("service error line")
        << Json{{"body", line({{"code", -3}, {"msg", "quota used up"}})}} << QStringLiteral("ErrorInformation:quota used up");
    QTest::newRow("service down") << Json{{"down", true}} << QStringLiteral("ErrorInformation:Exception");
    // The token was voided meanwhile: the service refuses the request with a code of its own.
    QTest::newRow("token voided") << Json{{"voided", true}} << QStringLiteral("ErrorInformation:token invalid");
    QTest::newRow("refusal with a code of its own")
        << Json{{"body", line({{"code", 401}, {"msg", "access token not accepted"}})}}
        << QStringLiteral("ErrorInformation:access token not accepted");
    QTest::newRow("ended without a closing line")
        << Json{{"body", line({{"code", 1}, {"respid", 1}, {"content", "half"}}) + "not json\n"}}
        << QStringLiteral("ErrorInformation:The reply ended unexpectedly");
    // A line whose members have the wrong type is malformed and dropped like text that is no JSON.
    const std::string half = line({{"code", 1}, {"respid", 1}, {"content", "half"}});
    const auto malformed = [&](const char* name, const char* closing) {
        QTest::newRow(name) << Json{{"body", half + closing + "\n"}}
                            << QStringLiteral("ErrorInformation:The reply ended unexpectedly");
    };
    malformed("code out of range", R"({"code":1e300,"chatname":"c","id":57,"msgid":9})");
    malformed("code a text", R"({"code":"0","chatname":"c","id":57,"msgid":9})");
    malformed("chat id a text", R"({"code":0,"chatname":"c","id":"57","msgid":9})");
    malformed("message id a list", R"({"code":0,"chatname":"c","id":57,"msgid":[9]})");
    malformed("chat id a fraction", R"({"code":0,"chatname":"c","id":57.5,"msgid":9})");
}

void TestChatMessages::failedAnswers()
{
    QFETCH(Json, script);
    QFETCH(QString, message);
    open(1);
    const size_t before = m_f->api->chatMessages.size();
    if (script.value("down", false))
        m_f->api->host = QStringLiteral("127.0.0.1:1");  // nothing listens there
    else if (script.value("voided", false))
        m_f->standin.withData([](Json& d) { d["tokens"] = Json::object(); });
    else
        this->script(script);
    typeAndEnter(QStringLiteral("question"));
    QCOMPARE(dialogText(), message);
    QVERIFY(!st().isSending);
    QVERIFY(right()->sendButton()->isEnabled());
    QVERIFY(!m_page->leftBar()->testAttribute(Qt::WA_TransparentForMouseEvents));
    press("confirm");
    const QString msg = message.mid(QStringLiteral("ErrorInformation:").size());
    QTRY_COMPARE(right()->lastAnswer()->markdown(), msg);
    QCOMPARE(m_f->api->chatMessages.size(), before + 1);
    QCOMPARE(m_f->api->chatMessages.back()["id"], Json(-1));
    QCOMPARE(st().currentNodeId, 1 + Off);  // the chat changes nothing
}

void TestChatMessages::keys()
{
    open(1);
    // Shift+Enter puts a line break in and sends nothing.
    right()->input()->setFocus();
    right()->input()->setPlainText(QStringLiteral("one"));
    right()->input()->moveCursor(QTextCursor::End);
    QTest::keyClick(right()->input(), Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(right()->input(), QStringLiteral("two"));
    QCOMPARE(right()->input()->toPlainText(), QStringLiteral("one\ntwo"));
    QVERIFY(right()->input()->height() > 0);
    QCOMPARE(postedChats(), 0);

    // The keypad's Enter, with or without Shift, is a plain key of the field: a line break, no send.
    for (Qt::KeyboardModifiers mods : {Qt::KeyboardModifiers(Qt::KeypadModifier), Qt::KeypadModifier | Qt::ShiftModifier}) {
        right()->input()->setPlainText(QStringLiteral("one"));
        right()->input()->moveCursor(QTextCursor::End);
        QTest::keyClick(right()->input(), Qt::Key_Enter, mods);
        QCOMPARE(right()->input()->toPlainText(), QStringLiteral("one\n"));
        QVERIFY(!st().isSending);
        QVERIFY(!topDialog(m_page.get()));
    }
    QCOMPARE(postedChats(), 0);

    // Enter on an empty field: the empty-input message, nothing sent, the field stays empty.
    typeAndEnter(QString());
    QCOMPARE(dialogText(), QStringLiteral("Sent content cannot be empty"));
    press("confirm");
    QCOMPARE(postedChats(), 0);
    QVERIFY(right()->input()->toPlainText().isEmpty());
    QVERIFY(!st().isSending);
}

void TestChatMessages::noSecondSendWhileStreaming()
{
    open(1);
    script({{"holdAfter", 1}});  // the answer stops after its first line until released
    typeAndEnter(QStringLiteral("first"));
    QVERIFY(st().isSending);
    QTRY_COMPARE(m_f->standin.held("/chat"), 1);
    QCoreApplication::processEvents();  // the field is emptied once more, after the key that sent
    QVERIFY(st().isSending);
    // Text typed meanwhile reaches the field; neither Enter nor the button sends it.
    QTest::keyClicks(right()->input(), QStringLiteral("second"));
    QTest::keyClick(right()->input(), Qt::Key_Return);
    QVERIFY(!right()->sendButton()->isEnabled());
    right()->sendButton()->click();
    QCOMPARE(right()->input()->toPlainText(), QStringLiteral("second"));
    m_f->standin.release("/chat");
    QTRY_VERIFY(!st().isSending);
    QCOMPARE(postedChats(), 1);
    QCOMPARE(m_f->api->chatMessages.back()["request"], Json("first"));
    QVERIFY(right()->lastAnswer()->markdown().contains("$$x=\\frac{-b"));
    QVERIFY(right()->lastAnswer()->markdown().contains("```python"));
    QVERIFY(right()->lastAnswer()->markdown().contains("| 方程 | Roots |"));
    // Now Enter sends what was typed.
    QCOMPARE(right()->input()->toPlainText(), QStringLiteral("second"));
    QVERIFY(right()->sendButton()->isEnabled());
    QTest::keyClick(right()->input(), Qt::Key_Return);
    QTRY_COMPARE(postedChats(), 2);
    QTRY_VERIFY(!st().isSending);
}

void TestChatMessages::noChatOpenSendsNothing()
{
    open(0);  // chats exist, none opens
    QCOMPARE(st().currentNodeId, -1);
    QVERIFY(!right()->sendButton()->isEnabled());
    QVERIFY(!right()->exportMdButton()->isEnabled());
    typeAndEnter(QStringLiteral("hello"));
    QCOMPARE(postedChats(), 0);
    QVERIFY(!topDialog(m_page.get()));
    QVERIFY(!st().isSending);
}

void TestChatMessages::stopEndsTheAnswer()
{
    open(1);
    script({{"holdAfter", 1}});  // the answer stops after its first line until released
    typeAndEnter(QStringLiteral("a long question"));
    QTRY_VERIFY(!st().lastRespId.isEmpty());
    QVERIFY(right()->stopButton()->isVisible());
    QTest::mouseClick(right()->stopButton(), Qt::LeftButton);
    QTRY_COMPARE(m_f->standin.count("/stopchat"), 1);
    QCOMPARE(QString::fromStdString(m_f->standin.lastRequest("/stopchat")->param("respid").value_or("")), st().lastRespId);
    m_f->standin.release("/chat");
    QTRY_VERIFY(!st().isSending);
    QVERIFY(!topDialog(m_page.get()));
    // The answer ended early, with its message id.
    QVERIFY(!right()->lastAnswer()->markdown().contains("| 方程 | Roots |"));
    QVERIFY(m_f->api->chatMessages.back()["id"].get<int>() > 0);
    QVERIFY(right()->exportMdButton()->isVisible());
    // The chat keeps the answer as it ended: reopened, it shows what was shown before.
    const QString shown = right()->lastAnswer()->markdown();
    QVERIFY(!shown.isEmpty());
    open(1);
    QTRY_VERIFY(right()->lastAnswer());
    QCOMPARE(right()->lastAnswer()->markdown(), shown);
}

void TestChatMessages::deleteRecord()
{
    open(1);
    QCOMPARE(right()->recordCount(), 2);
    // Cancel keeps the record.
    right()->item(0)->findChild<QToolButton*>("deleteRecord")->click();
    QCOMPARE(dialogText(), QStringLiteral("Delete record"));
    press("cancel");
    QCOMPARE(m_f->standin.count("/delmsg"), 0);

    right()->item(0)->findChild<QToolButton*>("deleteRecord")->click();
    press("confirm");
    QTRY_COMPARE(right()->recordCount(), 1);
    QCOMPARE(m_f->standin.count("/delmsg"), 1);  // the cancelled one sent nothing
    QCOMPARE(m_f->standin.lastRequest("/delmsg")->param("msgid").value_or(""), std::string("1"));
    QCOMPARE(right()->item(0)->question(), QStringLiteral("What can you do?"));
    QTRY_VERIFY(toastTexts(m_page.get()).contains("Record deleted successfully"));

    // The service refuses: the record stays.
    withChats([](Json& c) { c["messages"] = Json::array(); });
    right()->item(0)->findChild<QToolButton*>("deleteRecord")->click();
    press("confirm");
    QTRY_VERIFY(toastTexts(m_page.get()).contains("Failed to delete record"));
    QCOMPARE(right()->recordCount(), 1);
}

void TestChatMessages::modelMenu()
{
    open(1);
    QCOMPARE(m_page->leftBar()->modelButton()->text(), QStringLiteral("Tongyi Qianwen PLUS"));
    auto* menu = m_page->leftBar()->modelButton()->findChild<QMenu*>("modelMenu");
    QVERIFY(menu);
    QStringList keys;
    for (QAction* a : menu->actions())
        keys << a->objectName();
    QCOMPARE(keys.size(), 15);
    QCOMPARE(keys.first(), QStringLiteral("gpt3.5"));
    QCOMPARE(keys.last(), QStringLiteral("hyllm"));
    // Rows of 48 with 24-pixel icons in the program's text size, as wide as the longest name.
    QCOMPARE(menu->font().pointSizeF(), QApplication::font().pointSizeF());
    QCOMPARE(menu->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menu), 24);
    menu->adjustSize();
    for (QAction* a : menu->actions()) {
        const QRect r = menu->actionGeometry(a);
        QVERIFY2(r.height() >= 48, qPrintable(a->text()));
        QVERIFY2(r.width() >= menu->fontMetrics().horizontalAdvance(a->text()) + 24 + 8, qPrintable(a->text()));
    }
    // The face stands centred in the button.
    const QImage face = m_page->leftBar()->modelButton()->grab().toImage();
    const QColor ground = face.pixelColor(0, 0);
    int inkLeft = face.width(), inkRight = -1;
    for (int y = 0; y < face.height() - 2; ++y)
        for (int x = 0; x < face.width(); ++x)
            if (face.pixelColor(x, y) != ground) {
                inkLeft = std::min(inkLeft, x);
                inkRight = std::max(inkRight, x);
            }
    QVERIFY(inkRight > inkLeft);
    QVERIFY2(std::abs(inkLeft - (face.width() - 1 - inkRight)) <= 3, qPrintable(QString("%1 %2").arg(inkLeft).arg(inkRight)));
    const int width = m_page->leftBar()->modelButton()->width();
    menu->findChild<QAction*>("gpt4")->trigger();
    QCOMPARE(st().selectedModel, QStringLiteral("gpt4"));
    QTRY_COMPARE(m_page->leftBar()->modelButton()->text(), QStringLiteral("ChatGPT 4.0"));
    QCOMPARE(m_page->leftBar()->modelButton()->width(), width);  // a shorter name keeps the width

    typeAndEnter(QStringLiteral("hi"));
    QTRY_COMPARE(postedChats(), 1);
    QCOMPARE(lastPostedChat()["model"], Json("gpt4"));
    QCOMPARE(m_f->api->chatMessages.back()["model"], Json("gpt4"));
    QCOMPARE(m_f->api->chatMessages.back()["prompt_template"], Json("Normal Chat"));
    QTRY_VERIFY(!st().isSending);

    // A new tab (as after a rebuild of the interface) starts with "ali" again, in Chinese too.
    g_uiLanguage = QStringLiteral("zh");
    m_page.reset();
    open(1);
    g_uiLanguage = QStringLiteral("en");
    QCOMPARE(st().selectedModel, QStringLiteral("ali"));
    QCOMPARE(m_page->leftBar()->modelButton()->text(), QStringLiteral("通义千问PLUS"));
}

void TestChatMessages::organiseMovesMarkedChats_data()
{
    QTest::addColumn<int>("group");
    QTest::addColumn<bool>("refused");
    QTest::newRow("group 3") << 3 << false;
    QTest::newRow("ungrouped root") << UngroupedRootId << false;
    QTest::newRow("service refuses") << 3 << true;
}

void TestChatMessages::organiseMovesMarkedChats()
{
    QFETCH(int, group);
    QFETCH(bool, refused);
    withChats([](Json& c) {
        c["chats"].push_back(Json{{"id", 12}, {"chatname", "Twelve"}, {"group_id", 1}});
        c["chats"].push_back(Json{{"id", 7}, {"chatname", "Seven"}, {"group_id", -1}});
    });
    open(0);
    m_page->leftBar()->organiseBar()->findChild<QToolButton*>("organizeChat")->click();
    QTRY_VERIFY(st().isOrganizing);
    // Marked in the opposite order to the tree's.
    st().onTap(st().getnode(7 + Off));
    st().onTap(st().getnode(12 + Off));
    QCOMPARE(st().getcheckedchat(), (std::vector<int>{12 + Off, 7 + Off}));
    // A marked chat's box is green with a white tick in it.
    st().treeController->expandToNode(*st().getnode(7 + Off));
    st().redrawLeft();
    auto markedBox = [&]() -> QCheckBox* {
        for (auto* box : m_page->findChildren<QCheckBox*>("organiseCheck"))
            if (box->isChecked() && box->isVisible())
                return box;
        return nullptr;
    };
    QTRY_VERIFY(markedBox());
    const QImage box = markedBox()->grab().toImage();
    // Within the square only: the row around it may be white itself.
    const QRect square(5, (box.height() - 18) / 2 + 2, 14, 14);
    int green = 0, white = 0;
    for (int y = square.top(); y <= square.bottom(); ++y)
        for (int x = square.left(); x <= square.right(); ++x) {
            const QColor c = box.pixelColor(x, y);
            green += c.green() > 150 && c.red() < 120 && c.blue() < 120;
            white += c.red() > 240 && c.green() > 240 && c.blue() > 240;
        }
    QVERIFY(green > 60);
    QVERIFY(white > 10);
    if (refused) {
        standin::Fault f;
        f.body = R"({"code":1,"msg":"no"})";
        m_f->standin.fault("/addlisttogroup", f);
    }

    QTRY_VERIFY(m_page->leftBar()->organiseBar()->findChild<QToolButton*>("selectGroup"));
    m_page->leftBar()->organiseBar()->findChild<QToolButton*>("selectGroup")->click();
    ZoDialog* d = nullptr;
    QTRY_VERIFY((d = topDialog(m_page.get())));
    auto* choice = d->findChild<ZoTreeView*>("groupChoice");
    QVERIFY(choice);
    // The groups only, fully unfolded: 工作, Projects, 学习 & Notes, Ungrouped Chat.
    QCOMPARE(choice->rowCount(), 4);
    int row = -1;
    for (int r = 0; r < choice->rowCount(); ++r)
        if (choice->nodeAtRow(r)->id == group)
            row = r;
    QVERIFY(row >= 0);
    choice->tapRow(row);
    press("confirm");

    QTRY_COMPARE(m_f->standin.count("/addlisttogroup"), 1);
    const auto req = m_f->standin.lastRequest("/addlisttogroup");
    QCOMPARE(req->param("chatlist").value_or(""), std::string("12,7"));
    QCOMPARE(req->param("group_id").value_or(""), std::to_string(group));
    if (refused) {
        QCOMPARE(dialogText(), QStringLiteral("Failed to organize chats in batches"));
        QVERIFY(st().isOrganizing);
        QVERIFY(st().getnode(12 + Off)->checked);
        QCOMPARE(st().getnode(12 + Off)->parent->id, 1);
        return;
    }
    QTRY_VERIFY(!st().isOrganizing);
    const TreeNodePtr g = st().getnode(group);
    QCOMPARE(g->children.at(g->children.size() - 2)->id, 12 + Off);
    QCOMPARE(g->children.back()->id, 7 + Off);
    for (int id : {12, 7}) {
        const TreeNodePtr chat = st().getnode(id + Off);
        QVERIFY(!chat->checked);
        QCOMPARE(chat->level, g->level + 1);
        QCOMPARE(chat->item()->parentid, group);
    }
    QVERIFY(m_page->leftBar()->organiseBar()->findChild<QToolButton*>("organizeChat"));
}

void TestChatMessages::organiseMessagesAndMarksKept()
{
    open(0);
    st().setOrganizing(true);
    // No group chosen.
    st().selectgroup();
    press("confirm");
    QCOMPARE(dialogText(), QStringLiteral("Must select a group"));
    press("confirm");
    // No chat marked.
    st().movemultichattogroup(3);
    QCOMPARE(dialogText(), QStringLiteral("No chat selected!"));
    press("confirm");
    QVERIFY(st().isOrganizing);
    QCOMPARE(m_f->standin.count("/addlisttogroup"), 0);
    // Escape leaves the group choice as its Cancel does.
    st().selectgroup();
    ZoDialog* choice = topDialog(m_page.get());
    QVERIFY(choice && choice->objectName() == QStringLiteral("selectGroupDialog"));
    QTest::keyClick(choice, Qt::Key_Escape);
    QTRY_VERIFY(!topDialog(m_page.get()));
    QVERIFY(st().isOrganizing);
    QCOMPARE(m_f->standin.count("/addlisttogroup"), 0);

    // Cancel keeps the marks for the next time.
    st().onTap(st().getnode(2 + Off));
    m_page->leftBar()->organiseBar()->findChild<QToolButton*>("cancelOrganize")->click();
    QTRY_VERIFY(!st().isOrganizing);
    st().setOrganizing(true);
    QCOMPARE(st().getcheckedchat(), (std::vector<int>{2 + Off}));
}

void TestChatMessages::exports_data()
{
    QTest::addColumn<int>("lastChat");
    QTest::addColumn<bool>("pdf");
    QTest::addColumn<QString>("chatid");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("status");  // a refusal of the service, 0 for none
    QTest::newRow("markdown") << 1 << false << "1" << true << 0;
    QTest::newRow("pdf") << 1 << true << "1" << true << 0;
    QTest::newRow("unsaved chat, markdown") << 77 << false << "-1" << false << 0;
    QTest::newRow("unsaved chat, pdf") << 77 << true << "-1" << false << 0;
    QTest::newRow("service error status") << 1 << false << "1" << false << 500;
}

void TestChatMessages::exports()
{
    QFETCH(int, lastChat);
    QFETCH(bool, pdf);
    QFETCH(QString, chatid);
    QFETCH(bool, ok);
    QFETCH(int, status);
    open(lastChat);
    if (status) {
        standin::Fault f;
        f.status = status;
        f.body = "# partial";
        m_f->standin.fault(pdf ? "/getpdf" : "/getmd", f);
    }
    QTemporaryDir dir;
    const QString target = dir.filePath(pdf ? "chat.pdf" : "chat.md");
    QString suggested;
    st().downloadUi = DownloadUi{};
    st().downloadUi.askSavePath = [&suggested, target](QString name) -> QCoro::Task<QString> {
        suggested = name;
        co_return target;
    };
    QTest::mouseClick(pdf ? right()->exportPdfButton() : right()->exportMdButton(), Qt::LeftButton);
    const std::string path = pdf ? "/getpdf" : "/getmd";
    QTRY_COMPARE(m_f->standin.count(path), 1);
    const auto req = m_f->standin.lastRequest(path);
    QCOMPARE(QString::fromStdString(req->param("chatid").value_or("")), chatid);
    QCOMPARE(QString::fromStdString(req->param("access_token").value_or("")), m_f->api->accessToken);
    QCOMPARE(suggested, pdf ? QStringLiteral("download.pdf") : QStringLiteral("download.md"));
    QTRY_VERIFY(toastTexts(m_page.get()).contains(ok ? "Download successful" : "Download failed"));
    // A refused export (an error object) leaves no file.
    QCOMPARE(QFile::exists(target), ok);
    if (ok) {
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray body = f.readAll();
        QVERIFY(pdf ? body.startsWith("%PDF-") : body.startsWith("# Welcome"));
    }
}

// The whole path a user takes: the save dialog, the download, the toast, a file that opens.
void TestChatMessages::exportsThroughSaveDialog()
{
    open(1);
    QTemporaryDir dir;
    for (const bool pdf : {false, true}) {
        const QString target = dir.filePath(pdf ? "mine.pdf" : "mine.md");
        // The toast of the first export may still show, or be gone on a slow machine.
        QList<QPointer<ZoToast>> earlier;
        for (ZoToast* t : m_page->findChildren<ZoToast*>())
            earlier << t;
        QTest::mouseClick(pdf ? right()->exportPdfButton() : right()->exportMdButton(), Qt::LeftButton);
        QFileDialog* chooser = nullptr;
        QTRY_VERIFY((chooser = m_page->findChild<QFileDialog*>()) && chooser->isVisible());
        QCOMPARE(chooser->acceptMode(), QFileDialog::AcceptSave);
        chooser->selectFile(target);
        QMetaObject::invokeMethod(chooser, "accept");
        const QString done = "Download successful";
        auto doneToastShows = [&] {
            for (ZoToast* t : m_page->findChildren<ZoToast*>())
                if (!earlier.contains(t) && t->text() == done)
                    return true;
            return false;
        };
        QTRY_VERIFY2(doneToastShows(), qPrintable(toastTexts(m_page.get()).join(" | ")));
        QFile f(target);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray body = f.readAll();
        QVERIFY2(pdf ? body.startsWith("%PDF-") && body.trimmed().endsWith("%%EOF") : body.startsWith("# Welcome"), body.left(40));
        QTRY_VERIFY(!m_page->findChild<QFileDialog*>());
    }
}

// A short question shows whole on one line, a long one wraps across the pane, in the answers' size;
// the input box stays between 35 and 160 high.
void TestChatMessages::questionShowsWhole()
{
    const std::string longText(400, 'x');
    withChats([&](Json& c) {
        c["messages"].push_back({{"id", 900}, {"chat_id", 1}, {"request", "show me a formula"}, {"content", "a"}});
        std::string words;
        for (int i = 0; i < 60; ++i)
            words += "word" + std::to_string(i) + " ";
        c["messages"].push_back({{"id", 901}, {"chat_id", 1}, {"request", words}, {"content", "b"}});
    });
    open(1);
    m_page->resize(1600, 900);
    QLabel *shortQ = nullptr, *longQ = nullptr;
    auto findQuestions = [&] {
        shortQ = longQ = nullptr;
        for (QLabel* l : m_page->findChildren<QLabel*>("question")) {
            if (!l->isVisible())
                continue;
            if (l->text() == "show me a formula")
                shortQ = l;
            if (l->text().startsWith("word0"))
                longQ = l;
        }
        return shortQ && longQ;
    };
    QTRY_VERIFY(findQuestions());
    QCOMPARE(shortQ->font().pixelSize(), 16);
    QTRY_VERIFY(shortQ->width() >= shortQ->fontMetrics().horizontalAdvance(shortQ->text()) + 16);
    QTRY_COMPARE(shortQ->height(), shortQ->heightForWidth(shortQ->width()));
    QTRY_VERIFY2(longQ->width() > 900, qPrintable(QString::number(longQ->width())));
    QTRY_VERIFY(longQ->height() >= longQ->heightForWidth(longQ->width()));

    // Typed in the dark theme: the keypad's Enter and Shift+Enter each start a line; every line
    // shows, from the first, with no scroll bar, until the box is 160 high; then the text scrolls.
    const testsupport::ThemeFor dark(true);
    auto* input = right()->input();
    auto* box = input->parentWidget();
    QTRY_COMPARE(box->height(), 35);
    auto linesInSight = [&] {
        if (input->verticalScrollBar()->isVisible() || input->verticalScrollBar()->value() != 0)
            return false;
        QTextCursor c(input->document());
        for (QTextBlock b = input->document()->firstBlock(); b.isValid(); b = b.next()) {
            c.setPosition(b.position());
            const QRect first = input->cursorRect(c);
            c.setPosition(b.position() + b.length() - 1);
            const QRect last = input->cursorRect(c);
            if (first.top() < 0 || last.bottom() > input->viewport()->height())
                return false;
        }
        return true;
    };
    input->setFocus();
    QTest::keyClicks(input, QStringLiteral("first line"));
    QTRY_VERIFY(linesInSight());
    int lastHeight = box->height();
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString text;
    } lines[] = {{Qt::Key_Enter, Qt::KeypadModifier, QStringLiteral("second")},
                 {Qt::Key_Return, Qt::ShiftModifier, QStringLiteral("third")}};
    for (const auto& l : lines) {
        QTest::keyClick(input, l.key, l.mods);
        QTest::keyClicks(input, l.text);
        QTRY_VERIFY2(box->height() > lastHeight, qPrintable(QString::number(box->height())));
        QTRY_VERIFY2(linesInSight(), qPrintable(QStringLiteral("%1 lines in a box %2 high")
                                                    .arg(input->document()->blockCount()).arg(box->height())));
        lastHeight = box->height();
    }
    QCOMPARE(input->toPlainText(), QStringLiteral("first line\nsecond\nthird"));
    QCOMPARE(postedChats(), 0);
    // What the pane shows: three lines of text, one under the other (without the blinking cursor).
    input->clearFocus();
    const QImage shot = input->viewport()->grab().toImage();
    const QColor ground = shot.pixelColor(shot.width() - 2, shot.height() - 2);
    int bands = 0;
    bool inBand = false;
    for (int y = 0; y < shot.height(); ++y) {
        bool ink = false;
        for (int x = 0; x < qMin(shot.width(), 120) && !ink; ++x)
            ink = qAbs(shot.pixelColor(x, y).lightness() - ground.lightness()) > 60;
        bands += ink && !inBand;
        inBand = ink;
    }
    QCOMPARE(bands, 3);

    input->setPlainText(QString("line\n").repeated(30));
    QTRY_COMPARE(box->height(), 160);
    QTRY_VERIFY(input->verticalScrollBar()->isVisible());
    input->clear();
    QTRY_COMPARE(box->height(), 35);
    QTRY_VERIFY(!input->verticalScrollBar()->isVisible());
}

// A question row ends with the user's own picture, 32 by 32.
void TestChatMessages::questionRowShowsUserPicture()
{
    m_f->api->avatarUrl = QStringLiteral("https://") + m_f->host() + QStringLiteral("/img/user.png");
    open(4);
    QLabel* avatar = nullptr;
    QTRY_VERIFY(right()->item(0) && (avatar = right()->item(0)->findChild<QLabel*>("avatar")));
    QTRY_VERIFY(avatar->property("userPicture").toBool());
    QCOMPARE(avatar->size(), QSize(32, 32));
    QVERIFY(avatar->pixmap().toImage() != zoIcon(ZoIcon::Person).pixmap(32, 32).toImage());
    // A question sent now stands beside it too.
    typeAndEnter(QStringLiteral("and now?"));
    QTRY_VERIFY(!st().isSending);
    QTRY_VERIFY(right()->item(1));
    QVERIFY(right()->item(1)->findChild<QLabel*>("avatar")->property("userPicture").toBool());
}

// Each piece of an answer is printed as it is taken in and when it is shown, with the piece's
// number and the time; each change of the input prints the input box's height.
void TestChatMessages::typingAndInputDiagnostics()
{
    open(4);
    LogCapture log;
    script({{"body", line({{"code", 1}, {"respid", 7}, {"content", "a"}}) + line({{"code", 1}, {"respid", 7}, {"content", "b"}})
                         + line({{"code", 0}, {"chatname", "c"}, {"id", 4}, {"msgid", 901}})}});
    typeAndEnter(QStringLiteral("two pieces"));
    QTRY_VERIFY(!st().isSending);
    QTRY_COMPARE(log.lines(QStringLiteral("typing ---- ")).size(), 4);  // the log is written by a thread of its own
    const QRegularExpression shape(QStringLiteral("^(start|end) typing ---- (\\d+) --- (\\d{13})$"));
    QStringList seen;
    for (const QString& l : log.lines(QStringLiteral("typing ---- "))) {
        const auto m = shape.match(l);
        QVERIFY2(m.hasMatch(), qPrintable(l));
        seen << m.captured(1) + m.captured(2);
    }
    QCOMPARE(seen, (QStringList{"start1", "end1", "start2", "end2"}));

    auto* box = right()->input()->parentWidget();
    right()->input()->setPlainText(QStringLiteral("one\ntwo\nthree"));
    QTRY_VERIFY(box->height() > 35);
    QTRY_VERIFY(log.lines().contains(QString::number(box->height())));
}

void TestChatMessages::lateRecordsOfAnotherChatDropped_data()
{
    QTest::addColumn<int>("status");  // how the slow load of the first chat ends
    QTest::newRow("slow records") << 0;
    QTest::newRow("slow failure") << 500;
}

// Chat 42 is opened while its records come slowly, then chat 43: the pane keeps chat 43's records
// whatever the late reply of chat 42 brings.
void TestChatMessages::lateRecordsOfAnotherChatDropped()
{
    QFETCH(int, status);
    withChats([](Json& c) {
        for (int id : {42, 43}) {
            c["chats"].push_back({{"id", id}, {"chatname", "chat " + std::to_string(id)}, {"group_id", -1}});
            c["messages"].push_back({{"id", id * 10}, {"chat_id", id}, {"request", "q" + std::to_string(id)},
                                     {"content", "a"}, {"model", "ali"}, {"created_time", "2026-01-01 00:00:00"}});
        }
    });
    open(1);
    if (status) {
        standin::Fault failure;
        failure.status = status;
        m_f->standin.fault("/chat", failure);
    }
    testsupport::FinishedReplies done(m_f->api.get());
    m_f->standin.hold("/chat", 1);  // chat 42's records come late
    st().OnNodeClick(st().getnode(42 + Off));
    QTRY_COMPARE(m_f->standin.held("/chat"), 1);
    st().OnNodeClick(st().getnode(43 + Off));
    QTRY_VERIFY(!st().isLoading);
    QCOMPARE(m_f->api->chatMessages.size(), size_t(1));
    QCOMPARE(m_f->api->chatMessages[0]["request"], Json("q43"));
    const int before = done.count("/chat");
    m_f->standin.release("/chat");
    QTRY_COMPARE(done.count("/chat"), before + 1);  // the reply of chat 42 has come
    QCOMPARE(m_f->standin.count("/chat"), 3);
    QCOMPARE(st().currentNodeId, 43 + Off);
    QCOMPARE(m_f->api->chatMessages.size(), size_t(1));
    QCOMPARE(m_f->api->chatMessages[0]["request"], Json("q43"));
}

void TestChatMessages::addLongChat(int id, int count)
{
    withChats([&](Json& c) {
        c["chats"].push_back({{"id", id}, {"chatname", "Long"}, {"group_id", -1}});
        for (int i = 0; i < count; ++i) {
            const std::string n = std::to_string(i);
            c["messages"].push_back({{"id", id * 1000 + i},
                                     {"chat_id", id},
                                     {"request", "question " + n},
                                     {"content", "Answer " + n + " with $x^" + n + "$ and a longer line of words.\n\n"
                                                 "$$\\frac{a}{b}$$\n\n```\ncode " + n + "\n```\n\n| a | b |\n|---|---|\n| 1 | 2 |\n"},
                                     {"model", "ali"},
                                     {"created_time", "2026-01-01 10:00:00"}});
        }
    });
}

std::vector<int> TestChatMessages::rowsInSight()
{
    ZoLazyList* list = right()->messageList();
    const int top = list->verticalScrollBar()->value();
    const int bottom = top + list->viewport()->height();
    std::vector<int> out;
    for (int i = 0; i < list->rowCount(); ++i)
        if (QWidget* w = list->rowWidget(i); w && w->geometry().bottom() >= top && w->geometry().top() < bottom)
            out.push_back(i);
    return out;
}

// A chat of 200 records opens at its end with widgets for the records in sight and little more;
// a reply streams into its own record only; scrolling makes the records that come into sight and
// lets those far out of it go; deleting a record in the middle moves the later ones up.
void TestChatMessages::longChatMakesOnlyWhatIsInSight()
{
    addLongChat(60, 200);
    // The first frame that shows records has made only the records in it.
    FirstRecordsFrame first([this] { return int(rowsInSight().size()); });
    open(60);
    ZoLazyList* list = right()->messageList();
    QScrollBar* bar = list->verticalScrollBar();
    QCOMPARE(right()->recordCount(), 200);
    QTRY_VERIFY(right()->item(199) && right()->item(199)->isVisible());
    QTRY_VERIFY(first.seen);
    QVERIFY(first.inSight > 0);
    QVERIFY2(first.built <= first.inSight, qPrintable(QStringLiteral("%1 made, %2 in sight").arg(first.built).arg(first.inSight)));
    QTRY_COMPARE(bar->value(), bar->maximum());
    QVERIFY(!right()->item(0));
    QVERIFY2(list->builtCount() <= int(rowsInSight().size()) + 12, qPrintable(QString::number(list->builtCount())));
    QCOMPARE(right()->item(199)->question(), QStringLiteral("question 199"));

    // The earlier records in sight are not rendered again while the reply streams.
    std::map<int, int> renders;
    for (int i : rowsInSight())
        renders[i] = right()->item(i)->answer()->renderCount();
    std::string body;
    QString reply;
    for (int i = 0; i < 40; ++i) {
        const std::string piece = "word" + std::to_string(i) + (i % 8 == 7 ? "\n\n" : " ");
        body += line({{"code", 1}, {"respid", 5}, {"content", piece}});
        reply += QString::fromStdString(piece);
    }
    body += line({{"code", 0}, {"chatname", "Long"}, {"id", 60}, {"msgid", 99999}});
    script({{"body", body}, {"delayMs", 5}});
    typeAndEnter(QStringLiteral("one more"));
    QTRY_VERIFY(!st().isSending);
    QCOMPARE(right()->recordCount(), 201);
    QCOMPARE(right()->lastAnswer()->markdown(), reply);
    for (const auto& [row, count] : renders)
        if (right()->item(row))
            QCOMPARE(right()->item(row)->answer()->renderCount(), count);
    QTRY_COMPARE(bar->value(), bar->maximum());  // followed to the end

    // At the top: the first records are made, the last ones are let go.
    bar->setValue(0);
    QTRY_VERIFY(right()->item(0) && right()->item(0)->isVisible());
    QCOMPARE(right()->item(0)->question(), QStringLiteral("question 0"));
    QTRY_VERIFY(!right()->item(200));
    QVERIFY(list->builtCount() <= int(rowsInSight().size()) + 12);

    // Deleting record 1: the rows after it show the records after it.
    right()->item(1)->findChild<QToolButton*>("deleteRecord")->click();
    press("confirm");
    QTRY_COMPARE(right()->recordCount(), 200);
    QTRY_VERIFY(right()->item(1));
    QCOMPARE(right()->item(1)->question(), QStringLiteral("question 2"));
    QCOMPARE(right()->item(0)->question(), QStringLiteral("question 0"));
}

// Scrolling up a step, the records that come into sight above are measured (their height was
// an estimate); what was in sight moves by the step and no more.
void TestChatMessages::longChatKeepsWhatIsInSightInPlace()
{
    addLongChat(61, 120);
    open(61);
    ZoLazyList* list = right()->messageList();
    QScrollBar* bar = list->verticalScrollBar();
    QTRY_COMPARE(bar->value(), bar->maximum());
    for (int step = 0; step < 30; ++step) {
        const std::vector<int> before = rowsInSight();
        QVERIFY(!before.empty());
        const int row = before.front();
        if (row == 0)
            break;
        const int y = right()->item(row)->geometry().top() - bar->value();
        bar->setValue(bar->value() - 150);
        QVERIFY(right()->item(row));
        QCOMPARE(right()->item(row)->geometry().top() - bar->value(), y + 150);
        QCOMPARE(right()->item(row)->question(), QStringLiteral("question %1").arg(row));
    }
}

// Leaving the chat's page lets every record widget go (their laid-out answers with them); coming
// back shows the same records at the same place, twice over.
void TestChatMessages::leftChatKeepsNoRecordWidgets()
{
    addLongChat(62, 80);
    open(62);
    ZoLazyList* list = right()->messageList();
    QScrollBar* bar = list->verticalScrollBar();
    QTRY_COMPARE(bar->value(), bar->maximum());
    QTRY_VERIFY(bar->isVisible());
    bar->setValue(bar->maximum() / 2);
    QTRY_VERIFY(!rowsInSight().empty());
    const int value = bar->value();
    const std::vector<int> shown = rowsInSight();
    const int row = shown.front();
    QVERIFY(right()->item(row));
    const QRect place = right()->item(row)->geometry();
    for (int visit = 0; visit < 2; ++visit) {
        m_page->hide();
        QTRY_COMPARE(list->builtCount(), 0);
        QTRY_COMPARE(m_page->findChildren<Velnor_ChatRecordItem*>().size(), 0);
        QCOMPARE(right()->recordCount(), 80);
        m_page->show();
        QTRY_VERIFY(right()->item(row) && right()->item(row)->isVisible());
        QCOMPARE(bar->value(), value);
        QCOMPARE(rowsInSight(), shown);
        QCOMPARE(right()->item(row)->geometry(), place);
        QCOMPARE(right()->item(row)->question(), QStringLiteral("question %1").arg(row));
    }
}

QTEST_MAIN(TestChatMessages)
#include "test_chat_messages.moc"

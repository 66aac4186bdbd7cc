// The record editor and the WeChat menu editor, driven through their dialogs.

#include "backoffice/zo_common_mapedit.h"
#include "dialog_helpers.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QFloat16>  // QCOMPARE on JSON values weighs the qfloat16 overload: it must be complete
#include <QTest>

using namespace testsupport;

namespace {

// Gives null when there is no dialog or no such button, so waiting code can test for the button
// while dialogs change.
QPushButton* button(ZoDialog* d, const QString& name)
{
    return d ? d->findChild<QPushButton*>(name) : nullptr;
}

// click() does nothing on a disabled button, so the state is checked first; otherwise the fault
// would only show later and elsewhere. A failed check ends this helper, not the test that called
// it.
void press(ZoDialog* d, const QString& name)
{
    QPushButton* b = button(d, name);
    QVERIFY2(b, qPrintable(name));
    QVERIFY2(b->isEnabled(), qPrintable(name));
    b->click();
}

// Replaces the old text with real key presses. An empty text merely clears the field.
void type(ZoDialog* d, const QString& field, const QString& text)
{
    auto* edit = d->findChild<QLineEdit*>(field);
    QVERIFY2(edit, qPrintable(field));
    edit->clear();
    QTest::keyClicks(edit, text);
}

// The menu list of the menu dialog, as edited so far.
Json itemsOf(ZoDialog* d)
{
    auto* editor = d ? d->findChild<MenuEditorDialog*>() : nullptr;
    // Null while another dialog, such as the item editor, is on top; callers can simply ask again.
    return editor ? editor->items() : Json();
}

Json menuOf(const QString& text)
{
    return parseJson(text.toUtf8());
}

// Full at both levels: three top items, and five sub-items under the second. The tests address
// entries by path, so "1.4" is the fifth sub-item of the second item.
const char* const kThreeItems =
    R"({"button":[{"name":"官网","type":"view","url":"https://a.example"},)"
    R"({"name":"服务","sub_button":[{"name":"s1","type":"click","key":"K1"},{"name":"s2","type":"click","key":"K2"},)"
    R"({"name":"s3","type":"click","key":"K3"},{"name":"s4","type":"click","key":"K4"},{"name":"s5","type":"click","key":"K5"}]},)"
    R"({"name":"关于","type":"click","key":"ABOUT"}]})";

}  // namespace

// Drives the record editor and the menu editor by pressing named buttons in whichever dialog is on
// top. The record is shared with the editor: list fields and a saved menu are written to it
// straight away, while texts and check boxes wait for Confirm. Menu edits stay inside the menu
// dialog until it is saved. Closing goes through the event loop, so the tests wait for the
// expected dialog to be on top again before the next step.
class TestMapEdit : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void recordConfirm();
    void recordCancel();
    void menuFromRecord();
    void menuLimits();
    void moveButtons();
    void itemTypeSwitch();
    void itemChecks_data();
    void itemChecks();
    void menuCancelKeepsRecord();
    void notAMenu();

private:
    std::unique_ptr<QWidget> m_window;
    // Looks afresh on every call, because nearly every press changes which dialog is on top.
    ZoDialog* top() { return topDialog(m_window.get()); }
};

// A new, visible window for each test and each data row, so no dialog of an earlier one can be
// found.
void TestMapEdit::init()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(1000, 800);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestMapEdit::cleanup()
{
    m_window.reset();
}

namespace {
// One field of each kind the editor handles, and one of an unhandled type that must not get a
// widget. "qwen-max" comes first in its list and is therefore the value used when the record has
// none that fits.
Json schema()
{
    return Json::parse(R"({
        "mpname": {"type": "string", "title": "Official Account Name"},
        "appid": {"type": "string", "title": "APPID"},
        "supportpay": {"type": "bool", "title": "Support WeChat Payment"},
        "supportweb": {"type": "bool", "title": "Support WEB Access"},
        "menucontent": {"type": "wechatmenu", "title": "Official Account Menu"},
        "use_model": {"type": "list", "title": "Model", "list": ["qwen-max", "gpt-4o-mini"]},
        "unknown": {"type": "colour", "title": "ignored"}
    })");
}
}  // namespace

void TestMapEdit::recordConfirm()
{
    // Holds the awkward cases: a flag given as text, a list value that is not on offer, a key the
    // schema does not know, and no "appid".
    auto record = std::make_shared<Json>(Json{{"mpname", "Old"}, {"supportpay", 1}, {"supportweb", "1"},
                                             {"use_model", "retired-model"}, {"extra", "kept"}});
    int saved = 0;
    editMapList(record, schema(), m_window.get(), [&] { ++saved; });
    ZoDialog* d = top();
    QVERIFY(d);
    // The list value not on offer is replaced at once.
    QCOMPARE((*record)["use_model"], Json("qwen-max"));
    QVERIFY(d->findChild<QCheckBox*>("bool:supportpay")->isChecked());
    QVERIFY(!d->findChild<QCheckBox*>("bool:supportweb")->isChecked());  // only the number 1 is on
    QCOMPARE(d->findChild<QLineEdit*>("string:appid")->text(), QString());
    QVERIFY(!d->findChild<QWidget*>("unknown"));

    type(d, "string:mpname", "Velnor Service");
    d->findChild<QCheckBox*>("bool:supportpay")->click();
    d->findChild<QCheckBox*>("bool:supportweb")->click();
    auto* combo = d->findChild<QComboBox*>("list:use_model");
    combo->setCurrentIndex(1);
    // Setting the index from code does not emit textActivated, which Qt keeps for choices made by
    // the user, so it is sent by hand.
    emit combo->textActivated(combo->currentText());
    QCOMPARE((*record)["use_model"], Json("gpt-4o-mini"));
    QCOMPARE((*record)["mpname"], Json("Old"));  // texts wait for Confirm
    press(d, "confirm");
    QCOMPARE(saved, 1);
    // The flags come back as the numbers 0 and 1, even where the text "1" stood before. The
    // unknown key survives, and the empty field adds "appid" as "".
    QCOMPARE(*record, (Json{{"mpname", "Velnor Service"}, {"supportpay", 0}, {"supportweb", 1}, {"use_model", "gpt-4o-mini"},
                            {"extra", "kept"}, {"appid", ""}}));
    QTRY_VERIFY(!top());
}

void TestMapEdit::recordCancel()
{
    auto record = std::make_shared<Json>(Json{{"mpname", "Old"}, {"supportpay", 0}});
    int saved = 0;
    editMapList(record, schema(), m_window.get(), [&] { ++saved; });
    ZoDialog* d = top();
    type(d, "string:mpname", "New");
    d->findChild<QCheckBox*>("bool:supportpay")->click();
    press(d, "cancel");
    // Neither the new text nor the changed flag may reach the record, and the callback stays
    // silent.
    QCOMPARE(saved, 0);
    // Only the list field reached the record, as soon as the dialog was built.
    QCOMPARE(*record, (Json{{"mpname", "Old"}, {"supportpay", 0}, {"use_model", "qwen-max"}}));
}

void TestMapEdit::menuFromRecord()
{
    auto record = std::make_shared<Json>(Json::object());
    editMapList(record, schema(), m_window.get(), {});
    ZoDialog* mapDialog = top();
    press(mapDialog, "menu:menucontent");
    ZoDialog* menu = top();
    QVERIFY(menu != mapDialog);
    QVERIFY(menu->findChild<QWidget*>("empty"));  // no value: an empty menu

    press(menu, "addtop");
    ZoDialog* item = top();
    type(item, "name", "Home");
    // The type was not touched, so a new item starts as "view" and this value ends up under "url".
    type(item, "value", "https://velnor.example");
    press(item, "save");
    // The saved item's dialog closes through the event loop, and the list behind it is redrawn
    // after that; both are waited for.
    QTRY_COMPARE(top(), menu);
    QTRY_VERIFY(menu->findChild<QLabel*>("name:0"));
    press(menu, "addsub:0");
    item = top();
    // Chosen before the value is typed, because switching the type changes what the value field
    // shows.
    item->findChild<QComboBox*>("type")->setCurrentText("click");
    type(item, "name", "Support");
    type(item, "value", "SUPPORT");
    press(item, "save");
    QTRY_COMPARE(top(), menu);
    QTRY_VERIFY(menu->findChild<QLabel*>("name:0.0"));
    press(menu, "save");
    QTRY_COMPARE(top(), mapDialog);
    // The menu reached the record at once, as compact JSON in the editor's key order.
    QTRY_COMPARE((*record)["menucontent"],
             Json(R"({"button":[{"name":"Home","type":"view","url":"https://velnor.example",)"
                  R"("sub_button":[{"name":"Support","type":"click","key":"SUPPORT"}]}]})"));
    // Cancelling the record does not take back a menu that has already been saved into it.
    press(mapDialog, "cancel");
    QVERIFY(record->contains("menucontent"));
}

void TestMapEdit::menuLimits()
{
    // The editor opens during this call, before anyone waits for the task, which lets the test
    // press its buttons first and collect the result at the end.
    auto task = EditWechatMenu(QString::fromUtf8(kThreeItems), m_window.get());
    ZoDialog* menu = top();
    QVERIFY(!button(menu, "addtop")->isEnabled());
    QVERIFY(!button(menu, "addsub:1")->isEnabled());  // five sub-items
    QVERIFY(button(menu, "addsub:0")->isEnabled());
    QVERIFY(button(menu, "addsub:2")->isEnabled());

    press(menu, "delete:1.4");
    ZoDialog* ask = top();
    QVERIFY(dialogText(ask).contains("s5"));
    press(ask, "confirm");
    // The button is looked up again on each try, since the question is on top until it has closed.
    QTRY_VERIFY(button(top(), "addsub:1") && button(top(), "addsub:1")->isEnabled());

    press(top(), "delete:2");
    press(top(), "cancel");  // asked, then kept
    QTRY_VERIFY(!button(top(), "addtop")->isEnabled());
    press(top(), "delete:2");
    press(top(), "confirm");
    QTRY_VERIFY(button(top(), "addtop")->isEnabled());
    press(top(), "save");
    // Runs the event loop until the editor has finished and hands over the saved text.
    const Json saved = menuOf(QCoro::waitFor(std::move(task)));
    // One of three top items and one of five sub-items were deleted, which leaves 2 and 4.
    QCOMPARE(saved["button"].size(), size_t(2));
    QCOMPARE(saved["button"][1]["sub_button"].size(), size_t(4));
}

void TestMapEdit::moveButtons()
{
    auto task = EditWechatMenu(QString::fromUtf8(kThreeItems), m_window.get());
    ZoDialog* menu = top();
    // The first entry of a level cannot go up and the last cannot go down; sub-items stay within
    // their own parent.
    QVERIFY(!button(menu, "up:0")->isEnabled());
    QVERIFY(!button(menu, "down:2")->isEnabled());
    QVERIFY(!button(menu, "up:1.0")->isEnabled());
    QVERIFY(!button(menu, "down:1.4")->isEnabled());
    QVERIFY(button(menu, "down:1.0")->isEnabled());
    press(menu, "down:0");
    // After the first move the second item is at index 0, so its sub-items are now addressed as
    // 0.x. Moving 0.4 up puts s5 before s4.
    press(top(), "up:0.4");
    press(top(), "save");
    const Json saved = menuOf(QCoro::waitFor(std::move(task)));
    QCOMPARE(saved["button"][0]["name"], Json("服务"));
    QCOMPARE(saved["button"][1]["name"], Json("官网"));
    QCOMPARE(saved["button"][0]["sub_button"][3]["name"], Json("s5"));
    QCOMPARE(saved["button"][0]["sub_button"][4]["name"], Json("s4"));
}

void TestMapEdit::itemTypeSwitch()
{
    auto task = EditWechatMenu(
        QStringLiteral(R"({"button":[{"type":"view","name":"A","url":"https://a","extra":1},{"name":"B","type":"click","key":"K"}]})"),
        m_window.get());
    // view -> click: "key" added last, "url" gone, the other keys keep their places.
    press(top(), "edit:0");
    ZoDialog* item = top();
    QCOMPARE(item->findChild<QLineEdit*>("value")->text(), QStringLiteral("https://a"));
    item->findChild<QComboBox*>("type")->setCurrentText("click");
    // The item has no "key" yet, so the field is empty and does not carry the address over.
    QCOMPARE(item->findChild<QLineEdit*>("value")->text(), QString());
    type(item, "value", "CLICKED");
    press(item, "save");
    // Null until the list is back on top, so the comparison just fails and is tried again.
    QTRY_COMPARE(itemsOf(top())[0]["type"], Json("click"));
    // click -> view -> click: one of the two, matching the final type.
    press(top(), "edit:1");
    item = top();
    item->findChild<QComboBox*>("type")->setCurrentText("view");
    type(item, "value", "https://b");
    item->findChild<QComboBox*>("type")->setCurrentText("click");
    // The key from before the detour is back, and the address typed in between has left no trace.
    QCOMPARE(item->findChild<QLineEdit*>("value")->text(), QStringLiteral("K"));
    press(item, "save");
    QTRY_VERIFY(!top()->findChild<MenuItemEditor*>());
    QCoreApplication::processEvents();  // the item dialog's result reaches the list from the event loop
    press(top(), "save");
    const QString text = QCoro::waitFor(std::move(task));
    // Compared as text, because the order of the keys is part of what is checked.
    QCOMPARE(text, QStringLiteral(R"({"button":[{"type":"click","name":"A","extra":1,"key":"CLICKED"},)"
                                  R"({"name":"B","type":"click","key":"K"}]})"));
}

void TestMapEdit::itemChecks_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("itemType");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    // The message is given in both languages, as these tests do not set one; either text will do.
    QTest::newRow("blank name") << "   " << "view" << "https://a" << "Name cannot be empty|名称不能为空";
    QTest::newRow("blank url") << "A" << "view" << "  " << "URL cannot be empty|URL不能为空";
    QTest::newRow("blank key") << "A" << "click" << "" << "KEY cannot be empty|KEY不能为空";
}

void TestMapEdit::itemChecks()
{
    QFETCH(QString, name);
    QFETCH(QString, itemType);
    QFETCH(QString, value);
    QFETCH(QString, message);
    auto task = EditWechatMenu(QString(), m_window.get());
    ZoDialog* menu = top();
    press(menu, "addtop");
    ZoDialog* item = top();
    item->findChild<QComboBox*>("type")->setCurrentText(itemType);
    type(item, "name", name);
    type(item, "value", value);
    press(item, "save");
    ZoDialog* info = top();
    // The complaint is a dialog of its own above the item editor, which is still open underneath.
    QVERIFY(info != item);
    const QStringList texts = message.split('|');
    QVERIFY2(dialogText(info).contains(texts[0]) || dialogText(info).contains(texts[1]), qPrintable(dialogText(info)));
    QVERIFY(!button(info, "cancel"));
    press(info, "confirm");
    QTRY_COMPARE(top(), item);  // the editor stays open
    press(item, "cancel");
    QTRY_COMPARE(top(), menu);
    // The refused item must not have got into the list.
    QVERIFY(menu->findChild<QWidget*>("empty"));
    press(menu, "cancel");
    // A cancelled editor answers with an empty text, the same as for a text that is no menu.
    QCOMPARE(QCoro::waitFor(std::move(task)), QString());
}

void TestMapEdit::menuCancelKeepsRecord()
{
    const QString stored = QString::fromUtf8(kThreeItems);
    auto record = std::make_shared<Json>(Json{{"menucontent", stored.toStdString()}});
    editMapList(record, schema(), m_window.get(), {});
    ZoDialog* mapDialog = top();
    press(mapDialog, "menu:menucontent");
    press(top(), "down:0");
    press(top(), "delete:2");
    press(top(), "confirm");
    // The question has a "cancel" button as well; "addtop" tells that the menu dialog is back on
    // top, so the next press cancels the right one.
    QTRY_VERIFY(button(top(), "cancel") && button(top(), "addtop"));
    press(top(), "cancel");
    QTRY_COMPARE(top(), mapDialog);
    // The stored text must be untouched to the letter, not merely equal in meaning.
    QCOMPARE((*record)["menucontent"], Json(stored.toStdString()));
    press(mapDialog, "confirm");
    // Confirming the record writes its texts and flags but must not write the abandoned menu.
    QCOMPARE((*record)["menucontent"], Json(stored.toStdString()));
}

void TestMapEdit::notAMenu()
{
    // In turn: no JSON, no "button", a "button" that is not a list, and a list where an object
    // belongs.
    for (const char* text : {"not json", R"({"menu":[]})", R"({"button":{}})", "[1]"}) {
        QCOMPARE(QCoro::waitFor(EditWechatMenu(QString::fromUtf8(text), m_window.get())), QString());
        // The call has to end without opening a dialog, as nobody would be there to close it.
        QVERIFY(!top());
    }
}

QTEST_MAIN(TestMapEdit)
#include "test_mapedit.moc"

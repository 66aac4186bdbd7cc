// ctest-label: screen
// The dealer form and the dealer page driven through their widgets against the stand-in.

#include "dialog_helpers.h"
#include "office_screen.h"

#include "backoffice/zo_be_odm_detail.h"
#include "backoffice/zo_be_odmmanager.h"
#include "backoffice/zo_odm_edit.h"
#include "kit/zo_common_page.h"
#include "service/zo_globalvar.h"
#include "kit/zo_be_table.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QtTest/qtestspontaneevent.h>

using namespace testsupport;

namespace {

// Builds a fault that sets just the reply body and leaves the other settings at their defaults.
// One fault serves one request: in pageCardsAndAdd the first confirm is refused and the second,
// with nothing reset in between, succeeds.
standin::Fault answer(const std::string& body)
{
    standin::Fault f;
    f.body = body;
    return f;
}

// The form inside the open dealer dialog.
Velnor_BE_ODMEdit* openForm(QWidget* window)
{
    // Null both when no dialog is open and when the top dialog holds no dealer form, so the tests
    // also use it to see that the form has closed.
    ZoDialog* d = topDialog(window);
    return d ? d->findChild<Velnor_BE_ODMEdit*>() : nullptr;
}

void fill(Velnor_BE_ODMEdit* form)
{
    // Indexed by the Field enum, so the order here has to follow the enum, and a new field needs a
    // text here or the loop reads past the array. Read-only fields are skipped, which leaves a
    // locked phone number as it was.
    const char* texts[] = {"Acme", "Ann", "555-0100", "1 Road", "https://acme.example", "https://acme.example/privacy"};
    for (int i = 0; i < Velnor_BE_ODMEdit::FieldCount; ++i)
        if (!form->field(Velnor_BE_ODMEdit::Field(i))->isReadOnly())
            form->field(Velnor_BE_ODMEdit::Field(i))->setText(texts[i]);
}

// Adds a device type through the form's dialog.
void addType(QWidget* window, Velnor_BE_ODMEdit* form, const QString& name, const QString& type)
{
    // The form stays open beneath the device type dialog. A QVERIFY failing in here leaves just
    // this helper and the calling test runs on, so callers check the table or the refusal
    // themselves afterwards.
    form->addTypeButton()->click();
    ZoDialog* d = topDialog(window);
    QVERIFY(d && d->objectName() == "deviceTypeDialog");
    d->findChild<QLineEdit*>("devname")->setText(name);
    auto* box = d->findChild<QComboBox*>("devtype");
    box->setCurrentText(type);
    // setCurrentText does not emit textActivated, which Qt keeps for a choice made by the user, so
    // the signal is sent by hand for the dialog to see a choice.
    emit box->textActivated(type);
    QTest::keyClick(d->findChild<QLineEdit*>("devname"), Qt::Key_Return);  // Enter confirms, as the button does
}

// Reads the table's model rather than the form's deviceTypes(), so a comparison covers what the
// operator sees, order included. A row reads like "Pen two/Kavo".
QStringList typesIn(Velnor_BE_ODMEdit* form)
{
    QStringList out;
    for (const Json& row : form->table()->model()->rows())
        out << jsonString(row, "name") + "/" + jsonString(row, "devtype");
    return out;
}

// One notch of the mouse wheel turned over the middle of `w`, delivered as the window system
// delivers it: it hands the keyboard to whoever takes it by the wheel, and what nobody takes goes
// on to the widgets around.
void turnWheelOver(QWidget* w, int notches)
{
    const QPoint at = w->rect().center();
    // Qt counts wheel turns in eighths of a degree, and a usual notch is 15 degrees, hence 120. A
    // positive count turns the wheel away from the user, which scrolls up; -1 gives -120 and
    // scrolls down.
    QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(w, &wheel);  // as QTest delivers keys: sendEvent would make it a program's own
}

}  // namespace

class TestBackofficeDealers : public QObject {
    Q_OBJECT
private slots:
    void init();
    void proposedDeviceNames_data();
    void proposedDeviceNames();
    void newDealerForm();
    void existingDealerForm();
    void validation();
    void wheelScrollsTheForm();
    void dismissGivesNothing();
    void pageCardsAndAdd();
    void deleteAsksFirst();
    void detailReturnReloads();
};

void TestBackofficeDealers::init()
{
    // Qt Test calls init before each test function and each data row. The language is a global
    // that proposedDeviceNames and validation switch to "zh", so without this the later tests
    // would look for English texts and button labels in a Chinese screen.
    g_uiLanguage = "en";
}

void TestBackofficeDealers::proposedDeviceNames_data()
{
    QTest::addColumn<QString>("language");
    QTest::addColumn<QString>("devtype");
    // The proposal is compared as JSON text, character by character, so key order and spacing
    // count as well as the names. Only the names depend on the language; the devtype values are
    // the same in both rows.
    QTest::newRow("en") << "en" << R"([{"devname":"Pendrel Cloud Dictionary Pen","devtype":"SPOTTING"},{"devname":"Pendrel Cloud Recording Pen","devtype":"Kavo"}])";
    QTest::newRow("zh") << "zh" << R"([{"devname":"品卓云词典笔","devtype":"SPOTTING"},{"devname":"品卓云录音笔","devtype":"Kavo"}])";
}

void TestBackofficeDealers::proposedDeviceNames()
{
    QFETCH(QString, language);
    QFETCH(QString, devtype);
    // Has to come before defaultEntry(), which picks the proposed names by the language set at
    // that moment.
    g_uiLanguage = language;
    const Json entry = Velnor_ODMManager::defaultEntry();
    QCOMPARE(jsonString(entry, "devtype"), devtype);
    // A new dealer carries no id. The form's result has none either, and the request sent by the
    // page has -1, as pageCardsAndAdd checks.
    QVERIFY(!entry.contains("id"));
    QCOMPARE(jsonString(entry, "compname"), QString());
}

void TestBackofficeDealers::newDealerForm()
{
    OfficeScreen o;
    o.window.show();
    // The task runs up to its first wait at once, so the form can be looked up on the next line.
    // Waiting for the result here would never end, because the clicks that finish the form come
    // further down.
    QCoro::Task<Json> result = editODM(Velnor_ODMManager::defaultEntry(), o.api.get(), &o.window);
    Velnor_BE_ODMEdit* form = openForm(&o.window);
    QVERIFY(form);
    for (int i = 0; i < Velnor_BE_ODMEdit::FieldCount; ++i)
        QCOMPARE(form->field(Velnor_BE_ODMEdit::Field(i))->text(), QString());
    QVERIFY(!form->field(Velnor_BE_ODMEdit::ContactPhone)->isReadOnly());
    // The names come from the service after the form has opened, so this has to retry. The leading
    // empty entry stands for no FAQ library and is what a new dealer starts with.
    QTRY_COMPARE(form->faqNames(), QStringList({"", "Support", "Translator"}));
    QCOMPARE(form->faqname(), QString());
    QTRY_COMPARE(typesIn(form), QStringList({"Pendrel Cloud Dictionary Pen/SPOTTING", "Pendrel Cloud Recording Pen/Kavo"}));

    // One entry per device type: a second "Kavo" is refused, and allowed again once deleted.
    addType(&o.window, form, "Pen two", "Kavo");
    QTRY_VERIFY(dialogText(topDialog(&o.window)).contains("A device type can only be added once"));
    QVERIFY(pressInDialog(&o.window, "confirm"));
    // Still the two proposed types: the refused one was neither added nor put in place of the
    // existing "Kavo".
    QCOMPARE(form->deviceTypes().size(), size_t(2));
    form->table()->actionButton(1, "Delete")->click();
    QTRY_COMPARE(typesIn(form), QStringList({"Pendrel Cloud Dictionary Pen/SPOTTING"}));
    addType(&o.window, form, "Pen two", "Kavo");
    QTRY_COMPARE(typesIn(form), QStringList({"Pendrel Cloud Dictionary Pen/SPOTTING", "Pen two/Kavo"}));
    // The add dialog remembers what was typed and chosen last time.
    form->addTypeButton()->click();
    QLineEdit* name = nullptr;
    // The lookup sits inside the retry, so `name` is set by the attempt that finds the field.
    QTRY_VERIFY((name = inTopDialog<QLineEdit>(&o.window, "devname")));
    auto* type = inTopDialog<QComboBox>(&o.window, "devtype");
    QVERIFY(type);
    QCOMPARE(name->text(), QStringLiteral("Pen two"));
    QCOMPARE(type->currentText(), QStringLiteral("Kavo"));
    QVERIFY(pressInDialog(&o.window, "cancel"));

    // Every type deleted: "[]"; a shared bot chosen as FAQ library.
    QTRY_VERIFY(form->table()->actionButton(0, "Delete"));
    form->table()->actionButton(0, "Delete")->click();
    // Waits for the first deletion to finish and for a Delete button on the row that is left, so
    // that the next click removes the second type and does not fall on the first one again.
    QTRY_VERIFY(form->table()->actionButton(0, "Delete") && form->deviceTypes().size() == 1);
    form->table()->actionButton(0, "Delete")->click();
    QTRY_COMPARE(form->table()->model()->rowCount(), 0);
    // Index 2 of "", "Support", "Translator" is "Translator". Emitting the signal does not move
    // the box itself; the form takes the name from the index it is given.
    emit form->faqChoice()->activated(2);
    fill(form);
    form->confirmButton()->click();
    const Json got = QCoro::waitFor(std::move(result));
    // An emptied list is given back as the text "[]", so a dealer without device types differs
    // from one whose entry is missing.
    QCOMPARE(jsonString(got, "devtype"), QStringLiteral("[]"));
    QCOMPARE(jsonString(got, "faqname"), QStringLiteral("Translator"));
    QCOMPARE(jsonString(got, "compname"), QStringLiteral("Acme"));
    QVERIFY(!got.contains("id"));
}

void TestBackofficeDealers::existingDealerForm()
{
    OfficeScreen o;
    o.window.show();
    // A stored dealer with two values the form cannot use: a FAQ name that is not among the shared
    // bots and a devtype that is not JSON. Neither may keep the form from opening or from being
    // confirmed.
    const Json dealer{{"compname", "North"}, {"contactname", "Anna"}, {"contactphone", "+46 8 555"}, {"contactaddress", "Storgatan"},
                      {"homepage", "https://north.example"}, {"privacypolicy", "https://north.example/p"},
                      {"faqname", "FAQ helper"}, {"devtype", "not json"}};
    QCoro::Task<Json> result = editODM(dealer, o.api.get(), &o.window);
    Velnor_BE_ODMEdit* form = openForm(&o.window);
    // The phone number is locked once a dealer has one, while newDealerForm finds it writable.
    QVERIFY(form->field(Velnor_BE_ODMEdit::ContactPhone)->isReadOnly());
    // The FAQ checks below mean something only once the names have arrived, since before that the
    // choice would be empty for a known bot too.
    QTRY_COMPARE(form->faqNames().size(), 3);
    QCOMPARE(form->faqname(), QString());  // "FAQ helper" is no shared bot
    QCOMPARE(form->faqChoice()->currentIndex(), 0);
    QCOMPARE(form->deviceTypes().size(), size_t(0));
    form->confirmButton()->click();
    const Json got = QCoro::waitFor(std::move(result));
    QCOMPARE(jsonString(got, "contactphone"), QStringLiteral("+46 8 555"));
    // Confirming untouched drops the unknown FAQ name instead of handing it back, while the locked
    // phone number comes through unchanged.
    QCOMPARE(jsonString(got, "faqname"), QString());

    // A known shared bot is chosen.
    const Json known{{"compname", "x"}, {"faqname", "Support"}};
    QCoro::Task<Json> second = editODM(known, o.api.get(), &o.window);
    // The first dialog's form is finished, so the pointer must be looked up anew before it is
    // used.
    form = openForm(&o.window);
    QTRY_COMPARE(form->faqname(), QStringLiteral("Support"));
    QCOMPARE(form->faqChoice()->currentText(), QStringLiteral("Support"));
    form->cancelButton()->click();
    // Cancel ends the task with an empty Json, which is how a caller tells it from a confirmed
    // form.
    QVERIFY(QCoro::waitFor(std::move(second)).empty());
}

void TestBackofficeDealers::validation()
{
    OfficeScreen o;
    o.window.show();
    QCoro::Task<Json> result = editODM(Velnor_ODMManager::defaultEntry(), o.api.get(), &o.window);
    Velnor_BE_ODMEdit* form = openForm(&o.window);
    // Confirming the blank form must not end the task: the dialog stays open and the missing
    // fields are marked together, not one at a time.
    form->confirmButton()->click();
    QVERIFY(openForm(&o.window));
    QCOMPARE(form->error(Velnor_BE_ODMEdit::CompName)->text(), QStringLiteral("Please enter company name"));
    QCOMPARE(form->error(Velnor_BE_ODMEdit::ContactPhone)->text(), QStringLiteral("Please enter contact phone"));
    QCOMPARE(form->error(Velnor_BE_ODMEdit::Homepage)->text(), QStringLiteral("Please input Homepage URL"));
    QCOMPARE(form->error(Velnor_BE_ODMEdit::PrivacyPolicy)->text(), QStringLiteral("Please input Pravicy policy URL"));
    fill(form);
    form->field(Velnor_BE_ODMEdit::CompName)->setText(" ");  // a blank is text
    // Any address text is taken as typed, so a stored one without a scheme can be saved again.
    form->field(Velnor_BE_ODMEdit::Homepage)->setText("www.acme.example");
    form->field(Velnor_BE_ODMEdit::PrivacyPolicy)->setText("acme privacy");
    form->confirmButton()->click();
    const Json got = QCoro::waitFor(std::move(result));
    QCOMPARE(jsonString(got, "compname"), QStringLiteral(" "));
    QCOMPARE(jsonString(got, "homepage"), QStringLiteral("www.acme.example"));
    QCOMPARE(jsonString(got, "privacypolicy"), QStringLiteral("acme privacy"));

    // Switched after the first form has closed, so that the next one is built in Chinese. That
    // form is given an object without any keys and still has to open and check its fields.
    g_uiLanguage = "zh";
    QCoro::Task<Json> zh = editODM(Json::object(), o.api.get(), &o.window);
    form = openForm(&o.window);
    form->confirmButton()->click();
    QCOMPARE(form->error(Velnor_BE_ODMEdit::Homepage)->text(), QStringLiteral("请输入主页地址"));
    form->cancelButton()->click();
    QVERIFY(QCoro::waitFor(std::move(zh)).empty());
}

// The wheel over the closed FAQ library choice, while the keyboard is in a field, scrolls the form
// and leaves the choice empty; once the choice has the keyboard, the wheel steps it.
void TestBackofficeDealers::wheelScrollsTheForm()
{
    OfficeScreen o;
    o.window.resize(1280, 420);  // short enough that the form scrolls
    o.window.show();
    // The layout and the keyboard focus tested below need a window that is really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&o.window));
    QCoro::Task<Json> result = editODM(Velnor_ODMManager::defaultEntry(), o.api.get(), &o.window);
    Velnor_BE_ODMEdit* form = openForm(&o.window);
    QVERIFY(form);
    QTRY_COMPARE(form->faqNames(), QStringList({"", "Support", "Translator"}));
    auto* scroll = form->findChild<QScrollArea*>();
    QVERIFY(scroll);
    QScrollBar* bar = scroll->verticalScrollBar();
    QTRY_VERIFY2(bar->maximum() > 0, "the form does not scroll in a short window");
    QComboBox* faq = form->faqChoice();
    // Brings the choice into view first, so the wheel is turned over a place the operator could
    // reach.
    scroll->ensureWidgetVisible(faq);
    form->field(Velnor_BE_ODMEdit::CompName)->setFocus();
    QTRY_VERIFY(form->field(Velnor_BE_ODMEdit::CompName)->hasFocus());

    // One notch up, then two down. The bar may stay put only when it already stands at the end it
    // is pushed towards: an upward notch at the minimum passes, a downward one there does not.
    for (int notches : {1, -1, -1}) {
        const int before = bar->value();
        turnWheelOver(faq, notches);
        QVERIFY2(bar->value() != before || bar->value() == (notches > 0 ? bar->minimum() : bar->maximum()),
                 "the wheel did not scroll the form");
        QCOMPARE(faq->currentIndex(), 0);
        QCOMPARE(form->faqname(), QString());
        QVERIFY(!faq->hasFocus());  // the wheel does not hand it the keyboard either
    }
    // Rules out a run in which the bar never left the top, after which the loop's allowance for
    // the ends would have proved little.
    QVERIFY(bar->value() > bar->minimum());

    // Clicked or tabbed into, the choice follows the wheel.
    faq->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(faq->hasFocus());
    const int scrolled = bar->value();
    // One notch down steps the choice from index 0 to 1, "Support", and the notch up further on
    // takes it back to the empty entry. The form must not scroll along, hence the compared bar
    // position.
    turnWheelOver(faq, -1);
    QCOMPARE(faq->currentIndex(), 1);
    QCOMPARE(form->faqname(), QStringLiteral("Support"));
    QCOMPARE(bar->value(), scrolled);
    turnWheelOver(faq, 1);
    QCOMPARE(form->faqname(), QString());

    fill(form);
    form->confirmButton()->click();
    const Json got = QCoro::waitFor(std::move(result));
    QCOMPARE(jsonString(got, "faqname"), QString());
}

void TestBackofficeDealers::dismissGivesNothing()
{
    OfficeScreen o;
    o.window.show();
    QCoro::Task<Json> result = editODM(Velnor_ODMManager::defaultEntry(), o.api.get(), &o.window);
    QVERIFY(openForm(&o.window));
    // Dismissing the dialog without either of its buttons has to count as a cancel: an empty Json
    // and a finished task, not one left waiting.
    QVERIFY(dismissTopDialog(&o.window));
    QVERIFY(QCoro::waitFor(std::move(result)).empty());
}

void TestBackofficeDealers::pageCardsAndAdd()
{
    OfficeScreen o;
    // An empty list: heading and add button, no cards.
    o.standin.fault("/backend/getodmlist", answer(R"({"code": 1, "msg": "none"})"));
    FinishedReplies done(o.api.get());
    auto* page = o.show(new Velnor_ODMManager(o.api.get()));
    QTRY_COMPARE(done.count("/backend/getodmlist"), 1);
    QCOMPARE(o.standin.count("/backend/getodmlist"), 2);  // the selector's, then the page's
    QCOMPARE(page->cards().size(), 0);
    QVERIFY(page->addButton()->isVisible());
    QCOMPARE(page->addButton()->text(), QStringLiteral("Add Dealer"));

    // A dealer change loads the list again; long contacts are cut to five lines.
    o.standin.withData([](standin::Json& d) {
        // Row 1 is North Dealer and cell 2 its contact. The change is made before the selection
        // below, whose load then brings it to the page.
        d["backoffice"]["dealers"][1][2] = std::string(400, 'w');
        return 0;
    });
    o.api->selectOdm(Json{{"id", -1}, {"name", "No item"}});
    QTRY_COMPARE(page->cards().size(), 3);
    QCOMPARE(page->cards()[1]->findChild<QLabel*>("dealerName")->text(), QStringLiteral("North Dealer"));
    const QString contact = page->cards()[1]->findChild<QLabel*>("dealerContact")->text();
    // Four line breaks make five lines, and U+2026, the ellipsis, shows that text was cut. The
    // short contact of card 0 keeps its two lines and gets no ellipsis.
    QCOMPARE(contact.count('\n'), 4);
    QVERIFY(contact.endsWith(QChar(0x2026)));
    QCOMPARE(page->cards()[0]->findChild<QLabel*>("dealerContact")->text(), QStringLiteral("王经理\n021-5550101"));

    // A refused add shows the failure toast (without the service's message) and keeps the form; a
    // good one is sent with id -1.
    page->addButton()->click();
    Velnor_BE_ODMEdit* form = openForm(&o.window);
    QVERIFY(form);
    fill(form);
    o.standin.fault("/backend/updateodm", answer(R"({"code": 5, "msg": "name taken"})"));
    form->confirmButton()->click();
    QTRY_VERIFY(toastTexts(&o.window).contains("Failed to operate dealer"));
    // The same form, not a fresh one, so the typed values survive the refusal and the second
    // confirm sends them again without another fill.
    QVERIFY(openForm(&o.window) == form);
    QVERIFY(form->isEnabled());
    form->confirmButton()->click();
    QTRY_VERIFY(!openForm(&o.window));
    const Json sent = Json::parse(o.standin.lastRequest("/backend/updateodm")->body);
    // The default of 0 differs from -1, so a request without an id fails here too.
    QCOMPARE(sent.value("id", 0), -1);
    QCOMPARE(sent.value("compname", std::string()), std::string("Acme"));
    QTRY_VERIFY(toastTexts(&o.window).contains("Dealer operate successfully"));
    QTRY_COMPARE(page->cards().size(), 4);
    QCOMPARE(page->cards()[3]->findChild<QLabel*>("dealerName")->text(), QStringLiteral("Acme"));
}

void TestBackofficeDealers::deleteAsksFirst()
{
    OfficeScreen o;
    auto* page = o.show(new Velnor_ODMManager(o.api.get()));
    QTRY_COMPARE(page->cards().size(), 3);
    // Looks the card up at each press, because a reload builds new cards and an old pointer would
    // no longer hold.
    auto pressDelete = [&](int card) { page->cards()[card]->findChild<QToolButton*>("deleteDealer")->click(); };

    pressDelete(1);
    QTRY_VERIFY(dialogText(topDialog(&o.window)).contains("Are you sure you want to delete the dealer-North Dealer"));
    QVERIFY(pressInDialog(&o.window, "cancel"));
    pressDelete(1);
    QVERIFY(dismissTopDialog(&o.window));
    QCOMPARE(requestsUnderWay(o.api.get(), "/backend/deleteodm"), 0);
    QCOMPARE(o.standin.count("/backend/deleteodm"), 0);

    // Refused: the service's reason.
    pressDelete(0);
    QTRY_VERIFY(topDialog(&o.window));
    QVERIFY(pressInDialog(&o.window, "confirm"));
    // Unlike a refused add, a refused delete does pass the service's own message on, and the cards
    // stay as they were.
    QTRY_VERIFY(toastTexts(&o.window).contains("Failed to delete dealer:该经销商下还有二级经销商 / the dealer still has sub-dealers"));
    QCOMPARE(page->cards().size(), 3);

    pressDelete(1);
    QTRY_VERIFY(topDialog(&o.window));
    QVERIFY(pressInDialog(&o.window, "confirm"));
    QTRY_VERIFY(toastTexts(&o.window).contains("Dealer deleted successfully"));
    QCOMPARE(o.param("/backend/deleteodm", "id"), "2");
    QTRY_COMPARE(page->cards().size(), 2);

    // A dealer whose id cannot be read: the operator is told at once, nothing is asked or sent.
    o.api->odmList[0][0] = "D-1";
    page->BuildInfo();
    QTRY_COMPARE(page->cards().size(), 2);
    const int deletes = o.standin.count("/backend/deleteodm");
    pressDelete(0);
    QTRY_VERIFY(topDialog(&o.window));
    QVERIFY(dialogText(topDialog(&o.window)).contains("The id of this record cannot be read; nothing was done."));
    // A notice with nothing to decide, so it has no cancel button. The delete count was taken
    // beforehand because this test has already sent deletes.
    QVERIFY(!inTopDialog<QPushButton>(&o.window, "cancel"));
    QVERIFY(pressInDialog(&o.window, "confirm"));
    QTRY_VERIFY(!topDialog(&o.window));
    QCOMPARE(o.standin.count("/backend/deleteodm"), deletes);
}

void TestBackofficeDealers::detailReturnReloads()
{
    OfficeScreen o;
    auto* page = o.show(new Velnor_ODMManager(o.api.get()));
    QTRY_COMPARE(page->cards().size(), 3);
    page->cards()[1]->findChild<QToolButton*>("editDealer")->click();
    ZoFullPage* detail = nullptr;
    for (auto* p : o.window.findChildren<ZoFullPage*>())
        detail = p;
    QVERIFY(detail);
    auto* shown = qobject_cast<Velnor_ODM_Detail*>(detail->page());
    QVERIFY(shown);
    const Json args = shown->dealer();
    // The dealer's id is handed over under both "id" and "odm_id". The default of 0 makes a
    // missing key fail the comparison.
    QCOMPARE(args.value("id", 0), 2);
    QCOMPARE(args.value("odm_id", 0), 2);
    QCOMPARE(args.value("odmname", std::string()), std::string("North Dealer"));
    QCOMPARE(args.value("privacypolicy", std::string()), std::string("https://dealer2.example/privacy.html"));
    QCOMPARE(args.value("odmimg", std::string()), std::string("/img/odm2.png"));

    o.standin.withData([](standin::Json& d) {
        // Renamed at the service while the details are open, so the new name can reach the card
        // only through a fresh load.
        d["backoffice"]["dealers"][1][1] = "North Dealer AB";
        return 0;
    });
    // Counted just before closing, so that exactly one more load can be put down to the return
    // from the details.
    const int loads = o.standin.count("/backend/getodmlist");
    detail->close();
    QTRY_COMPARE(o.standin.count("/backend/getodmlist"), loads + 1);
    QTRY_COMPARE(page->cards()[1]->findChild<QLabel*>("dealerName")->text(), QStringLiteral("North Dealer AB"));
}

// Supplies main() with a QApplication, which widgets need. The class is declared in this source
// file, so the moc output has to be included here, after it.
QTEST_MAIN(TestBackofficeDealers)
#include "test_backoffice_dealers.moc"

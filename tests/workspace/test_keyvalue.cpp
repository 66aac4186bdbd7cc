// ctest-label: screen
// The key/value parameter editor (rows, the pair dialog with nested sub-pairs) and the string
// list editor, driven through their widgets.

#include "dialog_helpers.h"

#include "service/zo_globalvar.h"
#include "workspace/zo_keyvalue.h"
#include "workspace/zo_strings_list.h"
#include "service/zo_task.h"

#include <QComboBox>
#include <QFloat16>  // QCOMPARE on JSON values weighs the qfloat16 overload: it must be complete
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <memory>
#include <optional>

using namespace testsupport;

namespace {

// Drives the key/value list, its pair dialog and the string list through real widgets that are
// looked up by object name. A test builds a Window first, which becomes the global navigator key,
// and then finds open dialogs on it through top(). Clicks start coroutines, so dialogs and results
// arrive through the event loop and are awaited with the QTRY macros. Where a list edits a
// controller, the checks read the controller's value and a counter of change calls; a dialog
// opened on its own leaves its result in a shared slot.
struct Window {
    Window()
    {
        window = std::make_unique<QWidget>();
        window->resize(800, 600);
        g_navigatorKey = window.get();
        window->show();
    }
    ZoDialog* top() const { return topDialog(window.get()); }
    // Tests declare the Window before the list widgets that take it as parent, so those stack
    // widgets are destroyed first and leave the parent before it deletes its children.
    std::unique_ptr<QWidget> window;
};

// Returns the member names in iteration order, so that a test can pin the order as well as the
// content. The lists expected below start with "opts" and end with "datatype", which a map sorted
// by name would not give.
std::vector<std::string> keysOf(const Json& map)
{
    std::vector<std::string> out;
    for (auto it = map.begin(); it != map.end(); ++it)
        out.push_back(it.key());
    return out;
}

// Opens the dialog over `pair` and hands back where its result will land.
std::shared_ptr<std::optional<std::optional<Json>>> openDialog(Json pair, QWidget* context)
{
    // Two optionals tell three states apart: the outer one is empty while the dialog is open, the
    // inner one is empty after Cancel, and both are filled after Add. That is why tests wait on
    // result->has_value() and then read the entry with ***result.
    auto out = std::make_shared<std::optional<std::optional<Json>>>();
    // The lambda takes what it needs as parameters and captures nothing. Parameters are copied
    // into the coroutine frame, while captures would stay in the closure, which is gone once
    // openDialog returns and the dialog is still open.
    auto run = [](Json p, QWidget* c, std::shared_ptr<std::optional<std::optional<Json>>> o) -> QCoro::Task<> {
        std::optional<Json> r = co_await KeyValueDialog::show(std::move(p), c);
        *o = r;
    };
    // Started without waiting, since the test itself has to click the dialog to its end. The
    // coroutine holds its own reference to the slot, so writing the result works even if the test
    // has dropped its pointer.
    velnor::startTask(run(std::move(pair), context, out));
    return out;
}

}  // namespace

class TestKeyValue : public QObject {
    Q_OBJECT
private slots:
    // Runs before each test function; titles and questions are compared as English text.
    void init() { g_uiLanguage = QStringLiteral("en"); }
    void rowsOfAList();
    void plainPairKeepsItsText();
    void nestedPairRoundTrip();
    void deletingEverySubPairLeavesAPlainDictEntry();
    void cancelLeavesTheEntry();
    void deleteAsksFirst();
    void stringList();
};

void TestKeyValue::rowsOfAList()
{
    Window w;
    // The controller is passed by address, so it is declared ahead of both lists and outlives
    // them.
    keyValueListController c;
    keyValueList empty(&c, {}, 1.0, w.window.get());
    QVERIFY(empty.findChildren<QWidget*>("kvRow").isEmpty());
    QVERIFY(empty.findChild<QPushButton*>("kvAdd"));
    // With no entries the height is (0 + 1) × 20 × 1.0 = 20.
    QCOMPARE(empty.height(), 20);

    // Foreign entries still show: no description or type, a list entry through its first element.
    c.value = Json::array({Json{{"a", "1"}},
                           Json::array({Json{{"b", "2"}, {"description", "d"}}}),
                           Json{{"g", Json::array({Json{{"x", "9"}, {"datatype", "string"}}})}, {"datatype", "dict"}}});
    keyValueList list(&c, {}, 1.5, w.window.get());
    const auto rows = list.findChildren<QWidget*>("kvRow");
    QCOMPARE(rows.size(), 3);
    QCOMPARE(list.height(), 120);  // (3 + 1) × 20 × 1.5
    // The entry at index 1 is an array, so its name "b" comes from the object inside it.
    QCOMPARE(rows[1]->findChild<QLabel*>("kvName")->toolTip(), QStringLiteral("b"));
    // A nested value is summarised as key and value in brackets; the sub-pair's datatype is left
    // out.
    QCOMPARE(rows[2]->findChild<QLabel*>("kvValue")->toolTip(), QStringLiteral("[x: 9]"));
    // An entry without a datatype counts as a string.
    QCOMPARE(keyValueList::datatypeOf(c.value[0]), QStringLiteral("string"));
    QCOMPARE(keyValueList::descriptionOf(c.value[1]), QStringLiteral("d"));
}

void TestKeyValue::plainPairKeepsItsText()
{
    Window w;
    // An empty object opens the dialog for a new pair, the case in which sub-pairs are offered.
    auto result = openDialog(Json::object(), w.window.get());
    QTRY_VERIFY(w.top());
    ZoDialog* d = w.top();
    QVERIFY(d->findChild<QPushButton*>("kvAddSub")->isVisibleTo(d));
    d->findChild<QLineEdit*>("kvKey")->setText("n");
    d->findChild<QLineEdit*>("kvValue")->setText("12");
    d->findChild<QComboBox*>("kvType")->setCurrentText("integer");
    d->findChild<QPushButton*>("add")->click();
    QTRY_VERIFY(result->has_value());
    // The type is a label beside the value: "12" stays text although the type is "integer".
    QCOMPARE(***result, (Json{{"n", "12"}, {"description", ""}, {"datatype", "integer"}}));

    // Editing a plain entry offers neither sub-pairs nor their button.
    result = openDialog(Json{{"n", "12"}, {"description", ""}, {"datatype", "integer"}}, w.window.get());
    QTRY_VERIFY(w.top());
    d = w.top();
    QVERIFY(!d->findChild<QPushButton*>("kvAddSub"));
    // The box exists but is hidden, so the lookup gives a widget, unlike the button above, which
    // is not created.
    QVERIFY(!d->findChild<QScrollArea*>("kvSubBox")->isVisibleTo(d));
    QCOMPARE(d->findChild<QComboBox*>("kvType")->currentText(), QStringLiteral("integer"));
    d->findChild<QPushButton*>("cancel")->click();
    QTRY_VERIFY(result->has_value());
    // The dialog has finished, but with an empty inner optional: Cancel returns no entry.
    QVERIFY(!result->value());
}

void TestKeyValue::nestedPairRoundTrip()
{
    Window w;
    auto result = openDialog(Json::object(), w.window.get());
    QTRY_VERIFY(w.top());
    ZoDialog* outer = w.top();
    outer->findChild<QLineEdit*>("kvKey")->setText("opts");
    outer->findChild<QLineEdit*>("kvDescription")->setText("options");
    outer->findChild<QPushButton*>("kvAddSub")->click();
    // Both halves are needed: a null top would also differ from outer, and the next line uses the
    // pointer.
    QTRY_VERIFY(w.top() && w.top() != outer);
    ZoDialog* inner = w.top();
    // The levels can be told apart: the inner one names its level and the key it sits under,
    // and stands lower and further right than the outer one.
    auto title = [](ZoDialog* d) { return d->findChild<QLabel*>("title")->text(); };
    QCOMPARE(title(outer), QStringLiteral("Add Key-Value Pair"));
    QCOMPARE(title(inner), QStringLiteral("Add Key-Value Pair (level 2)"));
    QVERIFY(!outer->findChild<QLabel*>("kvParent"));
    QCOMPARE(inner->findChild<QLabel*>("kvParent")->text(), QStringLiteral("A sub-pair of \"opts\""));
    // Maps a card's corner into the window's coordinates, which makes the positions of two dialogs
    // comparable.
    auto at = [&w](ZoDialog* d) { return d->card()->mapTo(w.window.get(), QPoint(0, 0)); };
    QTRY_VERIFY2(at(inner).x() >= at(outer).x() + 16 && at(inner).y() >= at(outer).y() + 8, qPrintable(QStringLiteral("%1,%2 %3,%4").arg(at(inner).x()).arg(at(inner).y()).arg(at(outer).x()).arg(at(outer).y())));
    // A third level, from the inner dialog's own sub-pair button, says level 3 under "k".
    inner->findChild<QLineEdit*>("kvKey")->setText("k0");
    inner->findChild<QPushButton*>("kvAddSub")->click();
    QTRY_VERIFY(w.top() && w.top() != inner);
    ZoDialog* third = w.top();
    QCOMPARE(title(third), QStringLiteral("Add Key-Value Pair (level 3)"));
    QCOMPARE(third->findChild<QLabel*>("kvParent")->text(), QStringLiteral("A sub-pair of \"k0\""));
    third->findChild<QPushButton*>("cancel")->click();
    // Cancelling level 3 uncovers the same inner dialog object, with its fields still in place.
    QTRY_COMPARE(w.top(), inner);
    // The key changes from "k0" to "k" after the cancelled level. The expected result below holds
    // just "k" with a plain string, so neither the old key nor the abandoned sub-pair may leave a
    // trace.
    inner->findChild<QLineEdit*>("kvKey")->setText("k");
    inner->findChild<QLineEdit*>("kvValue")->setText("v");
    inner->findChild<QPushButton*>("add")->click();
    // The box appears once the inner dialog's result has come back to the outer one.
    QTRY_VERIFY(outer->findChild<QScrollArea*>("kvSubBox")->isVisibleTo(outer));
    QCOMPARE(outer->findChild<QLineEdit*>("kvKey")->text(), QStringLiteral("opts"));  // typed texts stay
    outer->findChild<QPushButton*>("add")->click();
    QTRY_VERIFY(result->has_value());
    const Json nested = ***result;
    // Nobody chose a type in the outer dialog: having a sub-pair makes the value an array and the
    // datatype "dict".
    const Json expected{{"opts", Json::array({Json{{"k", "v"}, {"description", ""}, {"datatype", "string"}}})},
                        {"description", "options"},
                        {"datatype", "dict"}};
    QCOMPARE(nested, expected);
    QCOMPARE(keysOf(nested), (std::vector<std::string>{"opts", "description", "datatype"}));

    // Opened again, the entry shows its nested form and comes back as it went in, keys in order.
    result = openDialog(nested, w.window.get());
    QTRY_VERIFY(w.top());
    ZoDialog* again = w.top();
    QVERIFY(again->findChild<QScrollArea*>("kvSubBox")->isVisibleTo(again));
    QCOMPARE(again->findChildren<QWidget*>("kvRow").size(), 1);
    // Pressing add with nothing changed must reproduce the entry exactly.
    again->findChild<QPushButton*>("add")->click();
    QTRY_VERIFY(result->has_value());
    QCOMPARE(***result, expected);
    QCOMPARE(keysOf((***result)["opts"][0]), (std::vector<std::string>{"k", "description", "datatype"}));
}

void TestKeyValue::deletingEverySubPairLeavesAPlainDictEntry()
{
    Window w;
    const Json entry{{"opts", Json::array({Json{{"k", "v"}, {"description", ""}, {"datatype", "string"}}})},
                     {"description", ""},
                     {"datatype", "dict"}};
    auto result = openDialog(entry, w.window.get());
    QTRY_VERIFY(w.top());
    ZoDialog* d = w.top();
    d->findChild<QToolButton*>("kvDelete")->click();
    QTRY_VERIFY(w.top() != d);
    w.top()->findChild<QPushButton*>("confirm")->click();
    QTRY_VERIFY(d->findChildren<QWidget*>("kvRow").isEmpty() || w.top() == d);
    // The row goes after the confirmation has been handled in the event loop, so its disappearance
    // is awaited before add is pressed.
    QTRY_COMPARE(d->findChildren<QToolButton*>("kvDelete").size(), 0);
    d->findChild<QPushButton*>("add")->click();
    QTRY_VERIFY(result->has_value());
    // A plain entry with an empty value, its type still "dict" (not a list the service would read
    // as one, which changes the node's mapping keys).
    QCOMPARE(***result, (Json{{"opts", ""}, {"description", ""}, {"datatype", "dict"}}));
    QCOMPARE(keysOf(***result), (std::vector<std::string>{"opts", "description", "datatype"}));
}

void TestKeyValue::cancelLeavesTheEntry()
{
    Window w;
    keyValueListController c(Json::array({Json{{"g", Json::array({Json{{"x", "1"}, {"description", ""}, {"datatype", "string"}}})},
                                               {"description", ""},
                                               {"datatype", "dict"}}}));
    // A deep copy taken before the dialog opens, so a change made in place to the controller's
    // value would show in the comparison.
    const Json before = c.value;
    int changes = 0;
    keyValueList list(&c, [&changes](keyValueListController*) { ++changes; }, 1.0, w.window.get());
    list.findChild<QToolButton*>("kvEdit")->click();
    QTRY_VERIFY(w.top());
    ZoDialog* d = w.top();
    // A sub-pair deleted inside the dialog, then Cancel: the entry is as it was.
    d->findChild<QToolButton*>("kvDelete")->click();
    QTRY_VERIFY(w.top() != d);
    w.top()->findChild<QPushButton*>("confirm")->click();
    // The search is limited to the dialog, since the list behind it has a delete button of its
    // own.
    QTRY_COMPARE(d->findChildren<QToolButton*>("kvDelete").size(), 0);
    d->findChild<QPushButton*>("cancel")->click();
    QTRY_VERIFY(!w.top());
    QCOMPARE(c.value, before);
    // The callback counts as well as the value: a cancelled dialog must not report a change to the
    // owner.
    QCOMPARE(changes, 0);
}

void TestKeyValue::deleteAsksFirst()
{
    Window w;
    keyValueListController c(Json::array({Json{{"a", "1"}}, Json{{"b", "2"}}}));
    int changes = 0;
    keyValueList list(&c, [&changes](keyValueListController*) { ++changes; }, 1.0, w.window.get());
    list.findChildren<QToolButton*>("kvDelete")[0]->click();
    QTRY_VERIFY(w.top());
    QVERIFY(dialogText(w.top()).contains("Are you sure you want to delete the key-value pair?"));
    w.top()->findChild<QPushButton*>("cancel")->click();
    QTRY_VERIFY(!w.top());
    QCOMPARE(c.value.size(), size_t(2));
    // The button is looked up again instead of being kept from the first round, so the test does
    // not depend on the row widgets surviving the cancelled question.
    list.findChildren<QToolButton*>("kvDelete")[0]->click();
    QTRY_VERIFY(w.top());
    w.top()->findChild<QPushButton*>("confirm")->click();
    QTRY_COMPARE(c.value, Json::array({Json{{"b", "2"}}}));
    // Two presses of delete, one of them confirmed, give one change.
    QCOMPARE(changes, 1);
    // findChildren counts row widgets as long as they are in the tree, so the count is polled
    // until the old ones are gone.
    QTRY_COMPARE(list.findChildren<QWidget*>("kvRow").size(), 1);
}

void TestKeyValue::stringList()
{
    Window w;
    StringListViewController c;
    QStringList edited, deleted;
    int adds = 0;
    StringListView plain(&c, QStringLiteral("文件"), [&adds] { ++adds; }, {}, [&](const QString& t) { deleted << t; },
                         w.window.get());
    QVERIFY(plain.findChildren<QWidget*>("stringRow").isEmpty());
    // The given title is appended to the translated "Add" as it stands, without a space.
    QCOMPARE(plain.findChild<QPushButton*>("stringAdd")->text(), QStringLiteral("Add文件"));
    plain.findChild<QPushButton*>("stringAdd")->click();
    QCOMPARE(adds, 1);

    c.value = {QStringLiteral("same"), QStringLiteral("same")};
    // The strings were written straight into the controller, so the view is asked to redraw before
    // its rows are counted.
    plain.redraw();
    // Equal strings are not merged: two entries give two rows.
    QCOMPARE(plain.findChildren<QWidget*>("stringRow").size(), 2);
    // This view was built with an empty edit callback, and so its rows carry no edit button.
    QVERIFY(plain.findChildren<QToolButton*>("stringEdit").isEmpty());
    StringListView editable(&c, QStringLiteral("Tool"), {}, [&](const QString& t) { edited << t; },
                            [&](const QString& t) { deleted << t; }, w.window.get());
    // The callbacks receive the row's text and no index, so with duplicates the owner cannot tell
    // which row was pressed.
    editable.findChildren<QToolButton*>("stringEdit")[1]->click();
    editable.findChildren<QToolButton*>("stringDelete")[1]->click();
    QCOMPARE(edited, QStringList{QStringLiteral("same")});
    QCOMPARE(deleted, QStringList{QStringLiteral("same")});  // at once, without asking
    QVERIFY(!w.top());
}

// The Q_OBJECT class is defined in this source file, so its moc output is included here, after the
// class.
QTEST_MAIN(TestKeyValue)
#include "test_keyvalue.moc"

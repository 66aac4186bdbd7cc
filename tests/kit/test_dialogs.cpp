// ctest-label: screen
// The shared dialogs, toasts and clipboard helpers, and the embedded web view with a fake engine.

#include "dialog_helpers.h"
#include "fake_web_view.h"

#include "kit/zo_web.h"
#include "build_settings.h"
#include "kit/zo_common.h"
#include "kit/zo_bottom_sheet.h"
#include "kit/zo_common_page.h"
#include "kit/zo_drawer.h"
#include "kit/zo_layers.h"
#include "kit/zo_popupwindow.h"
#include "service/zo_globalvar.h"
#include "service/zo_task.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFloat16>  // QCOMPARE on JSON values weighs the qfloat16 overload: it must be complete
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QTest>

using testsupport::FakeWebView;

using testsupport::topDialog;
using testsupport::pressInDialog;
using testsupport::dismissTopDialog;
using testsupport::dialogText;
using testsupport::toastTexts;

namespace {

// The dialog on top, or null.
QStringList buttonNames(ZoDialog* d)
{
    // Child order follows how the dialog was built, so the buttons are sorted by x to read left to
    // right. The positions are relative to the parent, so the result means something just for
    // buttons that share one row.
    QStringList out;
    auto buttons = d->findChildren<QPushButton*>();
    std::sort(buttons.begin(), buttons.end(), [](QPushButton* a, QPushButton* b) { return a->x() < b->x(); });
    for (auto* b : buttons)
        out << b->objectName();
    return out;
}

// Plays one user action on a dialog. "outside", "escape" and "enter" are reserved words; other
// strings are taken as the object name of a button, which must exist because the result of
// findChild is used unchecked.
void act(ZoDialog* d, const QString& action)
{
    // The keys go straight to the dialog's own focus child, or to the dialog when it has none, so
    // the window need not be active. The click lands at (3, 3), near the corner, which stays
    // outside even the 980 x 680 privacy card in a 1000 x 700 window.
    if (action == QLatin1String("outside"))
        QTest::mouseClick(d, Qt::LeftButton, {}, QPoint(3, 3));
    else if (action == QLatin1String("escape"))
        QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, Qt::Key_Escape);
    else if (action == QLatin1String("enter"))
        QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, Qt::Key_Return);
    else
        d->findChild<QPushButton*>(action)->click();
}

// One layer of a stack built over the window: what shows it, whether it is still open, and a field
// in it that can have the keyboard.
struct StackedLayer {
    QString kind;
    // Guarded pointers, because closing a layer may delete it. The open() closures test their
    // guard first, so they can still be asked after the widget has gone and then answer false.
    QPointer<QWidget> widget;
    QPointer<QLineEdit> field;
    std::function<bool()> open;
    std::function<void()> closeByHand;  // for a dialog the system back leaves alone
};

// The parent may be null: sheets, dialogs and drawers receive the field through setContent, while
// pages, popups and panes build it into a widget of their own.
QLineEdit* layerField(QWidget* parent, const QString& name)
{
    auto* field = new QLineEdit(parent);
    field->setObjectName(name);
    return field;
}

// Opens a layer of `kind` over the window, in front of `below` (the layer in front so far).
StackedLayer openStackedLayer(QWidget* window, const QString& kind, const StackedLayer* below)
{
    // Each branch must fill field, widget and open. An unknown kind leaves them empty, and calling
    // an empty std::function throws, so callers test widget first and open() after it. The
    // closures capture the new layer alone, not `below`, which the caller may move once this
    // returns.
    StackedLayer l;
    l.kind = kind;
    const QString name = kind + QStringLiteral("Field");
    if (kind == QLatin1String("page")) {
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        l.field = layerField(content, name);
        column->addWidget(l.field);
        column->addStretch(1);
        QPointer<ZoFullPage> page = pushPage(window, content, kind);
        l.widget = page;
        l.open = [page] { return page && page->isVisible(); };
    } else if (kind == QLatin1String("sheet")) {
        QPointer<ZoBottomSheet> sheet = new ZoBottomSheet(window, 0.6);
        l.field = layerField(nullptr, name);
        sheet->setContent(l.field);
        sheet->open();
        l.widget = sheet;
        // Being finished counts as closed, even while the widget still exists; the dialog below is
        // judged the same way.
        l.open = [sheet] { return sheet && !sheet->isFinished(); };
    } else if (kind == QLatin1String("popup")) {
        auto* content = new QWidget;
        l.field = layerField(content, name);
        // The popup is anchored to the field of the layer beneath, or to nothing when there is
        // none. The layer object has to be fetched with currentPopupMenu right after this call,
        // since the call's result isn't used here.
        showPopupMenu(window, below ? below->field.data() : nullptr, content);
        QPointer<ZoPopupLayer> popup = currentPopupMenu();
        l.widget = popup;
        l.open = [popup] { return popup && popup->isShown(); };
    } else if (kind == QLatin1String("dialog") || kind == QLatin1String("fixed")) {
        // "fixed": a dialog with neither a cancel button nor a dismissal, which keeps Escape.
        QPointer<ZoDialog> dialog = new ZoDialog(window, kind == QLatin1String("dialog"));
        l.field = layerField(nullptr, name);
        dialog->setContent(l.field);
        // The one button of both dialog kinds. For "fixed" it is the way out that closeByHand
        // clicks, since Escape leaves that dialog open.
        dialog->addButton(QStringLiteral("OK"), QStringLiteral("ok"), [dialog] { dialog->finish(); });
        dialog->open();
        l.widget = dialog;
        l.open = [dialog] { return dialog && !dialog->isFinished(); };
        if (kind == QLatin1String("fixed"))
            l.closeByHand = [dialog] { dialog->findChild<QPushButton*>(QStringLiteral("ok"))->click(); };
    } else if (kind == QLatin1String("drawer")) {
        // The drawer is opened inside the layer beneath it when there is one, so it covers that
        // page and not just the window. Without one it takes the window itself.
        QPointer<ZoDrawer> drawer = new ZoDrawer(below && below->widget ? below->widget.data() : window);
        l.field = layerField(nullptr, name);
        drawer->setContent(l.field);
        drawer->open();
        l.widget = drawer;
        l.open = [drawer] { return drawer && drawer->isOpen(); };
    } else if (kind == QLatin1String("pane")) {
        // A pane a screen opens over part of itself (as the flow designer's test window).
        auto* pane = new QFrame(below ? below->widget.data() : window);
        // Placed to cover just a part: over a bare window it reaches x = 320 and y = 260, which
        // leaves free both the button at (600, 500) in keysTypedOverALayerStayInIt and the middle
        // of the window, where the mouse's back button is pressed.
        pane->setGeometry(20, 60, 300, 200);
        l.field = layerField(pane, name);
        QPointer<QFrame> guard = pane;
        // A plain frame knows nothing of layers, so it is registered by hand together with the way
        // to close it. Closing hides it and doesn't delete it, which is why open() looks at
        // isVisible.
        zoAddLayer(pane, [guard] { guard->hide(); });
        pane->show();
        pane->raise();
        // Focus is asked for once the pane is shown, so the field takes the keyboard at once. A
        // test that wants it elsewhere has to move it back afterwards.
        l.field->setFocus();
        l.widget = pane;
        l.open = [guard] { return guard && guard->isVisible(); };
    }
    return l;
}

// The kinds still open, from back to front, as one string that is easy to compare:
// "page,sheet,popup" becomes "page,sheet" once the popup has closed, and an empty string means
// that nothing is open.
QString openLayers(const std::vector<StackedLayer>& stack)
{
    QStringList out;
    for (const StackedLayer& l : stack)
        if (l.open())
            out << l.kind;
    return out.join(QLatin1Char(','));
}

// The system back as the user gives it: Escape on the keyboard, to whatever widget of the window
// has it, or the mouse's back button over the middle of the window.
void systemBack(QWidget* window, bool mouse)
{
    // childAt gives null where no child lies under the point, and then the window itself is
    // clicked. The point is mapped into the widget that receives it, because mouseClick takes
    // local coordinates.
    if (mouse) {
        const QPoint middle(window->width() / 2, window->height() / 2);
        QWidget* under = window->childAt(middle);
        QTest::mouseClick(under ? under : window, Qt::BackButton, {}, (under ? under : window)->mapFrom(window, middle));
    } else {
        // Sent to the window handle and not to a widget, so that Qt picks the receiver as it does
        // for a real key. This tests where the keyboard is, which act() skips by choosing the
        // widget itself.
        QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    }
}

}  // namespace

// Qt Test calls init and cleanup around each test function and around each row of a function with
// a _data table, so each row gets a new window and a new fake engine. A failing check returns from
// the function at once, so state shared between rows has to be put back in cleanup or by a guard.
class TestDialogs : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void messageButtons_data();
    void messageButtons();
    void messageResults_data();
    void messageResults();
    void messageIsPlainText();
    void callbackMayOpenTheNextDialog();
    void windowClosingUnderDialogEndsTheWait();
    void inputMessage_data();
    void inputMessage();
    void inputMessageProposalIsReplaced();
    void keyboardGoesBackToTheField();
    void systemBackClosesTheFrontLayerOnly_data();
    void systemBackClosesTheFrontLayerOnly();
    void keysTypedOverALayerStayInIt_data();
    void keysTypedOverALayerStayInIt();
    void escapePressesCancel_data();
    void escapePressesCancel();
    void editTextKeepsTypingInCallersDocument();
    void optionsDialog();
    void toastLinesAndLifetime();
    void toastsStackAndCustomToastStays();
    void clipboard();
    void privacyConsent_data();
    void privacyConsent();
    void privacyConsentOnlyToAShownDocument();
    void changePassword_data();
    void changePassword();
    void linkEdit();
    void webContentKind_data();
    void webContentKind();
    void webViewCallbacksAndLoadingBar();
    void webPermissionPrompt_data();
    void webPermissionPrompt();
    void webSetupFailure();
    void webFailureOffersToTryAgain_data();
    void webFailureOffersToTryAgain();
    void privacyPage();

private:
    // Parent of the dialogs, toasts and most views the tests open, so resetting it takes them
    // along. A test may reset it early to play a closing window; the reset in cleanup then does
    // nothing.
    std::unique_ptr<QWidget> m_window;
    // Not deleted here. Its `last` is the view made most recently, through whose callbacks a test
    // speaks as the engine, and `created` counts the views made so far.
    FakeWebView* m_web = nullptr;
};

void TestDialogs::initTestCase()
{
    // The expected texts are the English ones, so the language is fixed before the first test.
    g_uiLanguage = QStringLiteral("en");
}

void TestDialogs::init()
{
    // The size matters to the checks: the privacy card is expected to be 980 x 680, which leaves
    // 20 pixels in each direction for the rim that can be clicked.
    m_window = std::make_unique<QWidget>();
    m_window->resize(1000, 700);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // The global has to follow the new window on each row, because cleanup destroyed the one
    // before.
    g_navigatorKey = m_window.get();
    // Installed anew for each row, which starts the count of views again:
    // webViewCallbacksAndLoadingBar expects exactly 1 after making one view.
    m_web = FakeWebView::install();
}

void TestDialogs::cleanup()
{
    // Also clears away what a test left open, such as the dialog that messageButtons shows and
    // doesn't answer.
    m_window.reset();
    // privacyPage switches to Chinese; a check failing there would return before it switches back,
    // and later tests would then compare against the wrong language.
    g_uiLanguage = QStringLiteral("en");
}

void TestDialogs::messageButtons_data()
{
    QTest::addColumn<bool>("withCancel");
    QTest::addColumn<bool>("yesNo");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<QString>("icon");
    // The buttons are listed from left to right, as buttonNames sorts them. In these four rows the
    // icon follows withCancel alone: "question" with a cancel button and "information" without,
    // whether or not it is a yes/no message.
    QTest::newRow("information") << false << false << QStringList{"confirm"} << "information";
    QTest::newRow("confirm and cancel") << true << false << QStringList{"confirm", "cancel"} << "question";
    QTest::newRow("yes and no") << false << true << QStringList{"yes", "no"} << "information";
    QTest::newRow("yes, no and cancel") << true << true << QStringList{"yes", "no", "cancel"} << "question";
}

void TestDialogs::messageButtons()
{
    QFETCH(bool, withCancel);
    QFETCH(bool, yesNo);
    QFETCH(QStringList, buttons);
    QFETCH(QString, icon);
    // The task is dropped on purpose, as the test just looks at the dialog. A QCoro task starts
    // running when called, not when awaited, so the dialog is already up when the next line looks
    // for it.
    ShowMessage("Title", "Body", withCancel, {}, m_window.get(), yesNo);
    ZoDialog* d = topDialog(m_window.get());
    QVERIFY(d);
    QCOMPARE(buttonNames(d), buttons);
    QCOMPARE(d->findChild<QLabel*>("titleIcon")->property("kind").toString(), icon);
    QCOMPARE(d->findChild<QLabel*>("title")->text(), QStringLiteral("Title"));
    if (yesNo)
        QCOMPARE(d->findChild<QPushButton*>("yes")->text(), QStringLiteral("Yes"));
    else
        QCOMPARE(d->findChild<QPushButton*>("confirm")->text(), QStringLiteral("Confirm"));
}

void TestDialogs::messageResults_data()
{
    QTest::addColumn<bool>("withCancel");
    QTest::addColumn<bool>("yesNo");
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("calledBack");
    // Confirm and Yes give 1, No gives 2, and both Cancel and a dismissal give 0. The last column
    // is what tells those two zeros apart: a pressed button runs the callback, a dismissal ends
    // the wait without it.
    QTest::newRow("confirm") << false << false << "confirm" << 1 << true;
    QTest::newRow("cancel") << true << false << "cancel" << 0 << true;
    QTest::newRow("yes") << true << true << "yes" << 1 << true;
    QTest::newRow("no") << true << true << "no" << 2 << true;
    QTest::newRow("cancel of yes/no") << true << true << "cancel" << 0 << true;
    QTest::newRow("tap outside") << true << false << "outside" << 0 << false;
    // Here there is no Cancel, so Escape dismisses the message and the callback stays silent. The
    // row "escape cancels" has one, and there Escape counts as pressing it.
    QTest::newRow("escape") << false << true << "escape" << 0 << false;
    // The keyboard: Enter is Confirm (or Yes), Escape is Cancel where there is one.
    QTest::newRow("enter confirms") << true << false << "enter" << 1 << true;
    QTest::newRow("enter says yes") << true << true << "enter" << 1 << true;
    QTest::newRow("enter, information") << false << false << "enter" << 1 << true;
    QTest::newRow("escape cancels") << true << false << "escape" << 0 << true;
}

void TestDialogs::messageResults()
{
    QFETCH(bool, withCancel);
    QFETCH(bool, yesNo);
    QFETCH(QString, action);
    QFETCH(int, result);
    QFETCH(bool, calledBack);
    // An optional, so that "not called" differs from "called with 0".
    std::optional<int> got;
    bool closedBeforeCallback = false;
    // The callback notes whether the dialog was already off the top when it ran. The order matters
    // to callers that open the next dialog from inside the callback.
    auto task = ShowMessage("T", "M", withCancel, [&](int r) {
        got = r;
        closedBeforeCallback = topDialog(m_window.get()) == nullptr;
    }, m_window.get(), yesNo);
    ZoDialog* d = topDialog(m_window.get());
    QVERIFY(d);
    act(d, action);
    // waitFor runs an event loop until the task ends, so the action has to come first; with the
    // dialog unanswered it would not return.
    QCOMPARE(QCoro::waitFor(std::move(task)), result);
    QCOMPARE(got.has_value(), calledBack);
    if (calledBack) {
        QCOMPARE(*got, result);
        QVERIFY(closedBeforeCallback);
    }
    QVERIFY(!topDialog(m_window.get()));
    // Without a callback the buttons still close and yield their result.
    auto again = ShowMessage("T", "M", withCancel, {}, m_window.get(), yesNo);
    // The empty callback takes a path of its own, so the same action is played again, including
    // the dismissals that would not have called back anyway.
    act(topDialog(m_window.get()), action);
    QCOMPARE(QCoro::waitFor(std::move(again)), result);
}

void TestDialogs::messageIsPlainText()
{
    // Text that a label guessing its own format would take for rich text: it would show bold
    // letters and lose the tags. The ampersand checks that nothing is escaped or dropped on the
    // way.
    const QString msg = QStringLiteral("<b>bold</b> <img src=x onerror=alert(1)> & more");
    ShowMessage("Error", msg, false, {}, m_window.get());
    auto* label = testsupport::inTopDialog<QLabel>(m_window.get(), "message");
    QVERIFY(label);
    QCOMPARE(label->textFormat(), Qt::PlainText);
    QCOMPARE(testsupport::messageText(topDialog(m_window.get())), msg);
}

void TestDialogs::callbackMayOpenTheNextDialog()
{
    // The answer to the first message opens the second from within the click. When pressInDialog
    // returns, topDialog must already give the second one, although the first may still be waiting
    // for its deletion.
    ShowMessage("first", "1", true, [this](int r) {
        if (r == 1)
            ShowMessage("second", "2", false, {}, m_window.get());
    }, m_window.get());
    QVERIFY(pressInDialog(m_window.get(), "confirm"));
    ZoDialog* next = topDialog(m_window.get());
    QVERIFY(next);
    QCOMPARE(next->findChild<QLabel*>("title")->text(), QStringLiteral("second"));
    QTRY_COMPARE(m_window->findChildren<ZoDialog*>().size(), 1);  // the first one is gone
}

void TestDialogs::windowClosingUnderDialogEndsTheWait()
{
    // Three kinds of wait are left open when their window goes. Each must end with its "no" result
    // and not hang: 0 for the message, false for the consent, and a plain return for the editor.
    // The callback must not run, since nobody answered.
    bool calledBack = false;
    auto message = ShowMessage("T", "M", true, [&](int) { calledBack = true; }, m_window.get());
    auto privacy = ShowPrivacy(nullptr, m_window.get());
    // Declared before the edit starts and alive until its wait has ended, because the dialog works
    // on this very document.
    QTextDocument doc;
    auto edit = editText(&doc, m_window.get(), {});
    m_window.reset();
    QCOMPARE(QCoro::waitFor(std::move(message)), 0);
    QCOMPARE(QCoro::waitFor(std::move(privacy)), false);
    QCoro::waitFor(std::move(edit));
    QVERIFY(!calledBack);
}

void TestDialogs::inputMessage_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("calledBack");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("text");
    // Confirm hands over the text exactly as typed, outer blanks and emptiness included. Cancel
    // calls back too, but with false and an empty text in place of what was typed.
    QTest::newRow("confirm keeps blanks") << "  a b  " << "confirm" << true << true << "  a b  ";
    QTest::newRow("confirm emptied") << "" << "confirm" << true << true << "";
    QTest::newRow("cancel") << "typed" << "cancel" << true << false << "";
    // No callback is expected here, so the values for ok and text are not compared.
    QTest::newRow("tap outside") << "typed" << "outside" << false << false << "";
    QTest::newRow("enter in the field") << "typed" << "enter" << true << true << "typed";
    QTest::newRow("escape in the field") << "typed" << "escape" << true << false << "";
}

void TestDialogs::inputMessage()
{
    QFETCH(QString, typed);
    QFETCH(QString, action);
    QFETCH(bool, calledBack);
    QFETCH(bool, ok);
    QFETCH(QString, text);
    std::optional<std::pair<bool, QString>> got;
    InputMessage("Rename", "initial", [&](bool o, const QString& t) { got = {o, t}; }, m_window.get());
    ZoDialog* d = topDialog(m_window.get());
    auto* field = d->findChild<QLineEdit*>("input");
    QCOMPARE(field->text(), QStringLiteral("initial"));
    // Replaces the initial text as a whole, so the row "confirm emptied" really confirms an empty
    // field.
    field->setText(typed);
    act(d, action);
    // Checked without turning the event loop: the dialog has to leave the top during the action
    // itself.
    QVERIFY(!topDialog(m_window.get()));
    QCOMPARE(got.has_value(), calledBack);
    if (got) {
        QCOMPARE(got->first, ok);
        QCOMPARE(got->second, text);
    }
}

// The proposed text ("New Group") is chosen whole: what the user types replaces it.
void TestDialogs::inputMessageProposalIsReplaced()
{
    QString got;
    // The whole proposal starts selected, so T replaces "New Group" and e, a, m follow it, giving
    // "Team". With the cursor merely at the end the result would be "New GroupTeam".
    InputMessage("Enter Group Name", "New Group", [&](bool, const QString& t) { got = t; }, m_window.get());
    ZoDialog* d = topDialog(m_window.get());
    QVERIFY(d);
    auto* field = d->findChild<QLineEdit*>("input");
    QVERIFY(field);
    QCOMPARE(field->selectedText(), QStringLiteral("New Group"));
    // The keys go to the window and not to the field, so this also proves that the dialog gave its
    // field the keyboard on opening.
    for (char c : {'T', 'e', 'a', 'm'})
        QTest::keyClick(m_window->windowHandle(), c);
    QCOMPARE(field->text(), QStringLiteral("Team"));
    QTest::keyClick(m_window->windowHandle(), Qt::Key_Return);
    QCOMPARE(got, QStringLiteral("Team"));
}

void TestDialogs::keysTypedOverALayerStayInIt_data()
{
    // `kind` is a layer that openStackedLayer knows, or one of the two "bare" kinds that the test
    // builds itself. `covers` tells who must have the keyboard: the layer when true, the button
    // beneath when false.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("covers");
    QTest::newRow("page") << "page" << true;
    QTest::newRow("sheet") << "sheet" << true;
    QTest::newRow("popup") << "popup" << true;
    QTest::newRow("dialog") << "dialog" << true;
    QTest::newRow("drawer") << "drawer" << true;
    // A pane of the screen's own that covers the window and does nothing with the keyboard.
    QTest::newRow("bare") << "bare" << true;
    // One that gave its field the keyboard before it showed: the field keeps it.
    QTest::newRow("bare with its field") << "bare-field" << true;
    // A side pane beside the button: the button keeps the keyboard.
    QTest::newRow("pane beside") << "pane" << false;
}

void TestDialogs::keysTypedOverALayerStayInIt()
{
    QFETCH(QString, kind);
    QFETCH(bool, covers);
    QWidget* window = m_window.get();
    // QApplication::focusWidget is null while no window of the program is active, so the focus
    // checks below need the window activated first.
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    auto* beneath = new QPushButton(QStringLiteral("Beneath"), window);
    beneath->setObjectName(QStringLiteral("beneath"));
    // An auto-default button is pressed by Return and Enter as well as by Space. A stray one of
    // the three keys typed later would therefore show up in `presses`.
    beneath->setAutoDefault(true);
    beneath->setGeometry(600, 500, 120, 30);
    beneath->show();
    int presses = 0;
    connect(beneath, &QPushButton::clicked, this, [&presses] { ++presses; });
    beneath->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), beneath);

    StackedLayer layer;
    if (kind.startsWith(QLatin1String("bare"))) {
        // A plain widget as large as the window, with no focus handling of its own. Moving the
        // keyboard off the button is then up to the layer registration, which is what these two
        // rows look at.
        auto* bare = new QWidget(window);
        bare->setGeometry(window->rect());
        bare->setAutoFillBackground(true);
        layer.field = layerField(bare, QStringLiteral("bareField"));
        QPointer<QWidget> guard = bare;
        zoAddLayer(bare, [guard] { guard->hide(); });
        // The widget is still hidden, so Qt just remembers the field and gives it the keyboard
        // when the widget shows. The registration must respect that choice, which is checked
        // further down.
        if (kind == QLatin1String("bare-field"))
            layer.field->setFocus();
        bare->show();
        layer.widget = bare;
        layer.open = [guard] { return guard && guard->isVisible(); };
    } else {
        layer = openStackedLayer(window, kind, nullptr);
        if (kind == QLatin1String("pane"))
            beneath->setFocus();  // the pane's field took it as it opened; the user went back
    }
    QVERIFY2(layer.widget && layer.open(), qPrintable(kind));
    // Some widget has to hold the keyboard before the code below reads its name or asks for its
    // ancestors.
    QTRY_VERIFY(QApplication::focusWidget());

    if (!covers) {
        // The layer lies beside the button, so the keyboard stays where the user put it: Space
        // presses the button, exactly once.
        QCOMPARE(QApplication::focusWidget(), beneath);
        QTest::keyClick(window->windowHandle(), Qt::Key_Space);
        QCOMPARE(presses, 1);
        return;
    }
    QWidget* focused = QApplication::focusWidget();
    // The keyboard may be on the layer itself or on something inside it. Both are tested, because
    // isAncestorOf is false for the widget itself.
    QVERIFY2(focused == layer.widget || layer.widget->isAncestorOf(focused),
             qPrintable(kind + QStringLiteral(": the keyboard is on ") + focused->objectName()));
    if (kind == QLatin1String("bare-field"))
        QCOMPARE(focused, layer.field.data());
    // The three keys that would press the focused button beneath. The count must still be 0 after
    // them, and again after the layer has closed.
    QTest::keyClick(window->windowHandle(), Qt::Key_Space);
    QTest::keyClick(window->windowHandle(), Qt::Key_Return);
    QTest::keyClick(window->windowHandle(), Qt::Key_Enter);
    QCOMPARE(presses, 0);

    // Closed, the layer gives the keyboard back to the button.
    if (layer.open())
        systemBack(window, false);
    // Closing may take an animation or a later event, and the keyboard returns with it, so both
    // checks wait. They are made in this order because the button should have the keyboard once
    // the layer is gone.
    QTRY_VERIFY(!layer.open());
    QTRY_COMPARE(QApplication::focusWidget(), beneath);
    QCOMPARE(presses, 0);
}

void TestDialogs::escapePressesCancel_data()
{
    // "form" puts the button inside the content; the values starting with "row" put it among the
    // dialog's own buttons, and what follows "row" selects the label.
    QTest::addColumn<QString>("where");  // where the dialog's Cancel is
    QTest::addColumn<bool>("enabled");
    QTest::newRow("its row, under a name of its own") << "row" << true;
    QTest::newRow("its row, in Chinese") << "row zh" << true;
    QTest::newRow("its row, in capitals") << "row caps" << true;
    QTest::newRow("its form") << "form" << true;
    QTest::newRow("off for now") << "row" << false;
}

// Escape presses a dialog's Cancel wherever it has one, also on a dialog that a press outside
// leaves alone; a Cancel that is off for now keeps the dialog open.
void TestDialogs::escapePressesCancel()
{
    QFETCH(QString, where);
    QFETCH(bool, enabled);
    // Built with false, so a press outside leaves it open; Escape can then close it just by way of
    // the Cancel button.
    auto* dialog = new ZoDialog(m_window.get(), false);
    QPointer<ZoDialog> guard(dialog);
    int cancelled = 0;
    QPushButton* cancel = nullptr;
    if (where == QLatin1String("form")) {
        auto* form = new QWidget;
        auto* column = new QVBoxLayout(form);
        column->addWidget(new QLineEdit(form));
        cancel = new QPushButton(QStringLiteral("Cancel"), form);
        column->addWidget(cancel);
        // The count goes up in the function handed to finish, so it proves that the button's own
        // handler ran and that the dialog did not simply vanish.
        QObject::connect(cancel, &QPushButton::clicked, dialog, [&, dialog] { dialog->finish([&] { ++cancelled; }); });
        dialog->setContent(form);
        dialog->addButton(QStringLiteral("Confirm"), QStringLiteral("confirm"), [dialog] { dialog->finish(); });
    } else {
        dialog->setContent(new QLabel(QStringLiteral("Select Group")));
        dialog->addButton(QStringLiteral("Confirm"), QStringLiteral("confirm"), [dialog] { dialog->finish(); });
        const QString text = where == QLatin1String("row zh") ? QStringLiteral("取消") : where == QLatin1String("row caps") ? QStringLiteral("CANCEL") : QStringLiteral("Cancel");
        // The object name is deliberately not "cancel": what these rows have in common is the
        // meaning of the label, in English, in capitals or in Chinese.
        cancel = dialog->addButton(text, QStringLiteral("appleCancel"), [&, dialog] { dialog->finish([&] { ++cancelled; }); });
    }
    cancel->setEnabled(enabled);
    dialog->open();
    act(dialog, "outside");
    // The guard is asked first, because a dialog that had closed might be deleted, and calling
    // isFinished on it would then be invalid.
    QVERIFY(guard && !dialog->isFinished());  // not dismissible
    QTest::keyClick(m_window->windowHandle(), Qt::Key_Escape);
    if (!enabled) {
        QVERIFY(guard && !dialog->isFinished());
        QCOMPARE(cancelled, 0);
        // Escape did nothing, so the row ends the dialog by its other button and shows that this
        // one still works.
        dialog->findChild<QPushButton*>("confirm")->click();
        return;
    }
    QCOMPARE(cancelled, 1);
    QVERIFY(!topDialog(m_window.get()));
}

void TestDialogs::editTextKeepsTypingInCallersDocument()
{
    // The text field works directly on this document, so typing changes it at once. It goes from
    // "start" to two lines, keeps them through Cancel, and gets a third in the second dialog; the
    // callback runs just for the OK.
    QTextDocument doc(QStringLiteral("start"));
    int calls = 0;
    QString got;
    auto task = editText(&doc, m_window.get(), [&](const QString& t) {
        ++calls;
        got = t;
    });
    ZoDialog* d = topDialog(m_window.get());
    QCOMPARE(d->findChild<QLabel*>("title")->text(), QStringLiteral("Edit text"));
    act(d, "outside");
    QVERIFY(topDialog(m_window.get()) == d);  // not dismissible
    auto* field = d->findChild<QTextEdit*>("text");
    field->setPlainText(QStringLiteral("line 1\nline 2"));
    // Compared while the dialog is still open, which shows that the field shares the document and
    // doesn't copy it back at the end.
    QCOMPARE(doc.toPlainText(), QStringLiteral("line 1\nline 2"));
    act(d, "escape");  // its Cancel: what was typed stays in the caller's document
    QCoro::waitFor(std::move(task));
    QCOMPARE(calls, 0);
    QCOMPARE(doc.toPlainText(), QStringLiteral("line 1\nline 2"));

    auto second = editText(&doc, m_window.get(), [&](const QString& t) {
        ++calls;
        got = t;
    });
    auto* text = testsupport::inTopDialog<QTextEdit>(m_window.get(), "text");
    QVERIFY(text);
    text->append(QStringLiteral("line 3"));
    act(topDialog(m_window.get()), "ok");
    QCoro::waitFor(std::move(second));
    QCOMPARE(calls, 1);
    QCOMPARE(got, QStringLiteral("line 1\nline 2\nline 3"));
    QVERIFY(!topDialog(m_window.get()));
}

void TestDialogs::optionsDialog()
{
    // Collects the indexes reported. The options count from 0, so option_2 is "Gamma"; the tap
    // outside that follows must add nothing, and the list stays {2}.
    std::vector<int> got;
    const QStringList options{"Alpha", "Beta", "Gamma"};
    showOptionsDialog("Pick", options, [&](int i) { got.push_back(i); }, m_window.get());
    ZoDialog* d = topDialog(m_window.get());
    QCOMPARE(buttonNames(d).size(), 3);
    QCOMPARE(d->findChild<QPushButton*>("option_1")->text(), QStringLiteral("Beta"));
    d->findChild<QPushButton*>("option_2")->click();
    QCOMPARE(got, std::vector<int>{2});
    showOptionsDialog("Pick", options, [&](int i) { got.push_back(i); }, m_window.get());
    act(topDialog(m_window.get()), "outside");
    QCOMPARE(got, std::vector<int>{2});
    // Names from elsewhere (the service's template names) show as they are, "&" included.
    showOptionsDialog("Pick", {"Q&A", "R && D"}, [&](int i) { got.push_back(i); }, m_window.get());
    d = topDialog(m_window.get());
    // A push button takes a single ampersand for a shortcut mark and shows two as one. Passed on
    // raw, "Q&A" would lose its ampersand and "R && D" would show as "R & D". The comparison is on
    // what the user sees, not on the escaped text.
    QCOMPARE(testsupport::shownLabel(d->findChild<QPushButton*>("option_0")->text()), QStringLiteral("Q&A"));
    QCOMPARE(testsupport::shownLabel(d->findChild<QPushButton*>("option_1")->text()), QStringLiteral("R && D"));
    act(d, "outside");
}

void TestDialogs::toastLinesAndLifetime()
{
    QElapsedTimer lifetime;
    // Started before the first toast, so the time measured can't come out shorter than the toast's
    // own life.
    lifetime.start();
    ShowToast(QStringLiteral("short"), m_window.get());
    ShowToast(QStringLiteral("one\ntwo\nthree"), m_window.get());
    // Four hundred letters with no blank: there is no place to wrap, so the text has to be cut
    // within the word.
    ShowToast(QString(400, QLatin1Char('w')), m_window.get());
    ShowToast(QStringLiteral("<b>not bold</b>"), m_window.get());
    // The checks below take the toasts by index, in the order they were shown.
    auto toasts = m_window->findChildren<ZoToast*>();
    QCOMPARE(toasts.size(), 4);
    QCOMPARE(toasts[0]->shownText(), QStringLiteral("short"));
    // Both long texts end up as two lines, hence a single line break, with an ellipsis (U+2026) at
    // the end. One is too long by its line count, the other by its width.
    for (int i : {1, 2}) {
        const QString shown = toasts[i]->shownText();
        QCOMPARE(shown.count(QLatin1Char('\n')), 1);
        QVERIFY2(shown.endsWith(QChar(0x2026)), qPrintable(shown));
    }
    QVERIFY(toasts[1]->shownText().startsWith(QStringLiteral("one\ntwo")));
    QCOMPARE(toasts[3]->findChild<QLabel*>("toastText")->textFormat(), Qt::PlainText);
    QVERIFY(toasts[0]->findChild<QProgressBar*>("toastProgress"));
    // Each goes on its own after two seconds (a coarse timer may be 5 % early) and a slide.
    QTRY_VERIFY(m_window->findChildren<ZoToast*>().isEmpty());
    // The lower bound allows for Qt's coarse timers: two seconds on show may end after 1900 ms,
    // and the slide is added on top. No upper bound is checked here beyond the patience of the
    // wait above.
    QVERIFY2(lifetime.elapsed() >= ZoToast::kShowMs * 95 / 100 + ZoToast::kSlideMs, qPrintable(QString::number(lifetime.elapsed())));
}

void TestDialogs::toastsStackAndCustomToastStays()
{
    // The last argument makes the toast stay until it is closed. It shows a spinner and has no
    // progress bar, since there is no time running out.
    ZoToast* lasting = ShowCustomToast(QStringLiteral("Uploading"), m_window.get(), QIcon(), true);
    QVERIFY(lasting->findChild<QWidget*>("toastSpinner"));
    QVERIFY(!lasting->findChild<QProgressBar*>("toastProgress"));
    ShowToast(QStringLiteral("second"), m_window.get());
    const auto toasts = m_window->findChildren<ZoToast*>();
    QCOMPARE(toasts.size(), 2);
    QCOMPARE(toasts[0], lasting);
    // Once slid in, the second stands below the first, inside the window.
    QPointer<ZoToast> timed(toasts[1]);
    QTRY_VERIFY(timed && timed->y() > 0 && !lasting->geometry().intersects(timed->geometry()));
    QVERIFY(lasting->geometry().right() <= m_window->width());
    // The timed toast goes and the lasting one remains, so the count settles at 1 and not at 0.
    QTRY_COMPARE(m_window->findChildren<ZoToast*>().size(), 1);
    QPointer<ZoToast> guard(lasting);
    lasting->close();
    // The toast is deleted some time after close returns, so the check waits for the guard to
    // become null.
    QTRY_VERIFY(!guard);
}

void TestDialogs::clipboard()
{
    QClipboard* cb = QGuiApplication::clipboard();
    copymsg(QStringLiteral("plain copy"), m_window.get());
    QCOMPARE(cb->text(), QStringLiteral("plain copy"));
    // The first copy shows one toast. It is expected to be still up when the second copy adds its
    // own, which is why the last check counts 2.
    QCOMPARE(m_window->findChildren<ZoToast*>().size(), 1);
    QCOMPARE(m_window->findChildren<ZoToast*>()[0]->text(), QStringLiteral("Copy successful"));

    const QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body><h1>标题</h1></body></html>");
    // Two formats go on the clipboard together: the HTML for rich editors, and the Markdown source
    // as plain text for the rest.
    QVERIFY(QCoro::waitFor(copyhtmlmsg(QStringLiteral("# 标题"), html, m_window.get())));
    const QMimeData* data = cb->mimeData();
    QVERIFY(data->hasHtml());
    // Looks for the heading and doesn't compare the whole text, because a platform clipboard may
    // wrap or rewrite the HTML it is given.
    QVERIFY(data->html().contains(QStringLiteral("<h1>标题</h1>")));
    QCOMPARE(data->text(), QStringLiteral("# 标题"));
    QCOMPARE(m_window->findChildren<ZoToast*>().size(), 2);
}

void TestDialogs::privacyConsent_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("agreed");
    // Just Agree, by click or by Enter, gives consent. Reject, a tap outside and Escape yield the
    // same false, so the caller can't tell a refusal from a dismissal.
    QTest::newRow("agree") << "agree" << true;
    QTest::newRow("reject") << "reject" << false;
    QTest::newRow("tap outside") << "outside" << false;
    QTest::newRow("enter") << "enter" << true;
    QTest::newRow("escape") << "escape" << false;
}

void TestDialogs::privacyConsent()
{
    QFETCH(QString, action);
    QFETCH(bool, agreed);
    auto task = ShowPrivacy(nullptr, m_window.get());
    ZoDialog* d = topDialog(m_window.get());
    QVERIFY(d);
    // The window is 1000 x 700, so 20 pixels are left in each direction. The "outside" action
    // relies on that rim.
    QCOMPARE(d->card()->size(), QSize(980, 680));
    QVERIFY(!d->findChild<QLabel*>("titleBar"));
    QCOMPARE(m_web->last->loadedUrl.toString(), Zo_ChatPrivacy::privacyUrl());
    // The buttons keep their distance from the card's edge.
    auto* reject = d->findChild<QPushButton*>("reject");
    QVERIFY(reject);
    // The button's right edge, mapped into the card, must leave at least 16 pixels: on a card 980
    // wide it may lie at 964 at most.
    QVERIFY2(d->card()->width() - reject->mapTo(d->card(), QPoint(reject->width(), 0)).x() >= 16,
             qPrintable(QString::number(reject->mapTo(d->card(), QPoint(reject->width(), 0)).x())));
    // Agreeing waits for the policy to show.
    auto* agree = d->findChild<QPushButton*>("agree");
    QVERIFY(agree && !agree->isEnabled());
    // Speaks for the engine: loading has ended, so the policy is on screen. The button must react
    // within this call, without a turn of the event loop.
    m_web->last->onLoadingChanged(false);
    QVERIFY(agree->isEnabled());
    // The outside of a card this big is the 10-pixel rim; the keys go where the keyboard is.
    if (action == QLatin1String("enter") || action == QLatin1String("escape"))
        QTest::keyClick(m_window->windowHandle(), action == QLatin1String("enter") ? Qt::Key_Return : Qt::Key_Escape);
    else
        act(d, action);
    QCOMPARE(QCoro::waitFor(std::move(task)), agreed);
}

// While the policy loads, and where it could not be shown, neither Agree nor Enter agrees; the
// failure offers to load it again, and once it shows the consent can be given.
void TestDialogs::privacyConsentOnlyToAShownDocument()
{
    // One wait runs through four stages: loading, lost, loading again and shown. In the first two
    // Enter must change nothing, which takes three checks: the button is off, the dialog is still
    // on top, and the task isn't ready.
    auto task = ShowPrivacy(nullptr, m_window.get());
    ZoDialog* d = topDialog(m_window.get());
    QVERIFY(d);
    auto* agree = d->findChild<QPushButton*>("agree");
    auto* web = d->findChild<Zo_Web*>();
    QVERIFY(agree && web);
    act(d, "enter");
    QVERIFY(!agree->isEnabled() && topDialog(m_window.get()) == d && !task.isReady());
    m_web->last->onPageLost(QStringLiteral("engineExited"), QStringLiteral("the web engine has stopped"));
    QVERIFY(web->failureSurface()->isVisible());
    act(d, "enter");
    QVERIFY(!agree->isEnabled() && topDialog(m_window.get()) == d && !task.isReady());
    // Taken just before the click, so the next check proves that Try again made exactly one new
    // view and didn't reuse the lost one.
    const int made = m_web->created;
    web->failureSurface()->tryAgainButton()->click();
    QCOMPARE(m_web->created, made + 1);
    QCOMPARE(m_web->last->loadedUrl.toString(), Zo_ChatPrivacy::privacyUrl());
    QVERIFY(!agree->isEnabled() && !web->failureSurface()->isVisible());
    // `last` now means the new view. The report has to come from that one, since the view that was
    // lost can no longer make the policy count as shown.
    m_web->last->onLoadingChanged(false);
    QVERIFY(agree->isEnabled());
    act(d, "enter");
    QCOMPARE(QCoro::waitFor(std::move(task)), true);
}

void TestDialogs::changePassword_data()
{
    // Taken from the build settings, so the row stays right when the configured default changes.
    const QString def = QString::fromUtf8(velnor::build::kDefaultAccountPassword);
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("confirmation");
    QTest::addColumn<QString>("newError");
    QTest::addColumn<QString>("confirmError");
    // Two empty entries agree with each other, so just the first field gets an error. In "empty
    // and mismatch" they differ as well, and both errors show at once: one check doesn't hide the
    // other.
    QTest::newRow("both empty") << "" << "" << "Please enter new password" << "";
    QTest::newRow("default password") << def << def << "Password is the default password, please change" << "";
    QTest::newRow("mismatch") << "abc123" << "abc124" << "" << "The two entries are inconsistent";
    QTest::newRow("empty and mismatch") << "" << "x" << "Please enter new password" << "The two entries are inconsistent";
    // The blank inside the password is accepted, and it must reach the callback unchanged.
    QTest::newRow("good") << "N3w pass" << "N3w pass" << "" << "";
}

void TestDialogs::changePassword()
{
    QFETCH(QString, password);
    QFETCH(QString, confirmation);
    QFETCH(QString, newError);
    QFETCH(QString, confirmError);
    std::optional<QString> got;
    ChangePassword([&](const QString& p) { got = p; }, m_window.get());
    ZoDialog* d = topDialog(m_window.get());
    QCOMPARE(d->findChild<QLabel*>("title")->text(), QStringLiteral("Change Password"));
    act(d, "outside");
    // A press outside doesn't close this form, so half-typed entries aren't lost by a stray click.
    QVERIFY(topDialog(m_window.get()) == d);
    d->findChild<QLineEdit*>("newPassword")->setText(password);
    d->findChild<QLineEdit*>("confirmPassword")->setText(confirmation);
    QCOMPARE(d->findChild<QLineEdit*>("newPassword")->echoMode(), QLineEdit::Password);
    act(d, "change");
    // The row is good just when it expects no error at all. Then the callback gets the password
    // and the dialog closes; otherwise the dialog stays and its error labels are read.
    const bool valid = newError.isEmpty() && confirmError.isEmpty();
    QCOMPARE(got.has_value(), valid);
    if (valid) {
        QCOMPARE(*got, password);
        QVERIFY(!topDialog(m_window.get()));
        return;
    }
    auto* e1 = d->findChild<QLabel*>("newPasswordError");
    auto* e2 = d->findChild<QLabel*>("confirmPasswordError");
    // A label that is hidden counts as no error, whatever text it still holds. isVisibleTo asks
    // about the state within the dialog and doesn't depend on whether the window itself is on
    // screen.
    QCOMPARE(e1->isVisibleTo(d) ? e1->text() : QString(), newError);
    QCOMPARE(e2->isVisibleTo(d) ? e2->text() : QString(), confirmError);
    act(d, "cancel");
    QVERIFY(!topDialog(m_window.get()));
    QVERIFY(!got);
}

// Closed from the keyboard, a dialog gives the keyboard back to the field that had it, so the
// next key typed lands there; a form that a tap outside cannot close still cancels on Escape.
void TestDialogs::keyboardGoesBackToTheField()
{
    auto* field = new QLineEdit(m_window.get());
    // A child added to a window that is already showing stays hidden until it is shown, and a
    // hidden field can't take the keyboard.
    field->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    field->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), field);

    std::optional<int> answer;
    ShowMessage("T", "M", true, [&](int r) { answer = r; }, m_window.get());
    // The dialog must have taken the keyboard. Otherwise the Return below would go to the field
    // and the message would stay unanswered.
    QVERIFY(QApplication::focusWidget() != field);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(answer, std::optional<int>(1));
    QVERIFY(!topDialog(m_window.get()));
    // Compared directly, without waiting: the keyboard has to be back by the time the key press
    // has been handled.
    QCOMPARE(QApplication::focusWidget(), field);

    bool changed = false;
    ChangePassword([&](const QString&) { changed = true; }, m_window.get());
    QVERIFY(QApplication::focusWidget() != field);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    QVERIFY(!topDialog(m_window.get()));
    QVERIFY(!changed);
    QCOMPARE(QApplication::focusWidget(), field);
    // Asking who has the focus isn't enough on its own, so a real key is typed, and the blank must
    // arrive in the field.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    QCOMPARE(field->text(), QStringLiteral(" "));
}

void TestDialogs::systemBackClosesTheFrontLayerOnly_data()
{
    QTest::addColumn<QStringList>("stack");    // from the back to the front
    QTest::addColumn<QString>("keyboard");     // where the keyboard is when the user goes back
    // Nine stacks, each with five places for the keyboard, make 45 rows with names such as
    // "page+sheet-front". "fixed" is the dialog that the system back can't close.
    const QList<QStringList> stacks{
        {"page", "sheet"},          {"page", "sheet", "popup"}, {"page", "sheet", "dialog"}, {"page", "page", "dialog"},
        {"page", "drawer"},         {"page", "pane"},           {"page", "pane", "dialog"},  {"page", "sheet", "fixed"},
        {"page", "sheet", "popup", "dialog"},
    };
    // "front": where opening the front layer put it; "below": a field of the page at the back;
    // "nowhere": no widget of the window; "file-dialog": wherever it is once a file dialog over
    // the window has been cancelled; "mouse": the mouse's back button, the keyboard below.
    for (const QStringList& stack : stacks)
        for (const char* keyboard : {"front", "below", "nowhere", "file-dialog", "mouse"})
            QTest::addRow("%s-%s", qPrintable(stack.join(QLatin1Char('+'))), keyboard) << stack << QString::fromLatin1(keyboard);
}

void TestDialogs::systemBackClosesTheFrontLayerOnly()
{
    QFETCH(QStringList, stack);
    QFETCH(QString, keyboard);
    QWidget* window = m_window.get();
    window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(window));
    std::vector<StackedLayer> layers;
    for (const QString& kind : stack) {
        // The pointer to the layer beneath is good just for this call, because push_back may move
        // the elements afterwards. openStackedLayer uses it while building and keeps no copy.
        layers.push_back(openStackedLayer(window, kind, layers.empty() ? nullptr : &layers.back()));
        QVERIFY2(layers.back().widget && layers.back().open(), qPrintable(kind));
    }
    QCOMPARE(zoFrontLayer(window), layers.back().widget.data());

    if (keyboard == QLatin1String("below")) {
        layers.front().field->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), layers.front().field.data());
    } else if (keyboard == QLatin1String("nowhere")) {
        // Clears what the window remembers as its focus widget, not merely the program's current
        // one, so the key that follows has no widget of the window to go to.
        if (QWidget* focused = window->focusWidget())
            focused->clearFocus();
        QTRY_VERIFY(!window->focusWidget());
    } else if (keyboard == QLatin1String("file-dialog")) {
        // A save dialog as the program opens one, cancelled with its own Escape: that closes the
        // file dialog alone.
        auto* files = new QFileDialog(window, QStringLiteral("Save"));
        files->setObjectName(QStringLiteral("layersFileDialog"));
        files->setAcceptMode(QFileDialog::AcceptSave);
        // Cancelling yields an empty path, so an optional is needed to tell "cancelled" from "not
        // finished yet".
        std::optional<QString> chosen;
        velnor::startTask(chosenPath(files).then([&chosen](QString path) { chosen = path; }));
        QTRY_VERIFY(files->isVisible());
        QVERIFY(QTest::qWaitForWindowActive(files));
        QTest::keyClick(files->windowHandle(), Qt::Key_Escape);
        QTRY_VERIFY(chosen.has_value());
        QCOMPARE(*chosen, QString());
        // The file dialog was a window of its own and had been the active one. The layers' window
        // has to be active again before it is sent keys.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window));
        // The Escape that cancelled the file dialog must not have reached a layer beneath: the
        // stack is still complete.
        QCOMPARE(openLayers(layers), stack.join(QLatin1Char(',')));
    } else if (keyboard == QLatin1String("mouse")) {
        layers.front().field->setFocus();
    }
    const bool mouse = keyboard == QLatin1String("mouse");

    // Each system back closes the layer in front and nothing beneath it; a dialog that has no
    // way to be dismissed keeps it from everything beneath.
    QStringList expected = stack;
    while (!expected.isEmpty()) {
        // `expected` shrinks from its end in step with the closing layers, so its last entry is
        // the layer in front. For page, sheet, fixed the first back changes nothing, the button
        // closes the dialog, and two more backs close the sheet and then the page.
        StackedLayer& front = layers[size_t(expected.size() - 1)];
        systemBack(window, mouse);
        if (front.closeByHand) {
            // The system back acts at once, here as nothing.
            QCOMPARE(openLayers(layers), expected.join(QLatin1Char(',')));
            // The back was swallowed, so the dialog is closed by its own button; without this the
            // loop would wait for a change that doesn't come.
            front.closeByHand();
        }
        expected.removeLast();
        QTRY_COMPARE(openLayers(layers), expected.join(QLatin1Char(',')));
        // A popup fading out counts no more; the next back goes beneath it at once.
        QCOMPARE(zoFrontLayer(window), expected.isEmpty() ? nullptr : layers[size_t(expected.size() - 1)].widget.data());
    }
    // Carries out the deletions that closing left to deleteLater now, while the window and the
    // list of layers still stand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TestDialogs::linkEdit()
{
    const QStringList sources{"query", "lang"};
    const QStringList targets{"input", "output", "language"};
    // Shared with the dialog, which writes each choice straight into it. It therefore carries its
    // changes from one dialog to the next through this test, whichever way they are closed.
    auto mapping = std::make_shared<LinkMapping>(LinkMapping{{"lang", "language"}});
    std::vector<LinkMapping> done;
    auto task = ShowLinkEdit(sources, targets, mapping, [&](const LinkMapping& m) { done.push_back(m); }, m_window.get());
    ZoDialog* d = topDialog(m_window.get());
    QCOMPARE(d->card()->width(), 400);
    auto* editor = d->findChild<Velnor_LinkEdit*>();
    QVERIFY(editor->selectedOptions() == mapping);  // the caller's own object
    QComboBox* query = editor->rowFor("query");
    QComboBox* lang = editor->rowFor("lang");
    // A source without a link starts with nothing chosen. The list holds just the three targets,
    // so there is no blank entry for it to stand on.
    QCOMPARE(query->currentIndex(), -1);
    QCOMPARE(lang->currentText(), QStringLiteral("language"));
    QCOMPARE(query->count(), 3);
    query->setCurrentIndex(0);
    // Setting the index from code doesn't send `activated`, which Qt keeps for a choice by the
    // user, so the test sends it itself.
    emit query->activated(0);
    QCOMPARE(mapping->value("query", ""), std::string("input"));
    act(d, "cancel");
    QCoro::waitFor(std::move(task));
    QCOMPARE(done.size(), size_t(1));
    // Cancel still calls back, with an empty mapping, while the shared one keeps the new link. A
    // caller has to tell these two apart.
    QVERIFY(done[0].empty());
    QCOMPARE(mapping->value("query", ""), std::string("input"));  // the passed mapping holds the change

    auto ok = ShowLinkEdit(sources, targets, mapping, [&](const LinkMapping& m) { done.push_back(m); }, m_window.get());
    act(topDialog(m_window.get()), "ok");
    QCoro::waitFor(std::move(ok));
    QCOMPARE(done.size(), size_t(2));
    // The keys come back in the order given (the comparison counts order): the one that was
    // there, then the new one; choosing again keeps a key's place.
    QCOMPARE(done[1], (LinkMapping{{"lang", "language"}, {"query", "input"}}));
    auto again = ShowLinkEdit(sources, targets, mapping, [&](const LinkMapping& m) { done.push_back(m); }, m_window.get());
    auto* edit = testsupport::inTopDialog<Velnor_LinkEdit>(m_window.get());
    QVERIFY(edit);
    lang = edit->rowFor("lang");
    QVERIFY(lang);
    // Index 1 of the targets is "output", so "lang" moves from "language" to "output" and stays
    // the first key.
    lang->setCurrentIndex(1);
    emit lang->activated(1);
    act(topDialog(m_window.get()), "ok");
    QCoro::waitFor(std::move(again));
    QCOMPARE(done.back(), (LinkMapping{{"lang", "output"}, {"query", "input"}}));
    // Drops the third result again, so that the dismissal below is once more entry 2.
    done.pop_back();

    auto dismissed = ShowLinkEdit(sources, targets, mapping, [&](const LinkMapping& m) { done.push_back(m); }, m_window.get());
    act(topDialog(m_window.get()), "outside");
    QCoro::waitFor(std::move(dismissed));
    // Unlike a message, this dialog also calls back when dismissed by a tap outside, with the same
    // empty mapping as for Cancel.
    QCOMPARE(done.size(), size_t(3));
    QVERIFY(done[2].empty());
}

void TestDialogs::webContentKind_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("isUrl");
    QTest::newRow("https") << "https://example.test/a?b=1" << true;
    QTest::newRow("http") << "http://127.0.0.1:1/map.html" << true;
    QTest::newRow("html") << "<html><body>hi</body></html>" << false;
    QTest::newRow("other scheme") << "ftp://example.test/" << false;
    QTest::newRow("leading blank") << " https://example.test" << false;
}

void TestDialogs::webContentKind()
{
    QFETCH(QString, content);
    QFETCH(bool, isUrl);
    Zo_Web web(content, {}, m_window.get());
    auto* c = m_web->last;
    // Exactly one of the two is filled: an address is loaded by URL, anything else is handed over
    // as HTML.
    QCOMPARE(c->loadedUrl.isEmpty(), !isUrl);
    QCOMPARE(c->loadedHtml.isEmpty(), isUrl);
    if (isUrl)
        QCOMPARE(c->loadedUrl.toString(), content);
    else
        QCOMPARE(c->loadedHtml, content);
    // Alpha 0 is fully transparent, so what lies behind the view shows through until the page
    // paints.
    QCOMPARE(c->background.alpha(), 0);
    QCOMPARE(c->popupPolicy, velnor::PopupWindowPolicy::Deny);
}

void TestDialogs::webViewCallbacksAndLoadingBar()
{
    QStringList urls;
    auto* web = new Zo_Web("https://example.test/", [&](const QString& u) { urls << u; }, m_window.get());
    web->resize(400, 300);
    web->show();
    auto* c = m_web->last;
    auto* bar = web->findChild<QProgressBar*>("loadingBar");
    // The bar shows from the request on, before the engine says anything.
    QVERIFY(bar->isVisible());
    // The engine's reports are played by hand: the first load ends, a second begins and ends. The
    // bar has to follow each report at once, and the address is noted once, from onUrlChanged
    // alone.
    c->onLoadingChanged(false);
    QVERIFY(!bar->isVisible());
    c->onLoadingChanged(true);
    QVERIFY(bar->isVisible());
    QVERIFY(web->isLoading());
    c->onUrlChanged(QUrl("https://example.test/next?code=1"));
    c->onLoadingChanged(false);
    QVERIFY(!bar->isVisible());
    QCOMPARE(urls, QStringList{"https://example.test/next?code=1"});
    // The engine is made only when a view is created.
    const int before = m_web->created;
    QCOMPARE(before, 1);
    // Deleting the view must not lead to another one being made, so the count stays the same.
    delete web;
    QCOMPARE(m_web->created, before);
}

void TestDialogs::webPermissionPrompt_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("decision");
    QTest::newRow("allow") << "allow" << int(velnor::WebPermissionDecision::Allow);
    QTest::newRow("deny") << "deny" << int(velnor::WebPermissionDecision::Deny);
    // Dismissing the question is an answer of its own, None, which differs from Deny.
    QTest::newRow("no decision") << "outside" << int(velnor::WebPermissionDecision::None);
}

void TestDialogs::webPermissionPrompt()
{
    QFETCH(QString, action);
    QFETCH(int, decision);
    Zo_Web web("https://maps.example.test/map.html", {}, m_window.get());
    std::vector<velnor::WebPermissionDecision> answers;
    m_web->last->onPermissionRequested(
        {QUrl("https://user:pw@maps.example.test:8443/map.html?x=1"), velnor::WebPermissionKind::Microphone, false},
        [&](velnor::WebPermissionDecision d) { answers.push_back(d); });
    ZoDialog* d = topDialog(m_window.get());
    QVERIFY(d);
    QCOMPARE(d->findChild<QLabel*>("title")->text(), QStringLiteral("WebView permission requested"));
    const QString text = testsupport::messageText(d);
    QVERIFY2(text.startsWith("WebView has requested permission 'microphone'"), qPrintable(text));
    QVERIFY2(text.contains("https://maps.example.test:8443"), qPrintable(text));
    QVERIFY(!text.contains("pw@") && !text.contains("map.html"));
    QCOMPARE(buttonNames(d), (QStringList{"deny", "allow"}));
    act(d, action);
    // The engine waits for a reply, so there must be one for each way the dialog closes, and no
    // second one.
    QCOMPARE(answers.size(), size_t(1));
    QCOMPARE(int(answers[0]), decision);
}

void TestDialogs::webSetupFailure()
{
    // Makes the next view fail while it is being set up, so it has to be set before the view is
    // constructed.
    m_web->failNext = true;
    Zo_Web web("<p>x</p>", {}, m_window.get());
    // The report comes after the constructor has returned, by way of the event loop, so the test
    // waits for it.
    QTRY_VERIFY(topDialog(m_window.get()));
    ZoDialog* d = topDialog(m_window.get());
    QCOMPARE(d->findChild<QLabel*>("title")->text(), QStringLiteral("Error"));
    QCOMPARE(testsupport::messageText(d), QStringLiteral("Code: fake-code\nMessage: fake set-up failure"));
    // Enter presses Continue, as in every message.
    act(d, "enter");
    QVERIFY(!topDialog(m_window.get()));
    {
        // A view whose engine starts after its first frame reports a failed start later: the same
        // dialog, and the loading bar goes.
        Zo_Web later("https://example.test/", {}, m_window.get());
        QVERIFY(later.isLoading());
        m_web->last->onSetupFailed(QStringLiteral("late-code"), QStringLiteral("the engine did not start"));
        QVERIFY(!later.isLoading());
        QTRY_VERIFY(topDialog(m_window.get()));
        QCOMPARE(testsupport::messageText(topDialog(m_window.get())), QStringLiteral("Code: late-code\nMessage: the engine did not start"));
        act(topDialog(m_window.get()), "continue");
        QVERIFY(!topDialog(m_window.get()));
    }
    // No web view on the platform at all: the same dialog, no crash; the view shows its failure.
    velnor::PluginRegistry::instance().add(velnor::plugin_keys::WebView, new velnor::InertPlugin("web_view"));
    // The registration above puts an inert plugin where the fake was, so this view finds no
    // engine. It stays that way until init installs the fake again for the next row.
    Zo_Web none("https://example.test", {}, m_window.get());
    QTRY_VERIFY(topDialog(m_window.get()));
    QVERIFY(testsupport::messageText(topDialog(m_window.get())).startsWith("Code: unavailable"));
    QCOMPARE(none.state(), Zo_Web::State::Failed);
}

// Wherever the page could not be shown (it was lost once shown or while loading, its engine failed
// to start, or its begun load went on past its time on screen) the view shows the failure, never the
// loading surface or a blank, and a late word of the lost view changes nothing; Try again loads
// the page in a view made anew, which shows it once loaded.
void TestDialogs::webFailureOffersToTryAgain_data()
{
    QTest::addColumn<QString>("cause");
    QTest::newRow("lost once shown") << "lostShown";
    QTest::newRow("lost while loading") << "lostLoading";
    QTest::newRow("engine failed to start") << "setup";
    QTest::newRow("load past its time") << "timeout";
}

void TestDialogs::webFailureOffersToTryAgain()
{
    QFETCH(QString, cause);
    // Short enough for the timeout row to fail within the test's patience. The setting is shared
    // by the views, so the guard puts it back even when a check returns early.
    Zo_Web::setLoadTimeout(200);
    const auto restore = qScopeGuard([] { Zo_Web::setLoadTimeout(120000); });
    const QUrl url(QStringLiteral("https://example.test/p.html"));
    auto* web = new Zo_Web(url.toString(), {}, m_window.get());
    web->resize(400, 300);
    web->show();
    auto* c = m_web->last;
    QCOMPARE(web->state(), Zo_Web::State::Loading);
    if (cause == QLatin1String("lostShown")) {
        c->onLoadingChanged(false);
        QCOMPARE(web->state(), Zo_Web::State::Shown);
        c->onPageLost(QStringLiteral("pageEnded"), QStringLiteral("the page's process has ended"));
    } else if (cause == QLatin1String("lostLoading")) {
        c->onPageLost(QStringLiteral("engineExited"), QStringLiteral("the web engine has stopped"));
    } else if (cause == QLatin1String("setup")) {
        c->onSetupFailed(QStringLiteral("late-code"), QStringLiteral("the engine did not start"));
        // A failed start also opens the error message over the window; it is answered first, so
        // that it doesn't lie over the Try again button.
        QTRY_VERIFY(topDialog(m_window.get()));
        act(topDialog(m_window.get()), "continue");
    } else {
        c->onLoadingChanged(true);  // the page's load has begun, and goes on no further
    }
    // Three of the causes act at once, but the timeout needs its 200 ms, so the state is waited
    // for.
    QTRY_COMPARE(web->state(), Zo_Web::State::Failed);
    QVERIFY(web->failureSurface()->isVisible() && !web->loadingSurface()->isVisible() && !web->isLoading());
    QCOMPARE(web->failureSurface()->geometry(), web->rect());
    // Late reports from the view that was lost, first "loaded" and then "loading": neither may
    // take the failure off the screen. They come before Try again, because `c` belongs to the view
    // that gets replaced there.
    c->onLoadingChanged(false);
    QCOMPARE(web->state(), Zo_Web::State::Failed);
    c->onLoadingChanged(true);
    QVERIFY(!web->loadingSurface()->isVisible() && web->failureSurface()->isVisible());

    const int made = m_web->created;
    web->failureSurface()->tryAgainButton()->click();
    QCOMPARE(m_web->created, made + 1);
    QCOMPARE(m_web->last->loadedUrl, url);
    QCOMPARE(web->state(), Zo_Web::State::Loading);
    QVERIFY(web->loadingSurface()->isVisible() && !web->failureSurface()->isVisible());
    // The report goes through `last`, the view made by Try again, and the page then counts as
    // shown.
    m_web->last->onLoadingChanged(false);
    QCOMPARE(web->state(), Zo_Web::State::Shown);
    QVERIFY(!web->loadingSurface()->isVisible() && !web->failureSurface()->isVisible());
    delete web;
}

void TestDialogs::privacyPage()
{
    const QString site = QString::fromUtf8(velnor::build::kWebsite);
    g_uiLanguage = QStringLiteral("zh");
    {
        // The address and the title follow the language at the time the page is built, so the
        // language is set before each construction. The block ends the Chinese page before the
        // switch back.
        Zo_ChatPrivacy page(nullptr, true, m_window.get());
        QCOMPARE(page.web()->content(), site + "/privacy.html");
        QCOMPARE(page.findChild<QLabel*>("titleBar")->text(), QStringLiteral("用户隐私协议"));
    }
    g_uiLanguage = QStringLiteral("en");
    Zo_ChatPrivacy page(nullptr, true, m_window.get());
    QCOMPARE(page.web()->content(), site + "/privacy_en.html");
    QCOMPARE(page.findChild<QLabel*>("titleBar")->text(), QStringLiteral("User Privacy Policy"));
    // The second argument decides on the title bar. The consent dialog is likewise expected to
    // have none.
    Zo_ChatPrivacy bare(nullptr, false, m_window.get());
    QVERIFY(!bare.findChild<QLabel*>("titleBar"));
}

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"

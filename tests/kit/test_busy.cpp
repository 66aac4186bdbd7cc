// ctest-label: screen
// A control that starts work: it shows that the work runs, takes no second press until the work
// has ended (also when its page went meanwhile), and the rest of the click that started the work
// (a double click's second press, a key held down) neither starts it again nor reaches a message
// or a menu that the click opened.

#include "click_input.h"
#include "dialog_helpers.h"
#include "press_steps.h"

#include "kit/zo_busy.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_progress.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

using namespace testsupport;

namespace {

// The control of one kind, in `parent`: a button with a label, a row with labels of its own, an
// icon.
QAbstractButton* makeControl(const QString& kind, QWidget* parent)
{
    if (kind == QLatin1String("icon"))
        return new Zo_IconButton(40, 40, QIcon(), 24, {}, parent);
    auto* button = new QPushButton(parent);
    if (kind == QLatin1String("label")) {
        button->setText(QStringLiteral("Save"));
        button->setFixedSize(120, 36);
        return button;
    }
    button->setFixedSize(360, 50);
    auto* row = new QHBoxLayout(button);
    auto* name = new QLabel(QStringLiteral("Version"), button);
    name->setObjectName(QStringLiteral("rowName"));
    auto* end = new QLabel(QStringLiteral(">"), button);
    end->setObjectName(QStringLiteral("rowEnd"));
    for (QLabel* l : {name, end})
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(name, 1);
    row->addWidget(end);
    return button;
}

QWidget* ringOf(QWidget* control)
{
    return control ? control->findChild<QWidget*>(QStringLiteral("zoBusyRing")) : nullptr;
}

// Work held until the test lets it end.
struct HeldWork {
    int started = 0;
    int ended = 0;
    std::vector<ZoPending<bool>> gates;
    std::function<QCoro::Task<>()> start()
    {
        return [this]() -> QCoro::Task<> {
            ++started;
            ZoPending<bool> gate;
            gates.push_back(gate);
            co_await gate;
            ++ended;
        };
    }
    void endAll()
    {
        for (const ZoPending<bool>& g : gates)
            g.set(true);
    }
};

}  // namespace

class TestBusy : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void pressedTwiceStartsOnce_data();
    void pressedTwiceStartsOnce();
    void workGoesOnWhenTheControlGoes();
    void restOfTheClickStartsNothing();
    void messageStaysForTheRestOfTheClick();
    void menuStaysForTheRestOfTheClick_data();
    void menuStaysForTheRestOfTheClick();

private:
    // At the window's top left, away from where a message's card shows.
    void place(QWidget* control)
    {
        static_cast<QVBoxLayout*>(m_window->layout())->addWidget(control, 0, Qt::AlignLeft | Qt::AlignTop);
        // Shown and laid out now, not at the layout's next turn.
        control->show();
        m_window->layout()->activate();
    }
    std::unique_ptr<QWidget> m_window;
};

void TestBusy::init()
{
    m_window = std::make_unique<QWidget>();
    m_window->resize(600, 400);
    new QVBoxLayout(m_window.get());
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    g_navigatorKey = m_window.get();
}

void TestBusy::cleanup()
{
    m_window.reset();
}

void TestBusy::pressedTwiceStartsOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("how");
    for (const char* kind : {"label", "row", "icon"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, clicked").arg(kind))) << kind << "click";
        QTest::newRow(qPrintable(QStringLiteral("%1, Space").arg(kind))) << kind << "space";
    }
}

// Pressed again while its work runs, the control starts nothing; it turns meanwhile, in place of
// its label or at its end, and is as it was once the work has ended.
void TestBusy::pressedTwiceStartsOnce()
{
    QFETCH(QString, kind);
    QFETCH(QString, how);
    QAbstractButton* control = makeControl(kind, m_window.get());
    place(control);
    const QSize size = control->size();
    HeldWork work;
    zoOnPress(control, work.start());
    auto press = [&] {
        if (how == QLatin1String("click")) {
            QTest::mouseClick(control, Qt::LeftButton);
        } else {
            control->setFocus();
            QTest::keyClick(control, Qt::Key_Space);
        }
    };

    press();
    QCOMPARE(work.started, 1);
    QVERIFY(zoIsBusy(control));
    QWidget* ring = ringOf(control);
    QVERIFY(ring && ring->isVisible());
    QVERIFY(control->rect().contains(ring->geometry()));
    QCOMPARE(control->cursor().shape(), Qt::BusyCursor);
    if (kind == QLatin1String("label"))
        QVERIFY(control->text().isEmpty());  // the ring stands in place of the label
    if (kind == QLatin1String("row")) {
        QVERIFY(!control->findChild<QLabel*>("rowEnd")->isVisible());  // ... of what ends the row
        QVERIFY(control->findChild<QLabel*>("rowName")->isVisible());  // and of that alone
    }
    press();
    control->click();  // from the program (Enter in a form's field) as well
    QCOMPARE(work.started, 1);
    QCOMPARE(control->size(), size);

    work.endAll();
    QTRY_COMPARE(work.ended, 1);
    QTRY_VERIFY(!zoIsBusy(control));
    QVERIFY(!ring->isVisible());
    QVERIFY(control->cursor().shape() != Qt::BusyCursor);
    if (kind == QLatin1String("label"))
        QCOMPARE(control->text(), QStringLiteral("Save"));
    if (kind == QLatin1String("row"))
        QVERIFY(control->findChild<QLabel*>("rowEnd")->isVisible());
    press();
    QCOMPARE(work.started, 2);
    work.endAll();
    QTRY_COMPARE(work.ended, 2);
}

// The page of the control closes while its work runs: the work ends all the same, and nothing
// touches the control that went.
void TestBusy::workGoesOnWhenTheControlGoes()
{
    auto* page = new QWidget(m_window.get());
    QPointer<QAbstractButton> control = makeControl(QStringLiteral("label"), page);
    page->show();
    HeldWork work;
    zoOnPress(control, work.start());
    control->click();
    QCOMPARE(work.started, 1);
    delete page;
    QVERIFY(!control);
    work.endAll();
    QTRY_COMPARE(work.ended, 1);
}

// A double click on a control whose work answers at once is one press: its second press starts
// nothing, and neither does a key held down since before the work began; a click or key after
// them does.
void TestBusy::restOfTheClickStartsNothing()
{
    auto* control = static_cast<QPushButton*>(makeControl(QStringLiteral("label"), m_window.get()));
    control->setAutoDefault(true);  // Enter presses it
    place(control);
    int started = 0;
    zoOnPress(control, [&]() -> QCoro::Task<> {
        ++started;
        co_return;
    });
    ClickInput input(m_window.get());
    const QPoint at = input.middleOf(control);
    input.doubleClick(at);
    QCOMPARE(started, 1);
    input.click(at);
    QCOMPARE(started, 2);

    control->setFocus();
    QTRY_VERIFY(control->hasFocus());
    ClickInput::key(Qt::Key_Return, false);
    QCOMPARE(started, 3);
    ClickInput::key(Qt::Key_Return, true);
    ClickInput::key(Qt::Key_Return, true);
    QCOMPARE(started, 3);
    ClickInput::key(Qt::Key_Return, false);
    QCOMPARE(started, 4);
}

// A message opened by the first click of a double click stays for the second press, and for a
// key held down since before it opened; it goes with a later press outside it, or a fresh Enter.
void TestBusy::messageStaysForTheRestOfTheClick()
{
    auto* control = static_cast<QPushButton*>(makeControl(QStringLiteral("label"), m_window.get()));
    place(control);
    int answered = 0;
    QObject::connect(control, &QPushButton::clicked, control, [&, control] {
        ShowMessage(QStringLiteral("Information"), QStringLiteral("Wrong captcha"), false, [&](int) { ++answered; }, control);
    });
    ClickInput input(m_window.get());
    const QPoint at = input.middleOf(control);
    input.doubleClick(at, [&] { QVERIFY(topDialog(m_window.get())); });
    ZoDialog* message = topDialog(m_window.get());
    QVERIFY2(message, "the second press took the message away");
    QCOMPARE(m_window->findChildren<ZoDialog*>().size(), 1);
    // Outside its card, later: a dismissal as ever.
    input.click(QPoint(5, 5));
    QTRY_VERIFY(!topDialog(m_window.get()));

    control->setFocus();
    QTRY_VERIFY(control->hasFocus());
    ClickInput::key(Qt::Key_Space, false);
    QVERIFY(topDialog(m_window.get()));
    ClickInput::key(Qt::Key_Return, false);  // a fresh press answers
    QTRY_VERIFY(!topDialog(m_window.get()));
    QCOMPARE(answered, 1);

    // Enter held on the control: the message it opened is not answered by the repeats.
    control->setAutoDefault(true);
    control->setFocus();
    QTRY_VERIFY(control->hasFocus());
    ClickInput::key(Qt::Key_Return, false);
    QVERIFY(topDialog(m_window.get()));
    ClickInput::key(Qt::Key_Return, true);
    ClickInput::key(Qt::Key_Return, true);
    QVERIFY(topDialog(m_window.get()));
    QCOMPARE(answered, 1);
    ClickInput::key(Qt::Key_Return, false);
    QTRY_VERIFY(!topDialog(m_window.get()));
    QCOMPARE(answered, 2);
}

void TestBusy::menuStaysForTheRestOfTheClick_data()
{
    QTest::addColumn<bool>("toolButtonMenu");
    QTest::newRow("opened by the click, over the button") << false;
    QTest::newRow("a tool button's own, under the button") << true;
}

// A menu opened by the first click of a double click takes nothing from the second press, which
// Qt hands to the open menu wherever it lands: the menu stays open and no entry is chosen; a
// later press on an entry chooses it.
void TestBusy::menuStaysForTheRestOfTheClick()
{
    QFETCH(bool, toolButtonMenu);
    auto* button = new QToolButton(m_window.get());
    button->setText(QStringLiteral("Translate"));
    button->setFixedSize(120, 36);
    auto* menu = new QMenu(button);
    int chosen = 0;
    for (const char* language : {"English", "Japanese"})
        connect(menu->addAction(QString::fromLatin1(language)), &QAction::triggered, menu, [&chosen] { ++chosen; });
    if (toolButtonMenu) {
        button->setPopupMode(QToolButton::InstantPopup);
        button->setMenu(menu);
    } else {
        // Over the button: the second press lands on the first entry.
        connect(button, &QToolButton::clicked, menu, [button, menu] { menu->popup(button->mapToGlobal(QPoint(0, 0))); });
    }
    place(button);
    QWidget* window = m_window.get();
    const QPoint at = button->mapToGlobal(button->rect().center());
    ulong clock = 300'000'000;
    bool openBetween = false;
    bool openAfter = false;
    PressSteps steps;
    steps.add([&] { systemMouse(window, at, QEvent::MouseButtonPress, clock += 1000); });
    steps.add([&] { systemMouse(window, at, QEvent::MouseButtonRelease, clock += 40); });
    steps.add([&] {
        steps.turns();
        openBetween = menu->isVisible();
    });
    steps.add([&] { systemMouse(window, at, QEvent::MouseButtonPress, clock += 60); });
    steps.add([&] { systemMouse(window, at, QEvent::MouseButtonRelease, clock += 40); });
    steps.add([&] {
        steps.turns();
        openAfter = menu->isVisible();
    });
    // A press of its own, later: the first entry is chosen and the menu goes.
    const auto entry = [menu] { return menu->mapToGlobal(menu->actionGeometry(menu->actions().first()).center()); };
    steps.add([&] { systemMouse(window, entry(), QEvent::MouseButtonPress, clock += 1000); });
    steps.add([&] { systemMouse(window, entry(), QEvent::MouseButtonRelease, clock += 40); });
    steps.add([&] { menu->close(); });
    QVERIFY(steps.run(20000));
    QVERIFY2(openBetween, "the first click opened no menu");
    QVERIFY2(openAfter, "the second press closed the menu");
    QCOMPARE(chosen, 1);
}

QTEST_MAIN(TestBusy)
#include "test_busy.moc"

// ctest-label: screen
// The number field with arrows, the icon button, the scroll follower, the wheel in a form, the
// look of a menu; outside text in labels and tooltips.

#include "kit/zo_common_controls.h"
#include "kit/zo_bottom_follow.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_theme.h"
#include "screen_check.h"
#include "state/root_state.h"

#include <QComboBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolTip>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QtTest/qtestspontaneevent.h>

namespace {

// One notch of the wheel over the middle of `w` (down when negative), delivered as the window
// system delivers it: the application may hand the keyboard to `w` first, and what `w` leaves
// goes on to the widgets around it.
void turnWheel(QWidget* w, int notches)
{
    const QPoint at = w->rect().center();
    QWheelEvent wheel(at, w->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    qApp->notify(w, &wheel);  // as QTest delivers keys: sendEvent would make it the program's own
}

}  // namespace

class TestControls : public QObject {
    Q_OBJECT
private slots:
    void arrows_data();
    void arrows();
    void typing_data();
    void typing();
    void iconButton();
    void followsTheEnd();
    void outsideTextShowsAsTyped();
    void wheelInAForm_data();
    void wheelInAForm();
    void menuStandsOut();
};

void TestControls::arrows_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<bool>("right");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QVariant>("reported");  // invalid: no report
    QTest::newRow("at minimum, left ignored") << 0.0 << 0 << false << "0" << QVariant();
    QTest::newRow("at maximum, right ignored") << 10.0 << 0 << true << "10" << QVariant();
    QTest::newRow("one decimal steps 0.1") << 2.0 << 1 << true << "2.1" << QVariant(2.1);
    QTest::newRow("step stops at the bound") << 9.95 << 1 << true << "10.0" << QVariant(10.0);
    QTest::newRow("step down stops at the bound") << 0.5 << 0 << false << "0" << QVariant(0.0);
}

void TestControls::arrows()
{
    QFETCH(double, value);
    QFETCH(int, decimals);
    QFETCH(bool, right);
    QVariant got;
    SpinEdit spin(value, 0, 10, decimals, [&](double v) { got = v; });
    if (value == 2.0 && decimals == 1)
        QCOMPARE(spin.text(), QStringLiteral("2.0"));
    QTest::mouseClick(right ? spin.rightArrow() : spin.leftArrow(), Qt::LeftButton);
    QTEST(spin.text(), "shown");
    QFETCH(QVariant, reported);
    QCOMPARE(got.isValid(), reported.isValid());
    if (reported.isValid())
        QVERIFY(qFuzzyCompare(got.toDouble() + 1, reported.toDouble() + 1));
}

void TestControls::typing_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<double>("reported");
    QTest::newRow("above maximum") << "42" << "10" << 10.0;
    QTest::newRow("below minimum") << "-3" << "0" << 0.0;
    QTest::newRow("letters keep the owner's value") << "abc" << "abc" << 5.0;
    QTest::newRow("in range") << "7" << "7" << 7.0;
}

void TestControls::typing()
{
    QFETCH(QString, typed);
    double got = -1;
    SpinEdit spin(5, 0, 10, 0, [&](double v) { got = v; });
    spin.field()->clear();
    QTest::keyClicks(spin.field(), typed);
    QTEST(spin.text(), "shown");
    QTEST(got, "reported");
}

void TestControls::iconButton()
{
    int taps = 0;
    Zo_IconButton b(30, 20, QIcon(), 16, [&] { ++taps; });
    QCOMPARE(b.size(), QSize(30, 20));
    QTest::mouseClick(&b, Qt::LeftButton);
    QCOMPARE(taps, 1);
    Zo_IconButton inert(24, 24, QIcon(), 16);
    QTest::mouseClick(&inert, Qt::LeftButton);  // no action: nothing happens
}

void TestControls::followsTheEnd()
{
    QScrollArea area;
    area.resize(200, 100);
    auto* content = new QWidget;
    content->setFixedSize(180, 300);
    area.setWidget(content);
    auto* follow = new ZoBottomFollow(&area);
    area.show();
    QScrollBar* bar = area.verticalScrollBar();
    auto grow = [&](int by) {
        content->setFixedHeight(content->height() + by);
        QCoreApplication::processEvents();
    };

    // Growing content keeps the end in sight, in the same turn as the new range.
    grow(50);
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    grow(50);
    QCOMPARE(bar->value(), bar->maximum());

    // Once the user scrolls up to read, growth leaves them there.
    bar->setValue(10);
    QVERIFY(!follow->pinned());
    grow(80);
    QCOMPARE(bar->value(), 10);

    // Back at the end (by the user or by pin), it follows again; not the growth of a text that
    // is not being written.
    follow->pin();
    QCOMPARE(bar->value(), bar->maximum());
    follow->setFollowing(false);
    const int before = bar->value();
    grow(80);
    QCOMPARE(bar->value(), before);
    follow->setFollowing(true);
    grow(10);
    QCOMPARE(bar->value(), bar->maximum());
}

// Labels of the kit and tooltips show markup-looking text as typed.
void TestControls::outsideTextShowsAsTyped()
{
    const QString texts[] = {QStringLiteral("<b>Demo</b> <i>bold</i>"), QStringLiteral("<img src=&#47;dev&#47;zero>"),
                             QStringLiteral("a &lt; b"), QStringLiteral("plain")};
    QWidget window;
    window.resize(400, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (const QString& text : texts) {
        ZoElidedLabel elided(text, &window);
        QCOMPARE(elided.textFormat(), Qt::PlainText);
        QLabel* plain = zoPlain(new QLabel(text, &window));
        QCOMPARE(plain->textFormat(), Qt::PlainText);
        // The kit's tooltip as it shows, read as it renders.
        auto* tipped = new QLabel(QStringLiteral("x"), &window);
        tipped->setToolTip(text);
        tipped->show();
        QHelpEvent help(QEvent::ToolTip, QPoint(1, 1), tipped->mapToGlobal(QPoint(1, 1)));
        QApplication::sendEvent(tipped, &help);
        QTRY_VERIFY(testsupport::shownToolTipLabel());
        QCOMPARE(testsupport::shownToolTip(), text);
        QToolTip::hideText();
        delete tipped;
        delete plain;
    }
}

void TestControls::wheelInAForm_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<bool>("scrolls");
    for (bool scrolls : {true, false}) {
        const QString where = scrolls ? QStringLiteral(" in a form that scrolls") : QStringLiteral(" in a plain page");
        QTest::newRow(qPrintable("drop-down" + where)) << "combo" << scrolls;
        QTest::newRow(qPrintable("spin box" + where)) << "spin" << scrolls;
        QTest::newRow(qPrintable("slider" + where)) << "slider" << scrolls;
    }
}

// The wheel over a control without the keyboard leaves its value (and the keyboard where it was),
// wherever the control stands; in a form that scrolls it scrolls the form. Once the control has
// the keyboard, the wheel changes its value and the form stays.
void TestControls::wheelInAForm()
{
    QFETCH(QString, kind);
    QFETCH(bool, scrolls);
    QScrollArea area;
    area.resize(300, 200);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    auto* field = new QLineEdit(content);
    column->addWidget(field);
    column->addSpacing(150);
    QWidget* control = nullptr;
    std::function<int()> value;
    if (kind == "combo") {
        auto* box = new QComboBox(content);
        box->addItems({"", "one", "two"});
        control = box;
        value = [box] { return box->currentIndex(); };
    } else if (kind == "spin") {
        auto* spin = new QSpinBox(content);
        spin->setRange(0, 10);
        control = spin;
        value = [spin] { return spin->value(); };
    } else {
        auto* slider = new QSlider(Qt::Horizontal, content);
        slider->setRange(0, 10);
        control = slider;
        value = [slider] { return slider->value(); };
    }
    column->addWidget(control);
    if (!scrolls) {
        // A page of its own, with nothing around it that scrolls.
        content->resize(300, 300);
        content->show();
        QVERIFY(QTest::qWaitForWindowExposed(content));
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        turnWheel(control, kind == "combo" ? -1 : 1);  // what would step it on
        QCOMPARE(value(), 0);
        QVERIFY(field->hasFocus());
        // The keyboard handed over by the program, as a dialog gives its first field, is not the
        // user's choice.
        control->setFocus(Qt::OtherFocusReason);
        QTRY_VERIFY(control->hasFocus());
        turnWheel(control, kind == "combo" ? -1 : 1);
        QCOMPARE(value(), 0);
        field->setFocus();
        QTest::keyClick(field, Qt::Key_Tab);
        QTRY_VERIFY(control->hasFocus());
        turnWheel(control, kind == "combo" ? -1 : 1);
        QVERIFY(value() > 0);
        delete content;
        return;
    }
    column->addSpacing(400);
    area.setWidget(content);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QScrollBar* bar = area.verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    area.ensureWidgetVisible(control);
    field->setFocus();
    QTRY_VERIFY(field->hasFocus());

    const int start = bar->value();
    turnWheel(control, -1);
    QVERIFY2(bar->value() > start, "the form did not scroll");
    QCOMPARE(value(), 0);
    QVERIFY(field->hasFocus());
    turnWheel(control, 1);
    QCOMPARE(bar->value(), start);
    QCOMPARE(value(), 0);

    control->setFocus(Qt::OtherFocusReason);
    QTRY_VERIFY(control->hasFocus());
    turnWheel(control, -1);
    QVERIFY2(bar->value() > start, "the form did not scroll");
    QCOMPARE(value(), 0);
    turnWheel(control, 1);
    QCOMPARE(bar->value(), start);

    field->setFocus();
    QTest::keyClick(field, Qt::Key_Tab);
    QTRY_VERIFY(control->hasFocus());
    turnWheel(control, kind == "combo" ? -1 : 1);  // the next entry, or up
    QVERIFY(value() > 0);
    QCOMPARE(bar->value(), start);
}

// A menu opened over a page shows where it ends in both themes: a frame at 3:1 against the page,
// and in the dark theme a panel of its own colour.
void TestControls::menuStandsOut()
{
    zo_theme::followInApplication();
    for (bool dark : {false, true}) {
        if ((rootStore().state().theme.brightness == Brightness::Dark) != dark)
            rootStore().dispatch(ChangeThemeEvent());
        const QColor page = zo_theme::theme().background;
        QMenu menu;
        menu.addAction(QStringLiteral("Delete Content"));
        menu.adjustSize();
        const QImage shot = menu.grab().toImage();
        const int middle = shot.height() / 2;
        QVERIFY2(testsupport::contrastRatio(QColor(shot.pixel(0, middle)), page) >= 3.0, dark ? "dark" : "light");
        QVERIFY2(testsupport::contrastRatio(QColor(shot.pixel(shot.width() - 1, middle)), page) >= 3.0, dark ? "dark" : "light");
        if (dark)
            QVERIFY(QColor(shot.pixel(shot.width() - 3, middle)) != page);
    }
    rootStore().dispatch(ChangeThemeEvent());
}

QTEST_MAIN(TestControls)
#include "test_controls.moc"

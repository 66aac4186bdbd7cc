// ctest-label: screen
// The number field with arrows, the icon button and the scroll follower; outside text in labels and
// tooltips.

#include "kit/zo_common_controls.h"
#include "kit/zo_bottom_follow.h"
#include "kit/zo_plain_text.h"

#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocument>
#include <QToolTip>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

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
        QTRY_VERIFY(QToolTip::isVisible());
        QTextDocument shown;
        if (Qt::mightBeRichText(QToolTip::text()))
            shown.setHtml(QToolTip::text());
        else
            shown.setPlainText(QToolTip::text());
        QCOMPARE(shown.toPlainText(), text);
        QToolTip::hideText();
        delete tipped;
        delete plain;
    }
}

QTEST_MAIN(TestControls)
#include "test_controls.moc"

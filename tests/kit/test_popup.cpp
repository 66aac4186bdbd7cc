// The anchored popup panel: placement, one panel at a time, closing by a press outside or Escape.

#include "kit/zo_popupwindow.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QTest>

namespace {
QWidget* menu(const QString& text, int width = 250)
{
    auto* w = new QWidget;
    auto* l = new QVBoxLayout(w);
    auto* b = new QPushButton(text);
    b->setObjectName(QStringLiteral("entry"));
    QObject::connect(b, &QPushButton::clicked, [] { hidePopupMenu(); });
    l->addWidget(b);
    w->setFixedWidth(width);
    return w;
}
int layers(QWidget* window)
{
    return int(window->findChildren<ZoPopupLayer*>().size());
}
}  // namespace

class TestPopup : public QObject {
    Q_OBJECT
private slots:
    void placement_data();
    void placement();
    void outline();
    void showAndHide();
    void pressOutsideCloses();
    void escapeCloses();
    void secondShowReplacesFirst();
    void showFromInsideThePanel();
};

void TestPopup::placement_data()
{
    QTest::addColumn<QRect>("anchor");
    QTest::addColumn<int>("screen");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("arrow");
    QTest::addColumn<int>("top");
    QTest::newRow("left edge") << QRect(0, 30, 40, 20) << 1000 << 250 << 10 << 10 << 50;
    QTest::newRow("right edge") << QRect(960, 0, 40, 40) << 1000 << 350 << 640 << 340 << 40;
    QTest::newRow("middle") << QRect(480, 100, 40, 24) << 1000 << 250 << 375 << 125 << 124;
    QTest::newRow("odd width") << QRect(100, 0, 31, 10) << 1000 << 251 << 10 << 105 << 10;
}

void TestPopup::placement()
{
    QFETCH(QRect, anchor);
    QFETCH(int, screen);
    QFETCH(int, width);
    QFETCH(int, left);
    QFETCH(int, arrow);
    QFETCH(int, top);
    const PopupPlacement p = placePopup(anchor, screen, width);
    QCOMPARE(p.left, left);
    QCOMPARE(p.arrow, arrow);
    QCOMPARE(p.top, top);
}

void TestPopup::outline()
{
    const QPainterPath path = PopupClipper(250, 100, 125);
    QCOMPARE(path.boundingRect(), QRectF(0, 0, 250, 100));
    QVERIFY(path.contains(QPointF(125, 5)));     // the arrow
    QVERIFY(!path.contains(QPointF(60, 5)));     // above the box beside the arrow
    QVERIFY(!path.contains(QPointF(0.5, 99.5))); // a rounded corner
    QVERIFY(path.contains(QPointF(125, 60)));
}

void TestPopup::showAndHide()
{
    QWidget window;
    window.resize(1000, 600);
    auto* anchor = new QPushButton(QStringLiteral("menu"), &window);
    anchor->setGeometry(480, 20, 40, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    hidePopupMenu();  // nothing up: nothing happens
    QCOMPARE(layers(&window), 0);

    showPopupMenu(&window, anchor, menu(QStringLiteral("Rename")));
    ZoPopupLayer* layer = currentPopupMenu();
    QVERIFY(layer);
    QCOMPARE(layer->geometry(), window.rect());
    QCOMPARE(layer->panel()->geometry().topLeft(), QPoint(375, 50));
    QTRY_VERIFY(layer->panel()->isVisible());  // after the fade-in

    // Two hides within the fade-out remove the panel once.
    QPointer<ZoPopupLayer> guard(layer);
    hidePopupMenu();
    hidePopupMenu();
    QVERIFY(guard);
    QTRY_VERIFY(!guard);
    QCOMPARE(currentPopupMenu(), nullptr);
    QCOMPARE(layers(&window), 0);
    hidePopupMenu();
}

// Escape closes the panel (twice over, on two openings), and the keyboard goes back to the field
// that had it.
void TestPopup::escapeCloses()
{
    QWidget window;
    window.resize(800, 600);
    auto* field = new QLineEdit(&window);
    field->setGeometry(10, 400, 200, 30);
    auto* anchor = new QPushButton(QStringLiteral("menu"), &window);
    anchor->setGeometry(100, 10, 60, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    field->setFocus();
    QCOMPARE(window.focusWidget(), field);
    for (int round = 0; round < 2; ++round) {
        showPopupMenu(&window, anchor, menu(QStringLiteral("Share")), 300);
        QPointer<ZoPopupLayer> layer = currentPopupMenu();
        QVERIFY(layer);
        QTRY_VERIFY(layer->panel()->isVisible());
        QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
        QTRY_VERIFY(!layer);
        QCOMPARE(window.focusWidget(), field);
    }
}

void TestPopup::pressOutsideCloses()
{
    QWidget window;
    window.resize(800, 600);
    auto* behind = new QPushButton(QStringLiteral("behind"), &window);
    behind->setGeometry(10, 400, 100, 30);
    int pressedBehind = 0;
    connect(behind, &QPushButton::clicked, [&] { ++pressedBehind; });
    auto* anchor = new QPushButton(QStringLiteral("menu"), &window);
    anchor->setGeometry(100, 10, 60, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    showPopupMenu(&window, anchor, menu(QStringLiteral("Share")), 300);
    QPointer<ZoPopupLayer> layer = currentPopupMenu();
    QTRY_VERIFY(layer->panel()->isVisible());
    // A press on the control under the layer reaches the layer, not the control.
    QTest::mouseClick(layer, Qt::LeftButton, {}, behind->geometry().center());
    QCOMPARE(pressedBehind, 0);
    QTRY_VERIFY(!layer);

    // An entry of the panel closes it through its own handler.
    showPopupMenu(&window, anchor, menu(QStringLiteral("Share")), 300);
    layer = currentPopupMenu();
    QTRY_VERIFY(layer->panel()->isVisible());
    auto* entry = layer->panel()->findChild<QPushButton*>(QStringLiteral("entry"));
    QTest::mouseClick(entry, Qt::LeftButton);
    QTRY_VERIFY(!layer);
    QTest::mouseClick(behind, Qt::LeftButton);
    QCOMPARE(pressedBehind, 1);
}

void TestPopup::secondShowReplacesFirst()
{
    QWidget window;
    window.resize(800, 600);
    auto* a = new QPushButton(QStringLiteral("a"), &window);
    a->setGeometry(100, 10, 60, 30);
    auto* b = new QPushButton(QStringLiteral("b"), &window);
    b->setGeometry(500, 10, 60, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    showPopupMenu(&window, a, menu(QStringLiteral("first")));
    QPointer<ZoPopupLayer> first = currentPopupMenu();
    showPopupMenu(&window, b, menu(QStringLiteral("second")));
    QVERIFY(first && !first->isVisible());  // off the screen at once, freed once the loop is back
    QTRY_VERIFY(!first);
    QCOMPARE(layers(&window), 1);

    // While one fades out a new one opens: the fading one goes at once, the new one stays.
    hidePopupMenu();
    QPointer<ZoPopupLayer> fading = currentPopupMenu();
    showPopupMenu(&window, a, menu(QStringLiteral("third")));
    QPointer<ZoPopupLayer> third = currentPopupMenu();
    QVERIFY(!fading || !fading->isVisible());
    QTRY_VERIFY(!fading);
    // Its fade-in runs as long as the other's fade-out, which began before it.
    QTRY_VERIFY(third && third->appearance() >= 1.0 && third->panel()->isVisible());
    QCOMPARE(currentPopupMenu(), third.data());
    QCOMPARE(layers(&window), 1);
    hidePopupMenu();
    QTRY_COMPARE(layers(&window), 0);
}

void TestPopup::showFromInsideThePanel()
{
    QWidget window;
    window.resize(800, 600);
    auto* anchor = new QPushButton(QStringLiteral("a"), &window);
    anchor->setGeometry(100, 10, 60, 30);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // A button of the open panel opens the next panel, then goes on using itself.
    auto* content = new QWidget;
    auto* next = new QPushButton(QStringLiteral("More"), content);
    next->resize(120, 30);
    content->resize(200, 60);
    QObject::connect(next, &QPushButton::clicked, next, [&window, anchor, next] {
        showPopupMenu(&window, anchor, menu(QStringLiteral("second")));
        next->setText(QStringLiteral("opened"));  // still alive while its handler runs
    });
    showPopupMenu(&window, anchor, content);
    QPointer<ZoPopupLayer> first = currentPopupMenu();
    QTRY_VERIFY(first && first->panel()->isVisible());
    QPointer<QPushButton> button(next);
    QTest::mouseClick(next, Qt::LeftButton);
    QVERIFY(currentPopupMenu() != first.data());
    QTRY_VERIFY(!first && !button);
    QCOMPARE(layers(&window), 1);
    hidePopupMenu();
    QTRY_COMPARE(layers(&window), 0);
}

QTEST_MAIN(TestPopup)
#include "test_popup.moc"

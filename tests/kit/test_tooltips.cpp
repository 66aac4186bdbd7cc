// ctest-label: screen
// Every tooltip shows as typed, whoever asks Qt for it: a widget's own, a table's cell and column
// title, a tab, a menu's entry, QToolTip::showText, and a reply's picture (alone, as a link, in a
// table's cell). Markup in a tooltip is never laid out: a picture it names is never read.

#include "kit/zo_be_table.h"
#include "markdown/md_config.h"
#include "markdown/md_text_view.h"
#include "markdown/zo_markdown_view.h"
#include "service/zo_json.h"
#include "open_watch.h"
#include "screen_check.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QScrollBar>
#include <QTabBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextLayout>
#include <QTextDocument>
#include <QToolTip>
#include <QVBoxLayout>
#include <QTest>

namespace {

// Takes down the tooltip label, so that the next tooltip makes a new one.
void dropTip()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (top->windowType() == Qt::ToolTip && qobject_cast<QLabel*>(top))
            delete top;
}

enum class Route { Widget, TableCell, TableTitle, Tab, MenuEntry, ShowText, ReplyPicture, ReplyPictureLink, ReplyTableCell };

// Where the pointer rests over a reply's picture: toward its start, before the middle, where the
// nearest position in the text is still the one before the picture. Read from the line the picture
// is on: a picture that does not fit after the text before it starts the next line, and the
// position before it then ends the line above.
QPoint overPicture(MdTextView* view)
{
    QTextDocument* doc = view->document();
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isImageFormat()) {
                const int rel = it.fragment().position() - b.position();
                const QTextLine line = b.layout() ? b.layout()->lineForTextPosition(rel) : QTextLine();
                if (!line.isValid())
                    return QPoint(-1, -1);
                const QPointF origin = doc->documentLayout()->blockBoundingRect(b).topLeft();
                const qreal start = line.cursorToX(rel);
                const qreal end = line.cursorToX(rel + 1);
                const QPointF at(origin.x() + start + (end - start) / 4, origin.y() + line.y() + line.height() / 2);
                return at.toPoint() - QPoint(view->horizontalScrollBar()->value(), view->verticalScrollBar()->value());
            }
    return QPoint(-1, -1);
}

// What the route shows `tip` on, built in `window`, and where over it the pointer rests; a null
// target when it could not be built.
struct Hover {
    QPointer<QWidget> target;
    QPoint at;
};

Hover build(Route route, const QString& tip, QWidget* window)
{
    auto* column = new QVBoxLayout(window);
    auto reply = [&](const QString& markdown) -> Hover {
        auto* view = new Zo_MarkdownView(MarkdownConfig::standard(false), window);
        column->addWidget(view);
        view->setMarkdown(markdown);
        view->flush();
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            return {};
        window->grab();  // laid out at the width it shows at
        auto* text = view->findChild<MdTextView*>();
        if (!text)
            return {};
        return {text->viewport(), overPicture(text)};
    };
    const QString picture = QStringLiteral("![%1](http://127.0.0.1:9/x.png)").arg(tip);
    switch (route) {
    case Route::Widget: {
        auto* label = new QLabel(QStringLiteral("name"), window);
        label->setToolTip(tip);
        column->addWidget(label);
        window->show();
        return {label, label->rect().center()};
    }
    case Route::TableCell:
    case Route::TableTitle: {
        auto* model = new Velnor_TableModel(Json::array({{{"title", toStd(tip)}, {"field", "name"}}}), window);
        model->setRows(Json::array({{{"name", toStd(tip)}}}));
        auto* table = new QTableView(window);
        table->setModel(model);
        column->addWidget(table);
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            return {};
        if (route == Route::TableCell)
            return {table->viewport(), table->visualRect(model->index(0, 0)).center()};
        QHeaderView* header = table->horizontalHeader();
        return {header->viewport(), QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2)};
    }
    case Route::Tab: {
        auto* tabs = new QTabBar(window);
        tabs->addTab(QStringLiteral("tab"));
        tabs->setTabToolTip(0, tip);
        column->addWidget(tabs);
        window->show();
        return {tabs, tabs->tabRect(0).center()};
    }
    case Route::MenuEntry: {
        window->show();
        if (!QTest::qWaitForWindowExposed(window))
            return {};
        auto* menu = new QMenu(window);
        menu->setToolTipsVisible(true);
        QAction* entry = menu->addAction(QStringLiteral("entry"));
        entry->setToolTip(tip);
        menu->popup(window->mapToGlobal(QPoint(10, 10)));
        if (!QTest::qWaitForWindowExposed(menu))
            return {};
        return {menu, menu->actionGeometry(entry).center()};
    }
    case Route::ShowText: {
        window->show();
        return {window, window->rect().center()};
    }
    case Route::ReplyPicture:
        return reply(QStringLiteral("A picture: %1 and text after it.").arg(picture));
    case Route::ReplyPictureLink:
        return reply(QStringLiteral("See [%1](https://example.test/page).").arg(picture));
    case Route::ReplyTableCell:
        return reply(QStringLiteral("| seen |\n|---|\n| %1 |\n").arg(picture));
    }
    return {};
}

// Set once a tooltip read a file it named: the rows that name /dev/zero then stop before they
// would read it until memory runs out.
bool g_tipReadAFile = false;

}  // namespace

class TestTooltips : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void showsAsTyped_data();
    void showsAsTyped();
    void reusedTipStaysPlain();
    void cleanup();

private:
    QTemporaryDir m_dir;
    QString m_watched;  // a picture on the local disk that no tooltip may read
};

void TestTooltips::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_watched = m_dir.filePath(QStringLiteral("seen.png"));
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(Qt::red);
    QVERIFY(picture.save(m_watched));
}

void TestTooltips::cleanup()
{
    dropTip();
}

void TestTooltips::showsAsTyped_data()
{
    QTest::addColumn<int>("routeNumber");
    QTest::addColumn<QString>("tip");
    const std::pair<const char*, Route> routes[] = {
        {"widget", Route::Widget},
        {"table cell", Route::TableCell},
        {"table column title", Route::TableTitle},
        {"tab", Route::Tab},
        {"menu entry", Route::MenuEntry},
        {"showText", Route::ShowText},
        {"reply picture", Route::ReplyPicture},
        {"reply picture as a link", Route::ReplyPictureLink},
        {"reply picture in a table cell", Route::ReplyTableCell},
    };
    // The picture the test watches comes first on each route: had it been read, /dev/zero is not.
    const std::pair<const char*, QString> tips[] = {
        {"local picture", QStringLiteral("<img src=%1>").arg(m_watched)},
        {"bold", QStringLiteral("<b>x</b>")},
        {"/dev/zero", QStringLiteral("<img src=/dev/zero>")},
    };
    for (const auto& [name, route] : routes)
        for (const auto& [what, tip] : tips)
            QTest::addRow("%s, %s", name, what) << int(route) << tip;
}

void TestTooltips::showsAsTyped()
{
    QFETCH(int, routeNumber);
    QFETCH(QString, tip);
    const auto route = Route(routeNumber);
    if (g_tipReadAFile && tip.contains(QLatin1String("/dev/zero")))
        QSKIP("a tooltip read the local picture it named: /dev/zero is not tried");
    testsupport::OpenWatch watch(m_watched);
    QVERIFY(watch.ok());
    QWidget window;
    window.resize(420, 240);
    const Hover hover = build(route, tip, &window);
    QVERIFY2(hover.target, "the widget to hover was not built");
    QVERIFY(QTest::qWaitForWindowExposed(hover.target->window()));
    QVERIFY2(hover.target->rect().contains(hover.at), "the place to hover is not on the widget");
    const QPoint global = hover.target->mapToGlobal(hover.at);
    if (route == Route::ShowText) {
        QToolTip::showText(global, tip, hover.target);
    } else {
        QHelpEvent help(QEvent::ToolTip, hover.at, global);
        QApplication::sendEvent(hover.target, &help);
    }
    // Qt shows a tooltip as it handles the event, or never.
    QVERIFY2(testsupport::shownToolTipLabel(), "no tooltip shows");
    QLabel* label = testsupport::shownToolTipLabel();
    label->grab();  // painted as it shows
    const bool read = watch.opened();
    g_tipReadAFile = g_tipReadAFile || read;
    QVERIFY2(!read, "the tooltip read the picture it names");
    QCOMPARE(QToolTip::text(), tip);
    QCOMPARE(label->text(), tip);
    QCOMPARE(label->textFormat(), Qt::PlainText);
}

void TestTooltips::reusedTipStaysPlain()
{
    // A tooltip that shows is handed the next text in place: the same label, as typed again.
    testsupport::OpenWatch watch(m_watched);
    QVERIFY(watch.ok());
    QWidget window;
    window.resize(300, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QPoint at = window.mapToGlobal(QPoint(20, 20));
    QToolTip::showText(at, QStringLiteral("first"), &window);
    QVERIFY(testsupport::shownToolTipLabel());
    QPointer<QLabel> first = testsupport::shownToolTipLabel();
    const QString next[] = {QStringLiteral("<img src=%1>").arg(m_watched), QStringLiteral("<b>x</b>\n<i>y</i>")};
    for (const QString& tip : next) {
        QToolTip::showText(at, tip, &window);
        QCOMPARE(testsupport::shownToolTipLabel(), first.data());
        first->grab();
        QVERIFY2(!watch.opened(), "the tooltip read the picture it names");
        QCOMPARE(first->text(), tip);
        QCOMPARE(first->textFormat(), Qt::PlainText);
    }
}

QTEST_MAIN(TestTooltips)
#include "test_tooltips.moc"

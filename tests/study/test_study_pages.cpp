// ctest-label: screen
// The study history of the seeded dictionary pen, its record page and the study record view.

#include "study/zo_playaudio.h"
#include "screen_check.h"
#include "study/zo_server_files.h"
#include "study/zo_spotting_files.h"
#include "dialog_helpers.h"
#include "fixture.h"
#include "kit/zo_common_page.h"
#include "kit/zo_page.h"
#include "gen_l10n/app_localizations.h"
#include "kit/zo_theme.h"
#include "state/root_state.h"

#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QToolButton>
#include <QTest>
#include <QTimer>

namespace {

const char* const kPen = "SPT000042";

void pressDialog(QWidget* window, const char* name)
{
    QTRY_VERIFY(testsupport::topDialog(window));
    auto* b = testsupport::topDialog(window)->findChild<QPushButton*>(QString::fromLatin1(name));
    QVERIFY(b);
    b->click();
}

// Lets the record fetches end, so that no connection to the stand-in stays open.
void settle(Velnor_ServerFile* page)
{
    QTRY_COMPARE(page->textFetchesInFlight(), 0);
    delete page;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Steps from `from` by `step` until `ink` holds; the number of steps, or -1 within `limit`.
int stepsToInk(const QImage& shot, QPoint from, QPoint step, int limit, const std::function<bool(QColor)>& ink)
{
    for (int i = 0; i < limit; ++i, from += step)
        if (shot.rect().contains(from) && ink(shot.pixelColor(from)))
            return i;
    return -1;
}

// Whether the button shows a circle `across` wide at its top centre: its outline is met at once
// from the middle of each side of the circle's square, and only some way along from a corner.
bool showsCircle(QWidget* window, QWidget* button, int across, QString* why)
{
    const QPoint at = button->mapTo(window, QPoint((button->width() - across) / 2, 0));
    const QImage shot = window->grab(QRect(at, QSize(across, across))).toImage();
    const QImage beside = window->grab(QRect(button->mapTo(window, QPoint(-3, across / 2)), QSize(1, 1))).toImage();
    const QColor ground = beside.pixelColor(0, 0);
    auto ink = [&](QColor c) { return qAbs(c.lightness() - ground.lightness()) > 30; };
    const int last = across - 1, mid = across / 2;
    const int sides[] = {stepsToInk(shot, {mid, 0}, {0, 1}, mid, ink), stepsToInk(shot, {0, mid}, {1, 0}, mid, ink),
                         stepsToInk(shot, {last, mid}, {-1, 0}, mid, ink), stepsToInk(shot, {mid, last}, {0, -1}, mid, ink)};
    const int corners[] = {stepsToInk(shot, {0, 0}, {1, 1}, mid, ink), stepsToInk(shot, {last, last}, {-1, -1}, mid, ink)};
    *why = QStringLiteral("sides %1 %2 %3 %4, corners %5 %6")
               .arg(sides[0]).arg(sides[1]).arg(sides[2]).arg(sides[3]).arg(corners[0]).arg(corners[1]);
    for (int s : sides)
        if (s < 0 || s > 2)
            return false;
    // Round: the outline crosses the diagonal 1 - 1/√2 of the radius in from the corner.
    const int expected = int(across / 2 * (1 - 1 / std::sqrt(2.0)));
    for (int c : corners)
        if (c < expected - 2 || c > expected + 3)
            return false;
    return true;
}

std::vector<TreeNodePtr> fileNodes(const Velnor_ServerFile& page)
{
    std::vector<TreeNodePtr> out;
    for (const auto& r : page.roots())
        for (const auto& d : r->children)
            for (const auto& f : d->children)
                out.push_back(f);
    return out;
}

}  // namespace

class TestStudyPages : public QObject {
    Q_OBJECT
private slots:
    // The program's own style and palette, as the screens are shown in it.
    void initTestCase() { zo_theme::followInApplication(); }

    // A first page of 100 offers the next page; the next page continues the last day; a page of
    // fewer than 100 ends the offer.
    void pagesAndDays()
    {
        testsupport::ServiceFixture fx;
        fx.signInDemo();
        QWidget window;
        window.resize(900, 700);
        auto* page = new Velnor_ServerFile(fx.api.get(), kPen, "SPOTTING", "Dictionary pen", &window);
        page->resize(900, 700);
        window.show();
        QTRY_VERIFY(!page->loading());
        QVERIFY(page->morePages());
        QVERIFY(page->fetchMoreButton()->isVisible());
        const size_t days = page->roots().front()->children.size();
        const size_t firstPage = fileNodes(*page).size();
        const TreeNodePtr lastDay = page->roots().front()->children.back();
        const size_t lastDayFiles = lastDay->children.size();

        page->fetchMoreButton()->click();
        QTRY_VERIFY(fileNodes(*page).size() > firstPage);
        // The first entries of the next page are of the same day as the last one listed.
        QVERIFY(lastDay->children.size() > lastDayFiles);
        QVERIFY(page->roots().front()->children.size() >= days);
        QVERIFY(page->morePages());
        const size_t twoPages = fileNodes(*page).size();
        page->fetchMoreButton()->click();
        QTRY_VERIFY(fileNodes(*page).size() > twoPages);
        QTRY_VERIFY(!page->morePages());
        QVERIFY(!page->fetchMoreButton()->isVisible());

        // A record's text and translation replace its time label once loaded.
        QTRY_VERIFY(!fileNodes(*page).front()->text.isEmpty());
        QVERIFY(fileNodes(*page).front()->text.startsWith(QStringLiteral("Translation:"))
                || fileNodes(*page).front()->text.startsWith(QStringLiteral("译文:")));
        settle(page);
    }

    void ninetyNineHasNoNextPage()
    {
        testsupport::ServiceFixture fx;
        fx.signInDemo();
        fx.standin.withData([](Json& d) {
            auto& files = d["study"][kPen];
            files.erase(files.begin() + 99, files.end());
        });
        QWidget window;
        auto* page = new Velnor_ServerFile(fx.api.get(), kPen, "SPOTTING", "Dictionary pen", &window);
        window.show();
        QTRY_VERIFY(!page->loading());
        QVERIFY(!page->morePages());
        QVERIFY(!page->fetchMoreButton()->isVisible());
        settle(page);
    }

    // Batch delete: nothing ticked sends nothing and ends select mode; ticked files go.
    void batchDelete()
    {
        testsupport::ServiceFixture fx;
        fx.signInDemo();
        QWidget window;
        window.resize(900, 700);
        auto* page = new Velnor_ServerFile(fx.api.get(), kPen, "SPOTTING", "Dictionary pen", &window);
        page->resize(900, 700);
        window.show();
        QTRY_VERIFY(!page->loading());
        page->selectButton()->click();
        QVERIFY(page->selectMode());
        QVERIFY(page->deleteButton()->isVisible());
        page->deleteButton()->click();
        pressDialog(&window, "confirm");
        QTRY_VERIFY(!page->selectMode());
        QCOMPARE(fx.standin.count("/deleteaudiofiles"), 0);

        page->selectButton()->click();
        QTRY_VERIFY(!page->findChildren<QCheckBox*>(QStringLiteral("studyCheck")).isEmpty());
        const size_t before = fileNodes(*page).size();
        const TreeNodePtr first = fileNodes(*page).front();
        page->findChildren<QCheckBox*>(QStringLiteral("studyCheck")).front()->click();
        QVERIFY(first->checked);
        page->deleteButton()->click();
        pressDialog(&window, "confirm");
        QTRY_COMPARE(fileNodes(*page).size(), before - 1);
        QCOMPARE(fx.standin.count("/deleteaudiofiles"), 1);
        QVERIFY(!page->selectMode());
        settle(page);
    }

    // The record page: text and translation, Copy, and a template listed in two categories opens once.
    void recordPage()
    {
        testsupport::ServiceFixture fx;
        fx.signInDemo();
        fx.standin.withData([](Json& d) {
            auto& cats = d["records"]["deviceflows"]["SPOTTING"];
            cats.push_back(Json{{"name", "复习"}, {"flows", cats[0]["flows"]}});
        });
        auto node = std::make_shared<TreeNodeData>();
        node->label = QStringLiteral("hello");
        QWidget window;
        auto* page = new Velnor_AudioPlayer(fx.api.get(), "SPOTTING", node, "SPOTTING", &window);
        window.show();
        QCOMPARE(page->textBox()->toPlainText(), QStringLiteral("hello\n"));
        QTRY_COMPARE(page->categoryButtons().size(), 2);
        QStringList opened;
        page->openSummary = [&](const QString& title, const QString& flow) { opened << title + "|" + flow; };
        page->chooseTemplate(QStringLiteral("word_list"));
        QCOMPARE(opened, QStringList({QStringLiteral("生词表|word_list")}));
        page->copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("hello\n"));
    }

    // On the record page each category is a round button with its name in bold under the circle,
    // and Copy is a circular button, in both themes. They float in a column over the text box's
    // right edge, the categories from the top and Copy at the bottom, left of its scroll bar, and
    // the text keeps clear of them.
    void recordPageRoundButtons_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void recordPageRoundButtons()
    {
        QFETCH(bool, dark);
        const testsupport::ThemeFor theme(dark);
        testsupport::ServiceFixture fx;
        fx.signInDemo();
        auto node = std::make_shared<TreeNodeData>();
        node->label = QStringLiteral("hello");
        QStringList lines;
        for (int i = 0; i < 80; ++i)
            lines << QStringLiteral("a line of the record long enough to reach the right edge of the text box when it wraps %1").arg(i);
        node->text = lines.join(QLatin1Char(' '));
        QWidget window;
        window.resize(900, 600);
        auto* page = new Velnor_AudioPlayer(fx.api.get(), "SPOTTING", node, "SPOTTING", &window);
        page->resize(900, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(!page->categoryButtons().isEmpty());
        constexpr int kCircle = 48;  // the circles' size on this page
        QString why;
        for (QToolButton* b : page->categoryButtons()) {
            QTRY_VERIFY(b->isVisible());
            QVERIFY2(showsCircle(&window, b, kCircle, &why), qPrintable(b->toolTip() + ": " + why));
            QVERIFY(b->font().bold());
            QVERIFY(b->height() >= kCircle + b->fontMetrics().height());
            // The name under the circle: ink in the band below it.
            const QImage name = window.grab(QRect(b->mapTo(&window, QPoint(0, kCircle + 2)), QSize(b->width(), b->height() - kCircle - 2))).toImage();
            const QColor ground = name.pixelColor(0, 0);
            int ink = 0;
            for (int y = 0; y < name.height(); ++y)
                for (int x = 0; x < name.width(); ++x)
                    ink += qAbs(name.pixelColor(x, y).lightness() - ground.lightness()) > 80;
            QVERIFY2(ink > 10, qPrintable(b->toolTip()));
        }
        QVERIFY2(showsCircle(&window, page->copyButton(), kCircle, &why), qPrintable("Copy: " + why));

        auto inWindow = [&window](const QWidget* w) { return QRect(w->mapTo(&window, QPoint(0, 0)), w->size()); };
        QPlainTextEdit* text = page->textBox();
        const QRect box = inWindow(text);
        const QRect shown = inWindow(text->viewport());
        const QScrollBar* bar = text->verticalScrollBar();
        QTRY_VERIFY(bar->isVisible());  // the long record scrolls
        QList<QToolButton*> column = page->categoryButtons();
        column << page->copyButton();
        int above = box.top();
        for (QToolButton* b : column) {
            const QRect at = inWindow(b);
            const QString name = b->toolTip();
            QVERIFY2(box.contains(at), qPrintable(name + QStringLiteral(": not over the text box")));
            QVERIFY2(box.right() - at.right() <= bar->width() + 40, qPrintable(name + QStringLiteral(": not at its right edge")));
            QVERIFY2(!at.intersects(inWindow(bar)), qPrintable(name + QStringLiteral(": over the scroll bar")));
            QVERIFY2(shown.right() < at.left(), qPrintable(name + QStringLiteral(": over the text")));
            QVERIFY2(at.top() >= above, qPrintable(name + QStringLiteral(": out of order")));
            above = at.bottom();
        }
        QVERIFY(inWindow(page->categoryButtons().first()).top() - box.top() <= 20);
        QVERIFY(box.bottom() - inWindow(page->copyButton()).bottom() <= 20);
        // The text uses the box's width but for the column.
        QVERIFY(shown.width() >= box.width() - bar->width() - 140);
    }

    // The record view copies the whole text, also when none is loaded.
    void recordView()
    {
        auto node = std::make_shared<TreeNodeData>();
        node->label = QStringLiteral("09:00");
        QWidget window;
        auto* view = new Velnor_Spotting_study_history(node, "APP", &window);
        window.show();
        QVERIFY(view->textBox()->toPlainText().isEmpty());
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        view->copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        QTRY_VERIFY(!testsupport::toastTexts(&window).isEmpty());
        node->text = QStringLiteral("src\n\nTranslation:trans");
        view->BuildPlayer();
        QCOMPARE(view->textBox()->toPlainText(), node->text);
        view->copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), node->text);
    }

    // A record's "⋮" menu on the pushed page stands apart from the page in both themes, with a
    // frame, opens over its row, leaving the list's scroll bar in sight, and stays open while the
    // list changes beneath it.
    void recordMenuFramedOverItsRow_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void recordMenuFramedOverItsRow()
    {
        QFETCH(bool, dark);
        const testsupport::ThemeFor theme(dark);
        testsupport::ServiceFixture fx;
        fx.signInDemo();
        QWidget window;
        window.resize(900, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* page = new Velnor_ServerFile(fx.api.get(), kPen, "SPOTTING", "Dictionary pen");
        zoPushPage(page, &window);
        QTRY_VERIFY(!page->loading());
        QPointer<QToolButton> more;
        QTRY_VERIFY((more = page->findChild<QToolButton*>(QStringLiteral("studyMenu"))) && more->isVisible());
        QScrollBar* bar = nullptr;
        for (QScrollBar* b : page->findChildren<QScrollBar*>())
            if (b->orientation() == Qt::Vertical && b->isVisible())
                bar = b;
        QVERIFY2(bar, "the list scrolls");
        // The menu runs a loop of its own while it is open: it is looked at from a timer in that
        // loop. A change of the list while it is open (a record's text arriving) leaves it open;
        // then it is closed.
        QRect menuArea;
        QImage shot;
        QPointer<QMenu> seen;
        bool stayedOpen = false;
        QTimer look;
        look.setInterval(10);
        QObject::connect(&look, &QTimer::timeout, &look, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!seen) {
                if (!menu || !menu->isVisible())
                    return;
                seen = menu;
                menuArea = menu->geometry();
                shot = menu->grab().toImage();
                page->controller()->notifyListeners();
                return;
            }
            stayedOpen = menu == seen && seen->isVisible();
            if (seen)
                seen->close();
        });
        look.start();
        more->click();
        look.stop();
        QVERIFY2(more, "the row went while its menu was open");
        QVERIFY2(!shot.isNull(), "the menu did not open");
        QVERIFY2(stayedOpen, "the menu closed when the list changed");
        const QRect barArea(bar->mapToGlobal(QPoint(0, 0)), bar->size());
        QVERIFY2(!menuArea.intersects(barArea), "the menu covers the scroll bar");
        QVERIFY(menuArea.right() <= more->mapToGlobal(QPoint(more->width(), 0)).x());
        // The frame: the menu's edge against the page's colour, at the middle of its left side.
        const QColor pageColour = zo_theme::theme().background;
        const QColor edge = shot.pixelColor(0, shot.height() / 2);
        QVERIFY2(testsupport::contrastRatio(edge, pageColour) >= 3.0,
                 qPrintable(edge.name() + QStringLiteral(" on ") + pageColour.name()));
        zoPopPage(page);
    }

    // Pushed over the window: a bar with the back arrow and no title; the label and heading cut
    // to the width on one line; Copy floating round over the box's bottom right corner, at every
    // width; the back arrow closes the page.
    void recordViewLayout_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide") << 1200;
        QTest::newRow("narrow") << 320;
    }
    void recordViewLayout()
    {
        QFETCH(int, width);
        auto node = std::make_shared<TreeNodeData>();
        node->label = QStringLiteral("09:00:00 | Which fruit do you like best of all the fruits in the basket on the table?");
        node->text = QStringLiteral("Which fruit?\n\nTranslation:哪种水果？");
        QWidget window;
        window.resize(width, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* view = new Velnor_Spotting_study_history(node, "APP");
        zoPushPage(view, &window);
        QPointer<ZoFullPage> page = ZoFullPage::top(&window);
        QVERIFY(page);
        QTRY_COMPARE(view->width(), width);
        Zo_PageBar* bar = view->titleBar();
        QVERIFY(bar);
        QVERIFY(bar->backButton()->isVisible());
        QVERIFY(bar->title()->text().isEmpty());
        for (QLabel* line : {view->label(), view->findChild<QLabel*>("recordHeading")}) {
            QVERIFY(line);
            QVERIFY(!line->wordWrap());
            QVERIFY2(line->fontMetrics().horizontalAdvance(line->text()) <= line->width(), qPrintable(line->text()));
        }
        QCOMPARE(view->label()->text().endsWith(QChar(0x2026)), width < 600);
        QCOMPARE(view->label()->toolTip(), node->label);
        auto* box = view->findChild<QWidget*>("recordBox");
        QVERIFY(box);
        const QRect copy = view->copyButton()->geometry();
        QCOMPARE(copy.width(), copy.height());
        QVERIFY2(box->geometry().contains(copy), "the Copy button is not over the box");
        QVERIFY(copy.right() > box->geometry().right() - 60 && copy.bottom() > box->geometry().bottom() - 60);
        QVERIFY(view->copyButton()->isVisible());
        QCOMPARE(view->copyButton()->toolTip(), zhen(QStringLiteral("复制"), QStringLiteral("Copy")));
        view->copyButton()->click();
        QCOMPARE(QGuiApplication::clipboard()->text(), node->text);
        QTest::mouseClick(bar->backButton(), Qt::LeftButton);
        QTRY_VERIFY(!page || !page->isVisible());
    }
};

QTEST_MAIN(TestStudyPages)
#include "test_study_pages.moc"

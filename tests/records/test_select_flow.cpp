// ctest-label: screen
// The summary-template picker against the stand-in: tiles and tabs, the selection across
// category tabs, durations, the result handed back, creating, saving and deleting templates, and
// the tiles' pictures.

#include "records/zo_select_flow.h"
#include "kit/zo_bottom_sheet.h"
#include "dialog_helpers.h"
#include "fixture.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTabBar>
#include <QTest>

using namespace testsupport;

namespace {

void pressDialog(QWidget* window, const char* name)
{
    QTRY_VERIFY(topDialog(window));
    auto* b = topDialog(window)->findChild<QPushButton*>(QString::fromLatin1(name));
    QVERIFY(b);
    b->click();
}

struct Picker {
    ServiceFixture fx;
    QWidget window;
    Velnor_Select_Flow* panel = nullptr;
    QList<Json> chosen;
    Picker()
    {
        fx.signInDemo();
        window.resize(900, 700);
        panel = new Velnor_Select_Flow(fx.api.get(), &window);
        panel->resize(900, 700);
        panel->onChosen = [this](const Json& j) { chosen << j; };
        window.show();
    }
};

// The picker in the summary sheet over a window, as the summary tab opens it.
struct SheetPicker {
    ServiceFixture fx;
    QWidget window;
    QPointer<ZoBottomSheet> sheet;
    Velnor_Select_Flow* panel = nullptr;
    SheetPicker()
    {
        fx.signInDemo();
        window.resize(900, 700);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("the window was not exposed");
        sheet = new ZoBottomSheet(&window);
        panel = new Velnor_Select_Flow(fx.api.get());
        sheet->setContent(panel);
        sheet->open();
    }
};

}  // namespace

class TestSelectFlow : public QObject {
    Q_OBJECT
private slots:
    // The service's two categories and the user's template as tiles; the first flow selected
    // with its own duration; category tabs keep the position or fall back to the first tile.
    void tilesTabsAndSelection()
    {
        Picker p;
        QTRY_VERIFY(p.panel->loaded());
        QCOMPARE(p.panel->tabBar()->count(), 4);
        QCOMPARE(p.panel->tileKeys(), (QStringList{"0/0", "0/1", "1/0", "add", "custom/0"}));
        QCOMPARE(p.panel->selectedDuration()["time"], Json(5));

        p.panel->selectFlow(0, 1);
        QCOMPARE(p.panel->selectedDuration()["time"], Json(5));  // 3 minutes is no entry: it stays
        p.panel->tabBar()->setCurrentIndex(2);                     // category 1 has one tile
        QCOMPARE(p.panel->categoryIndex(), 1);
        QCOMPARE(p.panel->flowIndex(), 0);
        QCOMPARE(p.panel->tileKeys(), QStringList{"1/0"});
        p.panel->tabBar()->setCurrentIndex(3);  // Customize
        QCOMPARE(p.panel->tileKeys(), (QStringList{"add", "custom/0"}));
        QCOMPARE(p.panel->flowIndex(), 0);

        // A duration chosen for a device flow goes into the cached list and shows again later.
        p.panel->tabBar()->setCurrentIndex(0);
        p.panel->selectFlow(0, 0);
        p.panel->chooseDuration(3);  // 30 min
        QCOMPARE(p.fx.api->deviceFlowList[0]["flows"][0]["summary_time"], Json(30));
        p.panel->selectFlow(1, 0);
        QCOMPARE(p.panel->selectedDuration()["time"], Json(10));
        p.panel->selectFlow(0, 0);
        QCOMPARE(p.panel->selectedDuration()["time"], Json(30));
        p.panel->summaryButton()->click();
        QCOMPARE(p.chosen.size(), 1);
        QCOMPARE(p.chosen[0]["flow"], Json("meeting_minutes"));
        QCOMPARE(p.chosen[0]["summary_time"], Json(30));

        // A custom template's duration reaches only its result.
        p.panel->selectTemplate(0);
        p.panel->chooseDuration(1);
        QCOMPARE(p.fx.api->deviceFlowList[0]["flows"][0]["summary_time"], Json(30));
        p.panel->summaryButton()->click();
        QCOMPARE(p.chosen.size(), 2);
        QCOMPARE(p.chosen[1], (Json{{"flow", "user_tpl_1"}, {"format_text", "## 结论\n## 下一步"}, {"summary_time", 10},
                                    {"title", "我的纪要"}}));
    }

    // Nothing loaded: only the custom section, and "Summary" does nothing without a template.
    void nothingLoaded()
    {
        ServiceFixture fx;
        fx.signInDemo();
        fx.standin.fault("/getdevflow", standin::Fault{503, "down"});
        fx.standin.fault("/getusersumarrytemplate", standin::Fault{503, "down"});
        QWidget window;
        auto* panel = new Velnor_Select_Flow(fx.api.get(), &window);
        int chosen = 0;
        panel->onChosen = [&chosen](const Json&) { ++chosen; };
        window.show();
        QTRY_VERIFY(panel->loaded());
        QCOMPARE(panel->tabBar()->count(), 2);
        QCOMPARE(panel->tileKeys(), QStringList{"add"});
        panel->summaryButton()->click();
        QCOMPARE(chosen, 0);
    }

    // The add tile: empty fields, no Delete; blanks refused; a new template is sent with empty
    // ids and its text as typed.
    void createTemplate()
    {
        Picker p;
        QTRY_VERIFY(p.panel->loaded());
        p.panel->addTemplate();
        QVERIFY(p.panel->editing() && p.panel->editable());
        QVERIFY(p.panel->titleField()->text().isEmpty() && p.panel->contentField()->toPlainText().isEmpty());
        QVERIFY(!p.panel->deleteButton()->isVisibleTo(p.panel));
        QVERIFY(!p.panel->copyButton()->isVisibleTo(p.panel));
        p.panel->titleField()->setText(QStringLiteral("   "));
        p.panel->contentField()->setPlainText(QStringLiteral("x"));
        p.panel->confirmButton()->click();
        QTRY_VERIFY(topDialog(&p.window));
        QVERIFY(dialogText(topDialog(&p.window)).contains(QStringLiteral("必须输入标题和内容")) ||
                dialogText(topDialog(&p.window)).contains(QStringLiteral("Title and content are required")));
        pressDialog(&p.window, "confirm");
        QVERIFY(p.panel->editing());
        QCOMPARE(p.fx.standin.count("/updateusersummaryflow"), 0);

        p.panel->titleField()->setText(QStringLiteral(" Weekly "));
        p.panel->contentField()->setPlainText(QStringLiteral("## Points "));
        p.panel->confirmButton()->click();
        QTRY_VERIFY(!p.panel->editing());
        const Json sent = parseJson(QByteArray::fromStdString(p.fx.standin.lastRequest("/updateusersummaryflow")->body));
        QCOMPARE(sent, (Json{{"from_flow", ""}, {"format_text", "## Points "}, {"flow_alias", ""}, {"flow_name", " Weekly "}}));
        QTRY_COMPARE(int(p.panel->userTemplates().size()), 2);
    }

    // A copy of a device flow: read-only first, then "Copy" makes it editable with " copy"/" 副本".
    // A save the service refuses keeps the editor open with what was typed.
    void copyAndFailedSave()
    {
        Picker p;
        QTRY_VERIFY(p.panel->loaded());
        p.panel->viewFlow();
        QVERIFY(p.panel->editing() && !p.panel->editable());
        QVERIFY(p.panel->titleField()->isReadOnly());
        QVERIFY(!p.panel->confirmButton()->isVisibleTo(p.panel));
        p.panel->copyButton()->click();
        QVERIFY(p.panel->editable());
        QVERIFY(p.panel->titleField()->text() == QStringLiteral("会议纪要 副本") ||
                p.panel->titleField()->text() == QStringLiteral("会议纪要 copy"));
        QCOMPARE(p.panel->fromFlow(), QStringLiteral("meeting_minutes"));
        p.panel->contentField()->setPlainText(QStringLiteral("typed"));
        p.fx.standin.fault("/updateusersummaryflow", standin::Fault{0, R"({"code":1,"msg":"no"})"});
        p.panel->confirmButton()->click();
        QTRY_VERIFY(!toastTexts(&p.window).isEmpty());
        QVERIFY(p.panel->editing());
        QCOMPARE(p.panel->contentField()->toPlainText(), QStringLiteral("typed"));
        p.panel->cancelButton()->click();
        QVERIFY(!p.panel->editing());
    }

    // Deleting the selected template: the selection stays at its position, then holds nothing.
    void deleteTemplate()
    {
        Picker p;
        QTRY_VERIFY(p.panel->loaded());
        p.panel->selectTemplate(0);
        p.panel->editTemplate();
        QVERIFY(p.panel->deleteButton()->isVisibleTo(p.panel));
        QCOMPARE(p.panel->flowAlias(), QStringLiteral("user_tpl_1"));
        p.panel->deleteButton()->click();
        pressDialog(&p.window, "cancel");
        QVERIFY(p.panel->editing());
        p.panel->deleteButton()->click();
        pressDialog(&p.window, "confirm");
        QTRY_VERIFY(!p.panel->editing());
        QTRY_VERIFY(p.panel->userTemplates().empty());
        QCOMPARE(p.fx.standin.lastRequest("/deleteflow")->param("callid").value_or(""), std::string("user_tpl_1"));
        QCOMPARE(p.panel->templateIndex(), 0);
        p.panel->summaryButton()->click();
        QVERIFY(p.chosen.isEmpty());
    }

    // The tiles' pictures in the summary sheet, as the service serves them: a 32 by 32 grayscale
    // PNG shows in its tile's box; a body that is no picture leaves the flow's icon there. Either
    // way the sheet stays up once every picture has been tried.
    void tilePictures_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("shows");
        // 8-bit grayscale, 32 by 32: light (250) with a dark (40) pattern.
        QTest::newRow("grayscale png") << QByteArray::fromHex(
            "89504e470d0a1a0a0000000d4948445200000020000000200800000000561125280000002949444154789c63f805071a"
            "2080c16518340ab0cb81c1a05080470ecc1d140af0c88d46f768746370015488d137d9f67edc0000000049454e44ae426082")
                                    << true;
        QTest::newRow("no picture") << QByteArray("twenty bytes, no png") << false;
    }
    void tilePictures()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, shows);
        QCOMPARE(body.size(), shows ? 98 : 20);
        ServiceFixture fx;
        fx.signInDemo();
        fx.standin.fault("/img/meeting_minutes.png", standin::Fault{200, body.toStdString(), 0, false, -1});
        QWidget window;
        window.resize(900, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        auto* sheet = new ZoBottomSheet(&window);
        QPointer<ZoBottomSheet> guard(sheet);
        QPointer<Velnor_Select_Flow> panel = new Velnor_Select_Flow(fx.api.get());
        sheet->setContent(panel);
        sheet->open();
        QTRY_VERIFY(panel && panel->loaded());
        QTRY_VERIFY(panel && fx.standin.count("/img/meeting_minutes.png") == 1 && !panel->picturesLoading());
        QVERIFY(guard && sheet->isVisible());

        auto boxImage = [&panel](const QString& key) {
            QWidget* tile = panel ? panel->tile(key) : nullptr;
            auto* box = tile ? tile->findChild<QLabel*>(QStringLiteral("flowTileBox")) : nullptr;
            return box ? box->pixmap().toImage() : QImage();
        };
        const QImage shown = boxImage(QStringLiteral("0/0"));
        const QImage icon = boxImage(QStringLiteral("custom/0"));  // a custom tile shows the summary icon
        QVERIFY(!shown.isNull() && !icon.isNull());
        if (!shows) {
            QCOMPARE(shown, icon);
            return;
        }
        QCOMPARE(shown.size(), QSize(96, 96));  // covers the box
        QSet<int> greys;
        for (int y = 0; y < shown.height(); y += 4)
            for (int x = 0; x < shown.width(); x += 4) {
                const QColor c = shown.pixelColor(x, y);
                QVERIFY2(c.red() == c.green() && c.green() == c.blue(), qPrintable(c.name()));
                greys.insert(c.red() / 32);
            }
        QVERIFY2(greys.contains(40 / 32) && greys.contains(250 / 32), "both the light ground and the dark pattern show");
    }

    // A template confirmed in the summary sheet and the sheet closed before the service answered:
    // the save still goes out once, and its answer is told over the window.
    void templateSaveToldAfterTheSheetCloses()
    {
        SheetPicker p;
        Velnor_Select_Flow* panel = p.panel;
        QTRY_VERIFY(panel->loaded() && panel->tile("add") && panel->tile("add")->isVisible());
        QTest::mouseClick(panel->tile("add"), Qt::LeftButton);
        QTRY_VERIFY(panel->editing());
        panel->titleField()->setText(QStringLiteral("Standup"));
        panel->contentField()->setPlainText(QStringLiteral("## Blockers"));
        p.fx.standin.hold("/updateusersummaryflow");
        QTest::mouseClick(panel->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(p.fx.standin.held("/updateusersummaryflow"), 1);
        QVERIFY(!panel->cancelButton()->isEnabled());  // it could no longer take the save back

        QTest::keyClick(p.window.windowHandle(), Qt::Key_Escape);
        QTRY_VERIFY(!p.sheet || !p.sheet->isVisible());
        p.fx.standin.release("/updateusersummaryflow");
        QTRY_VERIFY(toastTexts(&p.window).contains(QStringLiteral("保存自定义模板成功")) ||
                    toastTexts(&p.window).contains(QStringLiteral("Save custom template successfully")));
        QCOMPARE(p.fx.standin.count("/updateusersummaryflow"), 1);
        const Json stored = p.fx.standin.withData([](standin::Json& d) { return Json::parse(d["records"]["usertemplates"].dump()); });
        QCOMPARE(stored.size(), size_t(2));
        QCOMPARE(stored[1].value("title", std::string()), std::string("Standup"));
    }

    // In the summary sheet, Escape in the template view is its Cancel (back to the tiles, nothing
    // sent); on the tiles Escape closes the sheet.
    void escapeInTheTemplateView()
    {
        SheetPicker p;
        Velnor_Select_Flow* panel = p.panel;
        QWidget& window = p.window;
        ServiceFixture& fx = p.fx;
        QTRY_VERIFY(panel->loaded());
        const int saves = fx.standin.count("/updateusersummaryflow");
        for (auto open : {&Velnor_Select_Flow::addTemplate, &Velnor_Select_Flow::viewFlow}) {
            (panel->*open)();
            QVERIFY(panel->editing());
            QVERIFY(panel->titleField()->isVisible());
            QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
            QVERIFY(p.sheet && p.sheet->isVisible());
            QVERIFY(!panel->editing());
            QVERIFY(!panel->titleField()->isVisible());
        }
        QCOMPARE(fx.standin.count("/updateusersummaryflow"), saves);
        QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
        QTRY_VERIFY(!p.sheet || !p.sheet->isVisible());
    }
};

QTEST_MAIN(TestSelectFlow)
#include "test_select_flow.moc"

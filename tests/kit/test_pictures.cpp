// The program's own pictures, pages and icons: every picture name the code refers to resolves to
// a compiled-in resource, nothing comes from the working folder, names that do not resolve are
// kept for the screen tests, icons are glyphs of the icon font in the theme's colours, and emoji
// fall back to the colour emoji font. Pictures drawn for a page that was left do not stay.

#include "kit/zo_common_page.h"
#include "kit/zo_emoji_font.h"
#include "kit/zo_icons.h"
#include "kit/zo_pictures.h"
#include "service/zo_globalvar.h"
#include "service/zo_memory.h"
#include "kit/zo_theme.h"
#include "fixture.h"
#include "state/root_state.h"

#include <QDirIterator>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace testsupport;

namespace {

QString sourceRoot()
{
    // Ninja hands the compiler paths relative to the build folder, one above the test programs.
    QFileInfo source(QStringLiteral(__FILE__));
    if (source.isRelative())
        source = QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../") + QStringLiteral(__FILE__));
    return source.absoluteDir().absoluteFilePath(QStringLiteral("../.."));
}

// The picture and page names written in the client's sources: whole names under "assets/", and
// bare picture names ("chatglm.png") that the screens look up under "assets/images/". Prefixes
// that a screen completes at run time ("assets/images/" + a device type) are left to the tables.
QStringList namesInSources()
{
    static const QRegularExpression literal(QStringLiteral("\"([^\"\\\\\\n]*)\""));
    static const QRegularExpression picture(QStringLiteral("^[^/]+\\.(png|jpg)$"));
    QStringList names;
    QDirIterator it(sourceRoot() + QStringLiteral("/client"), {"*.cpp", "*.h"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (!f.open(QIODevice::ReadOnly))
            continue;
        for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
            if (line.trimmed().startsWith(QLatin1String("//")))
                continue;  // comments speak of names, as in "assets/images/<type>.png"
            for (auto m = literal.globalMatch(line); m.hasNext();) {
                const QString s = m.next().captured(1);
                QString name;
                if (s.startsWith(QLatin1String("assets/")) && !s.endsWith(QLatin1Char('/')) && !s.endsWith(QLatin1Char('-')))
                    name = s;
                else if (picture.match(s).hasMatch() && !s.startsWith(QLatin1Char('.')))
                    name = QStringLiteral("assets/images/") + s;
                if (!name.isEmpty() && !names.contains(name))
                    names << name;
            }
        }
    }
    return names;
}

// The share of pixels drawn in a strong colour (the colour emoji) rather than grey or black.
double colourfulShare(const QImage& image)
{
    int colourful = 0, drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.alpha() < 128)
                continue;
            ++drawn;
            colourful += c.hsvSaturation() > 100 && c.value() > 80;
        }
    return drawn ? double(colourful) / drawn : 0;
}

QImage drawText(const QString& text)
{
    QImage image(240, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    QFont f = QGuiApplication::font();
    f.setPixelSize(32);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(image.rect(), Qt::AlignCenter, text);
    return image;
}

void setDark(bool dark)
{
    if ((rootStore().state().theme.brightness == Brightness::Dark) != dark)
        rootStore().dispatch(ChangeThemeEvent());
}

}  // namespace

class TestPictures : public QObject {
    Q_OBJECT
private slots:
    void init() { zoClearPictureMisses(); }
    void everyNameResolvesAndDraws_data();
    void everyNameResolvesAndDraws();
    void deviceTypesOfTheServiceHavePictures();
    void nothingComesFromTheWorkingFolder();
    void missesAreKeptOnce_data();
    void missesAreKeptOnce();
    void sizesAndShapes();
    void iconsAreGlyphsInTheThemeColours();
    void emojiFallBackToTheColourFont();
    void leftPagesLeaveNothingInCaches();
};

void TestPictures::everyNameResolvesAndDraws_data()
{
    QTest::addColumn<QString>("name");
    const QStringList names = namesInSources();
    // A scan that finds nothing proves nothing: the logo, the model icons and the wizard's pictures.
    QVERIFY2(names.size() >= 25, qPrintable(names.join(QLatin1Char(' '))));
    for (const QString& name : names)
        QTest::newRow(qPrintable(name)) << name;
    for (const char* language : {"zh", "en"}) {
        const QString page = QStringLiteral("assets/html/app-embedded-page-%1.html").arg(QLatin1String(language));
        QTest::newRow(qPrintable(page)) << page;
    }
}

void TestPictures::everyNameResolvesAndDraws()
{
    QFETCH(QString, name);
    QVERIFY2(!zoPicturePath(name).isEmpty(), qPrintable(name));
    if (name.endsWith(QLatin1String(".html"))) {
        const QString page = zoPageText(name);
        QVERIFY(page.contains(QLatin1String("<html ")));  // where the dark theme's class goes
        QVERIFY(!page.contains(QLatin1String("<script"), Qt::CaseInsensitive));
        QVERIFY(!page.contains(QLatin1String("://")));  // nothing fetched
        return;
    }
    const QImage image = zoPicture(name, 48).toImage();
    QVERIFY2(!image.isNull(), qPrintable(name));
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            drawn += image.pixelColor(x, y).alpha() > 32;
    QVERIFY2(drawn > image.width() * image.height() / 20, qPrintable(name));
    QVERIFY(zoPictureMisses().isEmpty());
}

void TestPictures::deviceTypesOfTheServiceHavePictures()
{
    ServiceFixture f;
    f.signInDemo();
    const Json types = wait(f.api->getDevicetypes());
    QVERIFY(types.is_array() && !types.empty());
    QStringList codes{QStringLiteral("APP")};  // the recordings tab's own type
    for (const Json& t : types)
        codes << QString::fromStdString(t.value("devtype", std::string()));
    for (const QString& code : codes)
        QVERIFY2(!zoPicture(QStringLiteral("assets/images/") + code + QStringLiteral(".png"), 40).isNull(), qPrintable(code));
}

void TestPictures::nothingComesFromTheWorkingFolder()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("assets/images")) && QDir(dir.path()).mkpath(QStringLiteral("assets/html")));
    QImage red(64, 64, QImage::Format_ARGB32);
    red.fill(Qt::red);
    QVERIFY(red.save(dir.filePath(QStringLiteral("assets/images/logo.png"))));
    QVERIFY(red.save(dir.filePath(QStringLiteral("assets/images/planted.png"))));
    QFile page(dir.filePath(QStringLiteral("assets/html/app-embedded-page-en.html")));
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write("<html ><script>planted()</script></html>");
    page.close();

    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(dir.path()));
    const QImage logo = zoPicture(QStringLiteral("assets/images/logo.png"), 64).toImage();
    const QString text = zoPageText(QStringLiteral("assets/html/app-embedded-page-en.html"));
    const bool planted = !zoPicture(QStringLiteral("assets/images/planted.png"), 64).isNull();
    QDir::setCurrent(before);

    QVERIFY(!logo.isNull());
    QVERIFY(logo.pixelColor(32, 32) != QColor(Qt::red));
    QVERIFY(!text.isEmpty() && !text.contains(QLatin1String("planted")));
    QVERIFY(!planted);
    QCOMPARE(zoPictureMisses(), QStringList{QStringLiteral("assets/images/planted.png")});
}

void TestPictures::missesAreKeptOnce_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("unknown") << "assets/images/nosuch.png";
    QTest::newRow("unknown device type") << "assets/images/Quill.png";
    QTest::newRow("up and over") << "assets/images/../html/app-embedded-page-en.html";
    QTest::newRow("dot segment") << "assets/./images/logo.png";
    QTest::newRow("empty segment") << "assets//images/logo.png";
    QTest::newRow("outside the assets") << "/etc/passwd";
    QTest::newRow("resource path") << ":/assets/images/logo.png";
    QTest::newRow("empty") << "";
}

void TestPictures::missesAreKeptOnce()
{
    QFETCH(QString, name);
    QVERIFY(zoPicture(name, 32).isNull());
    QVERIFY(zoPictureIcon(name).isNull());
    QVERIFY(zoPageText(name).isEmpty());
    QVERIFY(!zoPicture(QStringLiteral("assets/images/logo.png"), 32).isNull());
    QCOMPARE(zoPictureMisses(), QStringList{name});
    zoClearPictureMisses();
    QVERIFY(zoPictureMisses().isEmpty());
}

void TestPictures::sizesAndShapes()
{
    // The logo is square, the slogan 500 by 286.
    const QString logo = QStringLiteral("assets/images/logo.png"), slogan = QStringLiteral("assets/images/en_slogan_light.png");
    QCOMPARE(zoPicture(logo, QSize(100, 50)).deviceIndependentSize().toSize(), QSize(50, 50));
    QCOMPARE(zoPicture(logo, QSize(100, 50), Qt::KeepAspectRatioByExpanding).deviceIndependentSize().toSize(), QSize(100, 50));
    QCOMPARE(zoPicture(slogan, QSize(100, 100), Qt::IgnoreAspectRatio).deviceIndependentSize().toSize(), QSize(100, 100));
    QCOMPARE(zoPictureToWidth(slogan, 250).deviceIndependentSize().toSize(), QSize(250, 143));
    QCOMPARE(zoPictureToHeight(slogan, 143).deviceIndependentSize().toSize(), QSize(250, 143));
    QCOMPARE(zoPictureIcon(logo).pixmap(24, 24).size(), QSize(24, 24));
    // Cut to a circle: the corners stay clear, the middle is drawn.
    const QImage round = zoRoundPicture(QStringLiteral("assets/images/user.png"), 48).toImage();
    QCOMPARE(round.pixelColor(1, 1).alpha(), 0);
    QCOMPARE(round.pixelColor(24, 24).alpha(), 255);
}

void TestPictures::iconsAreGlyphsInTheThemeColours()
{
    const QRectF box(0, 0, 24, 24);
    for (int i = 0; i < int(ZoIcon::Count); ++i) {
        const QPainterPath outline = zoIconPath(ZoIcon(i));
        QVERIFY2(!outline.isEmpty(), qPrintable(QString::number(i)));
        QVERIFY2(box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(outline.boundingRect()), qPrintable(QString::number(i)));
    }
    QVERIFY(zoIconPath(ZoIcon::Count).isEmpty());

    // The darkest-or-brightest drawn pixel of an icon is its colour.
    auto ink = [](const QIcon& icon) {
        const QImage image = icon.pixmap(48, 48).toImage();
        QColor strongest(Qt::transparent);
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (image.pixelColor(x, y).alpha() > strongest.alpha())
                    strongest = image.pixelColor(x, y);
        return strongest.rgb();
    };
    const bool wasDark = rootStore().state().theme.brightness == Brightness::Dark;
    for (bool dark : {false, true}) {
        setDark(dark);
        const QIcon plain = zoIcon(ZoIcon::Search);
        QCOMPARE(ink(plain), zo_theme::theme().text.rgb());
        QCOMPARE(ink(zoIcon(ZoIcon::Delete, zo_theme::theme().deleteIcon)), zo_theme::theme().deleteIcon.rgb());
        // An icon made before a change of theme follows it when drawn again.
        setDark(!dark);
        QCOMPARE(ink(plain), zo_theme::theme().text.rgb());
    }
    setDark(wasDark);
}

void TestPictures::emojiFallBackToTheColourFont()
{
    QVERIFY2(QFontDatabase::families().contains(QString::fromLatin1(kZoEmojiFamily)), "scripts/setup installs fonts-noto-color-emoji");
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80\xE2\x9D\xA4");  // grinning face, heavy heart
    QVERIFY(zoUseEmojiFallback());
    QVERIFY(zoUseEmojiFallback());  // a second call changes nothing
    QCOMPARE(QGuiApplication::font().families().count(QString::fromLatin1(kZoEmojiFamily)), 1);
    QVERIFY(colourfulShare(drawText(emoji)) > 0.3);
    // Letters and digits stay with the interface font, in the pen's colour.
    QCOMPARE(colourfulShare(drawText(QStringLiteral("Velnor 2024 中文"))), 0.0);
    QVERIFY(QFontInfo(QGuiApplication::font()).family() != QLatin1String(kZoEmojiFamily));
}

void TestPictures::leftPagesLeaveNothingInCaches()
{
    // What a screen still shows stays cached; what only pages that were left showed goes once
    // they are gone, however many came and went.
    QWidget window;
    window.resize(800, 600);
    window.show();
    const QPixmap shown = zoPicture(QStringLiteral("assets/images/logo.png"), 64);
    QVERIFY(!shown.isNull());
    zoReleaseCaches();
    const qsizetype kept = zoPictureCacheKiB();
    QVERIFY(kept > 0);
    for (int visit = 0; visit < 5; ++visit) {
        QPixmapCache::insert(QStringLiteral("drawn before the page"), QPixmap(8, 8));
        auto* page = new QWidget;
        auto* picture = new QLabel(page);
        picture->setPixmap(zoPictureToHeight(QStringLiteral("assets/images/dashboard.jpg"), 300 + visit));
        new QPushButton(QStringLiteral("OK"), page);
        QPointer<ZoFullPage> full = pushPage(&window, page, QStringLiteral("Dashboard"));
        QVERIFY(full);
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        full->grab();
        QVERIFY(zoPictureCacheKiB() > kept);
        full->close();
        QTRY_VERIFY(!full);
        // The style's pieces are keyed by the page's palettes: they go with the page.
        QPixmap left;
        QVERIFY(!QPixmapCache::find(QStringLiteral("drawn before the page"), &left));
    }
    QTRY_COMPARE_WITH_TIMEOUT(zoPictureCacheKiB(), kept, kCacheReleaseDelayMs * 5);
    QCOMPARE(zoPicture(QStringLiteral("assets/images/logo.png"), 64).cacheKey(), shown.cacheKey());
}

QTEST_MAIN(TestPictures)
#include "test_pictures.moc"

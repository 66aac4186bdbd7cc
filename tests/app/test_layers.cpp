// Includes run one way: main → app and backends (the screens) → the shared widgets (zo_widget,
// markdown_custom, AI-FLOW) → common (service client, dialogs, theme) and gen_l10n → state.
// Every file under client/ is read, so a new file that includes back up fails here.

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

namespace {

const QMap<QString, int>& levels()
{
    static const QMap<QString, int> map{
        {"main", 4},           {"app", 3},    {"backends", 3},    {"zo_widget", 2}, {"markdown_custom", 2}, {"AI-FLOW", 2},
        {"common", 1},         {"gen_l10n", 1}, {"state", 0},   {"platform_detector", 0},
    };
    return map;
}

QString clientRoot()
{
    // Ninja hands the compiler paths relative to the build folder, one above the test programs.
    QFileInfo source(QStringLiteral(__FILE__));
    if (source.isRelative())
        source = QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../") + QStringLiteral(__FILE__));
    return source.absoluteDir().absoluteFilePath(QStringLiteral("../../client"));
}

// The top folder under client/ of a path, or "" when the path is elsewhere.
QString topFolder(const QString& root, const QString& path)
{
    const QString rel = QDir(root).relativeFilePath(QFileInfo(path).absoluteFilePath());
    if (rel.startsWith(QLatin1String("..")) || !rel.contains(QLatin1Char('/')))
        return QString();
    return rel.section(QLatin1Char('/'), 0, 0);
}

}  // namespace

class TestLayers : public QObject {
    Q_OBJECT
private slots:
    void noIncludeRunsBackUp();
};

void TestLayers::noIncludeRunsBackUp()
{
    const QString root = QDir(clientRoot()).canonicalPath();
    QVERIFY2(QFileInfo(root + "/common").isDir(), qPrintable(root));
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*\"([^\"]+)\""));
    QStringList wrong;
    int files = 0;
    QDirIterator it(root, {"*.h", "*.cpp", "*.hpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString from = topFolder(root, file);
        if (from.isEmpty())
            continue;
        if (!levels().contains(from)) {
            wrong << QStringLiteral("%1: folder %2 has no place in the order").arg(file, from);
            continue;
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly | QIODevice::Text));
        ++files;
        int lineNo = 0;
        for (const QByteArray& raw : f.readAll().split('\n')) {
            ++lineNo;
            const auto m = include.match(QString::fromUtf8(raw));
            if (!m.hasMatch())
                continue;
            const QString name = m.captured(1);
            // Beside the including file first, then from client/.
            const QString beside = QFileInfo(file).absoluteDir().absoluteFilePath(name);
            const QString target = QFileInfo::exists(beside) ? beside : root + QLatin1Char('/') + name;
            const QString to = topFolder(root, QFileInfo::exists(target) ? QFileInfo(target).canonicalFilePath() : target);
            if (to.isEmpty() || !levels().contains(to))
                continue;  // outside client/ (Qt, plugins, build settings)
            if (levels()[to] > levels()[from])
                wrong << QStringLiteral("%1:%2 includes %3 (%4 → %5)").arg(QDir(root).relativeFilePath(file)).arg(lineNo).arg(name, from, to);
        }
    }
    QVERIFY(files > 50);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
}

QTEST_MAIN(TestLayers)
#include "test_layers.moc"

// Includes run one way: main → the domains → markdown → the shared kit → the service core →
// state and gen_l10n. A domain reaches another only through the headers that one names as its
// public ones (client/README.md says why each is public), and the service core takes no widget.
// Every file under client/ is read, so a new file or folder that breaks the order fails here.

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTest>

namespace {

constexpr int kDomain = 4;

const QMap<QString, int>& levels()
{
    static const QMap<QString, int> map{
        {"main", 5},
        {"signin", kDomain},  {"account", kDomain},   {"shop", kDomain},      {"smartchat", kDomain},
        {"chat", kDomain},    {"voice", kDomain},     {"devices", kDomain},   {"study", kDomain},
        {"records", kDomain}, {"workspace", kDomain}, {"backoffice", kDomain},
        {"markdown", 3},
        {"kit", 2},
        {"service", 1},
        {"state", 0},         {"gen_l10n", 0},        {"platform_detector", 0},
    };
    return map;
}

// The headers through which one domain may use another.
const QSet<QString>& publicHeaders()
{
    static const QSet<QString> set{
        "chat/zo_llm_chat_panel.h",     // the bot chat panel: help and the workspace's bots
        "devices/zo_devices.h",         // the pens panel beside the recordings tree
        "records/zo_recording_names.h", // what a recording's name says, for the pens panel
        "records/zo_translate_widget.h",// the translation sheet and its text pieces, for study records
        "shop/zo_orders.h",             // the shop, opened in give mode from the back office
        "shop/zo_benefits_usages.h",    // a pen's benefit usage, from its card
        "study/zo_server_files.h",      // a dictionary pen's study history, from its page
        "study/zo_spotting_files.h",    // one study record, from the recordings tree
        "smartchat/zo_chat_rows.h",     // the tree row widgets the profile and recordings reuse
        "voice/zo_app_audio.h",         // the voice assistant, opened from Smart Chat
    };
    return set;
}

const QStringList& serviceFolders()
{
    static const QStringList list{"service", "state", "gen_l10n"};
    return list;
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

bool isWidgetHeader(const QString& name)
{
    static const QString widgets = QLibraryInfo::path(QLibraryInfo::HeadersPath) + QStringLiteral("/QtWidgets/");
    const QString bare = name.startsWith(QLatin1String("QtWidgets/")) ? name.mid(10) : name;
    return name.startsWith(QLatin1String("QtWidgets")) || QFileInfo::exists(widgets + bare);
}

struct Include {
    QString file;
    int line;
    QString name;
    bool quoted;
};

QList<Include> includesUnder(const QString& root, int* files)
{
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s*([\"<])([^\">]+)[\">]"));
    QList<Include> all;
    QDirIterator it(root, {"*.h", "*.cpp", "*.hpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
            continue;
        ++*files;
        int lineNo = 0;
        for (const QByteArray& raw : f.readAll().split('\n')) {
            ++lineNo;
            const auto m = include.match(QString::fromUtf8(raw));
            if (m.hasMatch())
                all.append({file, lineNo, m.captured(2), m.captured(1) == QLatin1String("\"")});
        }
    }
    return all;
}

}  // namespace

class TestLayers : public QObject {
    Q_OBJECT
private slots:
    void noIncludeRunsBackUp();
    void theServiceCoreTakesNoWidget();
};

void TestLayers::noIncludeRunsBackUp()
{
    const QString root = QDir(clientRoot()).canonicalPath();
    QVERIFY2(QFileInfo(root + "/service").isDir(), qPrintable(root));
    QStringList wrong;
    int files = 0;
    for (const Include& inc : includesUnder(root, &files)) {
        const QString from = topFolder(root, inc.file);
        if (from.isEmpty())
            continue;
        if (!levels().contains(from)) {
            wrong << QStringLiteral("%1: folder %2 has no place in the order").arg(inc.file, from);
            continue;
        }
        if (!inc.quoted)
            continue;
        // Beside the including file first, then from client/.
        const QString beside = QFileInfo(inc.file).absoluteDir().absoluteFilePath(inc.name);
        const QString target = QFileInfo::exists(beside) ? beside : root + QLatin1Char('/') + inc.name;
        const QString resolved = QFileInfo::exists(target) ? QFileInfo(target).canonicalFilePath() : target;
        const QString to = topFolder(root, resolved);
        if (to.isEmpty() || !levels().contains(to) || to == from)
            continue;  // outside client/ (Qt, plugins, build settings), or within one folder
        const QString where = QStringLiteral("%1:%2 includes %3 (%4 → %5)")
                                  .arg(QDir(root).relativeFilePath(inc.file))
                                  .arg(inc.line)
                                  .arg(inc.name, from, to);
        if (levels()[to] > levels()[from])
            wrong << where;
        else if (levels()[to] == kDomain && levels()[from] == kDomain
                 && !publicHeaders().contains(QDir(root).relativeFilePath(resolved)))
            wrong << where + QStringLiteral(": not a public header of ") + to;
    }
    QVERIFY(files > 300);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
}

void TestLayers::theServiceCoreTakesNoWidget()
{
    const QString root = QDir(clientRoot()).canonicalPath();
    QVERIFY(isWidgetHeader(QStringLiteral("QWidget")));
    QVERIFY(!isWidgetHeader(QStringLiteral("QString")));
    QStringList wrong;
    int files = 0;
    for (const QString& folder : serviceFolders())
        for (const Include& inc : includesUnder(root + QLatin1Char('/') + folder, &files))
            if (!inc.quoted && isWidgetHeader(inc.name))
                wrong << QStringLiteral("%1:%2 includes <%3>").arg(QDir(root).relativeFilePath(inc.file)).arg(inc.line).arg(inc.name);
    QVERIFY(files > 40);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
}

QTEST_MAIN(TestLayers)
#include "test_layers.moc"

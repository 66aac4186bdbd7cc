#include "zo_log.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStandardPaths>
#include <cstdio>

#include "zo_paths.h"

namespace velnor {

namespace {
// Query and JSON keys whose values never reach the console or the log.
const char* const kSecretKeys =
    "access_token|accesstoken|backend_accesstoken|token|password|pwd|newpassword|oldpassword|appenckey|"
    "appsecretkey|idtoken|id_token|ak|code|sign|captcha_text|secret|key";
// In a query, the sign-in login state is a secret too.
const char* const kSecretQueryKeys = "state";
}  // namespace

QString redactSecrets(const QString& text)
{
    static const QRegularExpression query(
        QStringLiteral("([?&](?:%1|%2)=)[^&\\s#\"']*").arg(QLatin1String(kSecretKeys), QLatin1String(kSecretQueryKeys)),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression json(
        QStringLiteral("(\"(?:%1)\"\\s*:\\s*\")(?:[^\"\\\\]|\\\\.)*\"").arg(QLatin1String(kSecretKeys)),
        QRegularExpression::CaseInsensitiveOption);
    QString out = text;
    out.replace(query, QStringLiteral("\\1***"));
    out.replace(json, QStringLiteral("\\1***\""));
    return out;
}

void print(const QString& text)
{
    const QString safe = redactSecrets(text);
    const QByteArray bytes = safe.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
    PrintRedirect::logPrint(safe);
}

void installMessageHandler()
{
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& msg) { print(msg); });
}

}  // namespace velnor

bool PrintRedirect::s_isInitialized = false;
std::unique_ptr<QFile> PrintRedirect::s_logFile;
QString PrintRedirect::s_currentDate;
QTimer* PrintRedirect::s_dateCheckTimer = nullptr;
QString PrintRedirect::s_logDirectory;
std::deque<QString> PrintRedirect::s_messageQueue;
bool PrintRedirect::s_isWriting = false;
std::function<QDateTime()> PrintRedirect::s_clock;

QDateTime PrintRedirect::now()
{
    return s_clock ? s_clock() : QDateTime::currentDateTime();
}

QString PrintRedirect::formatTimestamp(const QDateTime& t)
{
    // Milliseconds always; microseconds would follow only when non-zero, and the clock has none.
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

void PrintRedirect::setClock(std::function<QDateTime()> clock)
{
    s_clock = std::move(clock);
}

void PrintRedirect::setLogDirectory(const QString& dir)
{
    s_logDirectory = dir;
}

void PrintRedirect::reset()
{
    s_isInitialized = false;
    s_logFile.reset();
    s_currentDate.clear();
    delete s_dateCheckTimer;
    s_dateCheckTimer = nullptr;
    s_logDirectory.clear();
    s_messageQueue.clear();
    s_isWriting = false;
    s_clock = nullptr;
}

QString PrintRedirect::currentLogPath()
{
    return s_logFile ? s_logFile->fileName() : QString();
}

bool PrintRedirect::isInitialized()
{
    return s_isInitialized;
}

QString PrintRedirect::logDirectory()
{
    if (s_logDirectory.isEmpty())
        s_logDirectory = velnor::documentsDir() + QStringLiteral("/logs");
    return s_logDirectory;
}

bool PrintRedirect::createLogFile()
{
    const QDateTime t = now();
    const QString today = t.date().toString(QStringLiteral("yyyy-MM-dd"));
    if (today == s_currentDate && s_logFile)
        return true;
    const QString dir = logDirectory();
    if (!QDir().mkpath(dir)) {
        s_logFile.reset();
        s_currentDate.clear();
        return false;
    }
    auto file = std::make_unique<QFile>(dir + QStringLiteral("/log_") + today + QStringLiteral(".log"));
    const bool isNew = !file->exists();
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        s_logFile.reset();
        s_currentDate.clear();
        return false;
    }
    if (isNew) {
        file->write(("=== Log started at " + formatTimestamp(t) + " ===\n").toUtf8());
        file->flush();
    }
    s_logFile = std::move(file);
    s_currentDate = today;
    return true;
}

void PrintRedirect::start()
{
    if (s_isInitialized)
        return;
    createLogFile();
    startDateCheck();
    s_isInitialized = true;
}

void PrintRedirect::startDateCheck()
{
    if (!QCoreApplication::instance())
        return;
    if (!s_dateCheckTimer) {
        s_dateCheckTimer = new QTimer();
        s_dateCheckTimer->setSingleShot(true);
        QObject::connect(s_dateCheckTimer, &QTimer::timeout, [] { onDateCheck(); });
    }
    // Armed for the next local midnight each time, so daylight-saving changes cause no drift.
    const QDateTime t = now();
    const QDateTime midnight = t.date().addDays(1).startOfDay();
    const qint64 ms = qMax<qint64>(1000, t.msecsTo(midnight));
    s_dateCheckTimer->start(int(qMin<qint64>(ms, std::numeric_limits<int>::max())));
}

void PrintRedirect::onDateCheck()
{
    createLogFile();
    startDateCheck();
}

void PrintRedirect::logPrint(const QString& text)
{
    if (s_isInitialized)
        writeToFile(text);
}

void PrintRedirect::writeToFile(const QString& text)
{
    s_messageQueue.push_back(text);
    processMessageQueue();
}

void PrintRedirect::processMessageQueue()
{
    if (s_isWriting)
        return;  // the running loop takes the new line
    s_isWriting = true;
    while (!s_messageQueue.empty()) {
        QString line = std::move(s_messageQueue.front());
        s_messageQueue.pop_front();
        writeToFileInternal(line);
    }
    s_isWriting = false;
}

void PrintRedirect::writeToFileInternal(const QString& text)
{
    const QDateTime t = now();
    // A new day, a deleted file or a switch that failed earlier: (re)open before writing.
    if (!s_logFile || !s_logFile->exists() || t.date().toString(QStringLiteral("yyyy-MM-dd")) != s_currentDate) {
        s_logFile.reset();
        s_currentDate.clear();
        if (!createLogFile())
            return;
    }
    s_logFile->write(("[" + formatTimestamp(t) + "] " + text + "\n").toUtf8());
    s_logFile->flush();
}

void PrintRedirect::cleanOldLogs()
{
    QDir dir(logDirectory());
    if (!dir.exists())
        return;
    static const QRegularExpression name(QStringLiteral("^log_(\\d{4}-\\d{2}-\\d{2})\\.log$"));
    const QDate today = now().date();
    const auto entries = dir.entryInfoList(QDir::Files);
    for (const QFileInfo& info : entries) {
        const auto m = name.match(info.fileName());
        if (!m.hasMatch())
            continue;
        const QDate day = QDate::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid())
            continue;
        if (day.daysTo(today) > 7)
            QFile::remove(info.absoluteFilePath());
    }
}

#include "zo_log.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStandardPaths>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "zo_paths.h"

namespace velnor {

namespace {
// A name holding one of these words names a secret wherever it appears: in a query or fragment,
// as a JSON member or as a header ("refresh_token", "Signature", "security-token", "passwd",
// "AccessKeySecret", "Set-Cookie", "JSESSIONID", ...).
#define VELNOR_SECRET_WORDS "token|secret|passw|signature|key|credential|cookie|session_?id|sessid|jwt|ticket|authorization"
#define VELNOR_SECRET_KIND "(?:" VELNOR_SECRET_WORDS "|code)"
// Short names that are secrets too without holding one of the words.
#define VELNOR_SECRET_SHORT "(?:pwd|ak|sign|captcha_text)"

struct Redactors {
    // ?name=value, &name=value and #name=value (a fragment's first item); in a query the sign-in
    // login state is a secret too. A decoded value may hold blanks: it runs to the next item, a
    // quote or the end of the line.
    QRegularExpression query{QStringLiteral("([?&#](?:[^=&?#\\s\"']*" VELNOR_SECRET_KIND "[^=&?#\\s\"']*|"
                                            VELNOR_SECRET_SHORT "|state)=)[^&#\"'\\r\\n]*"),
                             QRegularExpression::CaseInsensitiveOption};
    // "name": and, in a JSON text inside a JSON string, \"name\": (the value follows).
    QRegularExpression jsonName{QStringLiteral("\"((?:[^\"\\\\]*" VELNOR_SECRET_KIND "[^\"\\\\]*|" VELNOR_SECRET_SHORT
                                               "))\"\\s*:\\s*"),
                                QRegularExpression::CaseInsensitiveOption};
    QRegularExpression jsonEscapedName{QStringLiteral("\\\\\"((?:[^\"\\\\]*" VELNOR_SECRET_KIND "[^\"\\\\]*|"
                                                      VELNOR_SECRET_SHORT "))\\\\\"\\s*:\\s*"),
                                       QRegularExpression::CaseInsensitiveOption};
    // Authorization: Bearer ...; X-Api-Key: ...; Cookie: ...; a header's value runs to the end of
    // the line. A name with "code" counts only in header form (with a hyphen), so that
    // "sendemailcode: why" in a diagnostic stays readable.
    QRegularExpression header{QStringLiteral("((?<![\\w\"'\\\\-])(?:proxy-)?(?:[\\w-]*(?:" VELNOR_SECRET_WORDS ")[\\w-]*|"
                                             "[\\w]*-[\\w-]*code[\\w-]*)\\s*:[ \\t]*)[^\\r\\n]+"),
                              QRegularExpression::CaseInsensitiveOption};
};
#undef VELNOR_SECRET_WORDS
#undef VELNOR_SECRET_KIND
#undef VELNOR_SECRET_SHORT

// Where a JSON string that starts at `i` (at its opening quote) ends, past its closing quote. In
// escaped form the quotes are \" and the string ends at the first of them.
qsizetype jsonStringEnd(const QString& s, qsizetype i, bool escaped)
{
    i += escaped ? 2 : 1;
    while (i < s.size()) {
        const QChar c = s.at(i);
        if (c == QLatin1Char('\\')) {
            if (escaped && i + 1 < s.size() && s.at(i + 1) == QLatin1Char('"'))
                return i + 2;
            i += 2;
        } else if (c == QLatin1Char('"')) {
            return i + 1;
        } else {
            ++i;
        }
    }
    return s.size();
}

bool startsJsonString(const QString& s, qsizetype i, bool escaped)
{
    return escaped ? s.mid(i, 2) == QLatin1String("\\\"") : i < s.size() && s.at(i) == QLatin1Char('"');
}

// Where the JSON value that starts at `i` ends: a string, a list or an object with all it holds
// (to the end of the text when it never closes), or a number or word.
qsizetype jsonValueEnd(const QString& s, qsizetype i, bool escaped)
{
    if (startsJsonString(s, i, escaped))
        return jsonStringEnd(s, i, escaped);
    if (i < s.size() && (s.at(i) == QLatin1Char('[') || s.at(i) == QLatin1Char('{'))) {
        int depth = 0;
        while (i < s.size()) {
            if (startsJsonString(s, i, escaped)) {
                i = jsonStringEnd(s, i, escaped);
                continue;
            }
            const QChar c = s.at(i++);
            if (c == QLatin1Char('[') || c == QLatin1Char('{'))
                ++depth;
            else if ((c == QLatin1Char(']') || c == QLatin1Char('}')) && --depth == 0)
                return i;
        }
        return s.size();
    }
    while (i < s.size()) {
        const QChar c = s.at(i);
        if (c.isSpace() || c == QLatin1Char(',') || c == QLatin1Char('}') || c == QLatin1Char(']') ||
            c == QLatin1Char('"') || c == QLatin1Char('\\'))
            break;
        ++i;
    }
    return i;
}

// Replaces the value of every member that `name` finds, whatever its type: a string keeps its
// quotes around "***", anything else becomes ***. The reply's own "code" and "errcode" numbers
// are its status and stay.
QString redactJsonMembers(const QString& text, const QRegularExpression& name, bool escaped)
{
    QString out;
    qsizetype copied = 0;
    qsizetype from = 0;
    for (;;) {
        const QRegularExpressionMatch m = name.match(text, from);
        if (!m.hasMatch())
            break;
        const qsizetype start = m.capturedEnd(0);
        const qsizetype end = jsonValueEnd(text, start, escaped);
        from = std::max(end, start + 1);
        const QString member = m.captured(1);
        const bool isString = startsJsonString(text, start, escaped);
        const bool status = !isString && (member.compare(QLatin1String("code"), Qt::CaseInsensitive) == 0 ||
                                          member.compare(QLatin1String("errcode"), Qt::CaseInsensitive) == 0);
        if (end == start || status)
            continue;
        out += QStringView(text).mid(copied, start - copied);
        const QString quote = escaped ? QStringLiteral("\\\"") : QStringLiteral("\"");
        out += isString ? quote + QStringLiteral("***") + quote : QStringLiteral("***");
        copied = end;
        if (from >= text.size())
            break;
    }
    if (copied == 0)
        return text;
    out += QStringView(text).mid(copied);
    return out;
}
}  // namespace

QString redactSecrets(const QString& text)
{
    // One set per thread: lines are printed from every thread.
    thread_local const Redactors r;
    QString out = text;
    out.replace(r.query, QStringLiteral("\\1***"));
    out = redactJsonMembers(out, r.jsonName, false);
    out = redactJsonMembers(out, r.jsonEscapedName, true);
    out.replace(r.header, QStringLiteral("\\1***"));
    return out;
}

void print(const QString& text)
{
    const QString safe = redactSecrets(text);
    // One write per line, so lines of two threads never mix on the console.
    const QByteArray bytes = safe.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    PrintRedirect::logPrint(safe);
}

void installMessageHandler()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        print(msg);
        if (type == QtFatalMsg)
            PrintRedirect::flush();  // the program ends right after this line
    });
}

}  // namespace velnor

namespace {
// Writer state. The file and its date belong to the writer thread once it runs (and to start()
// before that); the queue and the counters are shared under `s_queueMutex`.
std::atomic<bool> s_isInitialized{false};
std::unique_ptr<QFile> s_logFile;
QString s_currentDate;
QTimer* s_dateCheckTimer = nullptr;
QString s_logDirectory;
std::function<QDateTime()> s_clock;

std::mutex s_queueMutex;
std::condition_variable s_queueChanged;
std::condition_variable s_written;
std::thread s_writer;
bool s_stopping = false;
quint64 s_queuedCount = 0;
quint64 s_writtenCount = 0;
std::mutex s_fileMutex;  // held by the writer around each batch; read by currentLogPath
bool s_exitHookInstalled = false;
}  // namespace

std::deque<PrintRedirect::Entry> PrintRedirect::s_queue;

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
    stop();
    s_isInitialized = false;
    s_logFile.reset();
    s_currentDate.clear();
    delete s_dateCheckTimer;
    s_dateCheckTimer = nullptr;
    s_logDirectory.clear();
    s_clock = nullptr;
}

QString PrintRedirect::currentLogPath()
{
    flush();
    std::lock_guard<std::mutex> lock(s_fileMutex);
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

bool PrintRedirect::createLogFile(const QDateTime& t)
{
    const QString today = t.date().toString(QStringLiteral("yyyy-MM-dd"));
    if (today == s_currentDate && s_logFile)
        return true;
    const QString dir = logDirectory();
    // The log holds the user's words (questions, answers): its folder and files are the user's alone.
    if (!velnor::makeUserOnlyPath(dir, QFileInfo(dir).absolutePath())) {
        s_logFile.reset();
        s_currentDate.clear();
        return false;
    }
    auto file = std::make_unique<QFile>(dir + QStringLiteral("/log_") + today + QStringLiteral(".log"));
    const bool isNew = !file->exists();
    constexpr QFileDevice::Permissions userOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text, userOnly)) {
        s_logFile.reset();
        s_currentDate.clear();
        return false;
    }
    if (file->permissions() & ~(userOnly | QFileDevice::ReadUser | QFileDevice::WriteUser))
        file->setPermissions(userOnly);  // a file an earlier version made readable by others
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
    createLogFile(now());
    startDateCheck();
    {
        std::lock_guard<std::mutex> lock(s_queueMutex);
        s_stopping = false;
        if (!s_writer.joinable())
            s_writer = std::thread(&PrintRedirect::writerLoop);
    }
    if (!s_exitHookInstalled) {
        s_exitHookInstalled = true;
        std::atexit([] { PrintRedirect::stop(); });
    }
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
    if (s_isInitialized)
        enqueue({now(), QString(), true});
    startDateCheck();
}

void PrintRedirect::logPrint(const QString& text)
{
    if (s_isInitialized)
        enqueue({now(), text, false});
}

void PrintRedirect::enqueue(Entry entry)
{
    {
        std::lock_guard<std::mutex> lock(s_queueMutex);
        if (!s_writer.joinable())
            return;
        s_queue.push_back(std::move(entry));
        ++s_queuedCount;
    }
    s_queueChanged.notify_one();
}

void PrintRedirect::flush()
{
    std::unique_lock<std::mutex> lock(s_queueMutex);
    if (s_writer.get_id() == std::this_thread::get_id())
        return;  // a message of the writer itself: it cannot wait for its own queue
    const quint64 target = s_queuedCount;
    s_written.wait(lock, [target] { return s_writtenCount >= target || !s_writer.joinable(); });
}

void PrintRedirect::stop()
{
    std::thread writer;
    {
        std::lock_guard<std::mutex> lock(s_queueMutex);
        if (!s_writer.joinable())
            return;
        s_stopping = true;
        writer = std::move(s_writer);
    }
    s_queueChanged.notify_one();
    writer.join();  // the writer empties the queue before it ends
    s_isInitialized = false;
    s_written.notify_all();
}

void PrintRedirect::writerLoop()
{
    std::unique_lock<std::mutex> lock(s_queueMutex);
    for (;;) {
        s_queueChanged.wait(lock, [] { return s_stopping || !s_queue.empty(); });
        if (s_queue.empty())
            break;  // stopping, and everything is written
        auto batch = std::move(s_queue);
        s_queue.clear();
        lock.unlock();
        {
            std::lock_guard<std::mutex> fileLock(s_fileMutex);
            for (const Entry& entry : batch)
                writeEntry(entry);
            // One flush per batch: a burst of lines costs one write to the disk.
            if (s_logFile)
                s_logFile->flush();
        }
        lock.lock();
        s_writtenCount += batch.size();
        s_written.notify_all();
    }
}

void PrintRedirect::writeEntry(const Entry& entry)
{
    if (entry.switchDay) {
        createLogFile(entry.time);
        return;
    }
    const QDateTime& t = entry.time;
    // A new day, a deleted file or a switch that failed earlier: (re)open before writing.
    if (!s_logFile || !s_logFile->exists() || t.date().toString(QStringLiteral("yyyy-MM-dd")) != s_currentDate) {
        if (s_logFile)
            s_logFile->flush();
        s_logFile.reset();
        s_currentDate.clear();
        if (!createLogFile(t))
            return;
    }
    s_logFile->write(("[" + formatTimestamp(t) + "] " + entry.text + "\n").toUtf8());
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

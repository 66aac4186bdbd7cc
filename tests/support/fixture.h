#pragma once
// What most tests need: the stand-in on an ephemeral port, a throwaway profile (preferences,
// credential file, Documents folder) and a service client pointed at the stand-in.

#include "service/zo_api.h"
#include "standin.h"

#include <QCoro/QCoroTask>
#include <QFloat16>  // QCOMPARE on JSON values weighs the qfloat16 overload: it must be complete
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace testsupport {

// Points preferences and the Documents folder at a fresh temporary folder.
class Profile {
public:
    Profile();
    QString dir() const { return m_dir.path(); }
    QString documents() const { return m_dir.path() + QStringLiteral("/Documents"); }

private:
    QTemporaryDir m_dir;
};

// A running stand-in (HTTPS with its test CA trusted, or plain HTTP) and a client for it.
class ServiceFixture {
public:
    explicit ServiceFixture(bool tls = true);
    ~ServiceFixture();

    standin::Standin standin;
    Profile profile;
    std::unique_ptr<Velnor_API> api;

    // Signs the demo account in (without a captcha) and gives the client its token and the
    // account's name, e-mail and recording key.
    QString signInDemo();
    QString host() const { return QString::fromStdString(standin.host()); }
};

// Counts the replies a client has finished with. The code awaiting a reply runs inside the
// reply's finished signal, so once the count has moved on, that code has run: a test waits on it
// to know that a reply has been handled (a late one, a refusal) and then checks what it changed.
class FinishedReplies {
public:
    explicit FinishedReplies(Velnor_API* api);
    // All replies since the counter was made, or those to one path.
    int count(const QString& path = {}) const;

private:
    QObject m_context;
    QStringList m_paths;
};

// The requests (to one path, or all) that the network clients of `owner` (a service client, a
// widget with a client of its own) sent and have not finished with. An action sends its request
// before it returns, so right after it none under way, and none more seen by the stand-in, shows
// that it sent nothing; and once none is under way, every reply has been handled.
int requestsUnderWay(const QObject* owner, const QString& path = {});

// Runs a task to its end on the event loop and returns its value (ctest's time-out bounds it).
template <class T>
T wait(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

}  // namespace testsupport

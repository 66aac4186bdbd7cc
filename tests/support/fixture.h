#pragma once
// What most tests need: the stand-in on an ephemeral port, a throwaway profile (preferences,
// credential file, Documents folder) and a service client pointed at the stand-in.

#include "common/zo_api.h"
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

    // Signs the demo account in (without a captcha) and gives the client its token.
    QString signInDemo();
    QString host() const { return QString::fromStdString(standin.host()); }
};

// Runs a task to its end on the event loop and returns its value (ctest's time-out bounds it).
template <class T>
T wait(QCoro::Task<T>&& task)
{
    return QCoro::waitFor(std::move(task));
}

}  // namespace testsupport

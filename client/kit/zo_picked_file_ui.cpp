/*
 * Checks or reads picked files on a worker thread, within a size bound, and turns each refusal
 * into a log line and a message for the user. zoCheckPickedFiles and zoReadPickedFile wait for the
 * worker, then hand the readable paths or the bytes back to the caller. The context is held in a
 * QPointer over the wait: once it has gone no message is shown, but refusals are still logged and
 * the result is still returned.
 */
#include "zo_picked_file_ui.h"

#include "zo_common_dialogs.h"
#include "service/zo_log.h"
#include "gen_l10n/app_localizations.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

namespace {

// A bound as people write it: "20 MB", "1.5 MB", "64 KB", "63 bytes".
QString sizeText(qint64 bytes)
{
    const auto amount = [](qint64 n, qint64 unit) {
        // Whole amounts get no decimals: 20971520 bytes divide evenly by the MB unit and give 20,
        // while 1572864 leave a remainder and give 1.5.
        return n % unit == 0 ? QString::number(n / unit) : QString::number(double(n) / double(unit), 'f', 1);
    };
    if (bytes >= 1024 * 1024)
        return amount(bytes, 1024 * 1024) + QStringLiteral(" MB");
    if (bytes >= 1024)
        return amount(bytes, 1024) + QStringLiteral(" KB");
    return zhen(QStringLiteral("%1 字节"), QStringLiteral("%1 bytes")).arg(bytes);
}

void logRefusal(const QString& path, const velnor::PickedFileCheck& check)
{
    // Path and error go in with a single arg call, which does not search inserted text for
    // placeholders, so a path that contains %3 stays as it is.
    velnor::print(QStringLiteral("picked file not read (%1): %2 %3").arg(int(check.problem)).arg(velnor::visibleFileText(path), check.error));
}

}  // namespace

QString zoPickedFileName(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // A path that ends in a slash has no file name; the whole path is shown then, so the message
    // still names something.
    return velnor::visibleFileText(name.isEmpty() ? path : name);
}

QString zoPickedFileRefusal(const QString& path, const velnor::PickedFileCheck& check)
{
    using P = velnor::PickedFileProblem;
    const QString name = zoPickedFileName(path);
    switch (check.problem) {
    case P::None:
        return QString();
    case P::Missing:
        return zhen(QStringLiteral("找不到文件：%1"), QStringLiteral("The file cannot be found: %1")).arg(name);
    case P::Folder:
        return zhen(QStringLiteral("“%1”是文件夹，请选择文件"), QStringLiteral("\"%1\" is a folder; please choose a file")).arg(name);
    case P::NotRegular:
        return zhen(QStringLiteral("“%1”不是普通文件（而是管道、设备或套接字），无法读取"),
                    QStringLiteral("\"%1\" is not a regular file (it is a pipe, a device or a socket) and cannot be read"))
            .arg(name);
    case P::TooLarge:
        return zhen(QStringLiteral("文件太大（最大 %2）：%1"), QStringLiteral("The file is too large (at most %2): %1"))
            .arg(name, sizeText(check.bound));
    // This problem, like any value without a case above, gets the general text after the switch.
    case P::Unreadable:
        break;
    }
    const QString text = zhen(QStringLiteral("无法读取文件：%1"), QStringLiteral("Cannot read the file: %1")).arg(name);
    // The system's own words say why (no permission, an input/output error).
    return check.error.isEmpty() ? text : text + QStringLiteral(" (") + velnor::visibleFileText(check.error) + QLatin1Char(')');
}

void zoShowPickedFileRefusal(QWidget* context, const QString& text)
{
    ShowMessage(zhen(QStringLiteral("错误"), QStringLiteral("Error")), text, false, {}, context);
}

// The list check with one path: it also logs and shows a refusal, and the path is readable if it
// comes back.
QCoro::Task<bool> zoCheckPickedFile(QWidget* context, QString path, qint64 bound)
{
    QCoro::Task<QStringList> checking = zoCheckPickedFiles(context, QStringList{path}, bound);
    const QStringList readable = co_await std::move(checking);
    co_return !readable.isEmpty();
}

QCoro::Task<QStringList> zoCheckPickedFiles(QWidget* context, QStringList paths, qint64 bound)
{
    QPointer<QWidget> guard(context);
    // The worker has its own copies of the paths and the bound and touches no widget. It adds one
    // check for each path in the same order, so checks[i] belongs to paths[i] below.
    QFuture<QList<velnor::PickedFileCheck>> checking = QtConcurrent::run([paths, bound] {
        QList<velnor::PickedFileCheck> checks;
        for (const QString& path : paths)
            checks << velnor::checkPickedFile(path, bound);
        return checks;
    });
    const QList<velnor::PickedFileCheck> checks = co_await checking;
    QStringList readable;
    QStringList refusals;
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (checks[i]) {
            readable << paths[i];
            continue;
        }
        logRefusal(paths[i], checks[i]);
        refusals << zoPickedFileRefusal(paths[i], checks[i]);
    }
    // All refusals share one message, a line for each file, so that several bad files do not open
    // several dialogs.
    if (guard && !refusals.isEmpty())
        zoShowPickedFileRefusal(guard, refusals.join(QLatin1Char('\n')));
    co_return readable;
}

QCoro::Task<std::optional<QByteArray>> zoReadPickedFile(QWidget* context, QString path, qint64 bound)
{
    QPointer<QWidget> guard(context);
    QFuture<velnor::PickedFileRead> reading = QtConcurrent::run([path, bound] { return velnor::readPickedFile(path, bound); });
    velnor::PickedFileRead read = co_await reading;
    if (read.check)
        co_return std::move(read.bytes);
    logRefusal(path, read.check);
    if (guard)
        zoShowPickedFileRefusal(guard, zoPickedFileRefusal(path, read.check));
    // A refusal is nullopt and not an empty array, so that a caller can tell it from a file
    // without bytes.
    co_return std::nullopt;
}

// Multipart form uploads with progress. A file given by path is streamed from disk.

#include "zo_api.h"
#include "zo_api_ops.h"
#include "zo_log.h"
#include "zo_picked_file.h"
#include "zo_tls.h"

#include <QCoroNetworkReply>
#include <QFile>
#include <QHttpMultiPart>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

using velnor::print;

namespace {

// A file name inside a quoted header value: quotes, backslashes and line breaks cannot end it.
QString quotedName(QString name)
{
    name.replace(QLatin1Char('\\'), QLatin1Char('_'));
    name.replace(QLatin1Char('"'), QLatin1Char('_'));
    name.replace(QLatin1Char('\r'), QLatin1Char('_'));
    name.replace(QLatin1Char('\n'), QLatin1Char('_'));
    return QLatin1Char('"') + name + QLatin1Char('"');
}

QHttpPart textPart(const Velnor_API::FormField& field)
{
    QHttpPart part;
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=%1").arg(quotedName(field.name)));
    part.setBody(field.text.toUtf8());
    return part;
}

}  // namespace

QCoro::Task<ApiReply> Velnor_API::uploadForm(UploadSpec spec)
{
    ApiReply out;
    // Every upload is asked for the account signed in, and ends with it.
    if (droppingAccountWork()) {
        const DroppedLater later;
        co_await later;
        co_return droppedReply(spec.path);
    }
    if (spec.withToken)
        spec.query.emplace_back(QStringLiteral("access_token"), accessToken);
    const QString url = buildUrl(spec.path, spec.query);

    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    for (const FormField& f : spec.fields)
        form->append(textPart(f));
    if (spec.file) {
        QHttpPart part;
        part.setHeader(QNetworkRequest::ContentDispositionHeader,
                       QStringLiteral("form-data; name=%1; filename=%2")
                           .arg(quotedName(spec.file->name), quotedName(spec.file->fileName))
                           .toUtf8());
        part.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        if (!spec.file->path.isEmpty()) {
            // Sent in pieces, so of any size; but only a regular file, opened without waiting:
            // a pipe or a device put in the picked file's place is refused, not read for ever.
            auto* file = new QFile(form);
            if (const velnor::PickedFileCheck opened = velnor::openPickedFile(spec.file->path, velnor::kNoPickedBound, *file);
                !opened) {
                out.error = QStringLiteral("cannot read %1: %2")
                                .arg(spec.file->path, opened.error.isEmpty() ? QStringLiteral("not a regular file") : opened.error);
                print(QStringLiteral("upload failed: %1").arg(out.error));
                delete form;
                co_return out;
            }
            part.setBodyDevice(file);
        } else {
            part.setBody(spec.file->bytes);
        }
        form->append(part);
    }

    velnor::trustConfiguredCertificates();
    QNetworkRequest req(QUrl::fromEncoded(url.toUtf8(), QUrl::StrictMode));
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = httpClient->post(req, form);
    form->setParent(reply);
    const Progress progress = spec.progress;
    const QString label = spec.label;
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [progress, label](qint64 sent, qint64 all) {
        if (all <= 0)
            return;
        const double fraction = double(sent) / double(all);
        print(QStringLiteral("%1 %2 %3 %4").arg(label).arg(fraction).arg(sent).arg(all));
        if (progress)
            progress(fraction);
    });
    readReplyBodyInPieces(reply, replyBodyLimit);
    QPointer<Velnor_API> self(this);
    const int signOutsAtStart = signOuts;
    endWithAccountOf(this, reply);
    co_await reply;
    if (self && self->signOuts != signOutsAtStart) {
        reply->deleteLater();
        co_return droppedReply(spec.path);
    }
    co_return readReply(reply, spec.expectJson, QStringLiteral("upload"), url, replyBodyLimit);
}

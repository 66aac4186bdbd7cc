// The messages of the open Smart Chat: sending, the streamed answer, stop, delete, copy and the
// two exports.

#include "zo_chat_state.h"

#include "zo_chat_reply.h"

#include "service/zo_api.h"
#include "service/zo_common_cipher.h"
#include "kit/zo_busy.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_toast.h"
#include "service/zo_log.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"

#include <QDateTime>
#include <limits>

using namespace chat_tree;
using velnor::print;

namespace {

// The service answers the stop through the reply stream; its own answer is not needed.
QCoro::Task<> askStop(Velnor_API* api, QString respid)
{
    co_await api->stopchat(respid);
}

}  // namespace

bool Velnor_ChatState::sendmessage(const QString& text)
{
    // Sending is offered only with a chat open and no answer streaming.
    if (!canSend())
        return false;
    if (text.isEmpty()) {
        ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                    zhen(QStringLiteral("发送内容不能为空"), QStringLiteral("Sent content cannot be empty")), false, {},
                    context());
        redrawRight();
        return false;
    }
    const int run = ++m_sendRun;
    setSending(true);
    Json pending{{"content", ""},
                 {"id", PendingRecordId},
                 {"model", toStd(selectedModel)},
                 {"prompt_template", toStd(zhen(QStringLiteral("普通聊天"), QStringLiteral("Normal Chat")))},
                 {"request", toStd(text)},
                 {"created_time", toStd(getcurrenttime())}};
    if (!api->chatMessages.is_array())
        api->chatMessages = Json::array();
    api->chatMessages.push_back(std::move(pending));
    pieceCount = 0;
    replyText.clear();
    emit replyStream(replyText);
    redrawRight();
    emit scrollToEnd();

    QPointer<Velnor_ChatState> self(this);
    // The reply has ended once the client has finished with the callback, whatever ended it.
    Velnor_API::StreamCallback callback = Velnor_API::withEnd(
        [self, run](QString line) { return onReplyLine(self, run, std::move(line)); },
        [self, run] {
            if (self)
                self->onReplyEnded(run);
        });
    velnor::startTask(api->sendmessage(text, currentNodeId - ChatNodeOffset, selectedModel, std::move(callback)));
    return true;
}

QCoro::Task<> Velnor_ChatState::onReplyLine(QPointer<Velnor_ChatState> self, int run, QString line)
{
    if (!self || run != self->m_sendRun)
        co_return;
    Velnor_ChatState& s = *self;
    ++s.pieceCount;
    const std::optional<chat_reply::Line> reply = chat_reply::readLine(line);
    if (!reply)
        co_return;  // malformed: not a line of the answer
    Json& records = s.api->chatMessages;
    Json* last = records.is_array() && !records.empty() ? &records.back() : nullptr;
    if (reply->code == 1) {
        if (!s.isSending)
            co_return;
        auto typing = [&s](const char* what) {
            print(QLatin1String(what) + QString::number(s.pieceCount) + QStringLiteral(" --- ")
                  + QString::number(QDateTime::currentMSecsSinceEpoch()));
        };
        typing("start typing ---- ");
        if (reply->respId)
            s.lastRespId = *reply->respId;
        if (last) {
            // The piece is added to the record and to the text shown, each in place: a long
            // reply is not copied again for every piece.
            Json& content = (*last)["content"];
            if (!content.is_string())
                content = std::string();
            content.get_ref<std::string&>() += toStd(reply->content);
            s.replyText += reply->content;
        }
        // Only the reply's own row shows it; the other records stay as they are.
        emit s.replyStream(s.replyText);
        typing("end typing ---- ");
        co_return;
    }
    if (reply->code == 0) {
        if (!s.isSending)
            co_return;
        print(QStringLiteral("receive completed!----") + line);
        // The answered record takes its id now: once sending ends, a next question may follow it.
        if (last && reply->msgId)
            (*last)["id"] = *reply->msgId;
        s.isSending = false;
        // A chat id that leaves no room for the tree's offset names no chat.
        const std::optional<int> chatId = reply->chatId;
        const bool chatIdUsable = chatId && *chatId >= 0 && *chatId <= std::numeric_limits<int>::max() - ChatNodeOffset;
        TreeNodePtr node = s.currentNodeId == UnsavedChatId ? s.getnode(UnsavedChatId) : nullptr;
        if (node && chatIdUsable) {
            node->label = reply->chatName;
            node->id = *chatId + ChatNodeOffset;
            s.currentNodeId = node->id;
            // The row keeps its plain face: the menu comes with the next load of the tree.
            TreeNodeData* group = node->parent;
            if (group && group->id == UngroupedRootId) {
                group->expanded = true;
            } else if (group) {
                const int groupId = group->id;
                co_await s.api->addchattogroup(*chatId, groupId);
                if (!self)
                    co_return;
            }
        }
        self->redrawBoth();
        co_return;
    }
    // A refusal of the request (it comes instead of the answer, with a code of its own) ends the
    // answer as a failure does, with the service's reason.
    if (reply->code < 0 || !reply->msg.isEmpty())
        s.failReply(reply->msg);
}

void Velnor_ChatState::failReply(const QString& msg)
{
    if (!isSending)
        return;
    setSending(false);
    redrawRight();
    QPointer<Velnor_ChatState> self(this);
    const QString text = zhen(QStringLiteral("错误"), QStringLiteral("Error"))
                         + zhen(QStringLiteral("信息"), QStringLiteral("Information")) + QStringLiteral(":") + msg;
    ShowMessage(zhen(QStringLiteral("错误"), QStringLiteral("Error")), text, false,
                [self, msg](int result) {
                    if (!self || result != MessageResult::Confirm)
                        return;
                    Json& records = self->api->chatMessages;
                    if (records.is_array() && !records.empty())
                        records.back()["content"] = toStd(msg);
                    self->redrawRight();
                },
                context());
}

void Velnor_ChatState::onReplyEnded(int run)
{
    // A reply that ended without its closing line (or an error line) still ends the sending
    // state, so the tab takes input again.
    if (run == m_sendRun && isSending)
        failReply(zhen(QStringLiteral("回复意外结束"), QStringLiteral("The reply ended unexpectedly")));
}

void Velnor_ChatState::stop()
{
    if (!isSending)
        return;
    velnor::startTask(askStop(api, lastRespId));
}

void Velnor_ChatState::copy(const QString& text)
{
    copymsg(text, context());
}

void Velnor_ChatState::delmsg(const Json& record, QWidget* control)
{
    if (zoIsBusy(control))
        return;
    QPointer<QWidget> asker(control);
    QPointer<Velnor_ChatState> self(this);
    ShowMessage(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")),
                zhen(QStringLiteral("是否删除记录"), QStringLiteral("Delete record")), true,
                [self, record, asker](int result) {
                    if (result == MessageResult::Confirm && self)
                        self->startFor(asker, [self, record] { return self->removeRecord(record); });
                },
                context());
}

QCoro::Task<> Velnor_ChatState::removeRecord(Json record)
{
    QPointer<Velnor_ChatState> self(this);
    const int msgid = record.value("id", PendingRecordId);
    const bool ok = co_await api->delmsg(msgid);
    if (!self)
        co_return;
    if (!ok) {
        ShowToast(zhen(QStringLiteral("删除记录失败"), QStringLiteral("Failed to delete record")), context());
        co_return;
    }
    Json& records = api->chatMessages;
    if (records.is_array()) {
        for (auto it = records.begin(); it != records.end(); ++it) {
            if (*it == record) {
                records.erase(it);
                break;
            }
        }
    }
    redrawRight();
    ShowToast(zhen(QStringLiteral("删除记录成功"), QStringLiteral("Record deleted successfully")), context());
}

// ------------------------------------------------------------------------------------------------
// Exports

QString Velnor_ChatState::exportUrl(bool pdf) const
{
    const QString path = pdf ? QStringLiteral("/getpdf") : QStringLiteral("/getmd");
    return api->buildUrl(path, {{QStringLiteral("chatid"), QString::number(currentNodeId - ChatNodeOffset)},
                                {QStringLiteral("access_token"), api->accessToken}});
}

QCoro::Task<bool> Velnor_ChatState::ExportMD()
{
    return exportChat(false);
}

QCoro::Task<bool> Velnor_ChatState::ExportPDF()
{
    return exportChat(true);
}

namespace {

// The service answers a refused export with a JSON error object instead of the document.
bool isErrorObject(const QByteArray& head, const QString& contentType)
{
    if (contentType.contains(QLatin1String("json"), Qt::CaseInsensitive))
        return true;
    const QByteArray trimmed = head.trimmed();
    if (!trimmed.startsWith('{'))
        return false;
    const Json obj = parseJson(trimmed);
    return obj.is_object() && (obj.contains("code") || obj.contains("errcode") || obj.contains("msg"));
}

bool isMarkdownDocument(const QByteArray& head, const QString& contentType)
{
    return !isErrorObject(head, contentType);
}

bool isPdfDocument(const QByteArray& head, const QString&)
{
    return head.startsWith("%PDF-");
}

}  // namespace

QCoro::Task<bool> Velnor_ChatState::exportChat(bool pdf)
{
    print(pdf ? QStringLiteral("Export PDF") : QStringLiteral("Export Markdown"));
    QPointer<Velnor_ChatState> self(this);
    const QString url = exportUrl(pdf);
    const QString name = pdf ? QStringLiteral("download.pdf") : QStringLiteral("download.md");
    DownloadCheck check = pdf ? DownloadCheck(isPdfDocument) : DownloadCheck(isMarkdownDocument);
    QCoro::Task<bool> download = downloadFile(url, name, downloadUi, std::move(check));
    const bool ok = co_await std::move(download);
    if (!self)
        co_return ok;
    const QString text = ok ? zhen(QStringLiteral("下载成功"), QStringLiteral("Download successful"))
                            : zhen(QStringLiteral("下载失败"), QStringLiteral("Download failed"));
    ShowToast(text, context());
    co_return ok;
}

#pragma once
// The records of a bot conversation and what is done to them without a screen: the messages
// (`BotChatMessage`), the attachments of the next message (`BotAttachment`), the request body,
// the reply lines and the text measurements of a bubble.

#include "service/zo_json.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace botchat {

// "yyyy-MM-dd HH:mm:ss" in local time; the year is not padded.
QString formatDateTime(const QDateTime& time);

// {"src", "content_type": "TEXT", "content", "time"}; no "time" when `time` is empty.
Json textMessage(const char* src, const QString& content, const QString& time);

// The extensions the file picker offers, lower case.
const QStringList& attachmentExtensions();
// "document" for pdf, docx and pptx; "audio" for wav, mp3, m4a and ogg; "image" otherwise.
// The extension is compared in lower case.
QString attachmentType(const QString& fileName);
// {"filename", "url": "", "type", "uploading": true, "progress": 0.0}.
Json newAttachment(const QString& fileName, const QString& type);

// The text shown in the user's bubble: the text alone without attachments, otherwise the text,
// a blank line and one markdown line per attachment.
QString shownContent(const QString& text, const Json& attachments);
// {"prompt": text}, plus "files": the attachments when there are any.
Json requestBody(const QString& text, const Json& attachments);

// Applies one line of a bot's streamed reply to the reply record. Returns false when the line
// changes nothing (not JSON, no numeric "code", or a code the panel does not use).
bool applyReplyLine(Json& reply, const QString& line);

// The text of a record without images, audio tags and bare URLs; links keep their target.
QString removeImagesAudioAndLinks(const QString& text);
// Group 1 of every match of `(?<!\!)\[(.*?)\]`, in order.
QStringList extractAllLinkTextsBetweenBrackets(const QString& text);
bool hasAudioTag(const QString& text);
bool hasImage(const QString& text);
bool hasLinkText(const QString& text);

}  // namespace botchat

#pragma once
// A markdown view as a chat shows a reply, and the long texts of one piece over and over that the
// benches give it.

#include "markdown/zo_markdown_view.h"

#include <QCoreApplication>
#include <QPointer>
#include <QScrollArea>
#include <QString>

namespace bench {

// `piece` over and over, to at least `chars` characters.
inline QString repeatedTo(const QString& piece, qsizetype chars)
{
    QString text;
    text.reserve(chars + piece.size());
    while (text.size() < chars)
        text += piece;
    return text;
}

// A view in a scroll area of a chat's size that fits it to its width, shown.
struct ChatView {
    explicit ChatView(const MarkdownConfig& config)
    {
        frame.setWidgetResizable(true);
        view = new Zo_MarkdownView(config);
        frame.setWidget(view);
        frame.resize(760, 900);
        frame.show();
        QCoreApplication::processEvents();
    }
    QScrollArea frame;
    QPointer<Zo_MarkdownView> view;
};

}  // namespace bench

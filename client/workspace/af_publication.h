#pragma once
// The publication switches of API plugins, flows and bots. The publication state is one text:
// empty for private, "PUBLISHED" or "SHARED". "发布" (publish) is on while the state is published or
// shared; "公开" (make public) is on while it is shared and can be switched only while it is not
// private. The bot form shows both labels in Chinese in both interface languages; the plugin
// editor and the flow designer show them in the interface language ("Publish", "Make Public").

#include <QString>

class QBoxLayout;
class QCheckBox;
class QWidget;

// The state after "发布" was switched on or off.
QString afStateAfterPublish(bool on);
// The state after "公开" was switched on or off; a private state stays private.
QString afStateAfterPublic(const QString& state, bool on);

struct AfPublicationSwitches {
    QCheckBox* publish = nullptr;
    QCheckBox* makePublic = nullptr;

    // Shows `state` on the switches; "公开" is enabled only while the state is not private.
    void show(const QString& state) const;
};

// The labels in the interface language (translated) or in Chinese.
QString afPublishLabel(bool translated);
QString afPublicLabel(bool translated);

// The two switches, labelled, in a row of their own at the end of `column`; the page connects them.
AfPublicationSwitches afPublicationRow(QWidget* host, QBoxLayout* column, bool translated = false);

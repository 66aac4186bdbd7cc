#pragma once
// What the headset button opens until the voice conversation page exists: a page with a way back.

#include <QWidget>

class Velnor_API;

class Velnor_AppAudioPlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit Velnor_AppAudioPlaceholder(Velnor_API* api, QWidget* parent = nullptr);

signals:
    void leave();
};

#pragma once
// The audio-server client: one TCP connection of framed messages. The service client owns the
// one instance and relays its four events to the listeners a screen installs.

#include <QByteArray>
#include <QString>
#include <functional>

class AudioServer {
public:
    std::function<void(int type, int flag, const QByteArray& payload)> dataCallback;
    std::function<void(bool ok)> connectCallback;
    std::function<void(const QString& error)> errorCallback;
    std::function<void()> closeCallback;
};

#pragma once
// The recordings tab and the profile tab until their screens are built: a plain page each. The
// profile placeholder already offers signing out.

#include <QWidget>

class Velnor_API;

class Velnor_FileList : public QWidget {
public:
    Velnor_FileList(Velnor_API* api, const QString& deviceId, const QString& deviceType, QWidget* parent = nullptr);
};

class Velnor_MeContainer : public QWidget {
public:
    Velnor_MeContainer(Velnor_API* api, QWidget* parent = nullptr);
};

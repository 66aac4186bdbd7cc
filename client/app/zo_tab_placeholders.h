#pragma once
// The recordings tab until its screen is built: a plain page.

#include <QWidget>

class Velnor_API;

class Velnor_FileList : public QWidget {
public:
    Velnor_FileList(Velnor_API* api, const QString& deviceId, const QString& deviceType, QWidget* parent = nullptr);
};

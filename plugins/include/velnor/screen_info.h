#pragma once
// Screen information: the view's size in physical pixels and the device description.

#include <QObject>
#include <QSize>
#include <QString>

class QWidget;

namespace velnor {

class ScreenInfo : public QObject {
public:
    using QObject::QObject;
    virtual QSize viewPhysicalSize() const = 0;
    virtual QString deviceInfo() const = 0;
};

class QtScreenInfo : public ScreenInfo {
public:
    explicit QtScreenInfo(QWidget* window, QObject* parent = nullptr);
    QSize viewPhysicalSize() const override;
    QString deviceInfo() const override;

private:
    QWidget* m_window;
};

}  // namespace velnor

#pragma once
// A determinate progress ring bound to an observable value, as shown at the end of a recording's
// row while it uploads.

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>

// An observable fraction from 0 to 1; every change is announced.
class ZoValueNotifier : public QObject {
    Q_OBJECT
public:
    explicit ZoValueNotifier(double value = 0.0) : m_value(value) {}
    double value() const { return m_value; }
    void setValue(double value);

signals:
    void changed(double value);

private:
    double m_value;
};

class ProgressIndicatorWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int kStrokeWidth = 10;
    static constexpr int kDiameter = 36;

    ProgressIndicatorWidget(std::shared_ptr<ZoValueNotifier> notifier, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {kDiameter, kDiameter}; }
    // The value drawn, from 0 to 1.
    double shownValue() const { return m_shown; }

protected:
    void paintEvent(QPaintEvent*) override;
    void showEvent(QShowEvent*) override;
    void hideEvent(QHideEvent*) override;

private:
    void listen(bool on);
    std::shared_ptr<ZoValueNotifier> m_notifier;
    QMetaObject::Connection m_connection;
    double m_shown = 0.0;
};

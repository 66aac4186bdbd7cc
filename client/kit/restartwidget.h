#pragma once
// The root of the user interface; restartApp() discards every page and builds it anew.

#include <QPointer>
#include <QWidget>
#include <functional>

class RestartWidget : public QWidget {
    Q_OBJECT
public:
    using Builder = std::function<QWidget*(QWidget* parent)>;
    explicit RestartWidget(Builder builder, QWidget* parent = nullptr);

    // Finds the nearest RestartWidget above `context` and rebuilds it; nothing happens without one.
    static void restartApp(QWidget* context);
    void restart();
    QWidget* child() const { return m_child; }
    int generation() const { return m_generation; }

signals:
    void restarted();

private:
    Builder m_builder;
    QPointer<QWidget> m_child;
    int m_generation = 0;
};

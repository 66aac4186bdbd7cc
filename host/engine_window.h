#pragma once
// The program's one main window: it loads the app from data/, registers the plugins,
// and shows itself once the app has rendered its first frame.

#include "velnor/engine.h"

#include <QElapsedTimer>
#include <QLibrary>
#include <QWidget>

namespace velnor {

class EngineWindow : public QWidget, public Engine {
public:
    EngineWindow(QString appLibraryPath, QStringList arguments);
    // Loads and starts the app; false when the app library or its root cannot be created.
    bool create();

    QWidget* view() override { return m_view; }
    QStringList arguments() const override { return m_arguments; }
    void setErrorHandler(std::function<void(const QString&, const QString&)> handler) override;
    void reportError(const QString& error, const QString& trace) const;

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    // The program ends with its main window, with every other window it opened.
    void closeEvent(QCloseEvent* e) override;

private:
    void renderFirstFrame();
    void onFirstFramePainted();

    QString m_appLibraryPath;
    QStringList m_arguments;
    QLibrary m_library;
    QWidget* m_view = nullptr;
    bool m_firstFramePainted = false;
    std::function<void(const QString&, const QString&)> m_errorHandler;
};

}  // namespace velnor

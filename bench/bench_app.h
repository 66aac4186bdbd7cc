#pragma once
// The application of a bench that shows widgets and keeps files: drawn on the display where there
// is one (scripts/bench runs the benches under Xvfb) and offscreen where there is none, with a
// Documents folder of the run's own, removed when the run ends. Large blocks are mapped on their
// own, as the program starts.

#include "service/zo_memory.h"
#include "service/zo_paths.h"

#include <QApplication>
#include <QString>
#include <QTemporaryDir>

namespace bench {

class AppWithDocuments {
public:
    AppWithDocuments(int& argc, char** argv) : m_app(offscreenWithoutDisplay(argc), argv)
    {
        zoMapLargeBlocks();
        velnor::setDocumentsDir(m_documents.path());
    }
    QString documents() const { return m_documents.path(); }

private:
    // Chooses the platform before the application starts; passes `argc` on.
    static int& offscreenWithoutDisplay(int& argc)
    {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM") && !qEnvironmentVariableIsSet("DISPLAY"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        return argc;
    }

    QApplication m_app;
    QTemporaryDir m_documents;
};

}  // namespace bench

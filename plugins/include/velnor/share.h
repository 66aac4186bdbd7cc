#pragma once
// The system share: hands saved files to the desktop. On a desktop without a share sheet the
// folder that holds the file is opened in the file manager.

#include <QObject>
#include <QStringList>

namespace velnor {

class Share : public QObject {
public:
    using QObject::QObject;
    // False when the desktop took nothing.
    virtual bool shareFiles(const QStringList& paths) = 0;
};

class QtShare : public Share {
public:
    using Share::Share;
    bool shareFiles(const QStringList& paths) override;
};

}  // namespace velnor

// fuzz-sources: client/workspace/diagram/elements/flow_document.cpp client/workspace/diagram/elements/dashboard.cpp client/workspace/diagram/elements/flow_element.cpp client/workspace/diagram/elements/connection_params.cpp client/workspace/diagram/elements/flow_types.cpp client/workspace/diagram/elements/grid_background_params.cpp client/service/zo_log.cpp client/service/zo_paths.cpp client/service/zo_picked_file.cpp
// fuzz-runs: 14000
// The flow document reader and writer: any text is either refused with a reason, leaving the
// dashboard as it was, or read; a read document survives saving and reading again unchanged.

#include "workspace/diagram/elements/dashboard.h"
#include "workspace/diagram/elements/flow_document.h"
#include "fuzz_support.h"

#include <QFile>
#include <QTemporaryDir>

FUZZ_TARGET(data, size)
{
    static QTemporaryDir dir;
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));

    Dashboard first;
    const FlowResult read = first.loadDashboardFromString(text);
    if (!read) {
        FUZZ_CHECK(!read.error.isEmpty());
        FUZZ_CHECK(first.elements.empty());
        return 0;
    }
    QString saved;
    try {
        saved = first.prettyJson();
    } catch (const FlowDocumentError&) {
        FUZZ_CHECK(!"a document that was read cannot be written");
    }

    // Read again from the text: the same document.
    Dashboard second;
    FUZZ_CHECK(second.loadDashboardFromString(saved));
    FUZZ_CHECK(second.prettyJson() == saved);

    // Through a file: what is written is the text, and it reads back with the same elements.
    const QString path = dir.filePath(QStringLiteral("fuzz.flow"));
    FUZZ_CHECK(first.saveDashboard(path));
    QFile file(path);
    FUZZ_CHECK(file.open(QIODevice::ReadOnly));
    FUZZ_CHECK(file.readAll() == saved.toUtf8());
    Dashboard third;
    FUZZ_CHECK(third.loadDashboard(path));
    FUZZ_CHECK(third.elements.size() == first.elements.size());
    for (size_t i = 0; i < first.elements.size(); ++i) {
        FUZZ_CHECK(third.elements[i]->id == first.elements[i]->id);
        FUZZ_CHECK(third.elements[i]->toMap()["data"] == first.elements[i]->toMap()["data"]);
    }
    return 0;
}

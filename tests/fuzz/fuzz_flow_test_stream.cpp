// fuzz-sources: client/workspace/af_flow_test_stream.cpp
// fuzz-runs: 3700
// The lines of a flow's streamed test run: whatever the service streams, a line is shown, replaces
// the growing text or is held for the next one; a held line is never the text of a later step on
// its own, and a text piece of an ordinary line is shown exactly.

#include "workspace/af_flow_test_stream.h"
#include "service/zo_json.h"
#include "fuzz_support.h"

#include <QList>

FUZZ_TARGET(data, size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    FlowTestStream stream;
    QStringList shown;
    bool held = false;
    for (const QByteArray& raw : bytes.split('\n')) {
        const QString line = QString::fromUtf8(raw);
        const FlowTestStream::Step step = stream.onLine(line);
        const Json object = parseJson(line.toUtf8());
        switch (step.kind) {
        case FlowTestStream::Step::Kind::None:
            // Only a line that is no JSON object (alone), or one whose data is no text (after
            // repeat lines), shows nothing.
            FUZZ_CHECK(!object.is_object() || !(object.contains("data") && object["data"].is_string()));
            held = held || !object.is_object();
            break;
        case FlowTestStream::Step::Kind::Append:
            shown << step.text;
            break;
        case FlowTestStream::Step::Kind::ReplaceLast:
            FUZZ_CHECK(!shown.isEmpty());
            shown.last() = step.text;
            break;
        }
        // An ordinary text line, read by itself, shows its text exactly.
        if (!held && object.is_object() && !object.contains("repeat") && object.contains("data") &&
            object["data"].is_string())
            FUZZ_CHECK(step.kind == FlowTestStream::Step::Kind::Append &&
                       step.text == toQString(object["data"].get<std::string>()));
        if (step.kind != FlowTestStream::Step::Kind::None)
            held = false;
    }
    return 0;
}

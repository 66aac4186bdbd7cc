#include "af_flow_test_stream.h"

#include "service/zo_json.h"

FlowTestStream::Step FlowTestStream::onLine(const QString& line)
{
    Step step;
    // A line that did not read as JSON is tried once more together with the next one; when
    // that fails as well, it is dropped and the new line is read by itself.
    Json object = parseJson((m_buffer + line).toUtf8());
    if (!object.is_object() && !m_buffer.isEmpty()) {
        m_buffer.clear();
        object = parseJson(line.toUtf8());
    }
    if (!object.is_object()) {
        m_buffer = line;
        return step;
    }
    m_buffer.clear();

    static const Json none;
    const auto dataIt = object.find("data");
    const Json& data = dataIt == object.end() ? none : *dataIt;
    QString shown;
    if (data.is_string()) {
        shown = toQString(data.get_ref<const std::string&>());
        m_repeat = object.contains("repeat");
        if (m_repeat) {
            if (m_repeatText.isEmpty()) {
                m_repeatText = jsonValueText(object, "tips") + shown;
                step.kind = Step::Kind::Append;
            } else {
                m_repeatText += shown;
                step.kind = Step::Kind::ReplaceLast;
            }
            step.text = m_repeatText;
            return step;
        }
    } else {
        // Not a text (the run's result, for one): shown as JSON text unless it follows a repeat
        // line, whose flag it keeps; the growing reply stays as it is.
        shown = toQString(data.dump());
        if (m_repeat)
            return step;
    }
    step.kind = Step::Kind::Append;
    step.text = shown;
    return step;
}

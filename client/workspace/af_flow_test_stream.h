#pragma once
// The lines of a flow's streamed test run, turned into what the test window's conversation shows.

#include <QString>

// What the lines of one streamed run do to the conversation. Lines arrive complete; one that is
// not a JSON object is kept only until the next line, with which it is tried once more. The
// growing text of "repeat" lines lasts the whole run: a later repeat line adds to it and replaces
// whatever reply is last by then.
class FlowTestStream {
public:
    struct Step {
        enum class Kind { None, Append, ReplaceLast };
        Kind kind = Kind::None;
        QString text;
    };
    Step onLine(const QString& line);

private:
    QString m_buffer;
    bool m_repeat = false;
    QString m_repeatText;
};

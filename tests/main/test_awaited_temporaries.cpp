// GCC 12 (the system's g++ 12.2) destroys some temporaries of a co_await's full-expression once
// too often. Small QCoro programs, built with -fsanitize=address at -O0 and without it at -O2, each
// awaiting a coroutine that suspends on a timer, showed which ones; every other shape tried came out
// with as many destructions as constructions:
//   - the closure of a lambda that captures, wherever it stands in the expression: the awaited
//     call's argument (`co_await QtConcurrent::run(pool, [path] { ... })` leaves the captured
//     QString one reference short, and its text is freed while the cached file still holds it), a
//     template or std::function parameter made from it, an init-capture, or a call beside the
//     co_await (`f([t](int x) { ... }(co_await g()))`);
//   - an aggregate made in the expression: `takes(Agg{})`, `takes({})` or `takes(Agg(a, b))` for an
//     aggregate parameter, `co_await Awaiter{...}`, and an aggregate that the awaited coroutine's
//     default argument makes (`QCoro::Task<> f(Agg a = {})`, awaited as `co_await f()`);
//   - an object that a conditional expression yields: `takes(c ? path : QString())`,
//     `co_await (c ? first() : second())`, `QString s = c ? co_await f() : QString()`.
// Safe were: objects made by a constructor (`QString(path)`, `path + "x"`, `T{}` and `{}` of a class
// with a constructor, std::vector, QList, std::pair, std::optional), the result of a call (an
// aggregate too), the awaited QCoro::Task or QFuture itself, a lambda without captures, and a lambda
// or std::function named before the co_await and passed by copy or move. A braced list
// (std::initializer_list, std::array) in such an expression does not compile with GCC 12.
//
// The check below reads every source of the project and fails on a co_await whose full-expression
// holds a lambda with captures, braces, a `?` or a call that makes one of the project's aggregates,
// and on a coroutine declared with a default argument of an aggregate type. A source cannot tell an
// aggregate's braces from a class's, so every brace counts: the mend is the same for all, and
// cheap: name the value in a statement of its own before the co_await
// (`auto job = QtConcurrent::run(...); const QImage image = co_await job;`).

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

namespace {

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

// Where the run of word characters that ends before `end` starts.
qsizetype wordStart(const QString& s, qsizetype end)
{
    qsizetype k = end;
    while (k > 0 && isWordChar(s[k - 1]))
        --k;
    return k;
}

bool startsRawString(const QString& text, qsizetype quote)
{
    if (quote < 1 || text[quote - 1] != u'R')
        return false;
    const QStringView prefix = QStringView(text).mid(wordStart(text, quote), quote - wordStart(text, quote));
    return prefix == u"R" || prefix == u"u8R" || prefix == u"uR" || prefix == u"UR" || prefix == u"LR";
}

// The source with its comments and the insides of its string and character literals blanked, line
// breaks kept, so braces, brackets and question marks in them count for nothing.
QString codeOnly(const QString& text)
{
    QString out = text;
    const qsizetype n = text.size();
    const auto blank = [&out](qsizetype from, qsizetype to) {
        for (qsizetype k = from; k < to && k < out.size(); ++k)
            if (out[k] != u'\n')
                out[k] = u' ';
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        const QChar next = i + 1 < n ? text[i + 1] : QChar();
        if (c == u'/' && next == u'/') {
            qsizetype j = text.indexOf(u'\n', i);
            j = j < 0 ? n : j;
            blank(i, j);
            i = j;
        } else if (c == u'/' && next == u'*') {
            qsizetype j = text.indexOf(QLatin1String("*/"), i + 2);
            j = j < 0 ? n : j + 2;
            blank(i, j);
            i = j;
        } else if (c == u'"' && startsRawString(text, i)) {
            const qsizetype open = text.indexOf(u'(', i);
            const QString close = u')' + text.mid(i + 1, open - i - 1) + u'"';
            qsizetype j = open < 0 ? -1 : text.indexOf(close, open);
            j = j < 0 ? n : j + close.size();
            blank(i + 1, j - 1);
            i = j;
        } else if (c == u'"' || c == u'\'') {
            // A quote after a number's digits separates them (1'000).
            if (c == u'\'' && i > 0 && isWordChar(text[i - 1]) && text[wordStart(text, i)].isDigit()) {
                ++i;
                continue;
            }
            qsizetype j = i + 1;
            while (j < n && text[j] != c && text[j] != u'\n')
                j += text[j] == u'\\' ? 2 : 1;
            blank(i + 1, j);
            i = j + 1;
        } else {
            ++i;
        }
    }
    return out;
}

bool isOpener(QChar c)
{
    return c == u'(' || c == u'[' || c == u'{';
}

bool isCloser(QChar c)
{
    return c == u')' || c == u']' || c == u'}';
}

// The token that ends before `at` (a word, or one character), and where it starts.
QString tokenBefore(const QString& s, qsizetype at, qsizetype* start = nullptr)
{
    qsizetype j = at - 1;
    while (j >= 0 && s[j].isSpace())
        --j;
    if (j < 0) {
        if (start)
            *start = 0;
        return QString();
    }
    const qsizetype from = isWordChar(s[j]) ? wordStart(s, j + 1) : j;
    if (start)
        *start = from;
    return s.mid(from, j + 1 - from);
}

// The index of the bracket that closes the one at `open`, or the end.
qsizetype closing(const QString& s, qsizetype open)
{
    int depth = 0;
    for (qsizetype i = open; i < s.size(); ++i) {
        if (isOpener(s[i]))
            ++depth;
        else if (isCloser(s[i]) && --depth == 0)
            return i;
    }
    return s.size();
}

// The index of the bracket that opens the one that closes at `close`, or -1.
qsizetype opening(const QString& s, qsizetype close)
{
    int depth = 0;
    for (qsizetype i = close; i >= 0; --i) {
        if (isCloser(s[i]))
            ++depth;
        else if (isOpener(s[i]) && --depth == 0)
            return i;
    }
    return -1;
}

bool isWord(const QString& token)
{
    return !token.isEmpty() && isWordChar(token.back());
}

// Whether the `[` at `at` opens a lambda (rather than a subscript, an attribute or a binding).
bool opensLambda(const QString& s, qsizetype at)
{
    if (at + 1 < s.size() && s[at + 1] == u'[')
        return false;
    const QString before = tokenBefore(s, at);
    static const QStringList keywords{"return", "co_return", "co_await", "co_yield", "throw", "case"};
    if (isWord(before))
        return keywords.contains(before);
    return before != u")" && before != u"]" && before != u">" && before != u"[";
}

// Where the lambda whose body the `{` at `at` opens starts (its `[`), or -1 when it opens none.
qsizetype lambdaOf(const QString& s, qsizetype at)
{
    static const QStringList specifiers{"mutable", "noexcept", "constexpr", "consteval", "const"};
    qsizetype k = at;
    for (;;) {
        qsizetype from = 0;
        const QString before = tokenBefore(s, k, &from);
        if (specifiers.contains(before)) {
            k = from;
        } else if (before == u")") {
            k = opening(s, from);
            if (k < 0)
                return -1;
        } else if (before == u"]") {
            const qsizetype open = opening(s, from);
            return open >= 0 && opensLambda(s, open) ? open : -1;
        } else if (isWord(before) || before == u">" || before == u"*" || before == u"&") {
            // A trailing return type: `-> QCoro::Task<> {`.
            qsizetype j = from + before.size() - 1;
            while (j >= 0) {
                if (s[j] == u'>' && j > 0 && s[j - 1] == u'-')
                    break;
                if (s[j] == u'>') {
                    int depth = 0;
                    for (; j >= 0; --j) {
                        if (s[j] == u'>')
                            ++depth;
                        else if (s[j] == u'<' && --depth == 0)
                            break;
                    }
                    --j;
                } else if (isWordChar(s[j]) || s[j] == u':' || s[j] == u'*' || s[j] == u'&' || s[j].isSpace()) {
                    --j;
                } else {
                    return -1;
                }
            }
            if (j < 1)
                return -1;
            k = j - 1;
        } else {
            return -1;
        }
    }
}

// Whether the `{` at `at` opens a block (a function's or a lambda's body, a statement's, a
// namespace's or a class's) rather than a braced value.
bool opensBlock(const QString& s, qsizetype at)
{
    qsizetype from = 0;
    const QString before = tokenBefore(s, at, &from);
    static const QStringList punctuation{")", ";", "{", "}", "]", ":"};
    static const QStringList words{"else", "do", "try", "mutable", "noexcept", "const", "override", "final", "namespace"};
    if (before.isEmpty() || punctuation.contains(before) || words.contains(before))
        return true;
    static const QStringList kinds{"namespace", "struct", "class", "enum", "union"};
    if (isWord(before) && kinds.contains(tokenBefore(s, from)))
        return true;
    return lambdaOf(s, at) >= 0;
}

// The full-expression around the co_await at `at`: from the start of its statement (or of the
// condition of an if, while, switch or for) to its end.
std::pair<qsizetype, qsizetype> fullExpression(const QString& s, qsizetype at)
{
    qsizetype i = at - 1;
    while (i >= 0) {
        const QChar c = s[i];
        if (isCloser(c)) {
            const qsizetype open = opening(s, i);
            // A statement's block before it ends the statement; a lambda's body is part of it.
            if (open < 0 || (c == u'}' && opensBlock(s, open) && lambdaOf(s, open) < 0))
                break;
            i = open - 1;
            continue;
        }
        if (c == u';' || (c == u'{' && opensBlock(s, i)))
            break;
        if (c == u'(') {
            static const QStringList heads{"if", "while", "switch", "for", "constexpr"};
            if (heads.contains(tokenBefore(s, i)))
                return {i + 1, closing(s, i)};
        }
        --i;
    }
    const qsizetype start = i + 1;
    qsizetype end = start;
    while (end < s.size()) {
        const QChar c = s[end];
        if (isOpener(c)) {
            end = closing(s, end) + 1;
            continue;
        }
        if (isCloser(c) || c == u';')
            break;
        ++end;
    }
    return {start, end};
}

// The project's aggregates: structs (and classes with public members only) that declare no
// constructor, no virtual function and no private or protected part.
QSet<QString> aggregatesIn(const QString& code)
{
    static const QRegularExpression head(QStringLiteral("\\b(struct|class)\\s+(\\w+)\\s*(final\\s*)?(:[^{;()]*)?\\{"));
    QSet<QString> names;
    for (auto it = head.globalMatch(code); it.hasNext();) {
        const auto m = it.next();
        const qsizetype open = m.capturedEnd() - 1;
        const QString body = code.mid(open + 1, closing(code, open) - open - 1);
        const QString name = m.captured(2);
        const QRegularExpression constructor(QStringLiteral("(?<![~\\w])") + name + QStringLiteral("\\s*\\("));
        static const QRegularExpression hidden(QStringLiteral("\\b(private|protected)\\s*:|\\bvirtual\\b|\\busing\\s+[\\w:]+::\\w+\\s*;"));
        if ((m.captured(1) == u"class" && !body.contains(QLatin1String("public:"))) || body.contains(constructor)
            || body.contains(hidden))
            continue;
        names.insert(name);
    }
    return names;
}

struct AwaitFault {
    int line;
    QString what;
};

int lineOf(const QString& code, qsizetype at)
{
    return int(QStringView(code).left(at).count(u'\n')) + 1;
}

// What in each co_await's full-expression GCC 12 may destroy once too often.
QList<AwaitFault> awaitFaults(const QString& code, const QSet<QString>& aggregates)
{
    static const QRegularExpression await(QStringLiteral("\\bco_await\\b"));
    static const QRegularExpression call(QStringLiteral("^\\s*(<[^;(){}]*>)?\\s*\\("));
    QList<AwaitFault> faults;
    for (auto it = await.globalMatch(code); it.hasNext();) {
        const qsizetype at = it.next().capturedStart();
        if (tokenBefore(code, at) == u"operator")
            continue;
        const auto [start, end] = fullExpression(code, at);
        QStringList found;
        for (qsizetype i = start; i < end;) {
            const QChar c = code[i];
            if (c == u'[' && opensLambda(code, i)) {
                const qsizetype close = closing(code, i);
                if (!code.mid(i + 1, close - i - 1).trimmed().isEmpty())
                    found << QStringLiteral("a lambda that captures");
                // Its body is statements of its own: skip to the body's end.
                qsizetype j = close + 1;
                while (j < end && code[j] != u'{' && code[j] != u';' && !isCloser(code[j]))
                    j = code[j] == u'(' ? closing(code, j) + 1 : j + 1;
                i = j < end && code[j] == u'{' ? closing(code, j) + 1 : j;
                continue;
            }
            if (c == u'{') {
                found << QStringLiteral("a braced value");
                i = closing(code, i) + 1;
                continue;
            }
            if (c == u'?')
                found << QStringLiteral("a conditional expression");
            if (isWordChar(c) && (i == 0 || !isWordChar(code[i - 1]))) {
                const qsizetype wordEnd = [&] { qsizetype k = i; while (k < end && isWordChar(code[k])) ++k; return k; }();
                const QString word = code.mid(i, wordEnd - i);
                const QString before = tokenBefore(code, i);
                if (aggregates.contains(word) && before != u"." && before != u"~" && !code.mid(i - 2, 2).endsWith(u"->")
                    && call.match(QStringView(code).mid(wordEnd, end - wordEnd)).hasMatch())
                    found << QStringLiteral("an aggregate ") + word;
                i = wordEnd;
                continue;
            }
            ++i;
        }
        found.removeDuplicates();
        if (!found.isEmpty())
            faults.append({lineOf(code, at), found.join(QStringLiteral(", "))});
    }
    return faults;
}

// Coroutines declared with a default argument of an aggregate type: every co_await of a call that
// leaves it out makes the aggregate in its expression.
QList<AwaitFault> aggregateDefaults(const QString& code, const QSet<QString>& aggregates)
{
    static const QRegularExpression task(QStringLiteral("\\bTask\\s*<"));
    static const QRegularExpression word(QStringLiteral("\\w+"));
    QList<AwaitFault> faults;
    for (auto it = task.globalMatch(code); it.hasNext();) {
        const auto m = it.next();
        // Past the return type's template arguments and the name to the parameter list.
        qsizetype i = m.capturedEnd();
        for (int depth = 1; i < code.size() && depth > 0; ++i)
            depth += code[i] == u'<' ? 1 : code[i] == u'>' ? -1 : 0;
        while (i < code.size() && (isWordChar(code[i]) || code[i] == u':' || code[i].isSpace()))
            ++i;
        if (i >= code.size() || code[i] != u'(')
            continue;
        const qsizetype close = closing(code, i);
        // The parameters, split at the commas outside brackets and template arguments.
        QStringList params{QString()};
        int depth = 0;
        for (qsizetype k = i + 1; k < close; ++k) {
            const QChar c = code[k];
            depth += isOpener(c) || c == u'<' ? 1 : isCloser(c) || c == u'>' ? -1 : 0;
            if (c == u',' && depth == 0)
                params << QString();
            else
                params.back() += c;
        }
        for (const QString& param : params) {
            const qsizetype eq = param.indexOf(u'=');
            if (eq < 0)
                continue;
            for (auto w = word.globalMatch(param.left(eq)); w.hasNext();) {
                const QString name = w.next().captured();
                if (aggregates.contains(name))
                    faults.append({lineOf(code, i), QStringLiteral("a default argument of the aggregate ") + name});
            }
        }
    }
    return faults;
}

QString projectRoot()
{
    // Ninja hands the compiler paths relative to the build folder, one above the test programs.
    QFileInfo source(QStringLiteral(__FILE__));
    if (source.isRelative())
        source = QFileInfo(QCoreApplication::applicationDirPath() + QStringLiteral("/../") + QStringLiteral(__FILE__));
    return QDir(source.absoluteDir().absoluteFilePath(QStringLiteral("../.."))).canonicalPath();
}

}  // namespace

class TestAwaitedTemporaries : public QObject {
    Q_OBJECT
private slots:
    void theCheckFindsEachShape_data();
    void theCheckFindsEachShape();
    void noAwaitBuildsAFragileTemporary();
};

void TestAwaitedTemporaries::theCheckFindsEachShape_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("expected");  // what each finding names, "|" between lines; empty: none
    const QString agg = QStringLiteral("struct Agg { QString s; int n = 0; };\nstruct Made { Made(int); QString s; };\n");
    QTest::newRow("capturing lambda to a worker")
        << "QImage i = co_await QtConcurrent::run(pool, [path] { return read(path); });" << "a lambda that captures";
    QTest::newRow("lambda named first")
        << "auto job = QtConcurrent::run(pool, [path] { return read(path); });\nQImage i = co_await job;" << "";
    QTest::newRow("lambda without captures, its body skipped")
        << "int r = co_await QtConcurrent::run([] { if (a) { b(); } return c ? 1 : 2; });" << "";
    QTest::newRow("capturing lambda beside the co_await")
        << "int r = [t](int x) { return x; }(co_await f());" << "a lambda that captures";
    QTest::newRow("braces as an argument") << "co_await ShowMessage(title, text, false, {}, this);" << "a braced value";
    QTest::newRow("braced value before the co_await") << "use(Agg{}, co_await f());" << "a braced value";
    QTest::newRow("aggregate made with parentheses") << agg + "co_await takes(Agg(s, 1));" << "an aggregate Agg";
    QTest::newRow("class made with parentheses") << agg + "co_await takes(Made(1), QString(s), s + t);" << "";
    QTest::newRow("conditional in an argument") << "co_await callback(cancelled ? a : b);" << "a conditional expression";
    QTest::newRow("conditional around the co_await") << "QString s = c ? co_await f() : QString();" << "a conditional expression";
    QTest::newRow("in a loop's condition") << "while (co_await f(a ? b : c)) { x = {}; }" << "a conditional expression";
    QTest::newRow("a block before is another statement")
        << "if (!ok) { ShowToast(c ? a : b, {}); co_return; }\nco_await reload();" << "";
    QTest::newRow("an if's condition") << "if (co_await f(x)) { y = {1}; }" << "";
    QTest::newRow("inside a lambda's body")
        << "startTask([](QWidget* w) -> QCoro::Task<> { co_await show(w); }(this));\nm = {x ? 1 : 2};" << "";
    QTest::newRow("inside a lambda that starts a statement")
        << "if (a) { b(); }\n[](QString p) -> QCoro::Task<> { co_await show(p); }(QString(c ? d : e));" << "";
    QTest::newRow("each line its own finding")
        << "void f() {\n  co_await g([x] {});\n  int y = 0;\n  co_await h({});\n}" << "a lambda that captures|a braced value";
    QTest::newRow("comments and literals")
        << "co_await f(QStringLiteral(\"{?}\"), '{', R\"x({[c] ? :})x\"); // [p] { } ?\n/* { ? } */" << "";
    QTest::newRow("subscripts and bindings")
        << "auto [a, b] = co_await f(list[i], map[key]);\nco_await g(1'000);" << "";
    QTest::newRow("an awaitable's own operator") << "auto operator co_await() noexcept { return Awaiter{*this}; }" << "";
    QTest::newRow("aggregate default argument")
        << agg + "QCoro::Task<bool> fetch(QString url, Agg options = {}, Made m = Made(1));" << "a default argument of the aggregate Agg";
    QTest::newRow("defaults of classes") << agg + "QCoro::Task<ApiReply> get(const QString& p, Query q = {}, bool t = true);" << "";
}

void TestAwaitedTemporaries::theCheckFindsEachShape()
{
    QFETCH(QString, source);
    QFETCH(QString, expected);
    const QString code = codeOnly(source);
    const QSet<QString> aggregates = aggregatesIn(code);
    QStringList found;
    for (const AwaitFault& f : awaitFaults(code, aggregates) + aggregateDefaults(code, aggregates))
        found << f.what;
    QCOMPARE(found.join(u'|'), expected);
}

void TestAwaitedTemporaries::noAwaitBuildsAFragileTemporary()
{
    const QString root = projectRoot();
    QVERIFY2(QFileInfo(root + QStringLiteral("/client/service")).isDir(), qPrintable(root));
    QMap<QString, QString> sources;  // path under the root → code
    for (const QString folder : {"client", "plugins", "host", "tests", "bench"}) {
        QDirIterator it(root + u'/' + folder, {"*.h", "*.hpp", "*.cpp", "*.cxx"}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                sources.insert(QDir(root).relativeFilePath(f.fileName()), codeOnly(QString::fromUtf8(f.readAll())));
        }
    }
    QSet<QString> aggregates;
    for (const QString& code : sources)
        aggregates += aggregatesIn(code);
    QVERIFY(aggregates.contains(QStringLiteral("CachedFile")));
    QStringList wrong;
    int awaits = 0;
    for (auto it = sources.cbegin(); it != sources.cend(); ++it) {
        awaits += int(it.value().count(QRegularExpression(QStringLiteral("\\bco_await\\b"))));
        for (const AwaitFault& f : awaitFaults(it.value(), aggregates) + aggregateDefaults(it.value(), aggregates))
            wrong << QStringLiteral("%1:%2: %3; name it before the co_await").arg(it.key()).arg(f.line).arg(f.what);
    }
    QVERIFY2(sources.size() > 500 && awaits > 300, qPrintable(QStringLiteral("%1 sources, %2 co_await").arg(sources.size()).arg(awaits)));
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u'\n')));
}

QTEST_MAIN(TestAwaitedTemporaries)
#include "test_awaited_temporaries.moc"

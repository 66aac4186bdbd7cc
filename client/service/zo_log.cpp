#include "zo_log.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringView>
#include <QStandardPaths>
#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>

#include "zo_paths.h"

namespace velnor {

namespace {
// One pass over the text, left to right, with no pattern that can backtrack: a name is looked at
// only where a separator ("=", ":") ends it, and no look back or ahead goes further than a name
// can be long, so a line costs time in proportion to its length.

// A name with one of these words ending a part of it names a secret wherever it appears: in a
// query or fragment, as a JSON member or as a header ("refresh_token", "Signature",
// "security-token", "AccessKeySecret", "appenckey", "Set-Cookie", "JSESSIONID", "tokens", ...).
// A part ends where the name does, before a character other than a letter, or where a capital
// follows a small letter; a plural "s" may end it. A word that only begins a longer one
// ("keyword", "tokenizer") is not that word. In a query or JSON, a name with "code" so too.
constexpr const char* kSecretWords[] = {"token",  "secret",    "signature", "key",        "credential",
                                        "cookie", "sessionid", "session_id", "sessid",    "jwt",
                                        "ticket", "authorization"};
// Stems that name a secret wherever they stand in a name ("passwd", "password", "confirmpassword",
// "passwordHash").
constexpr const char* kSecretStems[] = {"passw"};
// Short names that are secrets too without holding one of the words.
constexpr const char* kShortSecretNames[] = {"pwd", "ak", "sign", "captcha_text", "pass", "auth", "pin"};
// Words that name a person's contact or a captcha's value in a query or JSON ("email",
// "contactphone", "captcha_key", "captchaText", "mobile"), read as the words above are.
constexpr const char* kPersonalWords[] = {"phone", "mobile", "email", "captcha"};
// Names that hold one of them and still name nothing personal.
constexpr const char* kNotPersonal[] = {"microphone"};
// Longer names are not looked at (no secret's name is this long).
constexpr qsizetype kMaxNameChars = 256;
// Percent-encoding applied this many times over is still read ("%3D", "%253D", ...).
constexpr int kMaxEncodings = 4;

enum class NameForm { Query, QueryAfterDelimiter, Json, Header };

// A name in lower case, held without allocating (names are short).
class LowerName {
public:
    explicit LowerName(QStringView name)
    {
        m_size = std::min<qsizetype>(name.size(), kMaxNameChars);
        for (qsizetype i = 0; i < m_size; ++i)
            m_chars[size_t(i)] = name.at(i).toLower().unicode();
    }
    QStringView view() const { return QStringView(m_chars.data(), m_size); }
    bool is(const char* word) const { return view() == QLatin1String(word); }
    bool holds(const char* word) const { return view().contains(QLatin1String(word)); }
    // Whether `word` ends a part of `name` (this name as it was written) somewhere.
    bool holdsPart(const char* word, QStringView name, qsizetype from = 0) const
    {
        const QLatin1String w(word);
        for (qsizetype at = view().indexOf(w, from); at >= 0; at = view().indexOf(w, at + 1)) {
            const qsizetype end = at + w.size();
            if (partEndsAt(name, end) || (end < m_size && m_chars[size_t(end)] == u's' && partEndsAt(name, end + 1)))
                return true;
        }
        return false;
    }

private:
    static bool partEndsAt(QStringView name, qsizetype end)
    {
        if (end >= name.size())
            return true;
        const QChar next = name.at(end);
        return !next.isLetter() || (next.isUpper() && name.at(end - 1).isLower());
    }

    std::array<char16_t, kMaxNameChars> m_chars;
    qsizetype m_size = 0;
};

bool isSecretName(QStringView name, NameForm form)
{
    if (name.isEmpty() || name.size() > kMaxNameChars)
        return false;
    const LowerName lower(name);
    for (const char* s : kShortSecretNames)
        if (lower.is(s))
            return true;
    for (const char* w : kSecretStems)
        if (lower.holds(w))
            return true;
    for (const char* w : kSecretWords)
        if (lower.holdsPart(w, name))
            return true;
    switch (form) {
    case NameForm::QueryAfterDelimiter:
        // The sign-in login state travels in a query.
        if (lower.is("state"))
            return true;
        [[fallthrough]];
    case NameForm::Query:
    case NameForm::Json:
        if (lower.holdsPart("code", name))
            return true;
        for (const char* n : kNotPersonal)
            if (lower.holds(n))
                return false;
        for (const char* w : kPersonalWords)
            if (lower.holdsPart(w, name))
                return true;
        return false;
    case NameForm::Header: {
        // "code" counts only in header form (after a hyphen), so that "sendemailcode: why" in a
        // diagnostic stays readable.
        const qsizetype dash = lower.view().indexOf(QLatin1Char('-'));
        return dash >= 0 && lower.holdsPart("code", name, dash + 1);
    }
    }
    return false;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// The character that a percent-encoding at `i` stands for ("%3D", or "%253D" encoded again),
// with its length; -1 when there is none.
int encodedAt(const QString& t, qsizetype i, qsizetype& length)
{
    if (t.at(i) != QLatin1Char('%'))
        return -1;
    qsizetype k = i + 1;
    for (int n = 0; n < kMaxEncodings && k + 1 < t.size() && t.at(k) == QLatin1Char('2') && t.at(k + 1) == QLatin1Char('5'); ++n)
        k += 2;
    if (k + 1 >= t.size())
        return -1;
    const int hi = hexValue(t.at(k));
    const int lo = hexValue(t.at(k + 1));
    if (hi < 0 || lo < 0)
        return -1;
    length = k + 2 - i;
    return hi * 16 + lo;
}

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

bool isAsciiDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

bool isAsciiLetter(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z');
}

// The characters of an address's local part and of its domain, as addresses are written.
bool isLocalPartChar(QChar c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == QLatin1Char('.') || c == QLatin1Char('_') ||
           c == QLatin1Char('%') || c == QLatin1Char('+') || c == QLatin1Char('-');
}

bool isDomainChar(QChar c)
{
    return isAsciiLetter(c) || isAsciiDigit(c) || c == QLatin1Char('.') || c == QLatin1Char('-');
}

// The longest local part and domain an address has.
constexpr qsizetype kMaxLocalPart = 64;
constexpr qsizetype kMaxDomain = 253;
// A phone number written on its own: "+" and 8 to 15 digits (blanks or hyphens between groups),
// or a mobile number of 11 digits beginning with 13 to 19.
constexpr int kMinIntlPhoneDigits = 8;
constexpr int kMaxIntlPhoneDigits = 15;
constexpr int kMobileDigits = 11;

bool isQuote(QChar c)
{
    return c == QLatin1Char('"') || c == QLatin1Char('\'');
}

// The number of backslashes right before `i`.
qsizetype backslashesBefore(const QString& s, qsizetype i, qsizetype limit)
{
    qsizetype n = 0;
    while (i - n > 0 && n < limit && s.at(i - n - 1) == QLatin1Char('\\'))
        ++n;
    return n;
}

// A JSON text, or one inside a JSON string (its quotes escaped once, \", or twice, \\\"): the
// quote marks of its strings are `quote` after `escapes` backslashes.
struct JsonLevel {
    QChar quote;
    qsizetype escapes = 0;
    // Single-quoted (a printed dictionary) takes strings in either quote.
    bool eitherQuote() const { return quote == QLatin1Char('\''); }
};

// Whether a string of `level` opens at `i`, and with which quote.
bool opensString(const QString& s, qsizetype i, const JsonLevel& level, QChar& quote)
{
    if (i + level.escapes >= s.size())
        return false;
    for (qsizetype k = 0; k < level.escapes; ++k)
        if (s.at(i + k) != QLatin1Char('\\'))
            return false;
    const QChar c = s.at(i + level.escapes);
    if (c == level.quote || (level.eitherQuote() && isQuote(c))) {
        quote = c;
        return true;
    }
    return false;
}

// Where the string of `level` that opens at `i` ends, past its closing quote (the end of the
// text when it never closes). Inside it a quote after more backslashes is an escaped one.
qsizetype stringEnd(const QString& s, qsizetype i, const JsonLevel& level, QChar quote)
{
    i += level.escapes + 1;
    while (i < s.size()) {
        qsizetype run = 0;
        while (i < s.size() && s.at(i) == QLatin1Char('\\')) {
            ++run;
            ++i;
        }
        if (i >= s.size())
            break;
        if (s.at(i) == quote && (level.escapes == 0 ? run % 2 == 0 : run == level.escapes))
            return i + 1;
        ++i;
    }
    return s.size();
}

// Where the JSON value that starts at `i` ends: a string, a list or an object with all it holds
// (to the end of the text when it never closes), or a number or word.
qsizetype jsonValueEnd(const QString& s, qsizetype i, const JsonLevel& level)
{
    QChar quote;
    if (opensString(s, i, level, quote))
        return stringEnd(s, i, level, quote);
    if (i < s.size() && (s.at(i) == QLatin1Char('[') || s.at(i) == QLatin1Char('{'))) {
        int depth = 0;
        while (i < s.size()) {
            if (opensString(s, i, level, quote)) {
                i = stringEnd(s, i, level, quote);
                continue;
            }
            const QChar c = s.at(i++);
            if (c == QLatin1Char('[') || c == QLatin1Char('{'))
                ++depth;
            else if ((c == QLatin1Char(']') || c == QLatin1Char('}')) && --depth == 0)
                return i;
        }
        return s.size();
    }
    while (i < s.size()) {
        const QChar c = s.at(i);
        if (c.isSpace() || c == QLatin1Char(',') || c == QLatin1Char('}') || c == QLatin1Char(']') || isQuote(c) ||
            c == QLatin1Char('\\'))
            break;
        ++i;
    }
    return i;
}

// A JSON member's name as it reads: backslash escapes undone (\u0070 is "p", at any depth).
QString decodeJsonName(QStringView raw)
{
    QString out;
    out.reserve(raw.size());
    qsizetype i = 0;
    while (i < raw.size()) {
        if (raw.at(i) != QLatin1Char('\\')) {
            out += raw.at(i++);
            continue;
        }
        while (i < raw.size() && raw.at(i) == QLatin1Char('\\'))
            ++i;
        if (i + 4 < raw.size() && raw.at(i) == QLatin1Char('u')) {
            int value = 0;
            bool ok = true;
            for (qsizetype k = 1; k <= 4 && ok; ++k) {
                const int h = hexValue(raw.at(i + k));
                ok = h >= 0;
                value = value * 16 + h;
            }
            if (ok) {
                out += QChar(char16_t(value));
                i += 5;
            }
        }
    }
    return out;
}

class Redactor {
public:
    explicit Redactor(const QString& text) : t(text) {}

    QString run()
    {
        const qsizetype n = t.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar c = t.at(i);
            qsizetype encodedLength = 0;
            const int decoded = c == QLatin1Char('%') ? encodedAt(t, i, encodedLength) : -1;
            const qsizetype step = decoded >= 0 ? encodedLength : 1;
            const int ch = decoded >= 0 ? decoded : c.unicode();
            if (ch == '?' || ch == '&' || ch == '#') {
                nameStart = i + step;
                afterDelimiter = true;
                i += step;
                continue;
            }
            if (c.isSpace() || c == QLatin1Char(';') || c == QLatin1Char(',') || isQuote(c)) {
                // A form body starts its first item without "?" or "&".
                nameStart = i + 1;
                afterDelimiter = false;
            } else if (ch == '=') {
                const qsizetype next = queryItem(i, i + step);
                nameStart = -1;
                if (next > i) {
                    i = next;
                    continue;
                }
            } else if (c == QLatin1Char(':')) {
                const qsizetype next = member(i);
                if (next > i) {
                    i = next;
                    continue;
                }
            } else if ((c == QLatin1Char('b') || c == QLatin1Char('B'))) {
                const qsizetype next = bearer(i);
                if (next > i) {
                    i = next;
                    continue;
                }
            } else if (ch == '@') {
                const qsizetype next = emailAddress(i, step);
                if (next > i) {
                    i = next;
                    continue;
                }
            } else if (c == QLatin1Char('+') || isAsciiDigit(c)) {
                const qsizetype next = phoneNumber(i);
                if (next > i) {
                    i = next;
                    continue;
                }
            }
            i += step;
        }
        if (copied == 0)
            return t;
        out += QStringView(t).mid(copied);
        return out;
    }

private:
    void replace(qsizetype from, qsizetype to, QLatin1String with)
    {
        if (out.isEmpty())
            out.reserve(t.size());
        out += QStringView(t).mid(copied, from - copied);
        out += with;
        copied = to;
    }

    // name=value, the "=" at `at` and the value from `valueStart`: where scanning goes on, or -1.
    qsizetype queryItem(qsizetype at, qsizetype valueStart)
    {
        if (nameStart < 0 || at - nameStart < 1 || at - nameStart > kMaxNameChars)
            return -1;
        const QStringView name = QStringView(t).mid(nameStart, at - nameStart);
        if (!isSecretName(name, afterDelimiter ? NameForm::QueryAfterDelimiter : NameForm::Query))
            return -1;
        // A decoded value may hold blanks: it runs to the next item, a quote or the end of the line.
        qsizetype end = valueStart;
        while (end < t.size()) {
            const QChar c = t.at(end);
            if (c == QLatin1Char('&') || c == QLatin1Char('#') || isQuote(c) || c == QLatin1Char('\r') ||
                c == QLatin1Char('\n'))
                break;
            qsizetype length = 0;
            const int decoded = c == QLatin1Char('%') ? encodedAt(t, end, length) : -1;
            if (decoded == '&' || decoded == '#')
                break;
            ++end;
        }
        replace(valueStart, end, QLatin1String("***"));
        return end;
    }

    // The ":" at `at` after a JSON member's name or a header's: where scanning goes on, or -1.
    qsizetype member(qsizetype at)
    {
        qsizetype j = at;
        while (j > 0 && at - j <= kMaxNameChars && (t.at(j - 1) == QLatin1Char(' ') || t.at(j - 1) == QLatin1Char('\t')))
            --j;
        if (j > 0 && isQuote(t.at(j - 1)))
            return jsonMember(j - 1, at);
        return header(j, at);
    }

    qsizetype jsonMember(qsizetype closeQuote, qsizetype colon)
    {
        const QChar quote = t.at(closeQuote);
        const qsizetype escapes = backslashesBefore(t, closeQuote, kMaxNameChars);
        const qsizetype nameEnd = closeQuote - escapes;
        // The name's opening quote: the same quote after as many backslashes.
        qsizetype open = nameEnd - 1;
        const qsizetype stop = std::max<qsizetype>(0, nameEnd - kMaxNameChars - 1);
        while (open >= stop && t.at(open) != quote)
            --open;
        if (open < stop || open < 0 || backslashesBefore(t, open, escapes + 1) != escapes)
            return -1;
        const QStringView raw = QStringView(t).mid(open + 1, nameEnd - open - 1);
        // Escapes in a name (\u0070) are undone before it is read.
        const QString decoded = raw.contains(QLatin1Char('\\')) ? decodeJsonName(raw) : QString();
        const QStringView name = decoded.isNull() ? raw : QStringView(decoded);
        if (!isSecretName(name, NameForm::Json))
            return -1;
        qsizetype start = colon + 1;
        while (start < t.size() && t.at(start).isSpace())
            ++start;
        const JsonLevel level{quote, escapes};
        QChar valueQuote;
        const bool isString = opensString(t, start, level, valueQuote);
        // The reply's own "code" and "errcode" numbers are its status and stay.
        if (!isString && (name.compare(QLatin1String("code"), Qt::CaseInsensitive) == 0 ||
                          name.compare(QLatin1String("errcode"), Qt::CaseInsensitive) == 0))
            return -1;
        const qsizetype end = jsonValueEnd(t, start, level);
        if (end == start)
            return -1;
        if (isString) {
            const QStringView q = QStringView(t).mid(start, escapes + 1);
            replace(start, end, QLatin1String());
            out += q;
            out += QLatin1String("***");
            out += q;
        } else {
            replace(start, end, QLatin1String("***"));
        }
        return end;
    }

    // Authorization: Bearer ...; X-Api-Key: ...; Cookie: ...; a header's value runs to the end
    // of the line.
    qsizetype header(qsizetype nameEnd, qsizetype colon)
    {
        qsizetype begin = nameEnd;
        while (begin > 0 && nameEnd - begin <= kMaxNameChars && (isWordChar(t.at(begin - 1)) || t.at(begin - 1) == QLatin1Char('-')))
            --begin;
        if (begin == nameEnd || nameEnd - begin > kMaxNameChars)
            return -1;
        if (begin > 0 && (isQuote(t.at(begin - 1)) || t.at(begin - 1) == QLatin1Char('\\')))
            return -1;
        if (!isSecretName(QStringView(t).mid(begin, nameEnd - begin), NameForm::Header))
            return -1;
        qsizetype start = colon + 1;
        while (start < t.size() && (t.at(start) == QLatin1Char(' ') || t.at(start) == QLatin1Char('\t')))
            ++start;
        qsizetype end = start;
        while (end < t.size() && t.at(end) != QLatin1Char('\r') && t.at(end) != QLatin1Char('\n'))
            ++end;
        if (end == start)
            return -1;
        replace(start, end, QLatin1String("***"));
        return end;
    }

    // "Bearer <token>" anywhere in a text.
    qsizetype bearer(qsizetype at)
    {
        static const QLatin1String word("bearer");
        if (at > 0 && isWordChar(t.at(at - 1)))
            return -1;
        if (QStringView(t).mid(at, word.size()).compare(word, Qt::CaseInsensitive) != 0)
            return -1;
        qsizetype start = at + word.size();
        if (start >= t.size() || (t.at(start) != QLatin1Char(' ') && t.at(start) != QLatin1Char('\t')))
            return -1;
        while (start < t.size() && (t.at(start) == QLatin1Char(' ') || t.at(start) == QLatin1Char('\t')))
            ++start;
        qsizetype end = start;
        while (end < t.size() && !t.at(end).isSpace() && !isQuote(t.at(end)) && t.at(end) != QLatin1Char('\\') &&
               t.at(end) != QLatin1Char(',') && t.at(end) != QLatin1Char(';'))
            ++end;
        // "Bearer" as a header writes it starts any token; the word in a sentence ("the bearer
        // of") starts one only when what follows is as long as a token is.
        const QStringView written = QStringView(t).mid(at, word.size());
        const bool asHeaderWrites = written == QLatin1String("Bearer") || written == QLatin1String("BEARER");
        constexpr qsizetype kShortestBareToken = 16;
        if (end == start || (!asHeaderWrites && end - start < kShortestBareToken))
            return -1;
        replace(start, end, QLatin1String("***"));
        return end;
    }

    // An e-mail address around the "@" at `at` (`step` characters, "%40" in a query), replaced
    // whole: where scanning goes on, or -1.
    qsizetype emailAddress(qsizetype at, qsizetype step)
    {
        qsizetype begin = at;
        while (begin > copied && at - begin < kMaxLocalPart && isLocalPartChar(t.at(begin - 1)))
            --begin;
        if (begin == at || (begin > 0 && isLocalPartChar(t.at(begin - 1))))
            return -1;
        const qsizetype domain = at + step;
        qsizetype end = domain;
        while (end < t.size() && end - domain < kMaxDomain && isDomainChar(t.at(end)))
            ++end;
        if (end - domain >= kMaxDomain)
            return -1;
        // The domain ends in a name of two letters or more after a dot ("example.com").
        qsizetype last = end;
        while (last > domain && (t.at(last - 1) == QLatin1Char('.') || t.at(last - 1) == QLatin1Char('-')))
            --last;
        qsizetype letters = 0;
        while (last - letters > domain && isAsciiLetter(t.at(last - letters - 1)))
            ++letters;
        if (letters < 2 || last - letters - 1 <= domain || t.at(last - letters - 1) != QLatin1Char('.'))
            return -1;
        replace(begin, last, QLatin1String("***"));
        return last;
    }

    // A phone number written on its own that starts at `at`: where scanning goes on, or -1.
    qsizetype phoneNumber(qsizetype at)
    {
        // A number inside a longer word or number is none; one in a sentence of another script is.
        const auto inWord = [](QChar c) { return isAsciiLetter(c) || isAsciiDigit(c) || c == QLatin1Char('_'); };
        if (at > 0 && (inWord(t.at(at - 1)) || t.at(at - 1) == QLatin1Char('.') || t.at(at - 1) == QLatin1Char('+')))
            return -1;
        const bool international = t.at(at) == QLatin1Char('+');
        qsizetype end = international ? at + 1 : at;
        int digits = 0;
        while (end < t.size() && digits <= kMaxIntlPhoneDigits) {
            if (isAsciiDigit(t.at(end))) {
                ++digits;
                ++end;
            } else if (international && digits > 0 && end + 1 < t.size() &&
                       (t.at(end) == QLatin1Char(' ') || t.at(end) == QLatin1Char('-')) && isAsciiDigit(t.at(end + 1))) {
                ++end;
            } else {
                break;
            }
        }
        if (end < t.size() && (inWord(t.at(end)) || (t.at(end) == QLatin1Char('.') && end + 1 < t.size() &&
                                                         isAsciiDigit(t.at(end + 1)))))
            return -1;
        const bool matches = international
                                 ? digits >= kMinIntlPhoneDigits && digits <= kMaxIntlPhoneDigits
                                 : digits == kMobileDigits && t.at(at) == QLatin1Char('1') && t.at(at + 1) >= QLatin1Char('3');
        if (!matches)
            return -1;
        replace(at, end, QLatin1String("***"));
        return end;
    }

    const QString& t;
    QString out;
    qsizetype copied = 0;
    qsizetype nameStart = 0;  // where a query or form item's name began, -1 inside a value
    bool afterDelimiter = false;
};
}  // namespace

QString redactSecrets(const QString& text)
{
    return Redactor(text).run();
}

QString printableLine(const QString& text)
{
    if (text.size() <= kMaxPrintedChars)
        return redactSecrets(text);
    // Cut first: what is left is a beginning of the line, which the redaction reads as a line that
    // ends there, and its time stays small whatever a line holds. The note comes after it.
    qsizetype keep = kMaxPrintedChars;
    if (text.at(keep - 1).isHighSurrogate())
        --keep;
    return redactSecrets(text.left(keep)) + QStringLiteral(" ... [cut: %1 characters in all]").arg(text.size());
}

void print(const QString& text)
{
    const QString safe = printableLine(text);
    // One write per line, so lines of two threads never mix on the console.
    const QByteArray bytes = safe.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
    PrintRedirect::logPrint(safe);
}

void installMessageHandler()
{
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& msg) {
        print(msg);
        if (type == QtFatalMsg)
            PrintRedirect::flush();  // the program ends right after this line
    });
}

}  // namespace velnor

namespace {
// Writer state. The file and its date belong to the writer thread once it runs (and to start()
// before that); the queue and the counters are shared under `s_queueMutex`.
std::atomic<bool> s_isInitialized{false};
std::unique_ptr<QFile> s_logFile;
QString s_currentDate;
QTimer* s_dateCheckTimer = nullptr;
QString s_logDirectory;
std::function<QDateTime()> s_clock;

std::mutex s_queueMutex;
std::condition_variable s_queueChanged;
std::condition_variable s_written;
std::thread s_writer;
bool s_stopping = false;
quint64 s_queuedCount = 0;
quint64 s_writtenCount = 0;
std::mutex s_fileMutex;  // held by the writer around each batch; read by currentLogPath
bool s_exitHookInstalled = false;
}  // namespace

std::deque<PrintRedirect::Entry> PrintRedirect::s_queue;

QDateTime PrintRedirect::now()
{
    return s_clock ? s_clock() : QDateTime::currentDateTime();
}

QString PrintRedirect::formatTimestamp(const QDateTime& t)
{
    // Milliseconds always; microseconds would follow only when non-zero, and the clock has none.
    return t.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

void PrintRedirect::setClock(std::function<QDateTime()> clock)
{
    s_clock = std::move(clock);
}

void PrintRedirect::setLogDirectory(const QString& dir)
{
    s_logDirectory = dir;
}

void PrintRedirect::reset()
{
    stop();
    s_isInitialized = false;
    s_logFile.reset();
    s_currentDate.clear();
    delete s_dateCheckTimer;
    s_dateCheckTimer = nullptr;
    s_logDirectory.clear();
    s_clock = nullptr;
}

QString PrintRedirect::currentLogPath()
{
    flush();
    std::lock_guard<std::mutex> lock(s_fileMutex);
    return s_logFile ? s_logFile->fileName() : QString();
}

bool PrintRedirect::isInitialized()
{
    return s_isInitialized;
}

QString PrintRedirect::logDirectory()
{
    if (s_logDirectory.isEmpty())
        s_logDirectory = velnor::documentsDir() + QStringLiteral("/logs");
    return s_logDirectory;
}

bool PrintRedirect::createLogFile(const QDateTime& t)
{
    const QString today = t.date().toString(QStringLiteral("yyyy-MM-dd"));
    if (today == s_currentDate && s_logFile)
        return true;
    const QString dir = logDirectory();
    // The log holds the user's words (questions, answers): its folder and files are the user's alone.
    if (!velnor::makeUserOnlyPath(dir, QFileInfo(dir).absolutePath())) {
        s_logFile.reset();
        s_currentDate.clear();
        return false;
    }
    auto file = std::make_unique<QFile>(dir + QStringLiteral("/log_") + today + QStringLiteral(".log"));
    const bool isNew = !file->exists();
    constexpr QFileDevice::Permissions userOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text, userOnly)) {
        s_logFile.reset();
        s_currentDate.clear();
        return false;
    }
    if (file->permissions() & ~(userOnly | QFileDevice::ReadUser | QFileDevice::WriteUser))
        file->setPermissions(userOnly);  // a file an earlier version made readable by others
    if (isNew) {
        file->write(("=== Log started at " + formatTimestamp(t) + " ===\n").toUtf8());
        file->flush();
    }
    s_logFile = std::move(file);
    s_currentDate = today;
    return true;
}

void PrintRedirect::start()
{
    if (s_isInitialized)
        return;
    createLogFile(now());
    startDateCheck();
    {
        std::lock_guard<std::mutex> lock(s_queueMutex);
        s_stopping = false;
        if (!s_writer.joinable())
            s_writer = std::thread(&PrintRedirect::writerLoop);
    }
    if (!s_exitHookInstalled) {
        s_exitHookInstalled = true;
        std::atexit([] { PrintRedirect::stop(); });
    }
    s_isInitialized = true;
}

void PrintRedirect::startDateCheck()
{
    if (!QCoreApplication::instance())
        return;
    if (!s_dateCheckTimer) {
        s_dateCheckTimer = new QTimer();
        s_dateCheckTimer->setSingleShot(true);
        QObject::connect(s_dateCheckTimer, &QTimer::timeout, [] { onDateCheck(); });
    }
    // Armed for the next local midnight each time, so daylight-saving changes cause no drift.
    const QDateTime t = now();
    const QDateTime midnight = t.date().addDays(1).startOfDay();
    const qint64 ms = qMax<qint64>(1000, t.msecsTo(midnight));
    s_dateCheckTimer->start(int(qMin<qint64>(ms, std::numeric_limits<int>::max())));
}

void PrintRedirect::onDateCheck()
{
    if (s_isInitialized)
        enqueue({now(), QString(), true});
    startDateCheck();
}

void PrintRedirect::logPrint(const QString& text)
{
    if (s_isInitialized)
        enqueue({now(), text, false});
}

void PrintRedirect::enqueue(Entry entry)
{
    {
        std::lock_guard<std::mutex> lock(s_queueMutex);
        if (!s_writer.joinable())
            return;
        s_queue.push_back(std::move(entry));
        ++s_queuedCount;
    }
    s_queueChanged.notify_one();
}

void PrintRedirect::flush()
{
    std::unique_lock<std::mutex> lock(s_queueMutex);
    if (s_writer.get_id() == std::this_thread::get_id())
        return;  // a message of the writer itself: it cannot wait for its own queue
    const quint64 target = s_queuedCount;
    s_written.wait(lock, [target] { return s_writtenCount >= target || !s_writer.joinable(); });
}

void PrintRedirect::stop()
{
    std::thread writer;
    {
        std::lock_guard<std::mutex> lock(s_queueMutex);
        if (!s_writer.joinable())
            return;
        s_stopping = true;
        writer = std::move(s_writer);
    }
    s_queueChanged.notify_one();
    writer.join();  // the writer empties the queue before it ends
    s_isInitialized = false;
    s_written.notify_all();
}

void PrintRedirect::writerLoop()
{
    std::unique_lock<std::mutex> lock(s_queueMutex);
    for (;;) {
        s_queueChanged.wait(lock, [] { return s_stopping || !s_queue.empty(); });
        if (s_queue.empty())
            break;  // stopping, and everything is written
        auto batch = std::move(s_queue);
        s_queue.clear();
        lock.unlock();
        {
            std::lock_guard<std::mutex> fileLock(s_fileMutex);
            for (const Entry& entry : batch)
                writeEntry(entry);
            // One flush per batch: a burst of lines costs one write to the disk.
            if (s_logFile)
                s_logFile->flush();
        }
        lock.lock();
        s_writtenCount += batch.size();
        s_written.notify_all();
    }
}

void PrintRedirect::writeEntry(const Entry& entry)
{
    if (entry.switchDay) {
        createLogFile(entry.time);
        return;
    }
    const QDateTime& t = entry.time;
    // A new day, a deleted file or a switch that failed earlier: (re)open before writing.
    if (!s_logFile || !s_logFile->exists() || t.date().toString(QStringLiteral("yyyy-MM-dd")) != s_currentDate) {
        if (s_logFile)
            s_logFile->flush();
        s_logFile.reset();
        s_currentDate.clear();
        if (!createLogFile(t))
            return;
    }
    s_logFile->write(("[" + formatTimestamp(t) + "] " + entry.text + "\n").toUtf8());
}

void PrintRedirect::cleanOldLogs()
{
    QDir dir(logDirectory());
    if (!dir.exists())
        return;
    static const QRegularExpression name(QStringLiteral("^log_(\\d{4}-\\d{2}-\\d{2})\\.log$"));
    const QDate today = now().date();
    const auto entries = dir.entryInfoList(QDir::Files);
    for (const QFileInfo& info : entries) {
        const auto m = name.match(info.fileName());
        if (!m.hasMatch())
            continue;
        const QDate day = QDate::fromString(m.captured(1), QStringLiteral("yyyy-MM-dd"));
        if (!day.isValid())
            continue;
        if (day.daysTo(today) > 7)
            QFile::remove(info.absoluteFilePath());
    }
}

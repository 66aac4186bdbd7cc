#pragma once
// A code block of a markdown view: monospaced, selectable, on its own background, coloured
// by a small regular-expression highlighter with a light and a dark palette.

#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <vector>

struct MarkdownConfig;

class CodeHighlighter : public QSyntaxHighlighter {
public:
    struct Palette {
        QColor keyword, string, comment, number, type, function;
    };
    static const Palette& light();
    static const Palette& dark();

    CodeHighlighter(QTextDocument* doc, const QString& language, bool dark);

protected:
    void highlightBlock(const QString& text) override;

private:
    struct Rule {
        QRegularExpression re;
        QTextCharFormat format;
        int group = 0;
    };
    std::vector<Rule> m_rules;
    QRegularExpression m_blockStart, m_blockEnd;
    QTextCharFormat m_comment;
    bool m_blockComments = false;
};

class MdCodeBlock : public QPlainTextEdit {
public:
    MdCodeBlock(const QString& code, const QString& language, const MarkdownConfig& config, QWidget* parent = nullptr);
    QString code() const { return toPlainText(); }
    // Shows another text; a text that continues the one shown is appended to it, so that only
    // its new lines are highlighted and laid out.
    void setCode(const QString& code);
    QString language() const { return m_language; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    int contentHeight() const;
    QString m_language;
    QString m_source;  // as given
};

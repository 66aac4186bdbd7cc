#pragma once
// Markdown to widgets: md4c parses, MdBuilder lays the result out. Long texts are cut into
// chunks at blank lines so that a growing text re-renders only its tail.

#include "md_builder.h"
#include "md_config.h"

#include <QString>
#include <limits>
#include <vector>

class QWidget;
class QTextDocument;
class MdObjectHandler;

namespace md {

// The pieces of one piece of markdown, in order (the caller owns them).
std::vector<MdSegment> renderSegments(const QString& markdown, const MarkdownConfig& config);
// Builds `markdown` at the end of `doc`, in blocks of its own after the last one (formulas and
// controls go to `handler`), or with `replace` in place of what it held; false when it held more
// than runs of text (a code block), which is then left out. `nothing`, when given: whether the
// text made nothing to show (a link's definition alone).
bool renderInto(QTextDocument* doc, MdObjectHandler* handler, const QString& markdown, const MarkdownConfig& config,
                bool replace = false, bool* nothing = nullptr);
// Builds the rows of `table` (a table's text: a header of empty cells, its delimiter row and the
// rows) as plain lines at the end of `doc`, continuing the table `doc` shows at its bound of rows
// (see MdBuilder::continuePlainLines); false when it held more than a table.
bool renderPlainLinesInto(QTextDocument* doc, MdObjectHandler* handler, const QString& table, const MarkdownConfig& config,
                          bool afterTable);
// The same as widgets: rich-text runs as MdTextView, code blocks as MdCodeBlock (in the
// configuration's wrapper).
std::vector<QWidget*> render(const QString& markdown, const MarkdownConfig& config);
// `width`: the width the widget will be shown at, when known (0: not known).
QWidget* segmentWidget(const MdSegment& segment, const MarkdownConfig& config, int width = 0);

// The formulas the TeX syntax finds (outside code), and the text with placeholders for them.
struct LatexCut {
    QString text;
    std::vector<MdElement> formulas;
    // A formula or a code span that runs over a line break: the text's lines are not cut alone.
    bool spansLines = false;
};
LatexCut cutLatex(const QString& markdown);

// Start offsets of the chunks of `text` from `from` on (which must be a chunk start). A chunk
// ends at a blank line followed by a line that starts in the first column, outside fenced code;
// a cut is made only once the first character of that next line is known.
std::vector<int> chunkStarts(const QString& text, int from = 0);

// A chunk that runs on as one paragraph past this many characters is built in parts: each is
// read by itself and added to the chunk's document as blocks of its own, so that no one step
// reads or lays out more than a part, and a chunk that grows reads again only its last part.
inline constexpr int kPartChars = 8 * 1024;
// A part holds at most about this many marks of inline markup (emphasis, code, formulas, tags,
// links), and is shorter where the text is dense with them.
inline constexpr int kMaxPartPieces = 512;
// The longest a part grows to wait for inline markup (a formula, a code span, a link) to close.
inline constexpr int kMaxPartChars = 4 * kPartChars;
// Where the parts of `chunk` begin after `from` (0 or a cut this gave before), `most` of them at
// most. A cut is made only inside paragraph text (every line up to it begins with a character
// that continues a paragraph: a letter of any script, a tag, punctuation or a symbol outside
// ASCII, digits that number no list item), where the part after it begins with one. It is looked
// for in the second half of a part's room (kPartChars, or kMaxPartPieces marks of markup): at a
// blank, a line break or between two tags where no emphasis or element is open across it; else at
// the boundary of a character (never inside a surrogate pair or a cluster of combining marks),
// best where a line may break (between Chinese characters) and outside emphasis, elements and
// addresses; always outside tags, links, formulas, code spans and entities, unless one stays open
// past kMaxPartChars. A cut is final once made: it depends on no text after the part it ends (and
// a few characters more).
std::vector<int> paragraphCuts(QStringView chunk, int from = 0, int most = std::numeric_limits<int>::max());

}  // namespace md

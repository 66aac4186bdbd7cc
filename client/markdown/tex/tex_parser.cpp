// Reads TeX math source into nodes. Anything it does not know is an error, so that the caller
// shows the source instead of a wrong formula.

#include "tex_ast.h"

#include <QHash>
#include <QRegularExpression>

namespace tex {

namespace {

// One row of the command table: the code point to draw, the font to take it from, and the atom
// class that goes into the node. parseCommand copies these three fields into a Symbol node and
// changes at most the font.
struct SymbolDef {
    char32_t ch;
    FontId font;
    Atom atom;
};

// Maps a command name, without its backslash, to its glyph. The table is built once on first use
// and lives until the program ends, so the reference and iterators into it stay valid. Several
// names may share a glyph, as le and leq do. An unlisted name is not an error here: parseCommand
// goes on to its other tables.
const QHash<QString, SymbolDef>& symbols()
{
    static const QHash<QString, SymbolDef> table = [] {
        QHash<QString, SymbolDef> t;
        // A later insert under the same name replaces the earlier entry, so a name repeated in two
        // lists would keep the class and font of the last one.
        auto add = [&](const char* name, char32_t ch, FontId f, Atom a) { t.insert(QString::fromLatin1(name), {ch, f, a}); };
        const FontId M = FontId::Main, I = FontId::MathItalic, A = FontId::AMS;
        // Greek
        const std::pair<const char*, char32_t> lower[] = {
            {"alpha", U'α'}, {"beta", U'β'}, {"gamma", U'γ'}, {"delta", U'δ'}, {"epsilon", U'ϵ'},
            {"varepsilon", U'ε'}, {"zeta", U'ζ'}, {"eta", U'η'}, {"theta", U'θ'}, {"vartheta", U'ϑ'},
            {"iota", U'ι'}, {"kappa", U'κ'}, {"lambda", U'λ'}, {"mu", U'μ'}, {"nu", U'ν'}, {"xi", U'ξ'},
            {"omicron", U'ο'}, {"pi", U'π'}, {"varpi", U'ϖ'}, {"rho", U'ρ'}, {"varrho", U'ϱ'},
            {"sigma", U'σ'}, {"varsigma", U'ς'}, {"tau", U'τ'}, {"upsilon", U'υ'}, {"phi", U'ϕ'},
            {"varphi", U'φ'}, {"chi", U'χ'}, {"psi", U'ψ'}, {"omega", U'ω'}};
        // Lower-case Greek uses the slanted math font, as Latin variables do, while the capitals
        // below come upright from the main font.
        for (auto& [n, c] : lower)
            add(n, c, I, Atom::Ord);
        const std::pair<const char*, char32_t> upper[] = {
            {"Gamma", U'Γ'}, {"Delta", U'Δ'}, {"Theta", U'Θ'}, {"Lambda", U'Λ'}, {"Xi", U'Ξ'},
            {"Pi", U'Π'}, {"Sigma", U'Σ'}, {"Upsilon", U'Υ'}, {"Phi", U'Φ'}, {"Psi", U'Ψ'}, {"Omega", U'Ω'}};
        for (auto& [n, c] : upper)
            add(n, c, M, Atom::Ord);
        // Binary operators
        const std::pair<const char*, char32_t> bins[] = {
            {"pm", U'±'}, {"mp", U'∓'}, {"times", U'×'}, {"div", U'÷'}, {"cdot", U'⋅'}, {"ast", U'∗'},
            {"star", U'⋆'}, {"circ", U'∘'}, {"bullet", U'∙'}, {"oplus", U'⊕'}, {"ominus", U'⊖'},
            {"otimes", U'⊗'}, {"odot", U'⊙'}, {"oslash", U'⊘'}, {"cup", U'∪'}, {"cap", U'∩'},
            {"setminus", U'∖'}, {"wedge", U'∧'}, {"land", U'∧'}, {"vee", U'∨'}, {"lor", U'∨'},
            {"sqcup", U'⊔'}, {"sqcap", U'⊓'}, {"uplus", U'⊎'}, {"diamond", U'⋄'}, {"wr", U'≀'},
            {"amalg", U'⨿'}, {"dagger", U'†'}, {"ddagger", U'‡'}, {"triangleleft", U'◃'},
            {"triangleright", U'▹'}, {"bigtriangleup", U'△'}, {"bigtriangledown", U'▽'}};
        // A Bin or Rel class matters as much as the glyph: \mid and \vert look alike but one is a
        // relation and the other an ordinary symbol.
        for (auto& [n, c] : bins)
            add(n, c, M, Atom::Bin);
        // Relations
        const std::pair<const char*, char32_t> rels[] = {
            {"leq", U'≤'}, {"le", U'≤'}, {"geq", U'≥'}, {"ge", U'≥'}, {"equiv", U'≡'}, {"approx", U'≈'},
            {"sim", U'∼'}, {"simeq", U'≃'}, {"cong", U'≅'}, {"propto", U'∝'}, {"ll", U'≪'}, {"gg", U'≫'},
            {"subset", U'⊂'}, {"supset", U'⊃'}, {"subseteq", U'⊆'}, {"supseteq", U'⊇'}, {"in", U'∈'},
            {"ni", U'∋'}, {"owns", U'∋'}, {"perp", U'⊥'}, {"parallel", U'∥'}, {"mid", U'∣'}, {"to", U'→'},
            {"rightarrow", U'→'}, {"leftarrow", U'←'}, {"gets", U'←'}, {"leftrightarrow", U'↔'},
            {"Rightarrow", U'⇒'}, {"Leftarrow", U'⇐'}, {"Leftrightarrow", U'⇔'}, {"mapsto", U'↦'}, {"longrightarrow", U'⟶'},
            {"longleftarrow", U'⟵'}, {"Longrightarrow", U'⟹'}, {"Longleftarrow", U'⟸'},
            {"longleftrightarrow", U'⟷'}, {"Longleftrightarrow", U'⟺'}, {"longmapsto", U'⟼'},
            {"uparrow", U'↑'}, {"downarrow", U'↓'}, {"Uparrow", U'⇑'}, {"Downarrow", U'⇓'},
            {"updownarrow", U'↕'}, {"nearrow", U'↗'}, {"searrow", U'↘'}, {"swarrow", U'↙'}, {"nwarrow", U'↖'},
            {"hookrightarrow", U'↪'}, {"hookleftarrow", U'↩'}, {"rightleftharpoons", U'⇌'},
            {"leftharpoonup", U'↼'}, {"rightharpoonup", U'⇀'}, {"prec", U'≺'}, {"succ", U'≻'},
            {"preceq", U'⪯'}, {"succeq", U'⪰'}, {"doteq", U'≐'}, {"models", U'⊨'}, {"vdash", U'⊢'},
            {"dashv", U'⊣'}, {"asymp", U'≍'}, {"bowtie", U'⋈'}, {"sqsubseteq", U'⊑'}, {"sqsupseteq", U'⊒'},
            {"smile", U'⌣'}, {"frown", U'⌢'}, {"neq", U'≠'}, {"ne", U'≠'}, {"notin", U'∉'}};
        for (auto& [n, c] : rels)
            add(n, c, M, Atom::Rel);
        const std::pair<const char*, char32_t> amsRels[] = {
            {"leqslant", U'⩽'}, {"geqslant", U'⩾'}, {"lesssim", U'≲'}, {"gtrsim", U'≳'}, {"therefore", U'∴'},
            {"because", U'∵'}, {"nmid", U'∤'}, {"approxeq", U'≊'}, {"triangleq", U'≜'}, {"lll", U'⋘'},
            {"ggg", U'⋙'}, {"nleq", U'≰'}, {"ngeq", U'≱'}, {"subsetneq", U'⊊'}, {"supsetneq", U'⊋'},
            {"nsubseteq", U'⊈'}, {"leftrightarrows", U'⇆'}, {"rightleftarrows", U'⇄'}, {"varpropto", U'∝'},
            {"coloneqq", U'≔'}};
        // These take their glyphs from the AMS font. The same code point may appear in two lists
        // with different fonts: \propto is taken from Main and \varpropto from AMS. parseCommand
        // has no bold counterpart for AMS, so these keep their font inside \mathbf.
        for (auto& [n, c] : amsRels)
            add(n, c, A, Atom::Rel);
        // Ordinary symbols
        const std::pair<const char*, char32_t> ords[] = {
            {"infty", U'∞'}, {"partial", U'∂'}, {"nabla", U'∇'}, {"forall", U'∀'}, {"exists", U'∃'},
            {"emptyset", U'∅'}, {"neg", U'¬'}, {"lnot", U'¬'}, {"angle", U'∠'}, {"triangle", U'△'},
            {"hbar", U'ℏ'}, {"ell", U'ℓ'}, {"wp", U'℘'}, {"Re", U'ℜ'}, {"Im", U'ℑ'}, {"aleph", U'ℵ'},
            {"prime", U'′'}, {"backslash", U'\\'}, {"top", U'⊤'}, {"bot", U'⊥'}, {"flat", U'♭'},
            {"natural", U'♮'}, {"sharp", U'♯'}, {"clubsuit", U'♣'}, {"diamondsuit", U'♢'},
            {"heartsuit", U'♡'}, {"spadesuit", U'♠'}, {"imath", U'ı'}, {"jmath", U'ȷ'}, {"S", U'§'},
            {"P", U'¶'}, {"vdots", U'⋮'}, {"vert", U'|'}, {"Vert", U'∥'}, {"|", U'∥'}, {"%", U'%'},
            {"$", U'$'}, {"#", U'#'}, {"&", U'&'}, {"_", U'_'}, {"degree", U'°'}, {"circledS", U'Ⓢ'}};
        for (auto& [n, c] : ords)
            add(n, c, M, Atom::Ord);
        const std::pair<const char*, char32_t> amsOrds[] = {
            {"varnothing", U'∅'}, {"nexists", U'∄'}, {"checkmark", U'✓'}, {"square", U'□'}, {"Box", U'□'},
            {"blacksquare", U'■'}, {"lozenge", U'◊'}, {"complement", U'∁'}, {"mho", U'℧'}, {"beth", U'ℶ'},
            {"measuredangle", U'∡'}, {"hslash", U'ℏ'}, {"blacktriangle", U'▴'}};
        // \emptyset and \varnothing share a code point, as do \hbar and \hslash; the font alone
        // tells them apart, so it must not be derived from the character.
        for (auto& [n, c] : amsOrds)
            add(n, c, A, Atom::Ord);
        // Dots are Inner atoms. \ldots, \dots and \dotsc give the low dots, \cdots and \dotsb the
        // centred ones; the choice is fixed by the name and does not look at the neighbours.
        add("ldots", U'…', M, Atom::Inner);
        add("dots", U'…', M, Atom::Inner);
        add("dotsc", U'…', M, Atom::Inner);
        add("dotsb", U'⋯', M, Atom::Inner);
        add("cdots", U'⋯', M, Atom::Inner);
        add("ddots", U'⋱', M, Atom::Inner);
        // \colon is punctuation, while a bare ':' in the source becomes a relation in charNode.
        add("colon", U':', M, Atom::Punct);
        // Fences carry Open or Close, so \lvert and \rvert differ in class though both draw '|'.
        // This table serves a fence used on its own; after \left, \right, \middle or \big,
        // readDelimiter uses its own table, so a new fence has to be added in both places.
        add("lbrace", U'{', M, Atom::Open);
        add("rbrace", U'}', M, Atom::Close);
        add("{", U'{', M, Atom::Open);
        add("}", U'}', M, Atom::Close);
        add("langle", U'⟨', M, Atom::Open);
        add("rangle", U'⟩', M, Atom::Close);
        add("lfloor", U'⌊', M, Atom::Open);
        add("rfloor", U'⌋', M, Atom::Close);
        add("lceil", U'⌈', M, Atom::Open);
        add("rceil", U'⌉', M, Atom::Close);
        add("lvert", U'|', M, Atom::Open);
        add("rvert", U'|', M, Atom::Close);
        add("lVert", U'∥', M, Atom::Open);
        add("rVert", U'∥', M, Atom::Close);
        add("lbrack", U'[', M, Atom::Open);
        add("rbrack", U']', M, Atom::Close);
        return t;
    }();
    return table;
}

// Big operators: the symbol and whether limits go above and below in display style.
const QHash<QString, std::pair<char32_t, bool>>& bigOps()
{
    // The flag becomes Node::limits in parseCommand: true gives -1, false gives 0. Thus \int
    // starts at 0 and \intop, with the same glyph, at -1.
    static const QHash<QString, std::pair<char32_t, bool>> t = {
        {"sum", {U'∑', true}}, {"prod", {U'∏', true}}, {"coprod", {U'∐', true}}, {"int", {U'∫', false}},
        {"iint", {U'∬', false}}, {"iiint", {U'∭', false}}, {"oint", {U'∮', false}}, {"intop", {U'∫', true}},
        {"bigcup", {U'⋃', true}}, {"bigcap", {U'⋂', true}}, {"bigvee", {U'⋁', true}},
        {"bigwedge", {U'⋀', true}}, {"bigoplus", {U'⨁', true}}, {"bigotimes", {U'⨂', true}},
        {"bigodot", {U'⨀', true}}, {"biguplus", {U'⨄', true}}, {"bigsqcup", {U'⨆', true}}};
    return t;
}

// Named operators written upright; true when they take limits in display style.
const QHash<QString, bool>& namedOps()
{
    static const QHash<QString, bool> t = {
        {"sin", false}, {"cos", false}, {"tan", false}, {"cot", false}, {"sec", false}, {"csc", false},
        {"sinh", false}, {"cosh", false}, {"tanh", false}, {"coth", false}, {"arcsin", false},
        {"arccos", false}, {"arctan", false}, {"arg", false}, {"deg", false}, {"dim", false},
        {"exp", false}, {"hom", false}, {"ker", false}, {"lg", false}, {"ln", false}, {"log", false},
        {"lim", true}, {"limsup", true}, {"liminf", true}, {"max", true}, {"min", true}, {"sup", true},
        {"inf", true}, {"det", true}, {"Pr", true}, {"gcd", true}, {"argmax", true}, {"argmin", true}};
    return t;
}

// How an accent command is drawn. For kind 0 the glyph is ch; the other kinds leave ch at 0 and
// are told apart by the number alone.
struct Accent {
    char32_t ch;
    int kind;  // 0 glyph, 1 wide hat, 2 wide tilde, 3 overline, 4 underline, 5 right arrow, 6 left arrow,
               // 7 overbrace, 8 underbrace, 9 struck out
};

const QHash<QString, Accent>& accents()
{
    // A kind added here is copied unchanged into Node::accentKind. Kinds 7 and 8 also get the Op
    // class in parseCommand, so renumbering the braces means changing that test as well.
    static const QHash<QString, Accent> t = {
        {"hat", {U'ˆ', 0}}, {"bar", {U'ˉ', 0}}, {"vec", {U'⃗', 0}}, {"dot", {U'˙', 0}}, {"ddot", {U'¨', 0}},
        {"tilde", {U'˜', 0}}, {"check", {U'ˇ', 0}}, {"breve", {U'˘', 0}}, {"acute", {U'ˊ', 0}},
        {"grave", {U'ˋ', 0}}, {"mathring", {U'˚', 0}}, {"widehat", {0, 1}}, {"widetilde", {0, 2}},
        {"overline", {0, 3}}, {"underline", {0, 4}}, {"overrightarrow", {0, 5}}, {"overleftarrow", {0, 6}},
        {"overbrace", {0, 7}}, {"underbrace", {0, 8}}, {"cancel", {0, 9}}};
    return t;
}

// \mathbf and friends: the font for letters and digits inside.
enum class Variant { Normal, Rm, Bf, It, Bb, Cal, Frak, Scr, Sf, Tt, BoldSymbol };

// Holds both the forms with an argument (\mathbf{x}) and the old switches (\bf). The table does
// not mark the difference; parseCommand lists bf, rm, it and cal by name, so another switch added
// here must be added there too.
const QHash<QString, Variant>& variants()
{
    static const QHash<QString, Variant> t = {
        {"mathrm", Variant::Rm}, {"mathbf", Variant::Bf}, {"mathit", Variant::It}, {"mathbb", Variant::Bb},
        {"mathcal", Variant::Cal}, {"mathfrak", Variant::Frak}, {"mathscr", Variant::Scr},
        {"mathsf", Variant::Sf}, {"mathtt", Variant::Tt}, {"boldsymbol", Variant::BoldSymbol},
        {"bm", Variant::BoldSymbol}, {"mathnormal", Variant::Normal}, {"Bbb", Variant::Bb},
        {"bf", Variant::Bf}, {"rm", Variant::Rm}, {"it", Variant::It}, {"cal", Variant::Cal}};
    return t;
}

// Looks up a named space and returns its width in ems. Zero is also what a miss returns, so the
// caller must test *ok, which has to point to a valid bool because it is written on every call.
qreal spaceOf(const QString& cmd, bool* ok)
{
    // Math units are eighteenths of an em: \, is 3/18, about 0.167 em, and \! is the same distance
    // backwards. The key " " is the control space, a backslash followed by a blank, which
    // readCommand returns as a one-character name.
    static const QHash<QString, qreal> t = {
        {",", 3.0 / 18}, {"thinspace", 3.0 / 18}, {":", 4.0 / 18}, {">", 4.0 / 18}, {"medspace", 4.0 / 18},
        {";", 5.0 / 18}, {"thickspace", 5.0 / 18}, {"!", -3.0 / 18}, {"negthinspace", -3.0 / 18},
        {"negmedspace", -4.0 / 18}, {"negthickspace", -5.0 / 18}, {"quad", 1.0}, {"qquad", 2.0},
        {" ", 0.25}, {"enspace", 0.5}, {"space", 0.25}, {"nobreakspace", 0.25}};
    auto it = t.find(cmd);
    *ok = it != t.end();
    return *ok ? *it : 0;
}

// Recursive descent over one string, with m_pos as the shared cursor. parseAll reads rows,
// parseList reads a run of atoms, parseAtom reads a nucleus with its scripts, and parseNucleus
// hands commands to parseCommand, which calls back into parseArg and parseList for what is inside.
// A list stops on its terminator without consuming it, so whoever opened the group must check and
// step over the closer. Errors leave by exception, so no method returns a half-built tree. An
// object is meant for one parse, since the cursor is not reset.
class Parser {
public:
    explicit Parser(const QString& s) : m_s(s) {}

    // Fails when anything is left over, which happens when a list stops on a closer that nobody
    // opened. In "a}b" the list ends at position 1 and the error names '}'. An empty source gives
    // an empty list.
    NodeList parseAll()
    {
        NodeList rows = parseRowsUntilEnd();
        if (m_pos < m_s.size())
            fail(QStringLiteral("unexpected '%1'").arg(m_s.at(m_pos)));
        return rows;
    }

private:
    // Nesting is read by recursion (and laid out and freed by recursion too): past this many
    // open groups and arguments the formula is refused, long before the stack runs out. Real
    // formulas nest a dozen levels; a fraction costs two (the atom and its argument).
    static constexpr int kMaxDepth = 512;

    // A reference, not a copy: the string must outlive the parser. parseFormula keeps its argument
    // alive for the whole parse.
    const QString& m_s;
    int m_pos = 0;
    int m_depth = 0;
    // The letter font in force at the cursor. charNode and parseCommand read it when they create a
    // node, so a change affects later symbols and leaves finished nodes alone.
    Variant m_variant = Variant::Normal;

    // Being noreturn lets functions with a result, such as readDelimiter and parseCommand, end in
    // a call to fail without a return statement.
    [[noreturn]] void fail(const QString& msg) { throw ParseError{msg}; }

    // Counts one level for as long as it is in scope, and the destructor gives the level back on
    // return and on exception alike. parseAtom and parseArg each hold one; since recursion through
    // groups, arguments and environments passes through one of them, new recursive paths should do
    // so too.
    struct Nesting {
        explicit Nesting(Parser& p) : parser(p)
        {
            // The count is raised before the test, so level 512 is accepted and level 513 fails.
            // When the constructor throws, its own destructor does not run and the count stays one
            // high; that is harmless, because the exception ends the parse and the parser goes
            // with it.
            if (++parser.m_depth > kMaxDepth)
                parser.fail(QStringLiteral("nested too deeply"));
        }
        ~Nesting() { --parser.m_depth; }
        Nesting(const Nesting&) = delete;
        Nesting& operator=(const Nesting&) = delete;
        Parser& parser;
    };

    void skipSpace()
    {
        while (m_pos < m_s.size() && m_s.at(m_pos).isSpace())
            ++m_pos;
    }
    bool atEnd() { return m_pos >= m_s.size(); }
    // Returns a null QChar at the end, so comparing the result with a real character is simply
    // false there and callers can peek without testing atEnd first.
    QChar peek() { return m_pos < m_s.size() ? m_s.at(m_pos) : QChar(); }

    // Reads a control sequence name after the backslash.
    QString readCommand()
    {
        // The cursor must be on the backslash when this is called; it is stepped over without a
        // check.
        ++m_pos;  // backslash
        if (atEnd())
            fail(QStringLiteral("lone backslash"));
        const int start = m_pos;
        // A name is a run of ASCII letters or else exactly one other character. "\frac12" gives
        // "frac" and leaves the cursor on '1'; "\{" gives "{"; "\\" gives a single backslash,
        // which is how the callers recognise a row break. Limiting it to ASCII ends the name
        // before a Greek letter typed straight after it.
        if (m_s.at(m_pos).isLetter() && m_s.at(m_pos).unicode() < 128) {
            while (m_pos < m_s.size() && m_s.at(m_pos).isLetter() && m_s.at(m_pos).unicode() < 128)
                ++m_pos;
            const QString name = m_s.mid(start, m_pos - start);
            // The star is part of the name just for \operatorname. After other commands it stays
            // in the source, so "\alpha*" still reads as alpha followed by an operator.
            if (name == QLatin1String("operatorname") && peek() == QLatin1Char('*')) {
                ++m_pos;
                return name + QLatin1Char('*');
            }
            return name;
        }
        ++m_pos;
        return m_s.mid(start, 1);
    }

    // Gives the name of the next command and puts the cursor back, so a list can stop in front of
    // \end or \right and leave it to the caller. It has readCommand's precondition, and a lone
    // backslash at the end fails here as well.
    QString peekCommand()
    {
        const int save = m_pos;
        QString c = readCommand();
        m_pos = save;
        return c;
    }

    // Top level, or inside an environment: rows split by \\ (a single row is just its list).
    NodeList parseRowsUntilEnd()
    {
        std::vector<NodeList> rows;
        rows.push_back(parseList());
        while (!atEnd() && m_s.mid(m_pos, 2) == QLatin1String("\\\\")) {
            m_pos += 2;
            rows.push_back(parseList());
        }
        // Without a row break the atoms are returned as they are, not wrapped in an array, so they
        // remain direct members of the formula's list. The move is written out because an element
        // of a vector is not moved on return by itself.
        if (rows.size() == 1)
            return std::move(rows.front());
        auto n = std::make_shared<Node>();
        n->kind = Node::Array;
        n->arrayKind = 3;
        for (auto& r : rows) {
            std::vector<NodeList> row;
            row.push_back(std::move(r));
            n->rows.push_back(std::move(row));
        }
        n->columns = QStringLiteral("c");
        return {n};
    }

    // A list up to '}', '&', '\\', \end, \right, \middle or the end. An infix \over or
    // \choose makes the whole list one fraction of what stands before and after it.
    NodeList parseList()
    {
        NodeList out;
        NodeList numerator;
        QString infix;
        for (;;) {
            skipSpace();
            if (atEnd())
                break;
            const QChar c = peek();
            if (c == QLatin1Char('}') || c == QLatin1Char('&'))
                break;
            if (c == QLatin1Char('\\')) {
                const QString cmd = peekCommand();
                // These belong to an enclosing construct, so they are left unread. Consuming one
                // here would hide it from the environment, \left or row loop that is waiting for
                // it.
                if (cmd == QLatin1String("\\") || cmd == QLatin1String("end") || cmd == QLatin1String("right")
                    || cmd == QLatin1String("middle") || cmd == QLatin1String("cr"))
                    break;
                if (cmd == QLatin1String("over") || cmd == QLatin1String("choose")) {
                    readCommand();
                    // One list can hold one infix fraction, because "a \over b \over c" has no
                    // defined grouping. Braces start a new list, so "{a \over b} \over c" is
                    // accepted.
                    if (!infix.isEmpty())
                        fail(QStringLiteral("ambiguous fraction"));
                    infix = cmd;
                    // What has been read so far becomes the numerator and collection starts again
                    // for the denominator. The clear is needed because a moved-from vector is not
                    // guaranteed to be empty. In "a+b \over c" the numerator gets three atoms and
                    // the denominator one.
                    numerator = std::move(out);
                    out.clear();
                    continue;
                }
            }
            NodePtr atom = parseAtom(out);
            // State changes such as \bf and ignored commands such as \hline give null; leaving
            // them out keeps null pointers out of the tree.
            if (atom)
                out.push_back(atom);
        }
        if (infix.isEmpty())
            return out;
        auto n = std::make_shared<Node>();
        n->kind = Node::Frac;
        n->list = std::move(numerator);
        n->list2 = std::move(out);
        // \choose is a fraction without a bar between fixed parentheses, set up the same way as
        // \binom in parseCommand. Keep the two in step.
        if (infix == QLatin1String("choose")) {
            n->bar = false;
            n->left = '(';
            n->right = ')';
            n->atom = Atom::Inner;
        }
        return {n};
    }

    // Wraps a list in one node, so that several atoms can serve as a single base, script or
    // argument. Callers that need a class or a colour set it on the result.
    NodePtr group(NodeList list)
    {
        auto n = std::make_shared<Node>();
        n->kind = Node::Group;
        n->list = std::move(list);
        return n;
    }

    // One atom with its scripts. May return null (a command that only changes state).
    NodePtr parseAtom(NodeList& siblings)
    {
        const Nesting nesting(*this);
        NodePtr base = parseNucleus(siblings);
        for (;;) {
            skipSpace();
            if (atEnd())
                break;
            const QChar c = peek();
            if (c == QLatin1Char('^') || c == QLatin1Char('_') || c == QLatin1Char('\'')) {
                // A script with nothing before it, as in "^2" at the start of a list, gets an
                // empty group as its base, so a Scripts node has a base in every case.
                if (!base)
                    base = group({});
                // The first script wraps the base and later ones reuse that wrapper. In "x_1^2"
                // the '_' creates the Scripts node and the '^' fills its other slot, so either
                // order gives one node with both scripts instead of two nested ones.
                NodePtr s = base->kind == Node::Scripts ? base : nullptr;
                if (!s) {
                    s = std::make_shared<Node>();
                    s->kind = Node::Scripts;
                    s->base = base;
                    base = s;
                }
                if (c == QLatin1Char('\'')) {
                    NodeList primes;
                    // Adjacent primes are gathered into one superscript: "f''" gives a group of
                    // two prime symbols. A superscript that is already there makes this an error,
                    // so "x^2'" is refused while "x'^2" is accepted below.
                    while (peek() == QLatin1Char('\'')) {
                        ++m_pos;
                        primes.push_back(symbol(U'′', FontId::Main, Atom::Ord));
                    }
                    if (s->sup)
                        fail(QStringLiteral("double superscript"));
                    s->sup = group(std::move(primes));
                    continue;
                }
                ++m_pos;
                NodePtr arg = parseArg();
                if (c == QLatin1Char('^')) {
                    // A second superscript is allowed just when the first is a group ending in a
                    // prime. For "x'^2", sup is the group [′]; the 2 is appended and gives [′ 2].
                    // A further "^3" then finds the group ending in '2' and fails as a double
                    // superscript.
                    if (s->sup && !(s->sup->kind == Node::Group && !s->sup->list.empty() && s->sup->list.back()->ch == U'′'))
                        fail(QStringLiteral("double superscript"));
                    if (s->sup)
                        s->sup->list.push_back(arg);
                    else
                        s->sup = arg;
                } else {
                    if (s->sub)
                        fail(QStringLiteral("double subscript"));
                    s->sub = arg;
                }
                continue;
            }
            if (c == QLatin1Char('\\') && base) {
                const QString cmd = peekCommand();
                if (cmd == QLatin1String("limits") || cmd == QLatin1String("nolimits")) {
                    readCommand();
                    // Scripts may already have wrapped the operator, as in "\sum_i\limits", so the
                    // flag has to be set on the inner base and not on the wrapper.
                    NodePtr op = base->kind == Node::Scripts ? base->base : base;
                    if (op->kind != Node::BigOp)
                        fail(QStringLiteral("limits on a non-operator"));
                    // 1 forces limits and 0 forbids them, replacing the -1 or 0 that parseCommand
                    // took from the tables. With several in a row the last one wins.
                    op->limits = cmd == QLatin1String("limits") ? 1 : 0;
                    continue;
                }
            }
            break;
        }
        return base;
    }

    // An optional argument in brackets (\sqrt[n], \xrightarrow[below]); empty when absent.
    NodeList optionalArg()
    {
        skipSpace();
        if (peek() != QLatin1Char('['))
            return {};
        ++m_pos;
        NodeList out;
        for (;;) {
            skipSpace();
            // The first ']' at this level closes the argument. One inside braces is read by the
            // nested parseList as an ordinary character, so "\sqrt[{a]}]{x}" has the index "a]".
            if (atEnd() || peek() == QLatin1Char(']'))
                break;
            NodePtr a = parseAtom(out);
            if (a)
                out.push_back(a);
        }
        expect(QLatin1Char(']'));
        return out;
    }

    // An argument: a braced group or one token.
    NodePtr parseArg()
    {
        const Nesting nesting(*this);
        skipSpace();
        if (atEnd())
            fail(QStringLiteral("missing argument"));
        if (peek() == QLatin1Char('{')) {
            ++m_pos;
            NodeList l = parseList();
            expect(QLatin1Char('}'));
            return group(std::move(l));
        }
        NodeList dummy;
        NodePtr n = parseNucleus(dummy);
        // Null means the token produced nothing to draw, for example a font switch or a second
        // '^'. An argument must be a node, so "x^^2" fails here.
        if (!n)
            fail(QStringLiteral("missing argument"));
        return n;
    }

    // Skips spaces, then requires and consumes the given character. This is where the closer on
    // which parseList stopped is finally stepped over.
    void expect(QChar c)
    {
        skipSpace();
        if (peek() != c)
            fail(QStringLiteral("expected '%1'").arg(c));
        ++m_pos;
    }

    // Raw text of a braced argument (for \text, \begin, \color...).
    QString rawArg()
    {
        skipSpace();
        if (peek() != QLatin1Char('{'))
            fail(QStringLiteral("expected '{'"));
        ++m_pos;
        int depth = 1;
        const int start = m_pos;
        while (m_pos < m_s.size()) {
            const QChar c = m_s.at(m_pos);
            if (c == QLatin1Char('\\')) {
                // An escaped character is skipped with its backslash, so the brace in
                // "\text{a\}b}" does not close the argument and the result is "a\}b". A backslash
                // at the very end moves the cursor past the size, which is why the test after the
                // loop uses >=.
                m_pos += 2;
                continue;
            }
            if (c == QLatin1Char('{'))
                ++depth;
            else if (c == QLatin1Char('}') && --depth == 0)
                break;
            ++m_pos;
        }
        if (m_pos >= m_s.size())
            fail(QStringLiteral("unclosed group"));
        const QString out = m_s.mid(start, m_pos - start);
        ++m_pos;
        return out;
    }

    // The common constructor for one-glyph nodes. It takes the font as given, so the caller has to
    // apply the current variant first.
    NodePtr symbol(char32_t ch, FontId f, Atom a)
    {
        auto n = std::make_shared<Node>();
        n->kind = Node::Symbol;
        n->ch = ch;
        n->font = f;
        n->atom = a;
        return n;
    }

    // Chooses the font for a letter or digit under the current variant. Bb, Cal and Scr keep their
    // special font for capitals, while a lower-case letter falls back to MathItalic, so
    // "\mathbb{x}" looks like a plain x. Under Normal, digits are upright and letters slanted.
    FontId letterFont(bool upper, bool digit)
    {
        switch (m_variant) {
        case Variant::Normal: return digit ? FontId::Main : FontId::MathItalic;
        case Variant::Rm: return FontId::Main;
        case Variant::Bf: return FontId::MainBold;
        case Variant::It: return FontId::MainItalic;
        case Variant::Bb: return upper ? FontId::AMS : (digit ? FontId::Main : FontId::MathItalic);
        case Variant::Cal: return upper ? FontId::Caligraphic : (digit ? FontId::Main : FontId::MathItalic);
        case Variant::Frak: return FontId::Fraktur;
        case Variant::Scr: return upper ? FontId::Script : (digit ? FontId::Main : FontId::MathItalic);
        case Variant::Sf: return FontId::SansSerif;
        case Variant::Tt: return FontId::Typewriter;
        case Variant::BoldSymbol: return digit ? FontId::MainBold : FontId::MathBoldItalic;
        }
        return FontId::MathItalic;
    }

    // Turns one source character into a node. Letters and digits follow the variant; operators and
    // fences do not, so '+' is from Main even inside \mathbf. Unlike an unknown command, an
    // unknown character is not refused but becomes an ordinary symbol from the main font.
    NodePtr charNode(char32_t ch)
    {
        const bool letter = (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
        const bool digit = ch >= '0' && ch <= '9';
        if (letter || digit)
            return symbol(ch, letterFont(ch <= 'Z', digit), Atom::Ord);
        switch (ch) {
        case '+': return symbol(U'+', FontId::Main, Atom::Bin);
        // The drawn character differs from the typed one: the hyphen becomes the minus sign
        // U+2212, and '*' below becomes the centred asterisk that \ast also gives.
        case '-': return symbol(U'−', FontId::Main, Atom::Bin);
        case '*': return symbol(U'∗', FontId::Main, Atom::Bin);
        case '=': case '<': case '>': case ':': return symbol(ch, FontId::Main, Atom::Rel);
        case ',': case ';': return symbol(ch, FontId::Main, Atom::Punct);
        case '(': case '[': return symbol(ch, FontId::Main, Atom::Open);
        case ')': case ']': case '!': case '?': return symbol(ch, FontId::Main, Atom::Close);
        case '~': {
            auto n = std::make_shared<Node>();
            n->kind = Node::Space;
            n->space = 0.25;
            return n;
        }
        default: break;
        }
        // Greek and symbols typed directly.
        if (ch >= 0x3B1 && ch <= 0x3C9)
            return symbol(ch, m_variant == Variant::Normal ? FontId::MathItalic : letterFont(false, false), Atom::Ord);
        static const QHash<char32_t, Atom> direct = {
            {U'≤', Atom::Rel}, {U'≥', Atom::Rel}, {U'≠', Atom::Rel}, {U'≈', Atom::Rel}, {U'→', Atom::Rel},
            {U'∈', Atom::Rel}, {U'×', Atom::Bin}, {U'±', Atom::Bin}, {U'·', Atom::Bin}, {U'÷', Atom::Bin},
            {U'−', Atom::Bin}};
        auto it = direct.find(ch);
        // The middle dot found on keyboards is replaced by the dot operator that \cdot uses. The
        // class is looked up under the typed character, so the table must list '·' and not its
        // replacement.
        const char32_t c2 = ch == U'·' ? U'⋅' : ch;
        return symbol(c2, FontId::Main, it == direct.end() ? Atom::Ord : *it);
    }

    // Converts the raw text of \text and similar commands into one Text node in a fixed font,
    // whatever the current math variant is. Plain braces are dropped, '~' and any white space
    // become a blank, and a bare '$' is refused because math inside text is not parsed.
    NodePtr makeText(const QString& raw, FontId font)
    {
        auto n = std::make_shared<Node>();
        n->kind = Node::Text;
        n->font = font;
        QString t;
        for (int i = 0; i < raw.size(); ++i) {
            const QChar c = raw.at(i);
            if (c == QLatin1Char('\\') && i + 1 < raw.size()) {
                const QChar d = raw.at(i + 1);
                if (QStringLiteral("{}$%&#_ ").contains(d)) {
                    t += d;
                    // The extra step passes over the second character of the pair; the loop's own
                    // increment then moves on from it. The other two-character escapes below do
                    // the same.
                    ++i;
                    continue;
                }
                if (d == QLatin1Char('\\')) {
                    t += QLatin1Char(' ');
                    ++i;
                    continue;
                }
                if (QStringLiteral(",:;>").contains(d)) {  // spaces, as in \operatorname{arg\,max}
                    t += QLatin1Char(' ');
                    ++i;
                    continue;
                }
                if (d == QLatin1Char('!')) {
                    ++i;
                    continue;
                }
                // \textbf inside \text and the like are rare; keep the letters.
                int j = i + 1;
                // Finds the end of the command name. For "a\quad b", i is 1 and j stops at 6, so
                // the name is "quad"; setting i to j - 1 lets the loop continue at position 6, the
                // blank after it.
                while (j < raw.size() && raw.at(j).isLetter())
                    ++j;
                const QString name = raw.mid(i + 1, j - i - 1);
                if (name == QLatin1String("quad") || name == QLatin1String("qquad")) {
                    t += name == QLatin1String("quad") ? QStringLiteral("  ") : QStringLiteral("    ");
                    i = j - 1;
                    continue;
                }
                // A command that is not handled above ends the parse, so \textbf inside \text
                // makes the whole formula fail instead of losing its formatting silently.
                fail(QStringLiteral("command in text: ") + name);
            }
            if (c == QLatin1Char('{') || c == QLatin1Char('}'))
                continue;
            if (c == QLatin1Char('~')) {
                t += QLatin1Char(' ');
                continue;
            }
            if (c == QLatin1Char('$'))
                fail(QStringLiteral("math in text"));
            t += c.isSpace() ? QChar(QLatin1Char(' ')) : c;
        }
        n->text = t;
        return n;
    }

    // Reads the smallest unit: a braced group, a command with its arguments, or one character. It
    // does not look for scripts, which is what lets parseArg take a single token. Callers make
    // sure that there is input left.
    NodePtr parseNucleus(NodeList& siblings)
    {
        skipSpace();
        const QChar c = peek();
        if (c == QLatin1Char('{')) {
            ++m_pos;
            // Braces limit a font switch: in "{\bf a} b" the variant becomes Bf inside and is put
            // back before b is read. Without this, \bf would run on through the rest of the
            // formula.
            const Variant saved = m_variant;
            NodeList l = parseList();
            m_variant = saved;
            expect(QLatin1Char('}'));
            return group(std::move(l));
        }
        if (c == QLatin1Char('\\'))
            return parseCommand(siblings);
        // The cursor is not moved, so parseAtom sees the same character again and attaches the
        // script to an empty base, while parseArg reports a missing argument.
        if (c == QLatin1Char('^') || c == QLatin1Char('_'))
            return nullptr;  // scripts on nothing: handled by the caller
        if (c == QLatin1Char('#'))
            fail(QStringLiteral("parameter character"));
        // One character (a surrogate pair counts as one).
        char32_t ch = c.unicode();
        // QString holds UTF-16, so a character above U+FFFF takes two units. They are joined into
        // one code point, and the cursor moves once here and once below.
        if (c.isHighSurrogate() && m_pos + 1 < m_s.size()) {
            ch = QChar::surrogateToUcs4(c, m_s.at(m_pos + 1));
            ++m_pos;
        }
        ++m_pos;
        return charNode(ch);
    }

    // Reads what follows \left, \right, \middle or a \big command and returns a code point. The
    // choice is limited to characters that work as fences; "\left\alpha" is an error. The same
    // glyph results from either spelling, so '<' and \langle both return U+27E8.
    char32_t readDelimiter()
    {
        skipSpace();
        if (atEnd())
            fail(QStringLiteral("missing delimiter"));
        const QChar c = peek();
        if (c == QLatin1Char('\\')) {
            const QString cmd = readCommand();
            static const QHash<QString, char32_t> named = {
                {"{", U'{'}, {"}", U'}'}, {"lbrace", U'{'}, {"rbrace", U'}'}, {"langle", U'⟨'},
                {"rangle", U'⟩'}, {"lfloor", U'⌊'}, {"rfloor", U'⌋'}, {"lceil", U'⌈'}, {"rceil", U'⌉'},
                {"vert", U'|'}, {"lvert", U'|'}, {"rvert", U'|'}, {"|", U'∥'}, {"Vert", U'∥'},
                {"lVert", U'∥'}, {"rVert", U'∥'}, {"lbrack", U'['}, {"rbrack", U']'}, {"backslash", U'\\'},
                {"uparrow", U'↑'}, {"downarrow", U'↓'}, {"Uparrow", U'⇑'}, {"Downarrow", U'⇓'}};
            auto it = named.find(cmd);
            if (it == named.end())
                fail(QStringLiteral("unknown delimiter \\") + cmd);
            return *it;
        }
        ++m_pos;
        // '.' is accepted and returned as itself. It is TeX's empty delimiter, as in "\left. x
        // \right|", and parseEnvironment stores the same value for the open side of cases.
        if (QStringLiteral("()[]|./<>").contains(c)) {
            if (c == QLatin1Char('<'))
                return U'⟨';
            if (c == QLatin1Char('>'))
                return U'⟩';
            return c.unicode();
        }
        fail(QStringLiteral("bad delimiter '%1'").arg(c));
    }

    // Called after \begin has been read. The name chooses the fences, arrayKind and columns; then
    // rows and cells are collected until \end. Names not listed are refused before any cell is
    // read.
    NodePtr parseEnvironment()
    {
        const QString name = rawArg().trimmed();
        auto n = std::make_shared<Node>();
        n->kind = Node::Array;
        QString env = name;
        // The star is removed for choosing the layout only. The full name is kept for the
        // comparison at \end, so "\begin{align*}" must be closed by "\end{align*}".
        env.remove(QLatin1Char('*'));
        if (env == QLatin1String("matrix") || env == QLatin1String("smallmatrix")) {
        } else if (env == QLatin1String("pmatrix")) {
            n->left = '(', n->right = ')';
        } else if (env == QLatin1String("bmatrix")) {
            n->left = '[', n->right = ']';
        } else if (env == QLatin1String("Bmatrix")) {
            n->left = '{', n->right = '}';
        } else if (env == QLatin1String("vmatrix")) {
            n->left = '|', n->right = '|';
        } else if (env == QLatin1String("Vmatrix")) {
            n->left = U'∥', n->right = U'∥';
        } else if (env == QLatin1String("cases") || env == QLatin1String("dcases")) {
            n->arrayKind = 1;
            n->left = '{', n->right = '.';
            n->columns = QStringLiteral("ll");
        } else if (env == QLatin1String("rcases")) {
            n->arrayKind = 1;
            n->left = '.', n->right = '}';
            n->columns = QStringLiteral("ll");
        } else if (env == QLatin1String("aligned") || env == QLatin1String("align") || env == QLatin1String("split")
                   || env == QLatin1String("alignat") || env == QLatin1String("alignedat") || env == QLatin1String("eqnarray")) {
            n->arrayKind = 2;
            // Matches alignat and alignedat but not align or aligned, which do not contain "at".
            // Their extra argument, the number of column pairs, has to be consumed or it would
            // show up in the first cell; its value is not needed.
            if (env.startsWith(QLatin1String("align")) && env.contains(QLatin1String("at")))
                rawArg();
        } else if (env == QLatin1String("gathered") || env == QLatin1String("gather") || env == QLatin1String("equation")
                   || env == QLatin1String("multline")) {
            n->arrayKind = 3;
            n->columns = QStringLiteral("c");
        } else if (env == QLatin1String("array") || env == QLatin1String("darray")) {
            n->arrayKind = 4;
            // Keeps the alignment letters and drops the rest, so "{|l|c|}" gives the columns "lc"
            // and the vertical rules are not recorded.
            for (QChar c : rawArg())
                if (c == QLatin1Char('l') || c == QLatin1Char('c') || c == QLatin1Char('r'))
                    n->columns += c;
        } else {
            fail(QStringLiteral("unknown environment ") + name);
        }
        for (;;) {
            std::vector<NodeList> row;
            for (;;) {
                // parseList stops at '&', a row break or \end, so each call yields one cell. An
                // empty cell is kept as an empty list: "a && b" gives three cells, which keeps
                // later columns in their places.
                row.push_back(parseList());
                skipSpace();
                if (peek() == QLatin1Char('&')) {
                    ++m_pos;
                    continue;
                }
                break;
            }
            skipSpace();
            n->rows.push_back(std::move(row));
            if (atEnd())
                fail(QStringLiteral("missing \\end{") + name + QLatin1Char('}'));
            const QString cmd = peekCommand();
            if (cmd == QLatin1String("\\") || cmd == QLatin1String("cr")) {
                readCommand();
                skipSpace();
                if (peek() == QLatin1Char('[')) {  // \\[4pt]
                    while (!atEnd() && peek() != QLatin1Char(']'))
                        ++m_pos;
                    ++m_pos;
                }
                continue;
            }
            if (cmd == QLatin1String("end")) {
                readCommand();
                if (rawArg().trimmed() != name)
                    fail(QStringLiteral("mismatched \\end"));
                break;
            }
            // Reached for instance by a \right or \middle whose \left stands outside this cell,
            // because parseList stops at them too.
            fail(QStringLiteral("unexpected \\") + cmd);
        }
        // A trailing \\ leaves an empty last row.
        if (n->rows.size() > 1) {
            const auto& last = n->rows.back();
            if (last.size() == 1 && last.front().empty())
                n->rows.pop_back();
        }
        // \hline rows are not drawn; strip them from the cells.
        return n;
    }

    // Tries the tables first and then the commands with a syntax of their own; a name in an
    // earlier table hides later cases. It returns null for commands that draw nothing. Node slots
    // are filled by successive statements because each parseArg or rawArg call moves the cursor,
    // so their order must follow the order in the source.
    NodePtr parseCommand(NodeList& siblings)
    {
        const QString cmd = readCommand();
        bool isSpace = false;
        const qreal sp = spaceOf(cmd, &isSpace);
        if (isSpace) {
            auto n = std::make_shared<Node>();
            n->kind = Node::Space;
            n->space = sp;
            return n;
        }
        // Relations that amsmath sets with a thick space on either side.
        static const QHash<QString, char32_t> spacedRels = {
            {"implies", U'⟹'}, {"impliedby", U'⟸'}, {"iff", U'⟺'}};
        if (auto it = spacedRels.find(cmd); it != spacedRels.end()) {
            auto before = std::make_shared<Node>();
            before->kind = Node::Space;
            before->space = 5.0 / 18;
            auto after = std::make_shared<Node>(*before);
            // The relation and its two spaces of 5/18 em form one group with class Rel, so the
            // neighbours see a single relation. The second space is a copy, not the same node used
            // twice.
            NodePtr g = group({before, symbol(*it, FontId::Main, Atom::Rel), after});
            g->atom = Atom::Rel;
            return g;
        }
        const auto& sym = symbols();
        if (auto it = sym.find(cmd); it != sym.end()) {
            FontId f = it->font;
            // Just the two bold variants affect named symbols: "\mathbf{\alpha}" moves to
            // MathBoldItalic and "\mathbf{\Gamma}" to MainBold. Under \mathrm and the rest the
            // table's font stays.
            if (m_variant == Variant::Bf || m_variant == Variant::BoldSymbol) {
                if (f == FontId::Main)
                    f = FontId::MainBold;
                else if (f == FontId::MathItalic)
                    f = FontId::MathBoldItalic;
            }
            return symbol(it->ch, f, it->atom);
        }
        if (auto it = bigOps().find(cmd); it != bigOps().end()) {
            auto n = std::make_shared<Node>();
            n->kind = Node::BigOp;
            n->atom = Atom::Op;
            n->ch = it->first;
            // -1 leaves the placement to the style, with limits in display style; 0 puts the
            // scripts at the side. A following \limits or \nolimits is applied in parseAtom.
            n->limits = it->second ? -1 : 0;
            return n;
        }
        if (auto it = namedOps().find(cmd); it != namedOps().end()) {
            auto n = std::make_shared<Node>();
            n->kind = Node::BigOp;
            n->atom = Atom::Op;
            // Named operators are BigOp nodes with text in place of a glyph, so scripts and
            // \limits work on them as on \sum. Four names are shown with a space between their
            // words.
            n->text = cmd == QLatin1String("argmax") ? QStringLiteral("arg max")
                    : cmd == QLatin1String("argmin") ? QStringLiteral("arg min")
                    : cmd == QLatin1String("limsup") ? QStringLiteral("lim sup")
                    : cmd == QLatin1String("liminf") ? QStringLiteral("lim inf") : cmd;
            n->limits = *it ? -1 : 0;
            return n;
        }
        if (cmd == QLatin1String("operatorname") || cmd == QLatin1String("operatorname*")) {
            auto n = std::make_shared<Node>();
            n->kind = Node::BigOp;
            n->atom = Atom::Op;
            // makeText is used just for its string, so "\operatorname{arg\,max}" yields "arg max";
            // the Text node itself is thrown away.
            n->text = makeText(rawArg(), FontId::Main)->text;
            n->limits = cmd.endsWith(QLatin1Char('*')) ? -1 : 0;
            return n;
        }
        if (auto it = accents().find(cmd); it != accents().end()) {
            auto n = std::make_shared<Node>();
            n->kind = Node::Accent;
            n->ch = it->ch;
            n->accentKind = it->kind;
            n->list = {parseArg()};
            if (it->kind == 7 || it->kind == 8)
                n->atom = Atom::Op;  // takes its label like a limit
            return n;
        }
        if (auto it = variants().find(cmd); it != variants().end()) {
            // The old variant is put back after the argument, so nesting works: in
            // "\mathbf{\mathrm{x}y}" the inner command restores Bf and y is bold. The switches
            // return before that and leave the new variant in force for the symbols that follow.
            const Variant saved = m_variant;
            m_variant = *it;
            if (cmd == QLatin1String("bf") || cmd == QLatin1String("rm") || cmd == QLatin1String("it")
                || cmd == QLatin1String("cal"))
                return nullptr;  // old-style switch: lasts to the end of the group
            NodePtr g = parseArg();
            m_variant = saved;
            return g;
        }
        if (cmd == QLatin1String("frac") || cmd == QLatin1String("dfrac") || cmd == QLatin1String("tfrac")
            || cmd == QLatin1String("cfrac") || cmd == QLatin1String("binom") || cmd == QLatin1String("dbinom")
            || cmd == QLatin1String("tbinom")) {
            auto n = std::make_shared<Node>();
            n->kind = Node::Frac;
            // list is the numerator and list2 the denominator, the same slots that \over fills in
            // parseList.
            n->list = {parseArg()};
            n->list2 = {parseArg()};
            if (cmd.endsWith(QLatin1String("binom"))) {
                n->bar = false;
                n->left = '(';
                n->right = ')';
                n->atom = Atom::Inner;
            }
            // The style numbers are those of the style switches further down: 0 is display and 1
            // is text. \frac and \binom set nothing and keep the node's default.
            if (cmd.startsWith(QLatin1Char('d')) || cmd == QLatin1String("cfrac"))
                n->style = 0;
            else if (cmd.startsWith(QLatin1Char('t')))
                n->style = 1;
            return n;
        }
        // parseList takes these itself, so they arrive here just when a single atom or token is
        // being read, as in "\frac\over" or inside "\sqrt[...]", where there is no list to split.
        if (cmd == QLatin1String("over") || cmd == QLatin1String("choose"))
            fail(QStringLiteral("misplaced \\") + cmd);
        if (cmd == QLatin1String("sqrt")) {
            auto n = std::make_shared<Node>();
            n->kind = Node::Sqrt;
            n->list2 = optionalArg();
            n->list = {parseArg()};
            return n;
        }
        if (cmd == QLatin1String("xrightarrow") || cmd == QLatin1String("xleftarrow")) {
            auto n = std::make_shared<Node>();
            n->kind = Node::XArrow;
            n->atom = Atom::Rel;
            n->ch = cmd == QLatin1String("xrightarrow") ? U'→' : U'←';
            // The bracketed text goes below the arrow and the braced one above, although the one
            // below comes first in the source.
            n->list3 = optionalArg();
            n->list2 = {parseArg()};
            return n;
        }
        if (cmd == QLatin1String("substack")) {
            // Lines split by \\, centred, in the style around (a subscript's, as a rule).
            auto n = std::make_shared<Node>();
            n->kind = Node::Array;
            n->arrayKind = 5;
            n->columns = QStringLiteral("c");
            expect(QLatin1Char('{'));
            for (;;) {
                std::vector<NodeList> row;
                row.push_back(parseList());
                n->rows.push_back(std::move(row));
                if (m_s.mid(m_pos, 2) != QLatin1String("\\\\"))
                    break;
                m_pos += 2;
            }
            expect(QLatin1Char('}'));
            if (n->rows.size() > 1 && n->rows.back().front().empty())
                n->rows.pop_back();
            return n;
        }
        if (cmd == QLatin1String("left")) {
            auto n = std::make_shared<Node>();
            n->kind = Node::LeftRight;
            n->atom = Atom::Inner;
            n->left = readDelimiter();
            // The body is read in parts because parseList stops at \middle as well as at \right.
            // For "\left( a \middle| b \right)" the list ends up as a, the bar and b in one
            // sequence. An \over inside applies to its own part and does not reach across the
            // \middle.
            for (;;) {
                NodeList part = parseList();
                for (auto& p : part)
                    n->list.push_back(p);
                if (atEnd() || peek() != QLatin1Char('\\'))
                    fail(QStringLiteral("missing \\right"));
                const QString c2 = readCommand();
                if (c2 == QLatin1String("middle")) {
                    auto d = std::make_shared<Node>();
                    d->kind = Node::Delim;
                    d->atom = Atom::Rel;
                    d->ch = readDelimiter();
                    // Level 0 marks a \middle fence. The \big family sets 1 to 4, so the number
                    // tells the two uses apart.
                    d->level = 0;
                    n->list.push_back(d);
                    continue;
                }
                // parseList may also have stopped at \\, \cr or \end. A fence cannot stay open
                // across a cell or row, so those are errors.
                if (c2 != QLatin1String("right"))
                    fail(QStringLiteral("missing \\right"));
                n->right = readDelimiter();
                break;
            }
            return n;
        }
        // The name gives both values: the spelling big, Big, bigg or Bigg sets the level from 1 to
        // 4, and the final l, r or m makes the fence Open, Close or Rel. Without that letter it is
        // ordinary.
        static const QHash<QString, std::pair<int, Atom>> bigs = {
            {"big", {1, Atom::Ord}}, {"Big", {2, Atom::Ord}}, {"bigg", {3, Atom::Ord}}, {"Bigg", {4, Atom::Ord}},
            {"bigl", {1, Atom::Open}}, {"Bigl", {2, Atom::Open}}, {"biggl", {3, Atom::Open}}, {"Biggl", {4, Atom::Open}},
            {"bigr", {1, Atom::Close}}, {"Bigr", {2, Atom::Close}}, {"biggr", {3, Atom::Close}}, {"Biggr", {4, Atom::Close}},
            {"bigm", {1, Atom::Rel}}, {"Bigm", {2, Atom::Rel}}, {"biggm", {3, Atom::Rel}}, {"Biggm", {4, Atom::Rel}}};
        if (auto it = bigs.find(cmd); it != bigs.end()) {
            auto d = std::make_shared<Node>();
            d->kind = Node::Delim;
            d->level = it->first;
            d->atom = it->second;
            d->ch = readDelimiter();
            return d;
        }
        if (cmd == QLatin1String("begin"))
            return parseEnvironment();
        if (cmd == QLatin1String("text") || cmd == QLatin1String("textrm") || cmd == QLatin1String("mbox")
            || cmd == QLatin1String("textnormal") || cmd == QLatin1String("textup") || cmd == QLatin1String("hbox"))
            return makeText(rawArg(), FontId::Main);
        if (cmd == QLatin1String("textbf"))
            return makeText(rawArg(), FontId::MainBold);
        if (cmd == QLatin1String("textit") || cmd == QLatin1String("emph"))
            return makeText(rawArg(), FontId::MainItalic);
        if (cmd == QLatin1String("textsf"))
            return makeText(rawArg(), FontId::SansSerif);
        if (cmd == QLatin1String("texttt"))
            return makeText(rawArg(), FontId::Typewriter);
        if (cmd == QLatin1String("displaystyle") || cmd == QLatin1String("textstyle")
            || cmd == QLatin1String("scriptstyle") || cmd == QLatin1String("scriptscriptstyle")) {
            // The switch is a node of its own among its siblings, not a wrapper. Styles count down
            // in size from display (0) to scriptscript (3).
            auto n = std::make_shared<Node>();
            n->kind = Node::StyleSwitch;
            n->style = cmd == QLatin1String("displaystyle") ? 0 : cmd == QLatin1String("textstyle") ? 1
                     : cmd == QLatin1String("scriptstyle") ? 2 : 3;
            return n;
        }
        if (cmd == QLatin1String("color")) {
            const QColor col(rawArg().trimmed());
            if (!col.isValid())
                fail(QStringLiteral("unknown colour"));
            // Colours the rest of the group.
            NodeList rest = parseList();
            NodePtr g = group(std::move(rest));
            g->color = col;
            return g;
        }
        if (cmd == QLatin1String("textcolor")) {
            const QColor col(rawArg().trimmed());
            if (!col.isValid())
                fail(QStringLiteral("unknown colour"));
            // The argument is wrapped in a new group and the colour set on that, so a nested
            // \textcolor keeps its own colour on its own node.
            NodePtr g = group({parseArg()});
            g->color = col;
            return g;
        }
        if (cmd == QLatin1String("boxed") || cmd == QLatin1String("fbox")) {
            auto n = std::make_shared<Node>();
            n->kind = Node::Boxed;
            // \fbox takes text and \boxed takes math, so just the argument reader differs.
            n->list = {cmd == QLatin1String("fbox") ? makeText(rawArg(), FontId::Main) : parseArg()};
            return n;
        }
        if (cmd == QLatin1String("phantom")) {
            auto n = std::make_shared<Node>();
            n->kind = Node::Phantom;
            n->list = {parseArg()};
            return n;
        }
        if (cmd == QLatin1String("overset") || cmd == QLatin1String("stackrel") || cmd == QLatin1String("underset")) {
            auto n = std::make_shared<Node>();
            n->kind = Node::Stack;
            NodePtr first = parseArg();
            NodePtr second = parseArg();
            n->list = {second};
            if (cmd == QLatin1String("underset"))
                n->list3 = {first};
            else
                n->list2 = {first};
            n->atom = cmd == QLatin1String("stackrel") ? Atom::Rel : Atom::Ord;
            return n;
        }
        if (cmd == QLatin1String("mathop") || cmd == QLatin1String("mathrel") || cmd == QLatin1String("mathbin")
            || cmd == QLatin1String("mathord") || cmd == QLatin1String("mathopen") || cmd == QLatin1String("mathclose")
            || cmd == QLatin1String("mathpunct") || cmd == QLatin1String("mathinner")) {
            NodePtr g = parseArg();
            g->atom = cmd == QLatin1String("mathop") ? Atom::Op : cmd == QLatin1String("mathrel") ? Atom::Rel
                    : cmd == QLatin1String("mathbin") ? Atom::Bin : cmd == QLatin1String("mathopen") ? Atom::Open
                    : cmd == QLatin1String("mathclose") ? Atom::Close : cmd == QLatin1String("mathpunct") ? Atom::Punct
                    : cmd == QLatin1String("mathinner") ? Atom::Inner : Atom::Ord;
            // The chosen class is set on the argument and on the group around it, so it holds
            // whichever of the two is looked at. \mathord falls to the last branch above and gives
            // Ord.
            auto wrap = group({g});
            wrap->atom = g->atom;
            return wrap;
        }
        if (cmd == QLatin1String("not")) {
            auto n = std::make_shared<Node>();
            n->kind = Node::Not;
            NodePtr next = parseArg();
            // The struck-out form keeps the class of what it negates, so "\not=" is spaced as a
            // relation.
            n->atom = next->atom;
            n->list = {next};
            return n;
        }
        if (cmd == QLatin1String("bmod") || cmd == QLatin1String("mod")) {
            auto n = std::make_shared<Node>();
            n->kind = Node::BigOp;
            // The word "mod" between two operands acts as a binary operator; in \pmod below it
            // stands inside parentheses and is ordinary instead.
            n->atom = Atom::Bin;
            n->text = QStringLiteral("mod");
            n->limits = 0;
            return n;
        }
        if (cmd == QLatin1String("pmod")) {
            NodePtr arg = parseArg();
            auto op = std::make_shared<Node>();
            op->kind = Node::BigOp;
            op->atom = Atom::Ord;
            op->text = QStringLiteral("mod");
            op->limits = 0;
            auto sp = std::make_shared<Node>();
            sp->kind = Node::Space;
            sp->space = 1.0;
            auto sp2 = std::make_shared<Node>();
            sp2->kind = Node::Space;
            sp2->space = 0.333;
            // The argument was read first because it follows the command; here it takes its place
            // in the sequence: one em of space, '(', mod, a third of an em, the argument, ')'.
            return group({sp, symbol('(', FontId::Main, Atom::Open), op, sp2, arg, symbol(')', FontId::Main, Atom::Close)});
        }
        if (cmd == QLatin1String("hspace") || cmd == QLatin1String("kern") || cmd == QLatin1String("mkern")
            || cmd == QLatin1String("mskip") || cmd == QLatin1String("hskip")) {
            QString dim;
            skipSpace();
            if (peek() == QLatin1Char('{'))
                dim = rawArg();
            else
                while (!atEnd() && (peek().isLetterOrNumber() || peek() == QLatin1Char('.') || peek() == QLatin1Char('-')))
                    dim += m_s.at(m_pos++);
            auto n = std::make_shared<Node>();
            n->kind = Node::Space;
            n->space = dimensionEm(dim.trimmed());
            return n;
        }
        if (cmd == QLatin1String("tag") || cmd == QLatin1String("tag*")) {
            const QString t = rawArg();
            auto sp = std::make_shared<Node>();
            sp->kind = Node::Space;
            sp->space = 2.0;
            // The tag is set in the line, two ems after what precedes it. Its text goes through
            // makeText, so the same escapes and refusals apply as in \text.
            return group({sp, makeText(QLatin1Char('(') + t + QLatin1Char(')'), FontId::Main)});
        }
        if (cmd == QLatin1String("label")) {
            // The argument must still be consumed, or the label's name would be read as math.
            rawArg();
            return nullptr;
        }
        // Known commands without effect here, accepted so that common sources do not fail. \limits
        // and \nolimits come this way just when there is no base before them; otherwise parseAtom
        // has already taken them.
        if (cmd == QLatin1String("nonumber") || cmd == QLatin1String("notag") || cmd == QLatin1String("hline")
            || cmd == QLatin1String("nolimits") || cmd == QLatin1String("limits") || cmd == QLatin1String("relax")
            || cmd == QLatin1String("displaylimits"))
            return nullptr;
        Q_UNUSED(siblings);
        fail(QStringLiteral("unknown command \\") + cmd);
    }

    // Converts a length such as "-1.5pt" to ems and refuses anything else. The pattern allows a
    // leading minus and ".5", but not a plus sign or "3."; blanks between number and unit are
    // allowed.
    qreal dimensionEm(const QString& d)
    {
        static const QRegularExpression re(QStringLiteral("^(-?[0-9]*\\.?[0-9]+)\\s*(em|ex|pt|mu|px|mm|cm|in)$"));
        const auto m = re.match(d);
        if (!m.hasMatch())
            fail(QStringLiteral("bad dimension"));
        const qreal v = m.captured(1).toDouble();
        const QString u = m.captured(2);
        if (u == QLatin1String("em"))
            return v;
        if (u == QLatin1String("ex"))
            return v * 0.431;
        if (u == QLatin1String("mu"))
            return v / 18.0;
        // Absolute units assume an em of 10pt, so 5pt is 0.5 em. The metric factors and the one
        // for inches follow from it: an inch is 72.27pt, hence 7.227 em. Pixels assume 16 to the
        // em.
        if (u == QLatin1String("pt"))
            return v / 10.0;
        if (u == QLatin1String("px"))
            return v / 16.0;
        if (u == QLatin1String("mm"))
            return v * 0.2845;
        if (u == QLatin1String("cm"))
            return v * 2.845;
        // What remains is "in", since the pattern admits no other unit. A unit added to the
        // pattern without a branch of its own would be converted as inches.
        return v * 7.227;
    }
};

}  // namespace

// A new parser for each call means that no cursor, depth or font is carried over between formulas.
// A ParseError is not caught here, so the caller has to handle it.
NodeList parseFormula(const QString& source)
{
    Parser p(source);
    return p.parseAll();
}

}  // namespace tex

// Formulas of the kinds language models write, typeset and painted. Every one must typeset
// (no red source fallback); the images are kept under artefacts/tex for a person to look at.

#include "markdown/tex/tex_formula.h"
#include "service/zo_memory.h"

#include <QTest>

class TestTexGallery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void gallery_data();
    void gallery();
    void refusals_data();
    void refusals();
    void layoutShapes();
    void negativeSpaces_data();
    void negativeSpaces();
    void scriptsOfOperators_data();
    void scriptsOfOperators();
    void infixAndExtensible();
    void sameBoxAgain_data();
    void sameBoxAgain();
    void fontsLetGoAndComeBack();

private:
    QString m_dir;
};

void TestTexGallery::initTestCase()
{
    QVERIFY2(tex::Fonts::instance().available(), "the KaTeX fonts are missing");
    m_dir = QDir(QCoreApplication::applicationDirPath() + QStringLiteral("/../artefacts/tex")).absolutePath();
    QDir().mkpath(m_dir);
    qInfo().noquote() << "formula images:" << m_dir;
}

void TestTexGallery::gallery_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("display");
    const std::pair<const char*, const char*> rows[] = {
        // First, so that it meets the glyph cache as a fresh process does: the delimiters are
        // looked up while the cache grows past the letters.
        {"00_delimiters_after_letters", R"(a b c d e f g h i j k l m n o p q r \left( \frac{1}{2} \middle| x \right] \Big| y \Bigm| z)"},
        {"01_quadratic", R"(x = \frac{-b \pm \sqrt{b^2 - 4ac}}{2a})"},
        {"02_bayes", R"(P(A \mid B) = \frac{P(B \mid A)\, P(A)}{P(B)})"},
        {"03_maxwell", R"(\begin{aligned} \nabla \cdot \mathbf{E} &= \frac{\rho}{\varepsilon_0} \\ \nabla \cdot \mathbf{B} &= 0 \\ \nabla \times \mathbf{E} &= -\frac{\partial \mathbf{B}}{\partial t} \\ \nabla \times \mathbf{B} &= \mu_0 \mathbf{J} + \mu_0 \varepsilon_0 \frac{\partial \mathbf{E}}{\partial t} \end{aligned})"},
        {"04_matrix3x3", R"(A = \begin{pmatrix} a_{11} & a_{12} & a_{13} \\ a_{21} & a_{22} & a_{23} \\ a_{31} & a_{32} & a_{33} \end{pmatrix})"},
        {"05_piecewise", R"(f(x) = \begin{cases} x^2, & x \geq 0 \\ -x, & x < 0 \end{cases})"},
        {"06_limit", R"(\lim_{x \to 0} \frac{\sin x}{x} = 1)"},
        {"07_product", R"(\prod_{i=1}^{n} (1 + x_i) \leq \exp\left(\sum_{i=1}^{n} x_i\right))"},
        {"08_nested", R"(\frac{1}{1 + \frac{1}{1 + \frac{1}{x}}} + \sqrt{1 + \sqrt{1 + \sqrt{x}}})"},
        {"09_euler", R"(e^{i\pi} + 1 = 0)"},
        {"10_sum_series", R"(\sum_{n=1}^{\infty} \frac{1}{n^2} = \frac{\pi^2}{6})"},
        {"11_gaussian", R"(\int_{-\infty}^{\infty} e^{-x^2}\, dx = \sqrt{\pi})"},
        {"12_derivative", R"(f'(x) = \lim_{h \to 0} \frac{f(x+h) - f(x)}{h})"},
        {"13_taylor", R"(e^x = \sum_{k=0}^{\infty} \frac{x^k}{k!} = 1 + x + \frac{x^2}{2!} + \cdots)"},
        {"14_binomial", R"((a+b)^n = \sum_{k=0}^{n} \binom{n}{k} a^{n-k} b^k)"},
        {"15_normal", R"(f(x) = \frac{1}{\sigma\sqrt{2\pi}} e^{-\frac{(x-\mu)^2}{2\sigma^2}})"},
        {"16_schrodinger", R"(i\hbar \frac{\partial}{\partial t} \Psi(\mathbf{r}, t) = \hat{H} \Psi(\mathbf{r}, t))"},
        {"17_determinant", R"(\det(A) = \begin{vmatrix} a & b \\ c & d \end{vmatrix} = ad - bc)"},
        {"18_bmatrix", R"(\begin{bmatrix} 1 & 0 \\ 0 & 1 \end{bmatrix} \begin{bmatrix} x \\ y \end{bmatrix} = \begin{bmatrix} x \\ y \end{bmatrix})"},
        {"19_vectors", R"(\vec{a} \cdot \vec{b} = \|\vec{a}\| \|\vec{b}\| \cos\theta)"},
        {"20_sets", R"(A \cup B = \{ x \mid x \in A \lor x \in B \}, \quad \emptyset \subseteq A)"},
        {"21_real_numbers", R"(\forall \epsilon > 0\ \exists \delta > 0 : |x - a| < \delta \implies |f(x) - f(a)| < \epsilon)"},
        {"22_blackboard", R"(\mathbb{R}^n, \mathbb{N}, \mathbb{Z}, \mathbb{Q}, \mathbb{C})"},
        {"23_calligraphic", R"(\mathcal{L}(\theta) = -\sum_{i} y_i \log \hat{y}_i)"},
        {"24_softmax", R"(\operatorname{softmax}(z)_i = \frac{e^{z_i}}{\sum_{j=1}^{K} e^{z_j}})"},
        {"25_attention", R"(\text{Attention}(Q, K, V) = \text{softmax}\left(\frac{QK^T}{\sqrt{d_k}}\right) V)"},
        {"26_big_delims", R"(\left[ \frac{a}{b} \right] \left\{ \frac{c}{d} \right\} \left| \frac{e}{f} \right| \left\langle \psi \right\rangle)"},
        {"27_cube_root", R"(\sqrt[3]{27} = 3, \quad \sqrt[n]{x^m} = x^{m/n})"},
        {"28_accents", R"(\bar{x}, \hat{y}, \tilde{z}, \dot{x}, \ddot{x}, \overline{AB}, \widehat{xyz})"},
        {"29_text_units", R"(v = 3 \times 10^8 \,\text{m/s}, \quad T = 25^\circ\text{C})"},
        {"30_double_integral", R"(\iint_D (x^2 + y^2)\, dA = \int_0^{2\pi} \int_0^R r^3 \, dr\, d\theta)"},
        {"31_greek", R"(\alpha \beta \gamma \delta \epsilon \zeta \eta \theta \lambda \mu \pi \rho \sigma \tau \phi \chi \psi \omega \Gamma \Delta \Theta \Lambda \Sigma \Phi \Psi \Omega)"},
        {"32_relations", R"(a \leq b \geq c \neq d \approx e \equiv f \sim g \propto h \ll i \gg j)"},
        {"33_arrows", R"(A \to B \Rightarrow C \Leftrightarrow D \mapsto E \leftarrow F \iff G)"},
        {"34_bold_vectors", R"(\mathbf{F} = m\mathbf{a}, \quad \mathbf{v} = \frac{d\mathbf{r}}{dt})"},
        {"35_gradient_descent", R"(\theta_{t+1} = \theta_t - \eta \nabla_\theta J(\theta_t))"},
        {"36_variance", R"(\operatorname{Var}(X) = \mathbb{E}\left[(X - \mu)^2\right] = \mathbb{E}[X^2] - (\mathbb{E}[X])^2)"},
        {"37_fourier", R"(\hat{f}(\xi) = \int_{-\infty}^{\infty} f(x)\, e^{-2\pi i x \xi}\, dx)"},
        {"38_underbrace", R"(\underbrace{1 + 2 + \cdots + n}_{n \text{ terms}} = \frac{n(n+1)}{2})"},
        {"39_chinese_text", R"(S = \pi r^2 \quad \text{（圆的面积）})"},
        {"40_aligned_steps", R"(\begin{aligned} (x+1)^2 &= x^2 + 2x + 1 \\ &\geq 2x + 1 \end{aligned})"},
        {"42_integral_bounds", R"(\int_0^1 x\,dx + \iint_D f\,dA + \oint_C \mathbf{F} \cdot d\mathbf{r})"},
        {"43_operatorname_star", R"(\operatorname*{arg\,max}_{\theta} L(\theta) \ne \operatorname{rank}_2 A)"},
        {"44_implies_iff", R"(p \implies q \iff \neg q \implies \neg p \impliedby r)"},
        {"45_substack", R"(\sum_{\substack{0 \le i \le m \\ 0 < j < n}} P(i, j))"},
        {"46_extensible_arrows", R"(A \xrightarrow{f \circ g} B \xleftarrow[\text{below}]{\text{above}} C \xrightarrow{} D)"},
        {"47_cancel", R"(\frac{\cancel{x}\,y}{\cancel{x}\,z} = \frac{y}{z}, \quad \cancel{a + b})"},
        {"48_over_choose", R"({a + b \over c} + {n \choose k} = \left( {1 \over 2} \right))"},
        {"49_deep_but_allowed", R"({{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{{x}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}}} + \frac{\frac{\frac{\frac{\frac{\frac{\frac{\frac{1}{2}}{2}}{2}}{2}}{2}}{2}}{2}}{2})"},
    };
    for (const auto& [name, src] : rows)
        QTest::newRow(name) << QString::fromUtf8(src) << true;
    QTest::newRow("41_inline_fraction") << QStringLiteral(R"(\frac{a}{b} + x_1^2)") << false;
}

void TestTexGallery::gallery()
{
    QFETCH(QString, source);
    QFETCH(bool, display);
    QString error;
    auto f = tex::Formula::typeset(source, 16, display, &error);
    QVERIFY2(f, qPrintable(error));
    QVERIFY(f->width() > 0);
    QVERIFY(f->ascent() + f->descent() > 8);
    const QImage img = f->toImage(Qt::black, Qt::white, 8, 2);
    QVERIFY(img.save(m_dir + QLatin1Char('/') + QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".png")));
    // Something was drawn, and nothing in red.
    int dark = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            dark += c.lightness() < 128;
            QVERIFY(!(c.red() > 150 && c.green() < 100));
        }
    QVERIFY(dark > 20);
}

void TestTexGallery::refusals_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("unknown command") << R"(\foo{x})";
    QTest::newRow("unbalanced brace") << R"(\frac{a}{b)";
    QTest::newRow("missing right") << R"(\left( x)";
    QTest::newRow("unknown environment") << R"(\begin{tikzpicture} x \end{tikzpicture})";
    QTest::newRow("mismatched end") << R"(\begin{matrix} a \end{pmatrix})";
    QTest::newRow("double superscript") << R"(x^2^3)";
    QTest::newRow("empty") << "   ";
    QTest::newRow("lone backslash") << R"(a \)";
    QTest::newRow("two infix fractions") << R"({a \over b \over c})";
    QTest::newRow("misplaced over") << R"(x^\over)";
    // Nesting past what any real formula holds is refused before it can exhaust the stack.
    QTest::newRow("frac nested 2000 deep") << QString(R"(\frac{)").repeated(2000) + QStringLiteral("x") + QStringLiteral("}{y}").repeated(2000);
    QTest::newRow("braces nested 7000 deep") << QString(7000, QLatin1Char('{')) + QStringLiteral("x") + QString(7000, QLatin1Char('}'));
    QTest::newRow("unclosed braces 100000 deep") << QString(100000, QLatin1Char('{'));
    QTest::newRow("scripts nested 3000 deep") << QStringLiteral("x^{").repeated(3000) + QString(3000, QLatin1Char('}'));
    QTest::newRow("roots chained 5000 long") << QStringLiteral(R"(\sqrt)").repeated(5000) + QStringLiteral("x");
    QTest::newRow("left nested 3000 deep") << QStringLiteral(R"(\left()").repeated(3000) + QStringLiteral("x") + QStringLiteral(R"(\right))").repeated(3000);
    // What one formula may hold is capped: longer source, or more placing than its nesting allows.
    QTest::newRow("a row of 100 KB") << QStringLiteral("x+").repeated(51200);
    QTest::newRow("a long row in 400 groups")
        << QString(400, QLatin1Char('{')) + QStringLiteral("a+b+").repeated(4000) + QString(400, QLatin1Char('}'));
}

void TestTexGallery::refusals()
{
    QFETCH(QString, source);
    QString error;
    QVERIFY(!tex::Formula::typeset(source, 16, false, &error));
    QVERIFY(!error.isEmpty());
}

void TestTexGallery::layoutShapes()
{
    // A fraction is taller than its parts and centred on the math axis; display limits stack.
    auto x = tex::Formula::typeset(QStringLiteral("x"), 16, false);
    auto frac = tex::Formula::typeset(QStringLiteral(R"(\frac{x}{y})"), 16, false);
    QVERIFY(x && frac);
    QVERIFY(frac->ascent() > x->ascent());
    QVERIFY(frac->descent() > x->descent());
    auto inlineSum = tex::Formula::typeset(QStringLiteral(R"(\sum_{i=1}^n i)"), 16, false);
    auto displaySum = tex::Formula::typeset(QStringLiteral(R"(\sum_{i=1}^n i)"), 16, true);
    QVERIFY(inlineSum && displaySum);
    QVERIFY(displaySum->ascent() + displaySum->descent() > inlineSum->ascent() + inlineSum->descent() + 8);
    QVERIFY(displaySum->width() < inlineSum->width() + 4);
    // Sizes scale with the text size.
    auto big = tex::Formula::typeset(QStringLiteral(R"(\frac{x}{y})"), 32, false);
    QVERIFY(qAbs(big->width() - 2 * frac->width()) < 1.0);
}

void TestTexGallery::negativeSpaces_data()
{
    QTest::addColumn<QString>("source");
    QTest::newRow("thin") << QStringLiteral(R"(\!)");
    QTest::newRow("kern alone") << QStringLiteral(R"(\kern-5pt)");
    QTest::newRow("after a letter") << QStringLiteral(R"(x\hspace{-3em})");
    QTest::newRow("mu") << QStringLiteral(R"(\mkern-40mu y)");
    QTest::newRow("in a fraction") << QStringLiteral(R"(\frac{\kern-9em}{\!})");
}

void TestTexGallery::negativeSpaces()
{
    // A space pulled left past the start never gives the formula a negative width.
    QFETCH(QString, source);
    for (bool display : {false, true}) {
        QString error;
        auto f = tex::Formula::typeset(source, 16, display, &error);
        QVERIFY2(f, qPrintable(error));
        QVERIFY(f->width() >= 0);
        const QImage img = f->toImage(Qt::black, Qt::white);
        QVERIFY(!img.isNull() && img.width() >= 8);
        auto again = tex::Formula::typesetUncached(source, 16, display);
        QVERIFY(again && again->size() == f->size());
    }
}

namespace {
struct Parts {
    qreal signRight = -1e9;                 // origin of the right-most glyph of the sign or name
    qreal scriptLeft = 1e9;                 // left-most origin of a script glyph
    qreal supBaseline = 0, subBaseline = 0;  // highest and lowest script baseline (y down)
};

// Splits a formula made of an operator and its scripts: glyphs at the full size are the sign,
// smaller ones the scripts.
Parts operatorParts(const tex::Formula& f, qreal em)
{
    Parts p;
    for (const tex::Item& it : f.items()) {
        if (it.kind != tex::Item::Glyph)
            continue;
        if (it.px > em * 0.9) {
            p.signRight = qMax(p.signRight, it.pos.x());
        } else {
            p.scriptLeft = qMin(p.scriptLeft, it.pos.x());
            p.supBaseline = qMin(p.supBaseline, it.pos.y());
            p.subBaseline = qMax(p.subBaseline, it.pos.y());
        }
    }
    return p;
}
}  // namespace

void TestTexGallery::scriptsOfOperators_data()
{
    // How far (in em) the scripts' baselines sit above and below the main baseline at least,
    // and whether they go over and under the sign or beside it.
    QTest::addColumn<QString>("source");
    QTest::addColumn<bool>("display");
    QTest::addColumn<qreal>("minUp");
    QTest::addColumn<qreal>("minDown");
    QTest::addColumn<bool>("limits");
    QTest::newRow("integral, display") << R"(\int_0^1)" << true << 0.9 << 0.8 << false;
    QTest::newRow("double integral, display") << R"(\iint_D)" << true << 0.0 << 0.8 << false;
    QTest::newRow("contour integral, display") << R"(\oint_C^{x})" << true << 0.9 << 0.8 << false;
    QTest::newRow("integral, text") << R"(\int_0^1)" << false << 0.45 << 0.3 << false;
    QTest::newRow("integral with limits") << R"(\int\limits_0^1)" << true << 1.0 << 1.0 << true;
    QTest::newRow("sum, display") << R"(\sum_{i=1}^n)" << true << 1.0 << 1.0 << true;
    QTest::newRow("sum, text") << R"(\sum_{i=1}^n)" << false << 0.45 << 0.25 << false;
    QTest::newRow("operatorname star") << R"(\operatorname*{argmax}_x)" << true << 0.0 << 0.5 << true;
    QTest::newRow("operatorname") << R"(\operatorname{argmax}_x)" << true << 0.0 << 0.1 << false;
}

void TestTexGallery::scriptsOfOperators()
{
    QFETCH(QString, source);
    QFETCH(bool, display);
    QFETCH(qreal, minUp);
    QFETCH(qreal, minDown);
    QFETCH(bool, limits);
    const qreal em = 20;
    QString error;
    auto f = tex::Formula::typeset(source, em, display, &error);
    QVERIFY2(f, qPrintable(error));
    const Parts p = operatorParts(*f, em);
    QVERIFY(p.scriptLeft < 1e9);
    if (minUp > 0)
        QVERIFY2(-p.supBaseline >= minUp * em, qPrintable(QString::number(-p.supBaseline / em)));
    QVERIFY2(p.subBaseline >= minDown * em, qPrintable(QString::number(p.subBaseline / em)));
    // Beside: the scripts start after the sign's last glyph; as limits: under and over it.
    if (limits)
        QVERIFY(p.scriptLeft < p.signRight + 0.3 * em);
    else
        QVERIFY(p.scriptLeft > p.signRight + 0.3 * em);
}

void TestTexGallery::infixAndExtensible()
{
    auto set = [](const char* src) {
        auto f = tex::Formula::typeset(QString::fromUtf8(src), 20, true);
        if (!f)
            qWarning() << "not typeset:" << src;
        return f;
    };
    auto same = [](const auto& a, const auto& b) {
        return qAbs(a->width() - b->width()) < 0.01 && qAbs(a->ascent() - b->ascent()) < 0.01
               && qAbs(a->descent() - b->descent()) < 0.01;
    };
    // Infix fractions are the fractions they stand for.
    QVERIFY(same(set(R"({a + b \over c})"), set(R"(\frac{a + b}{c})")));
    QVERIFY(same(set(R"({n \choose k})"), set(R"(\binom{n}{k})")));
    QVERIFY(same(set(R"(x = {1 \over 2})"), set(R"(x = \frac{1}{2})")));
    // \implies and \iff are their long arrows with a thick space (5/18 em) on either side.
    const qreal thick = 20 * 5.0 / 18;
    QCOMPARE(qRound(set(R"(a \implies b)")->width() - set(R"(a \Longrightarrow b)")->width()), qRound(2 * thick));
    QCOMPARE(qRound(set(R"(a \iff b)")->width() - set(R"(a \Longleftrightarrow b)")->width()), qRound(2 * thick));
    // An extensible arrow grows with its labels and has room for the label below.
    auto shortArrow = set(R"(\xrightarrow{f})"), longArrow = set(R"(\xrightarrow{f \circ g \circ h \circ k})");
    QVERIFY(longArrow->width() > shortArrow->width() + 40);
    QVERIFY(set(R"(\xrightarrow{})")->width() >= set(R"(\rightarrow)")->width() - 0.01);
    QVERIFY(set(R"(\xleftarrow[below]{a})")->descent() > set(R"(\xleftarrow{a})")->descent() + 8);
    // A struck-out term keeps its size and gets one stroke.
    auto struck = set(R"(\cancel{x+y})");
    QVERIFY(struck->width() > set("x+y")->width());
    QCOMPARE(std::count_if(struck->items().begin(), struck->items().end(),
                           [](const tex::Item& it) { return it.kind == tex::Item::Stroke; }), 1);
    // A stack of conditions under a sum takes a line each.
    QVERIFY(set(R"(\sum_{\substack{i < m \\ j < n}} x)")->descent() > set(R"(\sum_{i < m} x)")->descent() + 8);
}

void TestTexGallery::sameBoxAgain_data()
{
    // Characters no font has: their measure must not depend on what the text engine loaded for
    // earlier text.
    QTest::addColumn<QString>("source");
    QTest::newRow("controls among replacement characters")
        << QString::fromUtf8(QByteArray::fromHex(
               "612062206368737061630100000000030d40657b2dc2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2810000000000"
               "0000c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c2c3c2c2c264c2c2c2207231656d7d205c2173706163726e2d3570"
               "74"));
    QTest::newRow("controls alone") << QStringLiteral(u"a\u0001\u0003b\u0081c");
    QTest::newRow("controls in text") << QStringLiteral(u"\\text{x\u0002\u0000y \uFFFD}");
    QTest::newRow("private use and format") << QStringLiteral(u"\uE123 x\u200B y\uFEFF");
}

void TestTexGallery::sameBoxAgain()
{
    // Typeset and painted through the cache, then again without it: one formula, one box.
    QFETCH(QString, source);
    for (bool display : {false, true}) {
        QString error;
        auto f = tex::Formula::typeset(source, 16, display, &error);
        QVERIFY2(f, qPrintable(error));
        QVERIFY(!f->toImage(Qt::black, Qt::white).isNull());
        auto again = tex::Formula::typesetUncached(source, 16, display);
        QVERIFY(again);
        QCOMPARE(again->size(), f->size());
        for (const tex::Item& it : f->items())
            QVERIFY(it.kind != tex::Item::Text || !it.text.isEmpty());
    }
}

// When caches are released the math fonts go; a formula shown before paints the same after
// they come back, however often that happens.
void TestTexGallery::fontsLetGoAndComeBack()
{
    auto f = tex::Formula::typeset(QStringLiteral(R"(x = \frac{-b \pm \sqrt{b^2 - 4ac}}{2a})"), 16, true);
    QVERIFY(f);
    const QImage before = f->toImage(Qt::black, Qt::white);
    QVERIFY(tex::Fonts::loaded());
    for (int round = 0; round < 3; ++round) {
        zoReleaseCaches();
        QVERIFY(!tex::Fonts::loaded());
        QCOMPARE(f->toImage(Qt::black, Qt::white), before);
        QVERIFY(tex::Fonts::loaded());
        QVERIFY(tex::Fonts::instance().available());
    }
}

QTEST_MAIN(TestTexGallery)
#include "test_tex_gallery.moc"

// Formulas of the kinds language models write, typeset and painted. Every one must typeset
// (no red source fallback); the images are kept under artefacts/tex for a person to look at.

#include "markdown_custom/tex/tex_formula.h"

#include <QtTest>

class TestTexGallery : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void gallery_data();
    void gallery();
    void refusals_data();
    void refusals();
    void layoutShapes();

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

QTEST_MAIN(TestTexGallery)
#include "test_tex_gallery.moc"

#pragma once
// The markdown the chat benchmarks render: sections as an answer about maths comes, each with
// prose, inline and display formulas, a list, code, a table and a quote.

#include <string>

namespace bench {

// Section `i`.
inline std::string mathSection(int i)
{
    const std::string n = std::to_string(i);
    return "## Step " + n + ": the quadratic case\n\n"
           "For $ax^2 + bx + c = 0$ with $a \\neq 0$ the roots are given by the formula below, and the "
           "discriminant $\\Delta = b^2 - 4ac$ decides how many real roots there are. We also recall that "
           "$\\sum_{k=1}^{n} k = \\frac{n(n+1)}{2}$ holds for every natural number.\n\n"
           "$$x = \\frac{-b \\pm \\sqrt{b^2 - 4ac}}{2a}$$\n\n"
           "1. Compute **the discriminant** first.\n2. Compare it with *zero*.\n3. Read off the roots.\n\n"
           "```python\ndef roots(a, b, c):\n    d = b * b - 4 * a * c\n    if d < 0:\n        return []\n"
           "    return [(-b + d ** 0.5) / (2 * a), (-b - d ** 0.5) / (2 * a)]\n```\n\n"
           "| case | roots |\n|---|---|\n| $\\Delta > 0$ | two |\n| $\\Delta = 0$ | one |\n| $\\Delta < 0$ | none |\n\n"
           "> A remark in a quote, with a [link](https://example.test/" + n + ") and `inline code`.\n\n";
}

// A long reply: sections from 1 on, to about 100 KB.
inline std::string mathReply()
{
    std::string text;
    for (int i = 1; text.size() < 100 * 1024; ++i)
        text += mathSection(i);
    return text;
}

// A very long reply, as a model writes a whole course: `sections` sections of about 10 KB, each
// a heading, prose in paragraphs with three inline formulas, a display formula and a code block
// (500 sections: about 5 MB, 2,000 formulas, 500 code blocks).
inline std::string courseReply(int sections)
{
    static const char* const words[] = {"the",   "value", "of",    "a",      "function", "grows", "when",  "its",
                                        "input", "moves", "along", "curve",  "and",      "we",    "see",   "that",
                                        "every", "step",  "keeps", "bounds", "on",       "error", "terms", "below"};
    std::string text;
    unsigned seed = 7;
    auto prose = [&](size_t chars) {
        std::string p;
        while (p.size() < chars) {
            seed = seed * 1103515245u + 12345u;
            p += words[(seed >> 16) % (sizeof(words) / sizeof(words[0]))];
            p += (seed >> 8) % 13 == 0 ? ". " : " ";
        }
        return p;
    };
    for (int i = 1; i <= sections; ++i) {
        const std::string n = std::to_string(i);
        text += "## Lesson " + n + "\n\n";
        for (int k = 0; k < 8; ++k) {
            text += prose(1100);
            if (k == 1)
                text += "with $f_{" + n + "}(x) = x^{" + n + "} + \\frac{1}{" + n + "}$ ";
            if (k == 3)
                text += "and $\\sum_{j=1}^{" + n + "} j^2$ ";
            if (k == 5)
                text += "so $\\alpha_{" + n + "} \\leq \\beta$ ";
            text += "holds.\n\n";
        }
        text += "$$\\int_0^{" + n + "} x^2\\,dx = \\frac{" + n + "^3}{3}$$\n\n";
        text += "```cpp\n";
        for (int k = 0; k < 12; ++k)
            text += "int step" + std::to_string(k) + "(int x) { return x * " + n + " + " + std::to_string(k) + "; }\n";
        text += "```\n\n";
    }
    return text;
}

// A table as a reply lists records: a heading line, then `rows` rows of five columns with bold,
// code and a formula in each.
inline std::string tableReply(int rows)
{
    std::string text = "Here is the table:\n\n| # | name | flag | code | f |\n|---|---|---|---|---|\n";
    for (int i = 0; i < rows; ++i) {
        const std::string n = std::to_string(i);
        text += "| " + n + " | name " + n + " | **v** | `c" + n + "` | $x_{" + n + "}$ |\n";
    }
    return text;
}

}  // namespace bench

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

#pragma once
// The head of a workspace page: a column at most 1280 wide, a big title with, where the page has
// one, an add button at its right, and a rule under them.

class QHBoxLayout;
class QLabel;
class QPushButton;
class QString;
class QVBoxLayout;
class QWidget;

struct AfPageHeader {
    QWidget* content;      // the page's column widget; the page adds what follows to `column`
    QVBoxLayout* column;
    QHBoxLayout* row;      // the title's row, for more controls at its right
    QLabel* title;         // text set by the page
    QPushButton* add;      // flat, text set and click connected by the page; none for an empty name
};

AfPageHeader afPageHeader(QWidget* page, const QString& titleName, const QString& addName);

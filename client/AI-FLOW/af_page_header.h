#pragma once
// The head of a workspace list page: a column at most 1280 wide, a big title with an add button
// at its right, and a rule under them.

class QLabel;
class QPushButton;
class QString;
class QVBoxLayout;
class QWidget;

struct AfPageHeader {
    QWidget* content;      // the page's column widget; the page adds what follows to `column`
    QVBoxLayout* column;
    QLabel* title;         // text set by the page
    QPushButton* add;      // flat, text set and click connected by the page
};

AfPageHeader afPageHeader(QWidget* page, const QString& titleName, const QString& addName);

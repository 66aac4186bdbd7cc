#pragma once
// The body of a workspace form: a frameless area filling the form that scrolls up and down only,
// holding a column where the form's fields go.

class QVBoxLayout;
class QWidget;

struct AfFormColumn {
    QWidget* host;         // the scrolled widget, parent of the fields
    QVBoxLayout* column;
};

AfFormColumn afFormColumn(QWidget* form);

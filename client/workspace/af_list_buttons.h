#pragma once
// The two list buttons of a workspace page: its own list and the shared one. They switch the list
// shown without loading; the one shown is drawn as the chosen entry (zo_theme::choice), the other
// in the text colour.

#include <QString>
#include <functional>

class QPushButton;
class QVBoxLayout;
class QWidget;

struct AfListButtons {
    QPushButton* mine = nullptr;
    QPushButton* shared = nullptr;

    // Colours the buttons for the list shown; their texts are the page's.
    void show(bool sharedShown) const;
};

// Adds the row of the two buttons to `column`; a press hands `onPick` the list's type (empty for the
// own list, "SHARED" for the shared one).
AfListButtons afListButtons(QWidget* parent, QVBoxLayout* column, const QString& mineName, const QString& sharedName,
                            std::function<void(const QString& type)> onPick);

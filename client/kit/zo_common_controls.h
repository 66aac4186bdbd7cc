#pragma once
// Small reusable controls: a fixed-size icon button, a check box in a colour of its own and a
// number field with step arrows, a one-line label cut with an ellipsis.

#include <QCheckBox>
#include <QIcon>
#include <QLabel>
#include <QToolButton>
#include <QWidget>
#include <functional>

class QLineEdit;

// A box of exactly width by height showing an icon; a tap runs the action (none: nothing).
class Zo_IconButton : public QToolButton {
public:
    Zo_IconButton(qreal width, qreal height, const QIcon& icon, qreal iconSize, std::function<void()> onTap = {},
                  QWidget* parent = nullptr);
    void setAction(std::function<void()> onTap) { m_onTap = std::move(onTap); }

private:
    std::function<void()> m_onTap;
};

// A check box drawn as a square that, checked, is filled with `fill` and shows a white tick.
class Zo_CheckBox : public QCheckBox {
public:
    explicit Zo_CheckBox(QColor fill, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {24, 24}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
    QColor m_fill;
};

// Left arrow, number field, right arrow. The owner keeps the value; the control reports changes.
class SpinEdit : public QWidget {
public:
    SpinEdit(double value, double minimum, double maximum, int decimals, std::function<void(double)> onChanged,
             double scale = 1.0, QWidget* parent = nullptr);

    // The owner's value, shown again (after the owner took a reported change).
    void setValue(double value);
    QString text() const;
    QLineEdit* field() const { return m_field; }
    Zo_IconButton* leftArrow() const { return m_left; }
    Zo_IconButton* rightArrow() const { return m_right; }
    double step() const;
    QString format(double v) const;

private:
    double current() const;
    void stepBy(int direction);
    void onTextEdited(const QString& text);

    double m_value;
    double m_min;
    double m_max;
    int m_decimals;
    std::function<void(double)> m_onChanged;
    QLineEdit* m_field;
    Zo_IconButton* m_left;
    Zo_IconButton* m_right;
};

// A label that keeps to one line and ends with an ellipsis when its text does not fit, placed by
// its alignment. It shows its text as typed, in its size as in its paint.
class ZoElidedLabel : public QLabel {
public:
    explicit ZoElidedLabel(QWidget* parent = nullptr) : QLabel(parent) { setTextFormat(Qt::PlainText); }
    explicit ZoElidedLabel(const QString& text, QWidget* parent = nullptr) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setText(text);
    }
    QSize minimumSizeHint() const override { return {0, QLabel::minimumSizeHint().height()}; }
    // The text as drawn in the label's present width.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent*) override;
};

class QMenu;
// Gives a menu rows of at least `rowHeight` pixels with `iconSize` icons, in the program's text
// size or, when given, text of `textPixelSize` pixels; the menu is as wide as its longest entry
// needs.
void setMenuRows(QMenu* menu, int rowHeight, int iconSize, int textPixelSize = 0);

class QToolButton;
// Opens `button`'s menu with its right edge under the button's right edge, so the menu of a
// button at a row's end stays over the row instead of covering what lies beyond it (a scroll bar).
void openMenuTowardsStart(QToolButton* button);

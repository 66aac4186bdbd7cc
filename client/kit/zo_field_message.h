#pragma once
// Zo_FieldMessage: the message line under a form field (a required field left empty, a name
// that is taken). Every form shows its messages the same way: a message shows when Confirm finds
// the field wrong and goes as soon as the field is filled, and the line keeps its room whether a
// message shows or not, so nothing in the form moves when one comes or goes.

#include <QLabel>

class Zo_FieldMessage : public QLabel {
public:
    explicit Zo_FieldMessage(QWidget* parent = nullptr);

    // Shows `message` (an empty one: none); true when there is none.
    bool say(const QString& message);
    // The message goes once `field` (a line, text or plain-text edit) holds text.
    void goesWhenFilled(QWidget* field);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

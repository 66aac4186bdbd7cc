#pragma once
// The guided-tour host: it holds the app and, later, the overlay that highlights a control with a
// title and a description. No automatic play, no start or completion action.

#include <QWidget>
#include <functional>

class ShowCaseWidget : public QWidget {
public:
    ShowCaseWidget(std::function<QWidget*(QWidget*)> builder, QWidget* parent = nullptr);
    QWidget* child() const { return m_child; }

private:
    QWidget* m_child;
};

#pragma once
// The guided tour: an overlay over the window that dims everything but one control at a time and
// shows a title and a description beside it. A tap anywhere goes to the next step; after the last
// step the overlay goes away.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <vector>

#include <functional>

struct ZoTourStep {
    QPointer<QWidget> target;
    // Finds the control when the step shows, for controls that are made again (rows of a list);
    // used instead of `target` when set.
    std::function<QWidget*()> locate;
    QString title;
    QString description;
    bool circle = false;  // a round highlight instead of a rounded box
};

class ZoTour : public QWidget {
    Q_OBJECT
public:
    ZoTour(QWidget* window, std::vector<ZoTourStep> steps);

    int stepCount() const { return int(m_steps.size()); }
    // The step shown, from 0.
    int currentStep() const { return m_current; }
    const ZoTourStep& step(int i) const { return m_steps[size_t(i)]; }
    // Shows the next step, or closes the tour after the last one.
    void next();
    // The highlighted area of the current step, in the overlay's coordinates.
    QRect highlight() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void showStep();
    void placeCard();
    QWidget* targetOf(int i) const;
    std::vector<ZoTourStep> m_steps;
    int m_current = -1;
    QWidget* m_card;
    class QLabel* m_title;
    class QLabel* m_text;
};

// Starts a tour over the window of `context` with the steps whose control exists (or may be found); a tour still
// running there is closed first. Returns the tour, or null when no step is left.
ZoTour* startShowCase(QWidget* context, std::vector<ZoTourStep> steps);
// The tour running over the window of `context`, or null.
ZoTour* currentShowCase(QWidget* context);

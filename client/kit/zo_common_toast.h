#pragma once
// Toasts over the page's window and the clipboard helpers that confirm with one.

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QIcon>
#include <QPointer>
#include <QString>

class QLabel;
class QProgressBar;
class QPropertyAnimation;

// A small notification at the top right of a window, below the controls there. The timed kind slides in, stays two
// seconds and slides out on its own; the lasting kind (icon, spinner, text) stays until close(),
// at the top right or in the middle of the window.
class ZoToast : public QFrame {
    Q_OBJECT
public:
    enum class Kind { Timed, Lasting };
    enum class Placement { TopRight, Centre };
    ZoToast(QWidget* host, const QString& text, Kind kind, const QIcon& icon = {}, bool spinner = false,
            Placement placement = Placement::TopRight);

    // The full text; the label shows at most two lines of it.
    QString text() const { return m_text; }
    QString shownText() const;
    void setText(const QString& text);
    // Slides out and removes the toast.
    void close();

    static constexpr int kSlideMs = 600;
    static constexpr int kShowMs = 2000;
    static constexpr int kWidth = 320;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void slideIn();
    void centreInHost();
    int stackOffset() const;
    Placement m_placement;
    // The first height from `y` down at which the toast covers no control of its window.
    int clearOfControls(int y) const;
    QString m_text;
    QLabel* m_label;
    QProgressBar* m_progress = nullptr;
    bool m_closing = false;
    int m_restingY = 0;  // where it stays once slid in
};

// The text cut to at most `lines` lines of `width` pixels, with an ellipsis when cut.
QString elideToLines(const QString& text, const QFont& font, int width, int lines);

void ShowToast(const QString& text, QWidget* context);
// A toast with an icon, a spinner and a text that stays until the caller closes it. In the middle
// of the window a wider gap parts the spinner from the text.
ZoToast* ShowCustomToast(const QString& text, QWidget* context, const QIcon& icon = {}, bool spinner = true,
                         ZoToast::Placement placement = ZoToast::Placement::TopRight);

// Plain text to the clipboard, then the toast "Copy successful".
void copymsg(const QString& text, QWidget* context);
// One clipboard item with an HTML and a plain-text form, then the toast. False (and no toast)
// when the clipboard did not take it.
QCoro::Task<bool> copyhtmlmsg(QString plainText, QString html, QWidget* context);
// Markdown rendered as HTML: what stands inside its body element, for the clipboard.
QString markdownBodyHtml(const QString& markdown);

#pragma once
// CodeWrapperWidget: a rendered code block with a copy button over its top right corner.

#include <QPointer>
#include <QWidget>

class QVariantAnimation;

class CodeWrapperWidget : public QWidget {
    Q_OBJECT
public:
    enum class Icon { Copy, Check };

    CodeWrapperWidget(QWidget* block, const QString& code, QWidget* parent = nullptr);

    QWidget* block() const { return m_block; }
    QString code() const { return m_code; }
    // The text the button copies, when the block shows another.
    void setCode(const QString& code) { m_code = code; }
    // The icon in the corner (`_switchWidget`) and the button that shows it.
    Icon switchWidget() const { return m_switchWidget; }
    QWidget* copyButton() const { return m_button; }
    // How long the check mark stays after a tap.
    static int switchBackMs;

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int w) const override;

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    void copy();
    void setIcon(Icon icon);
    void placeButton();

    QWidget* m_block;
    QString m_code;
    Icon m_switchWidget = Icon::Copy;
    QWidget* m_button;
};

// The baseline of the start-up benchmark: a bare Qt window of the same size that reports its
// first painted frame the same way the program does.

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdio>

class BareWindow : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override
    {
        if (m_reported)
            return;
        m_reported = true;
        std::printf("velnor: first frame\n");
        std::fflush(stdout);
        QTimer::singleShot(0, this, &QWidget::close);
    }

private:
    bool m_reported = false;
};

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    BareWindow w;
    w.setWindowTitle("bare");
    w.setGeometry(0, 0, 1920, 1080);
    w.show();
    return app.exec();
}

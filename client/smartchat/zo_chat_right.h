#pragma once
// The right pane of the Smart Chat tab: the open chat's records (each question above its
// answer, the newest at the bottom), the row with Stop or the export buttons, and the input
// with its send button.

#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

class ZoBottomFollow;
class ZoLazyList;
class Velnor_ChatState;
class QLabel;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class Zo_IconButton;
class Zo_MarkdownView;
class QPushButton;

// The multi-line input: Enter sends, Shift+Enter puts a line break in.
class Velnor_ChatInput : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit Velnor_ChatInput(QWidget* parent = nullptr);
    static constexpr int kMinHeight = 35;
    static constexpr int kMaxHeight = 160;
    // The box's height for the text: grows with it up to the maximum, then the text scrolls.
    int wantedHeight() const;
    // Gives the box around the field (its parent) that height; the scroll bar shows only at the
    // maximum. Returns the height.
    int fitBox();

signals:
    void submit();

protected:
    void keyPressEvent(QKeyEvent* e) override;
};

// One record: the question row and the answer row under it. It shows the record at `row` of
// the open chat's records, and its buttons act on that record as it is when pressed.
class Velnor_ChatRecordItem : public QWidget {
    Q_OBJECT
public:
    Velnor_ChatRecordItem(Velnor_ChatState* state, int row, QWidget* parent = nullptr);
    // Shows the record; `waiting` shows the progress indicator in place of an empty answer.
    void buildchatitem(const Json& record, bool waiting);
    // Shows the answer text of the reply that streams in (the progress indicator while empty).
    void showAnswer(const QString& text);
    Zo_MarkdownView* answer() const { return m_answer; }
    QString question() const;
    // The user's picture at the question's end (a person glyph until it is there).
    void setUserPicture(const QPixmap& picture);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void setWaiting(bool waiting);
    // The line above the answer: the time, the prompt template and the model, in the theme's colours.
    static QString recordHeader(const Json& record);
    // The record as it is now, or null when the records changed under the row.
    const Json* record() const;

    Velnor_ChatState* m_state;
    int m_row;
    QLabel* m_avatar;
    QLabel* m_questionTime;
    QLabel* m_question;
    QLabel* m_answerHeader;
    QWidget* m_progress;
    Zo_MarkdownView* m_answer;
};

class Velnor_ChatRight : public QWidget {
    Q_OBJECT
public:
    Velnor_ChatRight(Velnor_ChatState* state, QWidget* parent = nullptr);
    // Redraws from the state; record widgets are kept and updated, not made again.
    void BuildRight();

    static constexpr int kMaxWidth = 1280;

    Velnor_ChatInput* input() const { return m_input; }
    Zo_IconButton* sendButton() const { return m_send; }
    QPushButton* stopButton() const { return m_stop; }
    QPushButton* exportMdButton() const { return m_exportMd; }
    QPushButton* exportPdfButton() const { return m_exportPdf; }
    // The list of records: only the records in sight have widgets.
    ZoLazyList* messageList() const { return m_scroll; }
    bool showsLoading() const;
    int recordCount() const;
    // The widget of the record at `row`, or null while the record is out of sight.
    Velnor_ChatRecordItem* item(int row) const;
    // The answer view of the newest record, or null.
    Zo_MarkdownView* lastAnswer() const;
    // Takes the input's text and sends it.
    void sendmessage();

private:
    // Fetches the user's picture (Velnor_API.avatarUrl) once, for every question row.
    static QCoro::Task<> loadUserPicture(QPointer<Velnor_ChatRight> self);
    void Buildchat();
    void promptchange();
    void jumpToEnd();
    // The text so far of the reply that streams, into its record's row.
    void showReply(const QString& text);
    bool waitsForAnswer(size_t row) const;

    // What tells the rows of two lists of records apart: a record keeps its row while its id
    // (a pending record's id only becomes its message id) and its question stay.
    struct RowKey {
        long long id;
        std::string request;
    };

    Velnor_ChatState* m_state;
    QStackedWidget* m_area;
    QWidget* m_loading;
    ZoLazyList* m_scroll;
    std::vector<RowKey> m_keys;  // of the records the rows show
    QWidget* m_controlRow;
    QPushButton* m_stop;
    QWidget* m_exports;
    QPushButton* m_exportMd;
    QPushButton* m_exportPdf;
    QWidget* m_inputBox;
    Velnor_ChatInput* m_input;
    Zo_IconButton* m_send;
    ZoBottomFollow* m_follow = nullptr;  // keeps the newest end in sight
    QPixmap m_userPicture;
};

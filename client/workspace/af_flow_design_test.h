#pragma once
// The flow designer's test window: a panel at the right of the page in which the developer
// fills in the flow's input parameters, runs the flow on the service (plainly, or with the
// "Debug" switch streaming the run's progress line by line) and reads the request and the
// replies as a conversation.

#include "af_flow_test_stream.h"
#include "service/zo_json.h"

#include <QCoro/QCoroTask>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <memory>
#include <vector>

class AIFlowDesignHomepage;
class QCheckBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class Velnor_DictInput;
class Velnor_DictInputController;

// {"request": true for the parameters sent, false for a reply; "result": the text}.
struct TestMessage {
    bool request = false;
    QString result;
};

class AIFlowTestWindow : public QFrame {
    Q_OBJECT
public:
    explicit AIFlowTestWindow(AIFlowDesignHomepage* page, QWidget* parent = nullptr);

    const std::vector<TestMessage>& messages() const { return m_messages; }
    bool debug() const;
    void setDebug(bool on);
    Velnor_DictInputController* parameterController() const { return m_controller; }
    Velnor_DictInput* parameterForm() const { return m_form; }
    // The input area's height: 58 per parameter field + 35.
    int inputAreaHeight() const;

    // Points the form at the input node's parameters and lays the window out for the page height.
    void rebuild();
    void clearConversation();
    // One run with the input node's method and parameters.
    QCoro::Task<> callflow();

private:
    // The message rows follow the messages one by one: a new message adds a row, a replaced last
    // message changes the last row, so a long streamed run never lays out the earlier rows again.
    void appendMessage(bool request, const QString& text);
    void replaceLast(const QString& text);
    QWidget* addRow(const TestMessage& m);
    void dropRow(QWidget* row);
    void setRowText(QWidget* row, const QString& text);
    void refreshRowIcons();
    void scrollToEnd();
    Json inputParameters() const;
    void writeParametersBack();
    void hookFields();
private slots:
    void onParameterEdited();
    void runFromField();

private:
    QPointer<AIFlowDesignHomepage> m_page;
    std::vector<TestMessage> m_messages;
    Velnor_DictInputController* m_controller;
    Velnor_DictInput* m_form;
    QCheckBox* m_debug;
    QScrollArea* m_scroll;
    QWidget* m_list;
    QVBoxLayout* m_listColumn;
    QWidget* m_inputArea;
    QLabel* m_title;
    std::vector<QWidget*> m_rows;  // one per message, in order
    QRgb m_iconColor = 0;
    bool m_scrollPending = false;
};

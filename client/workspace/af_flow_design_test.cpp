/*
 * Runs the flow open in the designer with its input node's parameters and shows requests and
 * replies as rows of bubbles. rebuild copies the "Parameter" value of the first element into the
 * form's controller, and the user's edits go back into that element, so a run reads its parameters
 * from the record, not from the form. callflow appends the request and then the reply: one at the
 * end, or, with debug on, step by step through a FlowTestStream. m_messages and m_rows match entry
 * for entry and must change together. A run is a coroutine that can outlast the window, hence the
 * QPointer checks.
 */
#include "af_flow_design_test.h"

#include "af_flow_design.h"
#include "service/zo_api.h"
#include "workspace/zo_common_dictinput.h"
#include "workspace/zo_common_params.h"
#include "kit/zo_busy.h"
#include "kit/zo_common_overlay.h"
#include "kit/zo_common_toast.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "kit/zo_layers.h"
#include "service/zo_log.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

const Json& testMember(const Json& map, const char* key)
{
    // Static, so the reference returned for a missing member stays valid after the call.
    static const Json none;
    if (!map.is_object())
        return none;
    auto it = map.find(key);
    return it == map.end() ? none : *it;
}

QString testText(const Json& value)
{
    if (value.is_string())
        return toQString(value.get<std::string>());
    if (value.is_null())
        return {};
    return toQString(value.dump());
}

// The input node's property value, or null.
Json* inputProperty(AIFlowDesignHomepage* page, const char* key)
{
    // The first element of the dashboard is taken as the input node. The pointer leads to the
    // property object inside its record, not to the property's "value", so writing through it
    // changes the node. It must not be kept across changes to the elements or their properties.
    if (!page || page->dashboard().elements.empty())
        return nullptr;
    Json& data = page->dashboard().elements.front()->data;
    if (!data.is_object() || !data.contains("properties") || !data["properties"].is_object())
        return nullptr;
    Json& props = data["properties"];
    auto it = props.find(key);
    if (it == props.end() || !it->is_object())
        return nullptr;
    return &*it;
}

}  // namespace

// ---- the window ----

AIFlowTestWindow::AIFlowTestWindow(AIFlowDesignHomepage* page, QWidget* parent)
    : QFrame(parent), m_page(page), m_controller(new Velnor_DictInputController(Json::array(), this))
{
    // The object names set here are more than labels: the style sheet in rebuild selects by them,
    // and rebuild, runFromField and the row methods find their widgets by them. Texts and colours
    // are left to rebuild, so that calling it again can bring in another language or theme.
    setObjectName(QStringLiteral("testWindow"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* titleBar = new QFrame(this);
    titleBar->setObjectName(QStringLiteral("testTitleBar"));
    titleBar->setFixedHeight(55);
    auto* titleRow = new QHBoxLayout(titleBar);
    titleRow->setContentsMargins(8, 8, 8, 8);
    m_title = new QLabel(titleBar);
    m_title->setObjectName(QStringLiteral("testTitle"));
    QFont f = m_title->font();
    f.setPixelSize(20);
    m_title->setFont(f);
    titleRow->addWidget(m_title);
    titleRow->addStretch(1);
    auto* clear = new QPushButton(titleBar);
    clear->setObjectName(QStringLiteral("clearConversation"));
    connect(clear, &QPushButton::clicked, this, &AIFlowTestWindow::clearConversation);
    titleRow->addWidget(clear);
    auto* debugLabel = new QLabel(titleBar);
    debugLabel->setObjectName(QStringLiteral("debugLabel"));
    titleRow->addWidget(debugLabel);
    m_debug = new QCheckBox(titleBar);
    m_debug->setObjectName(QStringLiteral("debugSwitch"));
    titleRow->addWidget(m_debug);
    auto* close = new QPushButton(titleBar);
    close->setObjectName(QStringLiteral("closeTestWindow"));
    connect(close, &QPushButton::clicked, this, [this] {
        // Closing goes through the page, which holds the open state; the window does not hide
        // itself.
        if (m_page)
            m_page->setTestWindowOpen(false);
    });
    titleRow->addWidget(close);
    column->addWidget(titleBar);
    // Over the designer, the system back closes the window as Close does (before the designer
    // asks whether to leave).
    zoAddLayer(this, [this] {
        if (m_page)
            m_page->setTestWindowOpen(false);
    });

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("testMessages"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_list = new QWidget;
    m_list->setObjectName(QStringLiteral("testMessageList"));
    m_listColumn = new QVBoxLayout(m_list);
    m_listColumn->setContentsMargins(16, 16, 16, 16);
    m_listColumn->setSpacing(12);
    m_listColumn->setAlignment(Qt::AlignTop);
    m_scroll->setWidget(m_list);
    column->addWidget(m_scroll);
    // rebuild gives the message area a fixed height; this stretch takes what is left over and
    // keeps the input area at the bottom.
    column->addStretch(1);

    m_inputArea = new QFrame(this);
    m_inputArea->setObjectName(QStringLiteral("testInputArea"));
    auto* inputColumn = new QVBoxLayout(m_inputArea);
    inputColumn->setContentsMargins(8, 8, 8, 8);
    auto* formBox = new QFrame(m_inputArea);
    formBox->setObjectName(QStringLiteral("testFormBox"));
    auto* formLayout = new QVBoxLayout(formBox);
    formLayout->setContentsMargins(15, 15, 15, 15);
    // The form edits m_controller's value, which is separate from the node's record;
    // onParameterEdited carries changes across.
    m_form = new Velnor_DictInput(m_controller, formBox);
    m_form->setObjectName(QStringLiteral("testParameters"));
    formLayout->addWidget(m_form);
    auto* inputRow = new QHBoxLayout;
    inputRow->addWidget(formBox, 1);
    auto* run = new QPushButton(m_inputArea);
    run->setObjectName(QStringLiteral("runFlow"));
    // The button turns until the run's reply has ended.
    zoOnPress(run, [this] { return callflow(); });
    inputRow->addWidget(run, 0, Qt::AlignBottom);
    inputColumn->addLayout(inputRow);
    column->addWidget(m_inputArea);
    // Queued, so the new fields are looked up only when control is back in the event loop, after
    // the code that replaced the value has finished.
    connect(m_controller, &Velnor_DictInputController::valueReplaced, this, &AIFlowTestWindow::hookFields,
            Qt::QueuedConnection);
}

bool AIFlowTestWindow::debug() const
{
    return m_debug->isChecked();
}

void AIFlowTestWindow::setDebug(bool on)
{
    m_debug->setChecked(on);
}

int AIFlowTestWindow::inputAreaHeight() const
{
    // 58 pixels for each parameter plus 35 fixed: two parameters give 58 * 2 + 35 = 151, none
    // gives 35.
    return 58 * m_controller->itemCount() + 35;
}

// A run sends one map. A list of parameters is converted to it, a stored map goes as it is, and a
// missing property or any other value gives an empty object.
Json AIFlowTestWindow::inputParameters() const
{
    const Json* p = inputProperty(m_page, "Parameter");
    const Json& value = p ? testMember(*p, "value") : Json();
    if (value.is_array())
        return ParameterListToMap(value);
    if (value.is_object())
        return value;
    return Json::object();
}

// Brings texts, colours, form and heights up to date with the language, the theme, the page and
// the input node. The conversation rows are kept; only their icons may be redrawn.
void AIFlowTestWindow::rebuild()
{
    const zo_theme_color& c = zo_theme::theme();
    setStyleSheet(QStringLiteral("QFrame#testWindow { background: %1; border: 1px solid %2; border-radius: 16px; }"
                                 "QFrame#testTitleBar { background: %3; border-top-left-radius: 16px; border-top-right-radius: 16px; }"
                                 "QFrame#testInputArea { background: %3; border-bottom-left-radius: 16px; border-bottom-right-radius: 16px; }"
                                 "QFrame#testFormBox { background: %1; border-radius: 15px; }"
                                 "QWidget#testMessageList { background: transparent; }"
                                 "QLabel#testBubble { background: %3; border-radius: 5px; padding: 5px; }")
                      .arg(c.background.name(), c.border.name(), c.panel.name()));
    m_scroll->viewport()->setAutoFillBackground(false);
    m_title->setText(zhen(QStringLiteral("测试窗口"), QStringLiteral("Test Window")));
    findChild<QPushButton*>(QStringLiteral("clearConversation"))
        ->setText(zhen(QStringLiteral("清空对话信息"), QStringLiteral("Clear Conversation")));
    findChild<QLabel*>(QStringLiteral("debugLabel"))->setText(zhen(QStringLiteral("调试"), QStringLiteral("Debug")));
    findChild<QPushButton*>(QStringLiteral("closeTestWindow"))->setText(zhen(QStringLiteral("关闭"), QStringLiteral("Close")));
    auto* run = findChild<QPushButton*>(QStringLiteral("runFlow"));
    run->setText(zhen(QStringLiteral("运行"), QStringLiteral("Run")));
    // The parameters a run sends are the input node's: none before the stored flow is read.
    const bool loading = m_page && m_page->isContentLoading();
    // callflow makes the same test again, so a run started another way also stops while the flow
    // is loading.
    run->setEnabled(!loading);
    run->setToolTip(loading ? zhen(QStringLiteral("正在加载Flow…"), QStringLiteral("Loading the flow…")) : QString());

    // The form edits the input node's own parameters: the list itself, or its one map.
    const Json* p = inputProperty(m_page, "Parameter");
    const Json& value = p ? testMember(*p, "value") : Json();
    // The controller works on a list, so a single map is wrapped as a list of one;
    // writeParametersBack unwraps it again.
    Json list = value.is_array() ? value : value.is_object() ? Json::array({value}) : Json::array();
    // After an edit has been written back the two are equal, and the form is left alone. Setting
    // the value regardless would replace it during typing.
    if (list != m_controller->value)
        m_controller->setValue(std::move(list));
    hookFields();

    const int inputHeight = inputAreaHeight();
    m_inputArea->setFixedHeight(inputHeight);
    // With a page height of 800 and two parameters the messages get 800 - 151 - 200 = 449 pixels.
    // On a low page the result would fall below zero, hence the lower bound.
    const int pageHeight = m_page ? m_page->height() : height();
    m_scroll->setFixedHeight(std::max(0, pageHeight - inputHeight - 200));
    refreshRowIcons();
}

// Called directly by rebuild and again after the controller's value is replaced, so it meets the
// same fields repeatedly. The unique connections keep one keystroke from being handled twice.
// textEdited fires only for the user's typing, not for setText, so filling a field from code does
// not mark the flow as changed.
void AIFlowTestWindow::hookFields()
{
    for (QLineEdit* field : m_form->findChildren<QLineEdit*>()) {
        connect(field, &QLineEdit::textEdited, this, &AIFlowTestWindow::onParameterEdited, Qt::UniqueConnection);
        connect(field, &QLineEdit::returnPressed, this, &AIFlowTestWindow::runFromField, Qt::UniqueConnection);
    }
}

void AIFlowTestWindow::runFromField()
{
    // Enter in a field runs as the Run button does (nothing while it is unavailable).
    if (auto* run = findChild<QPushButton*>(QStringLiteral("runFlow")))
        run->click();
}

void AIFlowTestWindow::onParameterEdited()
{
    // The form wrote into its own copy; the values belong to the input node, and the flow has
    // changed with them.
    writeParametersBack();
    if (m_page) {
        // The record is already written at this point, so whatever the page or the node's
        // listeners read next includes the edit.
        m_page->setChanged(true);
        // The input node's card shows the values too.
        if (!m_page->dashboard().elements.empty())
            m_page->dashboard().elements.front()->notifyListeners();
    }
}

void AIFlowTestWindow::writeParametersBack()
{
    Json* p = inputProperty(m_page, "Parameter");
    if (!p)
        return;
    Json& value = (*p)["value"];
    // Keeps the shape the node had: a map {"a": 1} edited to 2 goes back as {"a": 2}, not as
    // [{"a": 2}], while a list is replaced by the whole list.
    if (value.is_object() && m_controller->value.is_array() && m_controller->value.size() == 1)
        value = m_controller->value[0];
    else if (value.is_array())
        value = m_controller->value;
}

// Can be called in the middle of a run. Replies that arrive afterwards start new rows, because
// replaceLast appends when there are no messages.
void AIFlowTestWindow::clearConversation()
{
    m_messages.clear();
    for (QWidget* row : m_rows)
        dropRow(row);
    m_rows.clear();
}

void AIFlowTestWindow::dropRow(QWidget* row)
{
    // The row leaves the layout and the screen at once, but is deleted only from the event loop,
    // so events still under way for it do not meet a destroyed widget. The caller takes it out of
    // m_rows.
    m_listColumn->removeWidget(row);
    row->hide();
    row->deleteLater();
}

// Message and row are added together, which keeps the two lists at equal length; replaceLast
// relies on this when it uses the back of both.
void AIFlowTestWindow::appendMessage(bool request, const QString& text)
{
    m_messages.push_back(TestMessage{request, text});
    m_rows.push_back(addRow(m_messages.back()));
}

void AIFlowTestWindow::replaceLast(const QString& text)
{
    // Three cases: with no messages the text is appended; a request at the end is removed and a
    // reply takes its place; a reply at the end keeps its row and only its text changes.
    if (m_messages.empty() || m_messages.back().request) {
        // A request row is laid out the other way round: it goes, and a reply row takes its place.
        if (!m_messages.empty()) {
            m_messages.pop_back();
            dropRow(m_rows.back());
            m_rows.pop_back();
        }
        appendMessage(false, text);
        return;
    }
    m_messages.back().result = text;
    setRowText(m_rows.back(), text);
}

QWidget* AIFlowTestWindow::addRow(const TestMessage& m)
{
    auto* row = new QWidget(m_list);
    row->setObjectName(m.request ? QStringLiteral("testRequest") : QStringLiteral("testReply"));
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* icon = new QLabel(row);
    icon->setObjectName(QStringLiteral("testIcon"));
    zoShowIcon(icon, ZoIcon::QuestionAnswer, 20);
    auto* text = new QLabel(row);
    text->setObjectName(QStringLiteral("testBubble"));
    // Plain text, so angle brackets in the JSON or in a reply are shown as they are and not read
    // as rich text.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Comes to 600 - 32 - 40 = 528 pixels, the cap that setRowText reads back through
    // maximumWidth().
    text->setMaximumWidth(std::max(120, 600 - 32 - 40));
    // The order of widgets and stretch sets the side: a request sits on the right with its icon
    // last, a reply on the left with its icon first.
    if (m.request) {
        h->addStretch(1);
        h->addWidget(text);
        h->addWidget(icon, 0, Qt::AlignTop);
    } else {
        h->addWidget(icon, 0, Qt::AlignTop);
        h->addWidget(text);
        h->addStretch(1);
    }
    setRowText(row, m.result);
    m_listColumn->addWidget(row);
    return row;
}

void AIFlowTestWindow::setRowText(QWidget* row, const QString& result)
{
    auto* text = row->findChild<QLabel*>(QStringLiteral("testBubble"));
    text->setText(result);
    // A wrapping label asks for little width; give it what its longest line needs.
    int needed = 0;
    for (const QString& line : result.split(QLatin1Char('\n')))
        needed = std::max(needed, text->fontMetrics().horizontalAdvance(line));
    // A longest line of 100 pixels gives a minimum of 124; one of 600 is held at the maximum of
    // 528 and wraps.
    text->setMinimumWidth(std::min(text->maximumWidth(), needed + 24));
}

void AIFlowTestWindow::refreshRowIcons()
{
    const QRgb color = zo_theme::theme().text.rgb();
    // rebuild may run often, so the pixmaps are made again only when the theme's text colour has
    // changed.
    if (color == m_iconColor)
        return;
    m_iconColor = color;
    const QPixmap icon = zoIcon(ZoIcon::QuestionAnswer).pixmap(20, 20);
    for (QWidget* row : m_rows)
        row->findChild<QLabel*>(QStringLiteral("testIcon"))->setPixmap(icon);
}

void AIFlowTestWindow::scrollToEnd()
{
    // Once after the lines that arrived together have been laid out.
    if (m_scrollPending)
        return;
    // Further calls before the timer fires return early, so a burst of lines costs one scroll. The
    // flag is cleared before scrolling, and the maximum is read only then, when it can include the
    // new rows.
    m_scrollPending = true;
    QPointer<AIFlowTestWindow> self(this);
    QTimer::singleShot(0, this, [self] {
        if (!self)
            return;
        self->m_scrollPending = false;
        self->m_scroll->verticalScrollBar()->setValue(self->m_scroll->verticalScrollBar()->maximum());
    });
}

QCoro::Task<> AIFlowTestWindow::callflow()
{
    // Taken before the first wait: once the coroutine has been suspended, the window may be gone
    // and this must not be used unchecked.
    QPointer<AIFlowTestWindow> self(this);
    if (!m_page || m_page->isContentLoading())
        co_return;
    if (m_page->dashboard().elements.empty()) {
        // Nothing on the canvas (its stored content could not be read, say): there is no input
        // node whose parameters a run would send.
        ShowToast(zhen(QStringLiteral("此Flow没有可运行的节点"), QStringLiteral("The flow has no nodes to run")), this);
        co_return;
    }
    // Parameters, method and call id are read into locals before the call, so edits made during
    // the run affect only the next one.
    const Json params = inputParameters();
    const Json* m = inputProperty(m_page, "method");
    const QString method = m ? testText(testMember(*m, "value")) : QString();
    velnor::print(QStringLiteral("flow test run: ") + method);
    appendMessage(true, toQString(params.dump()));
    scrollToEnd();
    Velnor_API* api = m_page->api();
    const QString callid = m_page->callId();
    if (debug()) {
        // Each run has its own line buffer and growing text.
        auto stream = std::make_shared<FlowTestStream>();
        // The run goes on after the reply has begun: Run turns until its last line.
        ZoPending<bool> ended;
        Velnor_API::StreamCallback onLine = Velnor_API::withEnd(Velnor_API::lineCallback([self, stream](const QString& line) {
            if (!self)
                return;
            // A line may complete no step and is then ignored. Append opens a new reply bubble;
            // the remaining kind rewrites the last one, which is how a growing text stays in a
            // single row.
            const FlowTestStream::Step step = stream->onLine(line);
            if (step.kind == FlowTestStream::Step::Kind::None)
                return;
            if (step.kind == FlowTestStream::Step::Kind::Append)
                self->appendMessage(false, step.text);
            else
                self->replaceLast(step.text);
            // The end handler holds its own copy of ended and does not look at self, so the wait
            // below finishes even when the window has been closed meanwhile.
            self->scrollToEnd();
        }), [ended] { ended.set(true); });
        Json body = params;
        QString callidCopy = callid;
        QString methodCopy = method;
        co_await api->callflowwithdebug(std::move(callidCopy), std::move(methodCopy), std::move(body), std::move(onLine));
        // Nothing of the window is used after these two waits, so self needs no check here.
        co_await ended;
        co_return;
    }
    Json body = params;
    QString callidCopy = callid;
    QString methodCopy = method;
    const Json data = co_await api->callflow(std::move(callidCopy), std::move(methodCopy), std::move(body));
    if (!self)
        co_return;
    // Without debug the whole reply arrives at once and is shown as JSON. An empty object, or
    // anything that is not an object, is shown as a call error.
    if (data.is_object() && !data.empty())
        appendMessage(false, toQString(data.dump()));
    else
        appendMessage(false, zhen(QStringLiteral("调用错误"), QStringLiteral("Call Error")));
    scrollToEnd();
}

#include "zo_chat_right.h"
#include "state/root_state.h"

#include "app/zo_chat_state.h"
#include "common/zo_api.h"
#include "common/zo_common_controls.h"
#include "common/zo_globalvar.h"
#include "common/zo_log.h"
#include "common/zo_pictures.h"
#include "gen_l10n/app_localizations.h"
#include "common/zo_icons.h"
#include "zo_widget/zo_bottom_follow.h"
#include "zo_widget/zo_markdown_view.h"
#include "common/zo_progress.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPointer>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QTextDocument>
#include <cmath>
#include <QVBoxLayout>

using velnor::print;

namespace {

QFont boldSmall(const QFont& base)
{
    QFont f = base;
    f.setPointSize(10);
    f.setBold(true);
    return f;
}

QLabel* iconLabel(ZoIcon glyph, int size, QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setPixmap(zoIcon(glyph).pixmap(size, size));
    l->setFixedSize(size, size);
    return l;
}

// The user's question: as wide as its longest line needs, up to its maximum width, and then
// wrapped; its height follows the width it gets.
class QuestionLabel : public QLabel {
public:
    using QLabel::QLabel;
    static constexpr int kPadding = 8;

    QSize sizeHint() const override
    {
        ensurePolished();
        // Selectable text is laid out by a text document, whose advances can run a pixel or two
        // past the font metrics' whole-pixel ones: measure the way it lays out.
        QTextDocument doc;
        doc.setDefaultFont(font());
        doc.setDocumentMargin(0);
        doc.setPlainText(text());
        const int longest = int(std::ceil(doc.idealWidth()));
        const int w = qMin(longest + 2 * kPadding + kSlack, maximumWidth());
        return QSize(w, heightForWidth(w));
    }
    QSize minimumSizeHint() const override { return sizeHint(); }
    int heightForWidth(int w) const override
    {
        ensurePolished();
        QTextDocument doc;
        doc.setDefaultFont(font());
        doc.setDocumentMargin(0);
        doc.setPlainText(text());
        doc.setTextWidth(qMax(1, w - 2 * kPadding - kSlack));
        return int(std::ceil(doc.size().height())) + 2 * kPadding;
    }

private:
    // Room for the text document's own margins inside the label.
    static constexpr int kSlack = 8;
};

QString rounded(const QColor& bg)
{
    return QStringLiteral("background: %1; border-radius: 5px;").arg(bg.name(QColor::HexArgb));
}

}  // namespace

// ------------------------------------------------------------------------------------------------
// Input

Velnor_ChatInput::Velnor_ChatInput(QWidget* parent) : QPlainTextEdit(parent)
{
    setObjectName(QStringLiteral("chatInput"));
    setFrameShape(QFrame::NoFrame);
    setPlaceholderText(zhen(QStringLiteral("请输入问题,Shift键+回车键换行，回车发送"),
                            QStringLiteral("Please enter a question, Shift+Enter for new line, Enter to send")));
    setTabChangesFocus(true);
}

int Velnor_ChatInput::wantedHeight() const
{
    const int lines = qMax(1, int(document()->size().height()));
    const int text = lines * fontMetrics().lineSpacing() + 2 * int(document()->documentMargin()) + 4;
    return qBound(kMinHeight, text, kMaxHeight);
}

void Velnor_ChatInput::keyPressEvent(QKeyEvent* e)
{
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && !(e->modifiers() & Qt::ShiftModifier)) {
        e->accept();
        emit submit();
        return;
    }
    if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (e->modifiers() & Qt::ShiftModifier)) {
        e->accept();
        insertPlainText(QStringLiteral("\n"));
        return;
    }
    QPlainTextEdit::keyPressEvent(e);
}

// ------------------------------------------------------------------------------------------------
// One record

Velnor_ChatRecordItem::Velnor_ChatRecordItem(Velnor_ChatState* state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("chatRecord"));
    const zo_theme_color& theme = zo_theme::theme();
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 8);
    outer->setSpacing(8);

    // Question, at the right.
    auto* qRow = new QHBoxLayout;
    qRow->addStretch(1);
    auto* qCol = new QVBoxLayout;
    qCol->setSpacing(4);
    m_questionTime = new QLabel(this);
    m_questionTime->setFont(boldSmall(font()));
    m_questionTime->setAlignment(Qt::AlignRight);
    qCol->addWidget(m_questionTime);
    m_question = new QuestionLabel(this);
    m_question->setObjectName(QStringLiteral("question"));
    QFont questionFont = m_question->font();
    questionFont.setPixelSize(16);  // the size of the answers' text
    m_question->setFont(questionFont);
    m_question->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_question->setTextFormat(Qt::PlainText);
    m_question->setWordWrap(true);
    m_question->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_question->setStyleSheet(rounded(theme.bubble) + QStringLiteral("padding: %1px;").arg(QuestionLabel::kPadding));
    qCol->addWidget(m_question, 0, Qt::AlignRight);
    auto* copyQ = new Zo_IconButton(20, 20, zoIcon(ZoIcon::Copy), 16, [this] { m_state->copy(question()); }, this);
    copyQ->setObjectName(QStringLiteral("copyQuestion"));
    qCol->addWidget(copyQ, 0, Qt::AlignRight);
    qRow->addLayout(qCol);
    m_avatar = iconLabel(ZoIcon::Person, 32, this);
    m_avatar->setObjectName(QStringLiteral("avatar"));
    m_avatar->setScaledContents(true);
    qRow->addWidget(m_avatar, 0, Qt::AlignTop);
    outer->addLayout(qRow);

    // Answer, at the left.
    auto* aRow = new QHBoxLayout;
    auto* logo = new QLabel(this);
    logo->setObjectName(QStringLiteral("answerLogo"));
    logo->setFixedSize(32, 32);
    logo->setPixmap(zoPicture(QStringLiteral("assets/images/logo.png"), 32));
    aRow->addWidget(logo, 0, Qt::AlignTop);
    auto* aCol = new QVBoxLayout;
    aCol->setSpacing(4);
    m_answerHeader = new QLabel(this);
    m_answerHeader->setObjectName(QStringLiteral("answerHeader"));
    m_answerHeader->setFont(boldSmall(font()));
    m_answerHeader->setTextFormat(Qt::RichText);
    aCol->addWidget(m_answerHeader);
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("answerBody"));
    body->setAttribute(Qt::WA_StyledBackground, true);
    body->setStyleSheet(QStringLiteral("#answerBody {") + rounded(theme.sheet) + QStringLiteral("}"));
    auto* bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(8, 8, 8, 8);
    auto* progress = new ZoCircularProgress(body);
    progress->setFixedSize(24, 24);
    m_progress = progress;
    bodyLayout->addWidget(m_progress);
    m_answer = new Zo_MarkdownView(body);
    m_answer->setObjectName(QStringLiteral("answer"));
    bodyLayout->addWidget(m_answer);
    aCol->addWidget(body);
    auto* notice = new QLabel(zhen(QStringLiteral("AI生成文字，真伪自行分辨"),
                                   QStringLiteral("AI-generated text, discern authenticity yourself")),
                              this);
    notice->setFont(boldSmall(font()));
    notice->setStyleSheet(QStringLiteral("color:%1;").arg(zo_theme::errorText().name()));
    auto* tools = new QHBoxLayout;
    tools->addWidget(notice);
    tools->addStretch(1);
    auto* copyA = new Zo_IconButton(36, 24, zoIcon(ZoIcon::Copy), 20,
                                    [this] { m_state->copy(toQString(m_record.value("content", std::string()))); }, this);
    copyA->setObjectName(QStringLiteral("copyAnswer"));
    auto* del = new Zo_IconButton(24, 24, zoIcon(ZoIcon::Delete, zo_theme::theme().deleteIcon), 20,
                                  [this] { m_state->delmsg(m_record); }, this);
    del->setObjectName(QStringLiteral("deleteRecord"));
    tools->addWidget(copyA);
    tools->addWidget(del);
    aCol->addLayout(tools);
    aRow->addLayout(aCol, 1);
    outer->addLayout(aRow);
}

void Velnor_ChatRecordItem::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The question may take the row beside the picture, less a margin at the answer's side.
    const int room = qMax(80, width() - 16 - 32 - 8 - 48);
    if (m_question->maximumWidth() != room) {
        m_question->setMaximumWidth(room);
        m_question->updateGeometry();
    }
}

QString Velnor_ChatRecordItem::question() const
{
    return m_question->text();
}

void Velnor_ChatRecordItem::buildchatitem(const Json& record, bool waiting)
{
    m_record = record;
    const QString time = jsonString(record, "created_time");
    m_questionTime->setText(time);
    m_question->setText(jsonString(record, "request"));
    QString header = time.toHtmlEscaped();
    if (record.contains("prompt_template") && record["prompt_template"].is_string())
        header += QStringLiteral(" <span style='color:%2'>【%1】</span>")
                      .arg(jsonString(record, "prompt_template").toHtmlEscaped(), zo_theme::errorText().name());
    if (record.contains("model") && record["model"].is_string())
        header += QStringLiteral(" <span style='color:%2'>%1</span>")
                      .arg(jsonString(record, "model").toHtmlEscaped(),
                           rootStore().state().theme.brightness == Brightness::Dark ? zo_theme::dark().menuIcon.name()
                                                                                   : QStringLiteral("#2e7d32"));
    m_answerHeader->setText(header);
    m_progress->setVisible(waiting);
    m_answer->setVisible(!waiting);
    if (!waiting)
        m_answer->setMarkdown(jsonString(record, "content"));
}

// ------------------------------------------------------------------------------------------------
// Pane

Velnor_ChatRight::Velnor_ChatRight(Velnor_ChatState* state, QWidget* parent) : QWidget(parent), m_state(state)
{
    setObjectName(QStringLiteral("chatRight"));
    setAutoFillBackground(true);
    setMinimumWidth(0);
    const zo_theme_color& theme = zo_theme::theme();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(4);

    m_area = new QStackedWidget(this);
    m_loading = new QWidget(m_area);
    m_loading->setObjectName(QStringLiteral("chatLoading"));
    auto* lp = new QVBoxLayout(m_loading);
    auto* progress = new ZoCircularProgress(m_loading);
    progress->setFixedSize(50, 50);
    lp->addWidget(progress, 0, Qt::AlignCenter);
    m_scroll = new QScrollArea(m_area);
    m_scroll->setObjectName(QStringLiteral("messageList"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listBody = new QWidget(m_scroll);
    auto* centre = new QHBoxLayout(m_listBody);
    centre->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget(m_listBody);
    column->setMaximumWidth(kMaxWidth);
    m_list = new QVBoxLayout(column);
    m_list->setContentsMargins(0, 0, 0, 0);
    m_list->setSpacing(0);
    m_list->addStretch(1);  // the rows sit at the top while they don't fill the area
    centre->addWidget(column, 1);
    m_scroll->setWidget(m_listBody);
    m_area->addWidget(m_scroll);
    m_area->addWidget(m_loading);
    layout->addWidget(m_area, 1);

    // Stop or the exports.
    m_controlRow = new QWidget(this);
    m_controlRow->setFixedHeight(40);
    m_controlRow->setMaximumWidth(kMaxWidth);
    auto* control = new QHBoxLayout(m_controlRow);
    control->setContentsMargins(0, 0, 0, 0);
    m_stop = new QPushButton(zhen(QStringLiteral("停止"), QStringLiteral("Stop")), m_controlRow);
    m_stop->setObjectName(QStringLiteral("stopButton"));
    m_stop->setFixedSize(60, 32);
    m_stop->setStyleSheet(QStringLiteral("QPushButton { border: 1px solid %1; border-radius: 5px; }")
                              .arg(theme.text.name(QColor::HexArgb)));
    connect(m_stop, &QPushButton::clicked, this, [this] { m_state->stop(); });
    control->addWidget(m_stop, 0, Qt::AlignCenter);
    m_exports = new QWidget(m_controlRow);
    auto* ex = new QHBoxLayout(m_exports);
    ex->setContentsMargins(0, 0, 0, 0);
    m_exportMd = new QPushButton(zoIcon(ZoIcon::Download), zhen(QStringLiteral("导出markdown"), QStringLiteral("Export Markdown")),
                                 m_exports);
    m_exportMd->setObjectName(QStringLiteral("exportMarkdown"));
    m_exportMd->setFlat(true);
    connect(m_exportMd, &QPushButton::clicked, this, [this] { m_state->ExportMD(); });
    m_exportPdf = new QPushButton(zoIcon(ZoIcon::Download), zhen(QStringLiteral("导出PDF"), QStringLiteral("Export PDF")), m_exports);
    m_exportPdf->setObjectName(QStringLiteral("exportPdf"));
    m_exportPdf->setFlat(true);
    connect(m_exportPdf, &QPushButton::clicked, this, [this] { m_state->ExportPDF(); });
    ex->addStretch(1);
    ex->addWidget(m_exportMd);
    ex->addWidget(m_exportPdf);
    ex->addStretch(1);
    control->addWidget(m_exports);
    layout->addWidget(m_controlRow, 0, Qt::AlignHCenter);
    m_controlRow->setMinimumWidth(0);
    m_controlRow->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    // Input and send button.
    auto* inputRow = new QWidget(this);
    inputRow->setMaximumWidth(kMaxWidth);
    auto* ir = new QHBoxLayout(inputRow);
    ir->setContentsMargins(0, 0, 0, 0);
    ir->setSpacing(8);
    m_inputBox = new QFrame(inputRow);
    m_inputBox->setObjectName(QStringLiteral("inputBox"));
    m_inputBox->setStyleSheet(QStringLiteral("#inputBox { border: 1px solid %1; border-radius: 5px; }")
                                  .arg(theme.border.name(QColor::HexArgb)));
    auto* box = new QVBoxLayout(m_inputBox);
    box->setContentsMargins(2, 2, 2, 2);
    m_input = new Velnor_ChatInput(m_inputBox);
    box->addWidget(m_input);
    m_inputBox->setFixedHeight(Velnor_ChatInput::kMinHeight);
    ir->addWidget(m_inputBox, 1);
    m_send = new Zo_IconButton(35, 35, zoIcon(ZoIcon::Send, Qt::white), 28, [this] { sendmessage(); }, inputRow);
    m_send->setObjectName(QStringLiteral("sendButton"));
    m_send->setAutoRaise(false);
    m_send->setStyleSheet(QStringLiteral("QToolButton { background: %1; border-radius: 5px; border: none; }")
                              .arg(theme.accent.name(QColor::HexArgb)));
    ir->addWidget(m_send, 0, Qt::AlignBottom);
    auto* centred = new QHBoxLayout;
    centred->addStretch(0);
    centred->addWidget(inputRow, 1);
    centred->addStretch(0);
    layout->addLayout(centred);

    connect(m_input, &Velnor_ChatInput::submit, this, &Velnor_ChatRight::sendmessage);
    connect(m_input, &QPlainTextEdit::textChanged, this, &Velnor_ChatRight::promptchange);
    connect(state, &Velnor_ChatState::rightChanged, this, &Velnor_ChatRight::BuildRight);
    // The list stays at its newest end while it is there, as rows grow and come.
    m_follow = new ZoBottomFollow(m_scroll);
    connect(state, &Velnor_ChatState::scrollToEnd, this, [this] { QTimer::singleShot(0, this, [this] { jumpToEnd(); }); });
    BuildRight();
}

bool Velnor_ChatRight::showsLoading() const
{
    return m_area->currentWidget() == m_loading;
}

Zo_MarkdownView* Velnor_ChatRight::lastAnswer() const
{
    return m_items.empty() ? nullptr : m_items.back()->answer();
}

void Velnor_ChatRight::sendmessage()
{
    // While an answer streams the field keeps taking text, but nothing is sent.
    if (!m_state->canSend())
        return;
    const QString text = m_input->toPlainText();
    m_input->clear();
    m_state->sendmessage(text);
    // Once more after the frame: the key that sent may still be on its way to the field.
    QTimer::singleShot(0, this, [this] {
        m_input->clear();
        BuildRight();
    });
}

void Velnor_ChatRight::promptchange()
{
    QTimer::singleShot(0, this, [this] {
        m_inputBox->setFixedHeight(m_input->wantedHeight());  // 35 to 160, its frame included
    });
}

void Velnor_ChatRight::jumpToEnd()
{
    if (!isVisible())
        return;
    m_follow->pin();
}

void Velnor_ChatRight::Buildchat()
{
    const Json& records = m_state->api->chatMessages;
    const size_t n = records.is_array() ? records.size() : 0;
    while (m_items.size() > n) {
        delete m_items.back();
        m_items.pop_back();
    }
    while (m_items.size() < n) {
        auto* item = new Velnor_ChatRecordItem(m_state, m_listBody);
        m_list->insertWidget(m_list->count() - 1, item);
        m_items.push_back(item);
    }
    for (size_t i = 0; i < n; ++i) {
        const Json& r = records[i];
        const bool waiting = m_state->isSending && i + 1 == n && jsonString(r, "content").isEmpty();
        m_items[i]->buildchatitem(r, waiting);
    }
}

void Velnor_ChatRight::BuildRight()
{
    const zo_theme_color& theme = zo_theme::theme();
    QPalette pal = palette();
    pal.setColor(QPalette::Window, theme.background);
    pal.setColor(QPalette::WindowText, theme.text);
    setPalette(pal);

    const bool open = m_state->currentNodeId != -1;
    m_area->setCurrentWidget(open && m_state->isLoading ? m_loading : static_cast<QWidget*>(m_scroll));
    if (!m_state->isLoading || !open)
        Buildchat();
    m_stop->setVisible(m_state->isSending);
    m_exports->setVisible(!m_state->isSending);
    // The exports and sending need an open chat.
    m_exportMd->setEnabled(open);
    m_exportPdf->setEnabled(open);
    m_send->setEnabled(m_state->canSend());
    const int w = int(m_state->rightWidth);
    m_inputBox->setMaximumWidth(qMax(0, qMin(w > 0 ? w - 80 : 1230, 1230)));
    // While an answer streams the list and the input row take no pointer input.
    m_scroll->setAttribute(Qt::WA_TransparentForMouseEvents, m_state->isSending);
    m_send->parentWidget()->setAttribute(Qt::WA_TransparentForMouseEvents, m_state->isSending);
}

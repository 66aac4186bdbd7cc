/*
 * Shows the user information held by the client as a header and a framed box of labelled rows. The
 * constructor reads it once, keeps copies of the application id and the key, and builds each row
 * from a caption, an eliding value line and optional buttons. The copy buttons use those kept
 * copies, not the text on screen. setSecretShown() is the one place that switches the key between
 * its dots and its text, and the constructor calls it last to set the first state.
 */
#include "af_devinfo.h"

#include "service/zo_api.h"
#include "kit/zo_avatar.h"
#include "kit/zo_common_controls.h"
#include "kit/zo_common_toast.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "gen_l10n/app_localizations.h"
#include "state/root_state.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <QPointer>
#include <optional>

namespace {

// One line of text cut with an ellipsis to the width it gets; the full text stays available.
class AIFlowDevInfoLine : public QLabel {
public:
    explicit AIFlowDevInfoLine(QWidget* parent) : QLabel(parent)
    {
        // The text no longer asks for a width of its own. With the usual policy a long value would
        // widen the page instead of being cut to fit it.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Plain text keeps a name or value that contains markup from being rendered as rich text.
        setTextFormat(Qt::PlainText);
    }
    void setFull(const QString& text)
    {
        m_full = text;
        // The tooltip is left empty, so the uncut text is to be had from full() alone.
        setToolTip(QString());
        elide();
    }
    QString full() const { return m_full; }

protected:
    // The cut depends on the width, so it is made again at each resize. Setting the text here does
    // not start a round of resizing, since the line's width does not depend on its text.
    void resizeEvent(QResizeEvent* event) override
    {
        QLabel::resizeEvent(event);
        elide();
    }

private:
    // Cuts from m_full and not from the text on display, so characters dropped in a narrow window
    // come back when it widens.
    void elide() { setText(fontMetrics().elidedText(m_full, Qt::ElideRight, std::max(0, width()))); }
    QString m_full;
};

// The framed box with rounded corners in the palette's border colour.
class AIFlowDevInfoFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(zo_theme::theme().border, 1));
        p.setBrush(Qt::NoBrush);
        // A one-pixel pen is centred on its path, so the path lies half a pixel inside. In a box
        // 100 wide it runs from 0.5 to 99.5, and the stroke covers whole pixels at both edges
        // instead of being half clipped.
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    }
};

// The header's line underneath.
class AIFlowDevInfoHeader : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setPen(QPen(zo_theme::theme().border, 1));
        p.drawLine(0, height() - 1, width(), height() - 1);
    }
};

// Reads a member as a number. A missing or null member counts as 0, a number is returned as it is,
// and text is trimmed and parsed: " 12 " gives the integer 12 and "1.5" gives 1.5. Text such as
// "abc", or a boolean, gives no value, which coinSum() keeps apart from 0.
std::optional<Json> aiflowDevInfoNumber(const Json& info, const char* key)
{
    if (!info.is_object() || !info.contains(key) || info[key].is_null())
        return Json(0);
    const Json& v = info[key];
    if (v.is_number())
        return v;
    if (v.is_string()) {
        const QString text = toQString(v.get<std::string>()).trimmed();
        bool ok = false;
        // Whole numbers are tried first so that they stay integers; a double would lose exactness
        // above 2^53.
        const qlonglong whole = text.toLongLong(&ok);
        if (ok)
            return Json(whole);
        const double real = text.toDouble(&ok);
        if (ok)
            return Json(real);
    }
    return std::nullopt;
}

QFont aiflowDevInfoFont(int pixelSize, bool bold = false)
{
    QFont f;
    f.setPixelSize(pixelSize);
    f.setBold(bold);
    return f;
}

}  // namespace

// One unreadable member makes the whole sum "-", so that a partial total is not shown. Two
// integers are added as 64-bit integers, "100" and 20 giving 120; if either is a fraction both are
// added as doubles, 1.5 and 2 giving 3.5.
QString AIFlow_DevInfo::coinSum(const Json& info, const char* a, const char* b)
{
    const std::optional<Json> x = aiflowDevInfoNumber(info, a);
    const std::optional<Json> y = aiflowDevInfoNumber(info, b);
    if (!x || !y)
        return QStringLiteral("-");
    if (x->is_number_integer() && y->is_number_integer())
        return QString::number(x->get<qint64>() + y->get<qint64>());
    return jsonText(Json(x->get<double>() + y->get<double>()));
}

// The dots number 12 whatever the length of the key, so they do not tell it. Without a key the row
// stays empty.
QString AIFlow_DevInfo::masked(const QString& secret)
{
    return secret.isEmpty() ? QString() : QString(12, QChar(0x2022));
}

AIFlow_DevInfo::AIFlow_DevInfo(Velnor_API* api, QWidget* parent) : QWidget(parent), m_api(api)
{
    setObjectName(QStringLiteral("AIFlow_DevInfo"));
    const Json& info = m_api->userInfo;
    m_appId = jsonValueText(info, "appid");
    m_secret = jsonValueText(info, "appsecretkey");

    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    auto* column = new QWidget(this);
    column->setObjectName(QStringLiteral("devInfoColumn"));
    column->setMaximumWidth(kMaxWidth);
    outer->addWidget(column, 1, Qt::AlignTop);
    auto* v = new QVBoxLayout(column);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(16);

    // Header: picture and name, a line under them.
    auto* header = new AIFlowDevInfoHeader(column);
    auto* h = new QHBoxLayout(header);
    h->setContentsMargins(0, 0, 0, 12);
    h->setSpacing(12);
    auto* avatar = new ZoAvatar(48, header);
    avatar->setUrl(m_api->avatarUrl);
    h->addWidget(avatar);
    auto* name = new AIFlowDevInfoLine(header);
    name->setObjectName(QStringLiteral("userName"));
    name->setFont(aiflowDevInfoFont(32, true));
    name->setFull(jsonValueText(info, "username"));
    h->addWidget(name, 1);
    v->addWidget(header);

    // The framed box of figures and keys.
    auto* frame = new AIFlowDevInfoFrame(column);
    frame->setObjectName(QStringLiteral("devInfoBox"));
    auto* f = new QVBoxLayout(frame);
    f->setContentsMargins(20, 16, 20, 16);
    f->setSpacing(12);
    auto* heading = new QLabel(zhen(QStringLiteral("开发者信息"), QStringLiteral("Developer Information")), frame);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setFont(aiflowDevInfoFont(22, true));
    f->addWidget(heading);

    // The lines start as children of the frame, and row() then moves each one into its own row.
    auto value = [frame](const char* objectName, const QString& text) {
        auto* l = new AIFlowDevInfoLine(frame);
        l->setObjectName(QString::fromLatin1(objectName));
        l->setFont(aiflowDevInfoFont(18));
        l->setFull(text);
        return l;
    };
    auto* total = value("totalCoins", coinSum(info, "all_charge_token", "all_free_token"));
    total->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    f->addWidget(row(zhen(QStringLiteral("总可用AI豆："), QStringLiteral("Total Available AI Coins:")), total));
    auto* used = value("usedCoins", coinSum(info, "free_token_usage", "charge_token_usage"));
    used->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    f->addWidget(row(zhen(QStringLiteral("已用AI豆："), QStringLiteral("Used AI Coins:")), used));

    const QIcon copyIcon = zoIcon(ZoIcon::Copy);
    auto* appId = value("appId", m_appId);
    // The copy buttons take a plain function, not a connection with a context object, so the
    // handlers hold a guarded pointer and test it before use.
    QPointer<AIFlow_DevInfo> self(this);
    auto* copyId = new Zo_IconButton(36, 24, copyIcon, 20, [self] {
        if (self)
            copymsg(self->m_appId, self);
    });
    copyId->setObjectName(QStringLiteral("copyAppId"));
    copyId->setToolTip(zhen(QStringLiteral("复制"), QStringLiteral("Copy")));
    f->addWidget(row(zhen(QStringLiteral("用户APP ID："), QStringLiteral("User APP ID:")), appId, copyId));

    m_secretValue = value("secretKey", masked(m_secret));
    m_revealButton = new QToolButton();
    m_revealButton->setObjectName(QStringLiteral("revealSecret"));
    m_revealButton->setAutoRaise(true);
    m_revealButton->setCursor(Qt::PointingHandCursor);
    m_revealButton->setFont(aiflowDevInfoFont(14));
    // Without a key there is nothing to reveal; setSecretShown() refuses that case too.
    m_revealButton->setEnabled(!m_secret.isEmpty());
    connect(m_revealButton, &QToolButton::clicked, this, [this] { setSecretShown(!m_secretShown); });
    auto* copySecret = new Zo_IconButton(36, 24, copyIcon, 20, [self] {
        if (self)
            copymsg(self->m_secret, self);
    });
    copySecret->setObjectName(QStringLiteral("copySecretKey"));
    copySecret->setToolTip(zhen(QStringLiteral("复制"), QStringLiteral("Copy")));
    f->addWidget(row(zhen(QStringLiteral("用户Secret Key："), QStringLiteral("User Secret Key:")), m_secretValue, copySecret,
                     m_revealButton));
    v->addWidget(frame);
    v->addStretch();
    // Gives the reveal button its first caption, so it has to come after both the value line and
    // the button exist.
    setSecretShown(false);

    // The frame and the header read the border colour while painting, so a repaint is enough and
    // no widget is rebuilt.
    connect(&rootStore(), &RootStore::themeChanged, this, [this] {
        for (QWidget* w : findChildren<QWidget*>())
            w->update();
    });
}

// The extra widget stands between the value and the action, although it is the later parameter.
// The caption keeps its width and the value takes the rest, so in a narrow window the value is
// what gets cut. Setting the parent hands each widget to the row, which then owns it.
QWidget* AIFlow_DevInfo::row(const QString& label, QLabel* value, QWidget* action, QWidget* extra)
{
    auto* line = new QWidget();
    auto* h = new QHBoxLayout(line);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(8);
    auto* caption = new QLabel(label, line);
    caption->setFont(aiflowDevInfoFont(18));
    caption->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    h->addWidget(caption);
    value->setParent(line);
    h->addWidget(value, 1);
    if (extra) {
        extra->setParent(line);
        h->addWidget(extra);
    }
    if (action) {
        action->setParent(line);
        h->addWidget(action);
    }
    return line;
}

void AIFlow_DevInfo::setSecretShown(bool shown)
{
    // The flag is settled first because the value and the caption below both depend on it. A
    // request to show an absent key leaves it false.
    m_secretShown = shown && !m_secret.isEmpty();
    static_cast<AIFlowDevInfoLine*>(m_secretValue)->setFull(m_secretShown ? m_secret : masked(m_secret));
    m_revealButton->setText(m_secretShown ? zhen(QStringLiteral("隐藏"), QStringLiteral("Hide"))
                                          : zhen(QStringLiteral("显示"), QStringLiteral("Show")));
}

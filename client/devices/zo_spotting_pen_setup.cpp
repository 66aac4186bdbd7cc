/*
 * Builds a pen's settings page, a header above two flat button rows, and runs the deletion of the
 * pen. A click on the delete row goes to askDelete(), whose confirmation starts the deleteDevice()
 * coroutine; that sends the request, judges the reply by its code and either emits deviceDeleted()
 * or shows the failure. m_deleting ties the two together: both return at once while it is set, and
 * the row is disabled over the same time. The page does not close itself; that is left to the
 * receiver of the signal.
 */
#include "zo_spotting_pen_setup.h"

#include "service/zo_api.h"
#include "kit/zo_busy.h"
#include "kit/zo_plain_text.h"
#include "kit/zo_common_dialogs.h"
#include "kit/zo_common_toast.h"
#include "service/zo_globalvar.h"
#include "kit/zo_theme.h"
#include "kit/zo_icons.h"
#include "service/zo_json.h"
#include "kit/zo_pictures.h"
#include "service/zo_task.h"
#include "gen_l10n/app_localizations.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A settings row: icon, text and, at the right, an optional value; a line below it.
QPushButton* spottingSettingsRow(ZoIcon icon, const QString& text, const QString& value, QWidget* parent)
{
    // The row is one button with labels laid out on top of it, so its whole width is a single
    // click target; each label lets mouse events through to it.
    auto* row = new QPushButton(parent);
    row->setFlat(true);
    row->setCursor(Qt::PointingHandCursor);
    row->setMinimumHeight(52);
    // The border colour is read inside the callback, so each run of it takes the colour of the
    // theme then in force.
    zo_theme::follow(row, [row] {
        row->setStyleSheet(QStringLiteral("QPushButton { border: none; border-bottom: 1px solid %1; text-align: left; }"
                                          "QPushButton:hover { background: rgba(0, 0, 0, 12); }"
                                          "QLabel { background: transparent; font-size: 15px; }")
                               .arg(zo_theme::theme().border.name()));
    });
    auto* line = new QHBoxLayout(row);
    // The labels keep off the line below the row.
    line->setContentsMargins(12, 1, 12, 2);
    line->setSpacing(12);
    auto* glyph = new QLabel(row);
    zoShowIcon(glyph, icon, 24);
    glyph->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(glyph);
    auto* label = new QLabel(text, row);
    label->setObjectName(QStringLiteral("rowText"));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    line->addWidget(label, 1);
    // An empty value adds no label, so a row such as the delete row has no child named rowValue.
    if (!value.isEmpty()) {
        auto* right = zoPlain(new QLabel(value, row));
        right->setObjectName(QStringLiteral("rowValue"));
        right->setAttribute(Qt::WA_TransparentForMouseEvents);
        line->addWidget(right);
    }
    return row;
}

}  // namespace

Velnor_Spotting_pen_Setup::Velnor_Spotting_pen_Setup(Velnor_API* api, QString devid, QString devname, QWidget* parent)
    : QWidget(parent), m_api(api), m_devid(std::move(devid)), m_devname(std::move(devname))
{
    setObjectName(QStringLiteral("Velnor_Spotting_pen_Setup"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(0);

    // Header: the pen's picture and its name.
    auto* header = new QHBoxLayout;
    header->setSpacing(16);
    auto* picture = new QLabel(this);
    picture->setObjectName(QStringLiteral("penPicture"));
    picture->setFixedSize(72, 72);
    picture->setPixmap(zoRoundPicture(QStringLiteral("assets/images/SPOTTING.png"), 72));
    header->addWidget(picture);
    m_name = new QLabel(m_devname, this);
    m_name->setObjectName(QStringLiteral("penName"));
    // QLabel guesses the format from the text by default, so a name that holds markup would be
    // rendered instead of shown letter by letter.
    m_name->setTextFormat(Qt::PlainText);
    m_name->setWordWrap(true);
    QFont f = m_name->font();
    f.setPixelSize(26);
    f.setBold(true);
    m_name->setFont(f);
    header->addWidget(m_name, 1);
    column->addLayout(header);
    column->addSpacing(24);

    m_deleteRow = spottingSettingsRow(ZoIcon::Delete, zhen(QStringLiteral("删除设备"), QStringLiteral("Delete device")), QString(), this);
    m_deleteRow->setObjectName(QStringLiteral("deleteDevice"));
    connect(m_deleteRow, &QPushButton::clicked, this, &Velnor_Spotting_pen_Setup::askDelete);
    column->addWidget(m_deleteRow);
    // The version row has no action.
    m_versionRow = spottingSettingsRow(ZoIcon::Verified, zhen(QStringLiteral("版本"), QStringLiteral("Version")), QStringLiteral("1.0.0"),
                                       this);
    m_versionRow->setObjectName(QStringLiteral("version"));
    // Takes back the hand pointer that spottingSettingsRow() sets.
    m_versionRow->setCursor(Qt::ArrowCursor);
    column->addWidget(m_versionRow);
    column->addStretch(1);
}

void Velnor_Spotting_pen_Setup::askDelete()
{
    if (m_deleting)
        return;
    // Four pieces without separators: "Confirm", "Delete device", "-" and the name.
    const QString message = zhen(QStringLiteral("确认"), QStringLiteral("Confirm")) +
                            zhen(QStringLiteral("删除设备"), QStringLiteral("Delete device")) + QStringLiteral("-") + m_devname;
    // The answer comes through a callback, which does nothing if the page is gone by then.
    QPointer<Velnor_Spotting_pen_Setup> self(this);
    ShowMessage(zhen(QStringLiteral("确认"), QStringLiteral("Confirm")), message, true,
                [self](int result) {
                    if (self && result == MessageResult::Confirm)
                        velnor::startTask(self->deleteDevice());
                },
                this);
}

QCoro::Task<> Velnor_Spotting_pen_Setup::deleteDevice()
{
    // One deletion at a time: a second confirmation while one is under way sends nothing.
    if (m_deleting)
        co_return;
    // Set before the first wait, so nothing can slip in between the check above and this mark.
    m_deleting = true;
    m_deleteRow->setEnabled(false);
    // A local of the coroutine: it lives across the wait and ends with the coroutine.
    const ZoBusyMark busy(m_deleteRow);
    QPointer<Velnor_Spotting_pen_Setup> self(this);
    QCoro::Task<Json> request = m_api->delDevice(m_devid);
    const Json reply = co_await std::move(request);
    // The page may be closed while the request runs; no member, m_deleting included, can be
    // touched then.
    if (!self)
        co_return;
    m_deleting = false;
    m_deleteRow->setEnabled(true);
    // A reply that is no object or has no code gets -999, which fails the test for 0 and so counts
    // as a failed deletion.
    const Json code = reply.is_object() ? reply.value("code", Json(-999)) : Json(-999);
    // The type is checked first because get<double>() throws on a string; a code of "0" in quotes
    // is therefore a failure, while 0 and 0.0 both succeed.
    if (code.is_number() && code.get<double>() == 0) {
        // Shown over the window: the pen page is about to go.
        ShowToast(zhen(QStringLiteral("删除设备成功"), QStringLiteral("Device deleted successfully")), window());
        // Emitted last, since a receiver may destroy the page; no member is used after it.
        emit deviceDeleted();
        co_return;
    }
    // Without a msg in the reply the message ends in the fixed word Exception, in both languages.
    const QString msg = reply.is_object() && reply.contains("msg") ? jsonValueText(reply, "msg") : QStringLiteral("Exception");
    ShowMessage(zhen(QStringLiteral("信息"), QStringLiteral("Information")),
                zhen(QStringLiteral("删除设备失败:"), QStringLiteral("Failed to delete device:")) + msg, false, [](int) {}, this);
}

/*
 * Supplies the callbacks through which a download talks to the user: choosing a path, showing
 * progress, sharing the result. The open, progress and close callbacks work on one shared record
 * of the current dialog, so progress and close do nothing until open has filled it. The other two
 * keep no state.
 */
#include "zo_download_ui.h"

#include "service/zo_log.h"
#include "service/zo_paths.h"
#include "zo_common_overlay.h"
#include "zo_progress.h"

#include "velnor/plugin_registry.h"
#include "velnor/share.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <cmath>
#include <memory>

using velnor::print;

DownloadUi defaultDownloadUi()
{
    struct Shown {
        QPointer<ZoDialog> dialog;
        ZoCircularProgress* ring = nullptr;
        QLabel* percent = nullptr;
    };
    // Captured by value in three lambdas, so the record outlives this function and lasts as long
    // as any of those callbacks.
    auto shown = std::make_shared<Shown>();
    DownloadUi ui;
    ui.askSavePath = [](QString suggested) -> QCoro::Task<QString> {
        auto* dlg = new QFileDialog(g_navigatorKey, QStringLiteral("Save"));
        dlg->setObjectName(QStringLiteral("saveFileDialog"));
        dlg->setAcceptMode(QFileDialog::AcceptSave);
        dlg->setFileMode(QFileDialog::AnyFile);
        dlg->setDirectory(velnor::documentsDir());  // where saved documents go, not wherever the program started
        dlg->selectFile(suggested);
        QCoro::Task<QString> chosen = chosenPath(dlg);
        co_return co_await std::move(chosen);
    };
    ui.open = [shown] {
        // Over the main window; a tap beside it does not close it.
        auto* d = new ZoDialog(nullptr, false);
        d->setObjectName(QStringLiteral("downloadDialog"));
        d->setTitle(QStringLiteral("Downloading"));
        auto* content = new QWidget;
        auto* column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(20);
        auto* ring = new ZoCircularProgress(content);
        ring->setObjectName(QStringLiteral("downloadProgress"));
        ring->setValue(0);
        column->addWidget(ring, 0, Qt::AlignHCenter);
        auto* percent = new QLabel(QStringLiteral("0%"), content);
        percent->setObjectName(QStringLiteral("downloadPercent"));
        percent->setAlignment(Qt::AlignCenter);
        column->addWidget(percent);
        d->setContent(content);
        d->open();
        shown->dialog = d;
        shown->ring = ring;
        shown->percent = percent;
    };
    ui.progress = [shown](double p) {
        // The dialog pointer turns null by itself when the dialog is destroyed. The ring and label
        // are raw pointers that do not, so this check must come before they are used.
        if (!shown->dialog)
            return;
        shown->ring->setValue(p);
        // The progress is a fraction of one: 0.426 becomes 42.6 and is shown as 43%.
        shown->percent->setText(QString::number(std::lround(p * 100)) + QLatin1Char('%'));
    };
    ui.close = [shown] {
        if (shown->dialog)
            shown->dialog->finish();
    };
    ui.share = [](QString path) {
        print(QStringLiteral("saved file: ") + QFileInfo(path).fileName());
        // With no share plugin registered, the file simply stays where it was saved.
        if (auto* share = velnor::PluginRegistry::instance().get<velnor::Share>(velnor::plugin_keys::Share))
            share->shareFiles({path});
    };
    return ui;
}

#pragma once
// The files the user picks, for screens: checked and read on a worker thread within the bound of
// their kind (service/zo_picked_file.h), and, when refused, a message dialog over the screen that
// names the file and says why. A screen awaits these with its own state showing that it reads.

#include "service/zo_picked_file.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// The picked file at `path` as the user knows it, on one line: its name (the whole path when it
// has none, such as "/"), line breaks and other control characters shown as symbols.
QString zoPickedFileName(const QString& path);
// The sentence that tells the user why the picked file at `path` was not read, naming it, on one
// line.
QString zoPickedFileRefusal(const QString& path, const velnor::PickedFileCheck& check);
// Shows one or more such sentences, one a line, in one message dialog over `context`'s window.
void zoShowPickedFileRefusal(QWidget* context, const QString& text);

// Checks on a worker thread that the picked file may be read (for a file sent or copied in
// pieces later); a refusal shows its message while `context` is there and answers false.
QCoro::Task<bool> zoCheckPickedFile(QWidget* context, QString path, qint64 bound);
// The same for several files (a drop): answers those that may be read, in their order; the
// refused ones are named in one message.
QCoro::Task<QStringList> zoCheckPickedFiles(QWidget* context, QStringList paths, qint64 bound);
// Reads the picked file whole on a worker thread; a refusal shows its message while `context` is
// there and answers nothing.
QCoro::Task<std::optional<QByteArray>> zoReadPickedFile(QWidget* context, QString path, qint64 bound);

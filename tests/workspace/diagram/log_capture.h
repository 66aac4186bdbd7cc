#pragma once
// Collects what the code under test prints, by pointing the day's log at a temporary folder.

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include "service/zo_log.h"

class LogCapture {
public:
    LogCapture()
    {
        PrintRedirect::reset();
        PrintRedirect::setLogDirectory(m_dir.path());
        PrintRedirect::start();
    }
    ~LogCapture() { PrintRedirect::reset(); }

    // The printed texts, without their time stamps, that contain the given part.
    QStringList lines(const QString& containing = {}) const
    {
        QFile file(PrintRedirect::currentLogPath());
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        QStringList out;
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'))) {
            const qsizetype close = line.indexOf(QLatin1String("] "));
            if (!line.startsWith(QLatin1Char('[')) || close < 0)
                continue;
            const QString text = line.mid(close + 2);
            if (text.contains(containing))
                out << text;
        }
        return out;
    }

private:
    QTemporaryDir m_dir;
};

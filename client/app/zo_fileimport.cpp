/*
 * Judges whether text is a real calendar day by passing it to the recording name rules.
 */
#include "zo_fileimport.h"

#include "zo_recording_names.h"

bool isValidDateFormat(const QString& text)
{
    return velnor::recording::isValidDayKey(text);
}

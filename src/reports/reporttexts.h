#pragma once

#include "reports/viewtexts.h"

#include <QHash>
#include <QList>
#include <QString>

namespace telvoro::reports {

// What the rows of a report view make their texts from: the number and
// date formats, and the texts many rows repeat (labels, directions,
// numbers), each held once. A row keeps the index of its text; index 0 is
// the empty text.
class ReportTexts
{
public:
    ReportTexts();

    const ViewFormats &formats() const { return m_formats; }
    void setFormats(const ViewFormats &formats) { m_formats = formats; }

    // The index of the text, taken into the table when it is new.
    qint32 intern(const QString &text);
    const QString &at(qint32 index) const { return m_texts.at(index); }
    // Forgets every text but the empty one; the formats stay.
    void clear();

private:
    ViewFormats m_formats;
    QList<QString> m_texts;
    QHash<QString, qint32> m_index;
};

} // namespace telvoro::reports

#include "reports/reporttexts.h"

namespace telvoro::reports {

ReportTexts::ReportTexts()
{
    clear();
}

qint32 ReportTexts::intern(const QString &text)
{
    // Most texts are known already: a lookup that cannot insert serves them
    // faster than operator[] would.
    const auto found = m_index.constFind(text);
    if (found != m_index.cend())
        return *found;
    const auto index = qint32(m_texts.size());
    m_texts.append(text);
    m_index.insert(text, index);
    return index;
}

void ReportTexts::clear()
{
    m_texts.resize(1);
    m_index.clear();
    m_index.insert(QString(), 0);
}

} // namespace telvoro::reports

#pragma once

#include "intl/Language.h"

// Makes a language table active for one test and puts the previous one back.
class ActiveTable
{
public:
    explicit ActiveTable(const QStringList& lines) : m_previous(ActiveLanguageTable())
    {
        SetActiveLanguageTable(std::make_shared<const LanguageTable>(lines));
    }
    ~ActiveTable() { SetActiveLanguageTable(m_previous); }

private:
    std::shared_ptr<const LanguageTable> m_previous;
};

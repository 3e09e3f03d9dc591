#pragma once

#include <QList>
#include <QString>
#include <utility>

// What the history knows of one web client: how often it asked, and when it last did.
class TIP
{
public:
    int AccessCount = 1;
    QString LastAccess;
};

// Client records keyed by the address as the web server gave it, in order of first appearance.
using ClientTable = QList<std::pair<QString, TIP>>;

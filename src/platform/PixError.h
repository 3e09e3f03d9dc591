#pragma once

#include "platform/ErrorArg.h"
#include "platform/ErrorKey.h"

#include <QList>
#include <stdexcept>

// An error as the program raises it: what went wrong (a message key) and what it carries. Its
// text comes from the active language table where it is shown or recorded (intl/ErrorTexts.h).
class PixError : public std::runtime_error
{
public:
    explicit PixError(ErrorKey key, const QList<ErrorArg>& args = {});

    ErrorKey key() const { return m_key; }
    const QList<ErrorArg>& args() const { return m_args; }

private:
    ErrorKey m_key;
    QList<ErrorArg> m_args;
};
